#include <mosquitto.h>

#include <QAbstractItemModelTester>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <atomic>

#include "brokerserver.h"
#include "campus/campusoffice.h"
#include "campus/mqttlink.h"
#include "campuswire.h"
#include "schedule/schedulefile.h"
#include "schedule/schoolcalendar.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Version = SeenPlayers::Version;
using State = SentCommand::State;

QByteArray scheduleBytes(const QString &bell) {
    return ScheduleFile::encode({{u"序号"_s, u"开始时间"_s, u"结束时间"_s, u"文件"_s},
                                 {u"1"_s, u"08:00:00"_s, QString(), bell}});
}

QString pushTopic(const QString &site, const QString &name) {
    return CampusTopics::schedule(site, name);
}

QByteArray push(const QByteArray &schedule) {
    SchedulePush message;
    message.schedule = schedule;
    return message.toJson();
}

QString cell(const SeenPlayers &players, const QString &key, int column) {
    for (int row = 0; row < players.rowCount(); ++row) {
        if (players.at(row)->key() == key) return players.index(row, column).data().toString();
    }
    return u"(no row %1)"_s.arg(key);
}

// A player's connection made with libmosquitto itself, as a player elsewhere would make it:
// it can end without a goodbye, as a crash or a pulled cable ends it, so that the broker
// publishes its will; it answers the commands it gets when told to.
class RawPlayer {
public:
    RawPlayer(int port, const QString &site, const QString &name, bool answers)
        : m_site(site), m_name(name), m_answers(answers) {
        mosquitto_lib_init();
        const QByteArray id = (site + u'-' + name).toUtf8();
        m_client = mosquitto_new(id.constData(), true, this);
        PlayerStatus will = statusOf(u"默认声卡"_s);
        will.online = false;
        // Made as it connects: older than any status it publishes.
        will.sentAt = QDateTime::currentDateTimeUtc().addSecs(-1);
        const QByteArray willTopic = CampusTopics::status(site, name).toUtf8();
        const QByteArray willPayload = will.toJson();
        mosquitto_will_set(m_client, willTopic.constData(), int(willPayload.size()),
                           willPayload.constData(), 1, true);
        mosquitto_message_callback_set(m_client, &RawPlayer::onMessage);
        mosquitto_publish_callback_set(m_client, [](mosquitto *, void *self, int) {
            ++static_cast<RawPlayer *>(self)->m_acknowledged;
        });
        m_connected = mosquitto_connect(m_client, "127.0.0.1", port, 10) == MOSQ_ERR_SUCCESS;
        if (m_connected) {
            const QByteArray commands = CampusTopics::command(site, name).toUtf8();
            mosquitto_subscribe(m_client, nullptr, commands.constData(), 1);
            mosquitto_loop_start(m_client);
        }
    }
    ~RawPlayer() {
        if (m_client) {
            if (m_connected) mosquitto_disconnect(m_client);
            drop();
        }
    }
    bool connected() const { return m_connected; }

