#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>

#include "audio/tonefile.h"
#include "brokerserver.h"
#include "campus/campusconfig.h"
#include "office.h"
#include "pulseserver.h"
#include "records/playlog.h"
#include "schedule/schedulefile.h"
#include "tcpgate.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSite = u"north"_s;
const QStringList kHeader = {
    {}, u"播放时间"_s, u"结束时间"_s, u"次数"_s, u"播放星期"_s, u"音乐文件"_s, u"分区播放"_s};

// The next second boundary at least `lead` seconds from now, in ms since the epoch.
qint64 boundaryAfter(int lead) {
    return (QDateTime::currentMSecsSinceEpoch() / 1000 + lead + 1) * 1000;
}

QString timeText(qint64 epochMs) {
    return QDateTime::fromMSecsSinceEpoch(epochMs).time().toString(u"HH:mm:ss"_s);
}

// A schedule with a row at each of `seconds` (ms since the epoch), playing "bell.wav" beside
// the schedule on the left zone.
QByteArray scheduleAt(const QList<qint64> &seconds) {
    CellGrid rows{kHeader};
    for (const qint64 second : seconds) {
        rows.append({QString::number(rows.size()),
                     timeText(second),
                     {},
                     u"1"_s,
                     u"1,2,3,4,5,6,7,"_s,
                     u"bell.wav"_s,
                     u"左,"_s});
    }
    return ScheduleFile::encode(rows);
}

// Lets the event loop run until the wall clock reaches `atMs` (ms since the epoch).
void waitUntil(qint64 atMs) {
    while (QDateTime::currentMSecsSinceEpoch() < atMs) QTest::qWait(20);
}

// The starts of a play log: by row, the time each was heard at.
std::map<int, QDateTime> startsIn(const QString &folder) {
    std::map<int, QDateTime> starts;
    for (const PlayEvent &event : PlayLog::readDay(folder, QDate::currentDate())) {
        if (event.event == u"start"_s) starts.emplace(event.row, event.time);
    }
    return starts;
}