    void publishStatus(const PlayerStatus &status) {
        const QByteArray topic = CampusTopics::status(m_site, m_name).toUtf8();
        const QByteArray payload = status.toJson();
        mosquitto_publish(m_client, nullptr, topic.constData(), int(payload.size()),
                          payload.constData(), 1, true);
    }
    // Ends the connection with no goodbye: the broker publishes the will.
    void drop() {
        if (!m_client) return;
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
        m_client = nullptr;
        m_connected = false;
    }
    // Publishes on another topic than its own, as many players would.
    void publishAs(const QString &topic, const QByteArray &payload) {
        const QByteArray name = topic.toUtf8();
        mosquitto_publish(m_client, nullptr, name.constData(), int(payload.size()),
                          payload.constData(), 1, true);
    }
    // How many of its messages the broker acknowledged.
    int acknowledged() const { return m_acknowledged; }
    int commandsHeard() const { return m_commandsHeard; }

private:
    static void onMessage(mosquitto *client, void *self, const mosquitto_message *message) {
        auto *player = static_cast<RawPlayer *>(self);
        ++player->m_commandsHeard;
        if (!player->m_answers) return;
        const auto read = CampusCommand::fromJson(
            QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
        CommandReply reply;
        if (const auto *command = std::get_if<CampusCommand>(&read)) {
            reply.id = command->id;
            reply.ok = command->kind != CampusCommand::Kind::RestToday;
            if (!reply.ok) reply.reason = u"今天已经停铃"_s;
        } else {
            reply.id = std::get<CampusCommand::Refusal>(read).id;
            reply.ok = false;
            reply.reason = std::get<CampusCommand::Refusal>(read).reason;
        }
        const QByteArray topic = CampusTopics::reply(player->m_site, player->m_name).toUtf8();
        const QByteArray payload = reply.toJson();
        mosquitto_publish(client, nullptr, topic.constData(), int(payload.size()),
                          payload.constData(), 1, false);
    }

    QString m_site;
    QString m_name;
    bool m_answers;
    mosquitto *m_client = nullptr;
    bool m_connected = false;
    std::atomic<int> m_commandsHeard{0};
    std::atomic<int> m_acknowledged{0};
};

MqttLink::Options localLink(int port, const QString &clientId) {
    MqttLink::Options options;
    options.host = u"127.0.0.1"_s;
    options.port = port;
    options.clientId = clientId;
    options.keepaliveSeconds = 5;
    return options;
}

}  // namespace

// The office's side of the campus: what it makes of the players' statuses and answers, and
// what it sends; first fed directly, then through a private broker.
class TestCampusOffice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A thousand statuses in a burst reach the views as one insertion, sorted by site then
    // name; a thousand more as one change; nothing before the batch is due.
    void statusesReachTheViewsInBatches() {
        CampusWire wire;
        CampusOffice office(wire.wire(), {.answerTimeout = 10s, .batchInterval = 100ms});
        SeenPlayers &players = office.players();
        QAbstractItemModelTester tester(&players);
        QSignalSpy inserted(&players, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&players, &QAbstractItemModel::dataChanged);
        for (int i = 999; i >= 0; --i) {
            feedStatus(office, i % 2 ? u"north"_s : u"South"_s,
                       u"room%1"_s.arg(i, 3, 10, QChar(u'0')), statusOf(u"默认声卡"_s));
        }
        QCOMPARE(players.rowCount(), 0);  // not before the batch
        QTRY_COMPARE_WITH_TIMEOUT(players.rowCount(), 1000, 5000);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(players.at(0)->key(), u"north/room001"_s);
        QCOMPARE(players.at(499)->key(), u"north/room999"_s);
        QCOMPARE(players.at(500)->key(), u"South/room000"_s);

        for (int i = 0; i < 1000; ++i) {
            feedStatus(office, i % 2 ? u"north"_s : u"South"_s,
                       u"room%1"_s.arg(i, 3, 10, QChar(u'0')), statusOf(u"USB 音箱"_s));
        }
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 5000);
        QCOMPARE(cell(players, u"South/room998"_s, SeenPlayers::kSound), u"USB 音箱"_s);

        // A player that comes later goes between its neighbours.
        feedStatus(office, u"north"_s, u"room004"_s, statusOf(u"默认声卡"_s));
        players.flush();
        QCOMPARE(players.at(2)->key(), u"north/room004"_s);
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted.last().at(1).toInt(), 2);
    }

    // Online, or offline since when the office heard the will; a will kept by the broker from
    // before says it went, not when.
    void offlineSince_data() {
        QTest::addColumn<QList<bool>>("online");    // each status in turn
        QTest::addColumn<QList<bool>>("retained");  // each status's flag
        QTest::addColumn<QString>("shown");         // "online", "since <i>" or "offline"

        QTest::newRow("online") << QList<bool>{true} << QList<bool>{false} << u"online"_s;
        QTest::newRow("will heard")
            << QList<bool>{true, false} << QList<bool>{true, false} << u"since 1"_s;
        QTest::newRow("will kept from before")
            << QList<bool>{false} << QList<bool>{true} << u"offline"_s;
        QTest::newRow("goodbye, then the will")
            << QList<bool>{true, false, false} << QList<bool>{false, false, false} << u"since 1"_s;
        QTest::newRow("back online")
            << QList<bool>{true, false, true} << QList<bool>{false, false, false} << u"online"_s;
        QTest::newRow("offline seen again after a reconnection")
            << QList<bool>{true, false, false} << QList<bool>{false, false, true} << u"since 1"_s;
    }
    void offlineSince() {
        QFETCH(QList<bool>, online);
        QFETCH(QList<bool>, retained);
        QFETCH(QString, shown);
        CampusWire wire;
        CampusOffice office(wire.wire(), {});
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
        for (int i = 0; i < online.size(); ++i) {
            PlayerStatus status = statusOf(u"默认声卡"_s);
            status.online = online[i];
            status.sentAt = start.addSecs(-60);  // a will carries its connection's time
            feedStatus(office, u"north"_s, u"hall"_s, status, retained[i], start.addSecs(60 * i));
        }
        office.players().flush();
        const SeenPlayer *hall = office.players().find(u"north/hall"_s);
        QVERIFY(hall);
        if (shown == u"online"_s) {
            QVERIFY(hall->online());
            QCOMPARE(cell(office.players(), u"north/hall"_s, SeenPlayers::kOnline), u"在线"_s);
        } else if (shown == u"offline"_s) {
            QVERIFY(!hall->online());
            QVERIFY(!hall->offlineSince.isValid());
            QCOMPARE(cell(office.players(), u"north/hall"_s, SeenPlayers::kOnline), u"离线"_s);
        } else {
            QVERIFY(!hall->online());
            QCOMPARE(hall->offlineSince, start.addSecs(60 * shown.mid(6).toInt()));
            QVERIFY(cell(office.players(), u"north/hall"_s, SeenPlayers::kOnline)
                        .startsWith(u"离线 "_s));
        }
    }

    // The offset is the least lag of the recent live statuses: a delivery held up in the
    // broker makes a lag larger, never smaller. Kept statuses do not count.
    void clockOffsetFromTheLeastLag() {
        CampusWire wire;
        CampusOffice office(wire.wire(), {});
        const QDateTime heard = QDateTime::currentDateTimeUtc();
        const auto feed = [&](qint64 lagMs, bool retained) {
            PlayerStatus status = statusOf(u"默认声卡"_s);
            status.sentAt = heard.addMSecs(-lagMs);
            feedStatus(office, u"north"_s, u"hall"_s, status, retained, heard);
            office.players().flush();
            const SeenPlayer *hall = office.players().find(u"north/hall"_s);
            return hall->clockAheadMs.value_or(-999999);
        };
        QCOMPARE(feed(-60000, true), -999999);  // kept from an hour ago: no measure
        QCOMPARE(feed(2300, false), -2300);     // the player's clock 2.3 s behind, or slow
        QCOMPARE(cell(office.players(), u"north/hall"_s, SeenPlayers::kClock),
                 u"已同步，慢 2.3 秒"_s);
        QCOMPARE(office.players().index(0, SeenPlayers::kClock).data(SeenPlayers::MarkRole),
                 int(SeenPlayers::Mark::Warning));
        QCOMPARE(feed(-1500, false), 1500);  // a quicker delivery: the player is 1.5 s ahead
        QCOMPARE(feed(9000, false), 1500);   // one held up changes nothing
        for (int i = 0; i < SeenPlayers::kLagSamples; ++i) feed(30, false);
        QCOMPARE(feed(30, false), -30);  // the old ones have gone out
        QCOMPARE(cell(office.players(), u"north/hall"_s, SeenPlayers::kClock), u"已同步"_s);
        QCOMPARE(office.players().index(0, SeenPlayers::kClock).data(SeenPlayers::MarkRole),
                 int(SeenPlayers::Mark::None));
    }

    // The schedule a player plays against the one published under the name it follows, on
    // its site, as the retained schedule topics say; the office subscribes to the published
    // schedules of each site it sees.
    void scheduleVersionMark_data() {
        QTest::addColumn<QString>("follow");
        QTest::addColumn<QString>("plays");      // which schedule the player reports
        QTest::addColumn<QString>("published");  // under "main" to its site; "" none
        QTest::addColumn<QString>("elsewhere");  // under "main" to another site
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("text");

        QTest::newRow("same") << u"main"_s << u"A"_s << u"A"_s << u""_s << int(Version::Same)
                              << u"main：已是发布版本"_s;
        QTest::newRow("differs") << u"main"_s << u"B"_s << u"A"_s << u""_s << int(Version::Differs)
                                 << u"main：不是发布版本"_s;
        QTest::newRow("published to another site only")
            << u"main"_s << u"A"_s << u""_s << u"A"_s << int(Version::NotPublished)
            << u"main：尚未发布"_s;
        QTest::newRow("not following")
            << u""_s << u"A"_s << u"B"_s << u""_s << int(Version::NotFollowing) << u"本机日程 "_s;
    }
    void scheduleVersionMark() {
        QFETCH(QString, follow);
        QFETCH(QString, plays);
        QFETCH(QString, published);
        QFETCH(QString, elsewhere);
        QFETCH(int, version);
        QFETCH(QString, text);
        CampusWire wire;
        CampusOffice office(wire.wire(), {});
        const QByteArray played = scheduleBytes(plays + u".mp3"_s);
        feedStatus(office, u"north"_s, u"hall"_s,
                   statusOf(u"默认声卡"_s, follow, contentHash(played)));
        QVERIFY(wire.filters.contains(CampusTopics::schedule(u"north"_s, u"+"_s)));
        const auto publish = [&](const QString &site, const QString &which) {
            if (which.isEmpty()) return;
            office.receive(pushTopic(site, u"main"_s), push(scheduleBytes(which + u".mp3"_s)), true,
                           QDateTime::currentDateTimeUtc());
        };
        publish(u"north"_s, published);
        publish(u"south"_s, elsewhere);
        office.players().flush();
        const SeenPlayer *hall = office.players().find(u"north/hall"_s);
        QCOMPARE(int(office.players().versionOf(*hall)), version);
        QVERIFY(cell(office.players(), u"north/hall"_s, SeenPlayers::kSchedule).startsWith(text));
        const bool marked =
            version == int(Version::Differs) || version == int(Version::NotPublished);
        QCOMPARE(office.players().index(0, SeenPlayers::kSchedule).data(SeenPlayers::MarkRole),
                 int(marked ? SeenPlayers::Mark::Warning : SeenPlayers::Mark::None));
        QCOMPARE(office.players().summary().notPublishedVersion, marked ? 1 : 0);

        // The publication taken off the broker: nothing published any more.
        if (!published.isEmpty() && !follow.isEmpty()) {
            office.receive(pushTopic(u"north"_s, u"main"_s), {}, true,
                           QDateTime::currentDateTimeUtc());
            office.players().flush();
            QCOMPARE(office.players().versionOf(*hall), Version::NotPublished);
        }
    }

    // A status that cannot be read keeps what the player showed, and says why.
    void unreadableStatusLosesNothing() {
        CampusWire wire;
        CampusOffice office(wire.wire(), {});
        feedStatus(office, u"north"_s, u"hall"_s, statusOf(u"默认声卡"_s));
        office.receive(CampusTopics::status(u"north"_s, u"hall"_s), "{\"online\": tru", false,
                       QDateTime::currentDateTimeUtc());
        // A player heard of only through such a status is not taken for online.
        office.receive(CampusTopics::status(u"north"_s, u"gym"_s), "[]", false,
                       QDateTime::currentDateTimeUtc());
        office.players().flush();
        QCOMPARE(cell(office.players(), u"north/hall"_s, SeenPlayers::kSound), u"默认声卡"_s);
        QVERIFY(cell(office.players(), u"north/hall"_s, SeenPlayers::kFailure)
                    .startsWith(u"状态无法读取："_s));
        QVERIFY(!office.players().find(u"north/gym"_s)->online());
        // An empty retained status: the player was taken off the broker.
        office.receive(CampusTopics::status(u"north"_s, u"gym"_s), {}, true,
                       QDateTime::currentDateTimeUtc());
        office.players().flush();
        QCOMPARE(office.players().keys(), QStringList{u"north/hall"_s});
    }

    // Each answer goes to its command, by id and by the player it went to; a command to an
    // offline player, or without a connection, is not sent and says why.
    void answersMatchTheirCommands() {
        CampusWire wire;
        CampusOffice office(wire.wire(), {.answerTimeout = 10s, .batchInterval = 50ms});
        office.setConnected(true);
        for (const QString &name : {u"a"_s, u"b"_s, u"c"_s, u"gone"_s}) {
            PlayerStatus status = statusOf(u"默认声卡"_s);
            status.online = name != u"gone"_s;
            feedStatus(office, u"north"_s, name, status);
        }
        office.players().flush();
        CampusCommand stop;
        stop.kind = CampusCommand::Kind::Stop;
        const QStringList ids =
            office.sendCommand(stop, {u"north/a"_s, u"north/b"_s, u"north/c"_s, u"north/gone"_s});
        QCOMPARE(ids.size(), 4);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 4);
        QCOMPARE(wire.commands(), (QStringList{u"north/a 停止播放"_s, u"north/b 停止播放"_s,
                                               u"north/c 停止播放"_s}));
        CommandLog &log = office.commands();
        QCOMPARE(log.find(ids[3])->state, State::NotSent);
        QCOMPARE(CommandLog::resultText(*log.find(ids[3])), u"未发出：播放器不在线"_s);

        feedReply(office, u"north"_s, u"c"_s, ids[0], false, u"冒充"_s);  // not c's command
        feedReply(office, u"north"_s, u"a"_s, ids[0], true);
        feedReply(office, u"north"_s, u"a"_s, ids[0], false, u"重复"_s);  // QoS 1 again
        feedReply(office, u"north"_s, u"b"_s, ids[1], false, u"没有在播放"_s);
        feedReply(office, u"north"_s, u"b"_s, u"another-office"_s, true);
        office.receive(CampusTopics::reply(u"north"_s, u"c"_s),
                       R"({"id": null, "ok": false, "reason": "不是 JSON"})", false,
                       QDateTime::currentDateTimeUtc());
        QCOMPARE(log.find(ids[0])->state, State::Done);
        QCOMPARE(log.find(ids[1])->state, State::Refused);
        QCOMPARE(CommandLog::resultText(*log.find(ids[1])), u"未执行：没有在播放"_s);
        QCOMPARE(log.find(ids[2])->state, State::Waiting);
        QCOMPARE(log.waiting(), 1);

        // What the window lists, newest first: the unreadable command's answer on top.
        log.flush();
        QCOMPARE(log.rowCount(), 5);
        QCOMPARE(log.index(0, CommandLog::kResult).data().toString(),
                 u"播放器无法读取收到的命令：不是 JSON"_s);
        QCOMPARE(log.index(4, CommandLog::kPlayer).data().toString(), u"north/a"_s);
        QCOMPARE(log.index(4, CommandLog::kResult).data().toString(), u"已执行"_s);

        // Without a connection nothing goes out.
        office.setConnected(false, u"连接被拒绝"_s);
        const QStringList later = office.sendCommand(stop, {u"north/a"_s});
        QCOMPARE(wire.commands().size(), 3);
        QCOMPARE(CommandLog::resultText(*log.find(later[0])),
                 u"未发出：没有连接到服务器（连接被拒绝）"_s);
    }

    // A publication is checked as the players read it before anything is sent.
    void publicationIsCheckedFirst_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("schedule");
        QTest::addColumn<QByteArray>("calendar");  // empty: none
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("problem");  // its start; empty: published

        const QByteArray good = scheduleBytes(u"bell.mp3"_s);
        const QByteArray calendar =
            SchoolCalendar::encode({{QDate(2027, 10, 1), QDate(2027, 10, 7),
                                     SchoolCalendar::Entry::Kind::Rest, 0, u"国庆"_s}});
        QTest::newRow("published") << u"main"_s << good << QByteArray() << true << QString();
        QTest::newRow("with its calendar") << u"main"_s << good << calendar << true << QString();
        QTest::newRow("name with a slash")
            << u"main/x"_s << good << QByteArray() << true << u"日程名称“main/x”不能用"_s;
        QTest::newRow("wildcard name")
            << u"+"_s << good << QByteArray() << true << u"日程名称“+”不能用"_s;
        QTest::newRow("not a schedule") << u"main"_s << QByteArray("{\"rows\": 1}") << QByteArray()
                                        << true << u"日程不能发布："_s;
        QTest::newRow("damaged calendar")
            << u"main"_s << good << QByteArray("{\"format\": ") << true << u"校历不能发布："_s;
        QTest::newRow("no connection")
            << u"main"_s << good << QByteArray() << false << u"没有连接到服务器，没有发布"_s;
    }
    void publicationIsCheckedFirst() {
        QFETCH(QString, name);
        QFETCH(QByteArray, schedule);
        QFETCH(QByteArray, calendar);
        QFETCH(bool, connected);
        QFETCH(QString, problem);
        CampusWire wire;
        CampusOffice office(wire.wire(), {});
        office.setConnected(connected, u"连接被拒绝"_s);
        const std::optional<QByteArray> withCalendar =
            calendar.isEmpty() ? std::nullopt : std::optional(calendar);
        const QString said =
            office.publishSchedule(name, schedule, withCalendar, {u"north"_s, u"south"_s});
        if (!problem.isEmpty()) {
            QVERIFY2(said.startsWith(problem), qPrintable(said));
            QVERIFY(wire.sent.isEmpty());
            return;
        }
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QCOMPARE(wire.sent.size(), 2);
        QCOMPARE(wire.sent[0].topic, CampusTopics::schedule(u"north"_s, name));
        QCOMPARE(wire.sent[1].topic, CampusTopics::schedule(u"south"_s, name));
        for (const CampusWire::Message &message : wire.sent) {
            QVERIFY(message.retain);
            QString why;
            const std::optional<SchedulePush> read = SchedulePush::fromJson(message.payload, &why);
            QVERIFY2(read, qPrintable(why));
            QCOMPARE(read->schedule, schedule);
            QCOMPARE(read->calendar, withCalendar);
        }
    }

    // Through a private broker: players' statuses (kept and live), the will of one that
    // vanishes, a published schedule's version, commands answered and one never answered.
    void campusThroughABroker() {
        if (const QString why = BrokerServer::skipReason(); !why.isEmpty()) QSKIP(qPrintable(why));
        BrokerServer broker;
        QVERIFY2(broker.start(), broker.output().constData());
        const QByteArray schedule = scheduleBytes(u"bell.mp3"_s);

        // One player published before the office came, one after.
        RawPlayer hall(broker.port(), u"north"_s, u"hall"_s, true);
        QVERIFY(hall.connected());
        hall.publishStatus(statusOf(u"默认声卡"_s, u"main"_s, contentHash(schedule)));

        MqttLink link(localLink(broker.port(), u"office"_s));
        CampusOffice office(link, {.answerTimeout = 1500ms, .batchInterval = 50ms});
        link.open();
        QTRY_VERIFY_WITH_TIMEOUT(office.isConnected(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(office.players().rowCount(), 1, 10000);
        RawPlayer gym(broker.port(), u"north"_s, u"gym"_s, false);
        QVERIFY(gym.connected());
        gym.publishStatus(statusOf(u"功放"_s, u"main"_s, contentHash(scheduleBytes(u"old"_s))));
        QTRY_COMPARE_WITH_TIMEOUT(office.players().keys(),
                                  (QStringList{u"north/gym"_s, u"north/hall"_s}), 10000);
        QCOMPARE(cell(office.players(), u"north/gym"_s, SeenPlayers::kSound), u"功放"_s);
        // Only the live status measures the clock.
        QVERIFY(office.players().find(u"north/gym"_s)->clockAheadMs.has_value());
        QVERIFY(!office.players().find(u"north/hall"_s)->clockAheadMs.has_value());

        // The office's publication comes back to it from the broker, and marks the player
        // that plays another version.
        QCOMPARE(office.publishSchedule(u"main"_s, schedule, std::nullopt, {u"north"_s}),
                 QString());
        QTRY_COMPARE_WITH_TIMEOUT(office.players().published(u"north"_s, u"main"_s),
                                  contentHash(schedule), 10000);
        QCOMPARE(office.players().versionOf(*office.players().find(u"north/hall"_s)),
                 Version::Same);
        QCOMPARE(office.players().versionOf(*office.players().find(u"north/gym"_s)),
                 Version::Differs);

        // Commands: hall answers, gym hears and never answers.
        CampusCommand command;
        command.kind = CampusCommand::Kind::RestToday;
        const QStringList ids = office.sendCommand(command, {u"north/hall"_s, u"north/gym"_s});
        QTRY_COMPARE_WITH_TIMEOUT(office.commands().find(ids[0])->state, State::Refused, 10000);
        QCOMPARE(office.commands().find(ids[0])->reason, u"今天已经停铃"_s);
        QTRY_COMPARE_WITH_TIMEOUT(gym.commandsHeard(), 1, 10000);
        QCOMPARE(office.commands().find(ids[1])->state, State::Waiting);
        QTRY_COMPARE_WITH_TIMEOUT(office.commands().find(ids[1])->state, State::NoAnswer, 10000);

        // Gym vanishes without a goodbye: its will says it went.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        gym.drop();
        QTRY_VERIFY_WITH_TIMEOUT(!office.players().find(u"north/gym"_s)->online(), 20000);
        const SeenPlayer *gone = office.players().find(u"north/gym"_s);
        QVERIFY(gone->offlineSince >= before);
        // What it told last stays, not its will's older word.
        QCOMPARE(gone->status.sound, u"功放"_s);

        // An office that comes later learns both from what the broker kept.
        MqttLink laterLink(localLink(broker.port(), u"office-2"_s));
        CampusOffice later(laterLink, {.answerTimeout = 10s, .batchInterval = 50ms});
        laterLink.open();
        QTRY_COMPARE_WITH_TIMEOUT(later.players().rowCount(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(later.players().published(u"north"_s, u"main"_s),
                                  contentHash(schedule), 10000);
        QVERIFY(!later.players().find(u"north/gym"_s)->online());
        QVERIFY(!later.players().find(u"north/gym"_s)->offlineSince.isValid());
        QVERIFY(later.players().find(u"north/hall"_s)->online());
    }

    // More statuses kept on the broker than it queues for one subscriber (Mosquitto holds
    // 1,000 beyond the 20 in flight): an office that connects then sees every player at once,
    // not the first thousand and the rest as each publishes again a minute later.
    void moreKeptStatusesThanTheBrokerQueues() {
        if (const QString why = BrokerServer::skipReason(); !why.isEmpty()) QSKIP(qPrintable(why));
        BrokerServer broker;
        QVERIFY2(broker.start(), broker.output().constData());
        constexpr int kPlayers = 1500;
        RawPlayer publisher(broker.port(), u"big"_s, u"publisher"_s, false);
        QVERIFY(publisher.connected());
        const QByteArray status = statusOf(u"默认声卡"_s).toJson();
        for (int i = 0; i < kPlayers; ++i) {
            publisher.publishAs(CampusTopics::status(u"big"_s, u"p%1"_s.arg(i)), status);
        }
        QTRY_COMPARE_WITH_TIMEOUT(publisher.acknowledged(), kPlayers, 30000);

        MqttLink link(localLink(broker.port(), u"office"_s));
        CampusOffice office(link, {.answerTimeout = 10s, .batchInterval = 50ms});
        link.open();
        QTRY_COMPARE_WITH_TIMEOUT(office.players().rowCount(), kPlayers, 15000);
    }
};

QTEST_GUILESS_MAIN(TestCampusOffice)
#include "tst_campusoffice.moc"