// The lines of a play log as written.
QStringList logLines(const QString &folder) {
    QFile file(folder + u'/' + PlayLog::fileName());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

// The built program on a campus: headless players in folders of their own, on a private
// broker and a private sound server, with the office played by the test.
class TestCampusPrograms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_broker.emplace();
        if (!m_broker->skipReason().isEmpty()) QSKIP(qPrintable(m_broker->skipReason()));
        m_pulse.emplace(m_dir.filePath(u"runtime"_s));
        const QString why = m_pulse->start();
        if (!why.isEmpty()) QSKIP(qPrintable(u"no private sound server: "_s + why));
    }
    // A broker of each case's own, plain unless the case sets up another.
    void init() {
        m_broker.emplace();
        QVERIFY(m_broker->start());
    }
    void cleanup() {
        for (auto &[name, player] : m_players) {
            if (player->state() != QProcess::NotRunning) {
                player->terminate();
                if (!player->waitForFinished(5000)) player->kill();
                player->waitForFinished(3000);
            }
            if (QTest::currentTestFailed()) qInfo().noquote() << name << "said:\n" << said(name);
        }
        m_players.clear();
        m_said.clear();
        m_broker->kill();
    }
    void cleanupTestCase() {
        m_pulse.reset();
        m_broker.reset();
    }

    // As a school sets it up: TLS with the school's own authority, an account for each
    // player and the office, and the ACL the package ships. Two players and the office see
    // each other's retained status; a schedule the office publishes reaches both, which ring
    // its row on the same second, and a player started afterwards; a player killed outright
    // shows offline by its last will, and the other stays online.
    void playersFollowTheOffice() {
        QFile acl(QFINDTESTDATA("../../data/campus/acl"));
        QVERIFY2(acl.open(QIODevice::ReadOnly), "data/campus/acl");
        BrokerServer::Options school;
        school.tls = true;
        school.acl = QString::fromUtf8(acl.readAll());
        for (const QString &account : {u"office"_s, u"hall"_s, u"gym"_s, u"annex"_s})
            school.users.append({account, account + u"-secret"_s});
        m_broker.emplace(school);
        QVERIFY2(m_broker->start(), m_broker->output().constData());
        MqttLink::Options account = Office::plain(m_broker->port(), u"office"_s);
        account.host = u"localhost"_s;
        account.tls = true;
        account.caFile = m_broker->caFile();
        account.user = u"office"_s;
        account.password = u"office-secret"_s;
        Office office(account);
        QTRY_VERIFY_WITH_TIMEOUT(office.isConnected(), 10000);
        for (const QString &name : {u"hall"_s, u"gym"_s}) QVERIFY(startPlayer(name));
        for (const QString &name : {u"hall"_s, u"gym"_s}) {
            QTRY_VERIFY_WITH_TIMEOUT(
                office.lastStatus(kSite, name) && office.lastStatus(kSite, name)->online, 15000);
        }
        // An office that comes later is told at once, by what the broker kept.
        account.clientId = u"later"_s;
        Office later(account);
        QTRY_VERIFY_WITH_TIMEOUT(
            later.lastStatus(kSite, u"hall"_s) && later.lastStatus(kSite, u"gym"_s), 10000);
        QVERIFY(later.heard.first().retained);

        const qint64 t = boundaryAfter(8);
        SchedulePush push;
        push.schedule = scheduleAt({t});
        QVERIFY(
            office.link().send(CampusTopics::schedule(kSite, u"main"_s), push.toJson(), 1, true));
        for (const QString &name : {u"hall"_s, u"gym"_s}) {
            QTRY_COMPARE_WITH_TIMEOUT(office.lastStatus(kSite, name)->scheduleHash,
                                      contentHash(push.schedule), 10000);
        }
        QVERIFY(QDateTime::currentMSecsSinceEpoch() < t - 1000);
        QTRY_VERIFY_WITH_TIMEOUT(
            startsIn(folder(u"hall"_s)).contains(1) && startsIn(folder(u"gym"_s)).contains(1),
            t - QDateTime::currentMSecsSinceEpoch() + 5000);
        for (const QString &name : {u"hall"_s, u"gym"_s}) {
            QVERIFY(said(name).contains(u"已写入校园发布的日程“main”（1 行）"_s));
            const QDateTime heard = startsIn(folder(name)).at(1);
            QVERIFY2(heard.toMSecsSinceEpoch() >= t && heard.toMSecsSinceEpoch() < t + 100,
                     qPrintable(name + u" heard at "_s + heard.toString(u"HH:mm:ss.zzz"_s)));
        }
        // A player that was off when it was published gets it from the broker.
        QVERIFY(startPlayer(u"annex"_s));
        QTRY_VERIFY_WITH_TIMEOUT(
            office.lastStatus(kSite, u"annex"_s) &&
                office.lastStatus(kSite, u"annex"_s)->scheduleHash == contentHash(push.schedule),
            15000);

        const qint64 pid = m_players.at(u"gym"_s)->processId();
        QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
        // The broker gives up on it after one and a half keepalives (5 s).
        QTRY_VERIFY_WITH_TIMEOUT(!office.lastStatus(kSite, u"gym"_s)->online, 15000);
        QVERIFY(office.lastStatus(kSite, u"hall"_s)->online);
        account.clientId = u"after"_s;
        Office after(account);
        QTRY_VERIFY_WITH_TIMEOUT(after.lastStatus(kSite, u"gym"_s), 10000);
        QVERIFY(!after.lastStatus(kSite, u"gym"_s)->online);

        // One stopped as a service is stopped says so itself: no will follows a goodbye.
        m_players.at(u"hall"_s)->terminate();
        QVERIFY(m_players.at(u"hall"_s)->waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!office.lastStatus(kSite, u"hall"_s)->online, 10000);
    }

    // The broker is killed for 30 s while a row rings each second: the rows ring on, and the
    // play log's lines reach the office once it is back, in order and complete.
    void eventsOutliveTheBroker() {
        constexpr int kOutageMs = 30 * 1000;
        Office office(m_broker->port(), u"office"_s);
        QTRY_VERIFY_WITH_TIMEOUT(office.isConnected(), 10000);
        const qint64 t = boundaryAfter(6);
        QList<qint64> seconds;
        for (int row = 0; row <= kOutageMs / 1000 + 1; ++row) seconds.append(t + 1000 * row);
        QVERIFY(QDir().mkpath(folder(u"stage"_s)));
        QVERIFY(ScheduleFile::writeBytes(folder(u"stage"_s) + u"/0.bfb"_s, scheduleAt(seconds)).ok);
        // The player reaches the broker through a gate, so that the office is back first.
        TcpGate gate(m_broker->port());
        QVERIFY(startPlayer(u"stage"_s, false, u"mqtt://127.0.0.1:%1"_s.arg(gate.port())));
        QTRY_VERIFY_WITH_TIMEOUT(office.lastStatus(kSite, u"stage"_s), 15000);

        // Killed in the middle of a second, when the lines of its row are out: none is in
        // flight.
        waitUntil(t + 1600);
        const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
        m_broker->kill();
        waitUntil(killedAt + kOutageMs);

        // Back once the rows have rung, with the office there first: the player is let through
        // once the office hears its own probe, so no line the player sends is missed.
        waitUntil(seconds.last() + 1500);
        gate.shut();
        QVERIFY(m_broker->restart());
        QTRY_VERIFY_WITH_TIMEOUT(office.isConnected(), 10000);
        const QString probe = CampusTopics::events(u"probe"_s, u"probe"_s);
        QVERIFY(office.link().send(
            probe, PlayerEvent{.seq = 1, .line = u"probe"_s, .sentAt = {}}.toJson()));
        QTRY_VERIFY_WITH_TIMEOUT(!office.events(u"probe"_s, u"probe"_s).isEmpty(), 5000);
        const qsizetype restarted = office.heard.size();
        gate.open();

        // Every row rang on its second, the broker away or not.
        const std::map<int, QDateTime> starts = startsIn(folder(u"stage"_s));
        for (int row = 1; row <= seconds.size(); ++row) {
            QVERIFY2(starts.contains(row), qPrintable(u"row %1 did not ring"_s.arg(row)));
            const qint64 at = starts.at(row).toMSecsSinceEpoch();
            QVERIFY2(at >= seconds[row - 1] && at < seconds[row - 1] + 100,
                     qPrintable(u"row %1 at %2"_s.arg(row).arg(at - seconds[row - 1])));
        }
        // Each line once, by its number, in the order written.
        const QStringList lines = logLines(folder(u"stage"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!office.events(kSite, u"stage"_s).isEmpty() &&
                                     office.events(kSite, u"stage"_s).last().seq >= lines.size(),
                                 20000);
        QStringList heard(lines.size());
        qint64 last = 0;
        for (const PlayerEvent &event : office.events(kSite, u"stage"_s)) {
            // One sent again after an acknowledgement was lost comes again with its number.
            QVERIFY2(event.seq >= last, qPrintable(u"%1 after %2"_s.arg(event.seq).arg(last)));
            QVERIFY(event.seq >= 1 && event.seq <= lines.size());
            QVERIFY(heard[event.seq - 1].isEmpty() || heard[event.seq - 1] == event.line);
            heard[event.seq - 1] = event.line;
            last = event.seq;
        }
        QCOMPARE(heard, lines);
        // A row that rang while the broker was away was told once it was back.
        QVERIFY(std::any_of(
            office.heard.begin() + restarted, office.heard.end(),
            [](const Office::Heard &one) { return one.payload.contains("\\tstart\\t10\\t"); }));
        QTRY_COMPARE_WITH_TIMEOUT(office.lastStatus(kSite, u"stage"_s)->droppedEvents, 0, 10000);

        // Its log says when the broker went, and when it came back.
        QTRY_VERIFY_WITH_TIMEOUT(said(u"stage"_s).count(u"已连接校园代理"_s) == 2, 10000);
        QVERIFY(said(u"stage"_s).contains(u"与校园代理断开："_s));
    }

private:
    QString folder(const QString &name) const { return m_dir.filePath(name); }
    // What a player has logged so far.
    QString said(const QString &name) {
        m_said[name] += QString::fromUtf8(m_players.at(name)->readAll());
        return m_said[name];
    }

    // A headless player in a folder of its own, with a bell beside its schedule, on the
    // campus as `name` (on the broker at `broker`, the test's by default); following the
    // office's schedule "main" when `follows`.
    bool startPlayer(const QString &name, bool follows = true, const QString &broker = {}) {
        const QString dir = folder(name);
        if (!QDir().mkpath(dir)) return false;
        Tone bell;
        bell.seconds = 0.2;
        bell.frequency = 440;
        if (!bell.writeTo(dir + u"/bell.wav"_s)) return false;
        QJsonObject campus{{u"format"_s, u"quillmere-campus"_s},
                           {u"version"_s, 1},
                           {u"broker"_s, broker.isEmpty() ? m_broker->url() : broker},
                           {u"site"_s, kSite},
                           {u"player"_s, name},
                           {u"keepalive"_s, 5}};
        if (follows) campus.insert(u"follow"_s, u"main"_s);
        if (broker.isEmpty() && m_broker->url().startsWith(u"mqtts:"_s)) {
            // The authority's certificate beside the schedules, and the account's password
            // in a file only its owner reads.
            if (!QFile::copy(m_broker->caFile(), dir + u"/ca.pem"_s)) return false;
            QFile password(dir + u"/player.pass"_s);
            if (!password.open(QIODevice::WriteOnly)) return false;
            password.write((name + u"-secret\n"_s).toUtf8());
            password.close();
            if (!password.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                return false;
            campus.insert(u"ca"_s, u"ca.pem"_s);
            campus.insert(u"user"_s, name);
            campus.insert(u"passwordFile"_s, u"player.pass"_s);
        }
        QSaveFile file(dir + u'/' + CampusConfig::fileName());
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(QJsonDocument(campus).toJson());
        if (!file.commit()) return false;

        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(variable));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(QUILLMERE_PROGRAM), {u"--headless"_s, u"--dir"_s, dir});
        if (!process->waitForStarted(5000)) return false;
        m_players[name] = std::move(process);
        return true;
    }

    QTemporaryDir m_dir;
    std::optional<BrokerServer> m_broker;
    std::optional<PulseServer> m_pulse;
    std::map<QString, std::unique_ptr<QProcess>> m_players;
    std::map<QString, QString> m_said;
};

QTEST_GUILESS_MAIN(TestCampusPrograms)
#include "tst_campusprograms.moc"
