#include <sys/stat.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include "brokerserver.h"
#include "campus/campusplayer.h"
#include "fakeplayer.h"
#include "office.h"
#include "playback/schedulerunner.h"
#include "playback/zoneoutlet.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedulegrid.h"
#include "station/alertcontrol.h"
#include "station/station.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDate kMonday(2026, 12, 14);
const QString kSite = u"north"_s;

CellGrid rowsAt(const QStringList &times, const QString &file = u"/bell.mp3"_s) {
    QList<QStringList> rows;
    for (const QString &time : times)
        rows.append({time, {}, u"1"_s, u"1,2,3,4,5,6,7,"_s, file, u"左,"_s});
    return numberedGrid(rows);
}

bool writeBytes(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// The file's inode and change time: the same only if it was not written again.
QString identity(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return {};
    return u"%1 %2.%3"_s.arg(info.st_ino).arg(info.st_ctim.tv_sec).arg(info.st_ctim.tv_nsec);
}

QByteArray command(const char *id, const char *name, const QByteArray &more = {}) {
    return "{\"id\": \"" + QByteArray(id) + "\", \"cmd\": \"" + name + "\"" + more + "}";
}

}  // namespace

// A player on a campus, on a private broker: its status, the office's commands and the
// schedules the office publishes, with the station on a test's clock and players. Each case is
// a player of its own name, so that no retained message of an earlier case reaches it.
class TestCampusPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        m_broker.emplace();
        if (!m_broker->skipReason().isEmpty()) QSKIP(qPrintable(m_broker->skipReason()));
        QVERIFY(m_broker->start());
        m_office.emplace(m_broker->port(), u"office"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_office->isConnected(), 10000);
    }
    void cleanupTestCase() {
        m_office.reset();
        m_broker.reset();
    }

    void init() {
        m_dir.emplace();
        ++m_round;
        m_name = u"hall%1"_s.arg(m_round);
        m_follow = u"main%1"_s.arg(m_round);
        m_told.clear();
        m_clock.now = QDateTime(kMonday, QTime(7, 59, 59));
        QVERIFY(writeCampus(u"\"follow\": \"%1\""_s.arg(m_follow)));
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
    }
    void cleanup() {
        m_player.reset();
        m_station.reset();
        m_outlet.reset();
        for (FakePlayer *player : {&m_left, &m_right, &m_both}) player->calls.clear();
    }

    // The office sees what the player is, and each change soon after it happens.
    void statusSaysWhatThePlayerIs() {
        QVERIFY(startPlayer());
        std::optional<PlayerStatus> status = m_office->lastStatus(kSite, m_name);
        QVERIFY(status->online);
        QCOMPARE(status->program, u"quillmere"_s);
        QCOMPARE(status->version, u"9.8.7"_s);
        QCOMPARE(status->edition, u"full"_s);
        QCOMPARE(status->folder, QFileInfo(m_dir->path()).fileName());
        QCOMPARE(status->templateName, u"模板一"_s);
        QCOMPARE(status->follow, m_follow);
        QVERIFY2(status->nextBell.startsWith(u"下一次 08:00:00 第1行 bell.mp3"_s),
                 qPrintable(status->nextBell));
        QTRY_COMPARE(m_office->lastStatus(kSite, m_name)->scheduleHash,
                     contentHash(readBytes(schedulePath())));
        QCOMPARE(m_office->lastStatus(kSite, m_name)->calendarHash, QString());
        QVERIFY(!m_office->lastStatus(kSite, m_name)->unsavedEdits);

        // An edit in the window's table is news; so is its undoing.
        m_station->table().SetCell(1, Column::PlayTime, u"09:00:00"_s);
        QTRY_VERIFY(m_office->lastStatus(kSite, m_name)->unsavedEdits);
        QVERIFY(m_office->lastStatus(kSite, m_name)->nextBell.startsWith(u"下一次 09:00:00"_s));

        // A burst of changes is published a few times a second at most, the last one whole.
        const qsizetype before = m_office->statuses(kSite, m_name).size();
        QElapsedTimer burst;
        burst.start();
        for (int edit = 0; edit < 40; ++edit) {
            m_station->table().SetCell(1, Column::PlayTime,
                                       edit % 2 ? u"09:00:00"_s : u"08:00:00"_s);
            QTest::qWait(10);
        }
        m_station->table().SetCell(1, Column::PlayTime, u"08:00:00"_s);
        m_station->table().markSaved();
        QTRY_VERIFY(!m_office->lastStatus(kSite, m_name)->unsavedEdits);
        const qsizetype published = m_office->statuses(kSite, m_name).size() - before;
        const qint64 most = burst.elapsed() / CampusPlayer::kStatusGapMs + 2;
        QVERIFY2(published <= most,
                 qPrintable(u"%1 statuses in %2 ms"_s.arg(published).arg(burst.elapsed())));
    }

    // What the office says is done, and answered.
    void ringRowThenStop() {
        QVERIFY(startPlayer());
        const auto rung =
            m_office->command(kSite, m_name, command("r1", "ring-row", ", \"row\": 1"));
        QVERIFY(rung);
        QCOMPARE(rung->id, QJsonValue(u"r1"_s));
        QVERIFY2(rung->ok, qPrintable(rung->reason));
        QCOMPARE(m_left.take(), (QStringList{u"levels 100,0"_s, u"start /bell.mp3"_s}));
        // The office sees what plays, as the status line says it.
        QTRY_COMPARE(m_office->lastStatus(kSite, m_name)->nextBell,
                     u"正在试听 第1行 bell.mp3 左"_s);

        const auto stopped = m_office->command(kSite, m_name, command("s1", "stop"));
        QVERIFY(stopped && stopped->ok);
        QCOMPARE(stopped->id, QJsonValue(u"s1"_s));
        QVERIFY(m_left.take().contains(u"stop"_s));
        QVERIFY(m_station->runner().nowPlaying().isEmpty());
        QTRY_VERIFY(m_office->lastStatus(kSite, m_name)->nextBell.startsWith(u"下一次 "_s));
        QVERIFY(m_told.contains(u"已执行校园命令 stop"_s));
    }

    // An alert from the office holds the schedule and shows in the status until the office
    // ends it; ending none is done already. While it sounds the office cannot ring a row.
    void alertStartAndStop() {
        QVERIFY(startPlayer());
        const auto started = m_office->command(
            kSite, m_name, command("a1", "alert-start", ", \"alert\": \"火警疏散\""));
        QVERIFY(started);
        QVERIFY2(started->ok, qPrintable(started->reason));
        QVERIFY(m_station->runner().held());
        QCOMPARE(m_station->alerts().active()->by, u"校园"_s);
        QTRY_COMPARE(m_office->lastStatus(kSite, m_name)->alert, u"火警疏散"_s);
        for (FakePlayer *player : {&m_left, &m_right, &m_both}) player->calls.clear();
        const auto rung =
            m_office->command(kSite, m_name, command("r1", "ring-row", ", \"row\": 1"));
        QVERIFY(rung && !rung->ok);
        QCOMPARE(rung->reason, u"紧急广播进行中，没有播放"_s);
        QVERIFY(allPlayersIdle());

        for (const char *id : {"a2", "a3"}) {
            const auto stopped = m_office->command(kSite, m_name, command(id, "alert-stop"));
            QVERIFY(stopped && stopped->ok);
        }
        QVERIFY(!m_station->runner().held());
        QTRY_COMPARE(m_office->lastStatus(kSite, m_name)->alert, QString());
    }

    // A row that is not there, or has no music, is refused with the reason; nothing plays.
    void ringRowRefused_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("reason");
        QTest::newRow("header") << 0 << u"“ring-row”要有“row”：从 1 数起的行号（整数）"_s;
        QTest::newRow("past the end") << 3 << u"没有第3行：表格有 2 行"_s;
        QTest::newRow("no music") << 2 << u"第2行没有选音乐文件"_s;
    }
    void ringRowRefused() {
        QFETCH(int, row);
        QFETCH(QString, reason);
        CellGrid rows = rowsAt({u"08:00:00"_s, u"08:10:00"_s});
        rows[2][Column::MusicFile].clear();
        QVERIFY(ScheduleFile::write(schedulePath(), rows).ok);
        QVERIFY(startPlayer());
        const auto reply = m_office->command(
            kSite, m_name, command("x", "ring-row", ", \"row\": " + QByteArray::number(row)));
        QVERIFY(reply);
        QVERIFY(!reply->ok);
        QCOMPARE(reply->reason, reason);
        QVERIFY(allPlayersIdle());
    }

    // "今日停铃" from the office: the bell walked ahead is taken back and the rest saved beside
    // the schedules; ring-today takes it back. A holiday stays one: ring-today is refused and
    // the calendar file stays as it was.
    void restTodayAndRingAgain() {
        QVERIFY(startPlayer());
        m_station->runner().clockTicker().fire();  // 07:59:59: walks 08:00:00
        QCOMPARE(m_left.take(),
                 (QStringList{u"levels 100,0"_s, u"start /bell.mp3 @08:00:00.000"_s}));

        const auto rest = m_office->command(kSite, m_name, command("t1", "rest-today"));
        QVERIFY(rest && rest->ok);
        QCOMPARE(m_left.take(), QStringList{u"cancel"_s});
        QCOMPARE(SchoolCalendar::read(calendarPath()).entries.size(), 1);
        QTRY_COMPARE(m_office->lastStatus(kSite, m_name)->today, u"今日停铃 — 不响铃"_s);
        QTRY_COMPARE(m_office->lastStatus(kSite, m_name)->calendarHash,
                     contentHash(readBytes(calendarPath())));

        const auto ring = m_office->command(kSite, m_name, command("t2", "ring-today"));
        QVERIFY(ring && ring->ok);
        QVERIFY(SchoolCalendar::read(calendarPath()).entries.isEmpty());
        QTRY_COMPARE(m_office->lastStatus(kSite, m_name)->today, QString());

        using Kind = SchoolCalendar::Entry::Kind;
        QVERIFY(
            SchoolCalendar::write(calendarPath(), {{kMonday, kMonday, Kind::Rest, 0, u"校庆"_s}})
                .isEmpty());
        QTRY_COMPARE(m_station->calendar().entries().size(), 1);
        const QByteArray holiday = readBytes(calendarPath());
        const auto refused = m_office->command(kSite, m_name, command("t3", "ring-today"));
        QVERIFY(refused && !refused->ok);
        QVERIFY2(refused->reason.contains(u"校庆 — 不响铃"_s), qPrintable(refused->reason));
        QCOMPARE(readBytes(calendarPath()), holiday);
    }

    // reload reads the files again even where the disk reports nothing (a share); a schedule
    // that cannot be read, or edits not saved in the window, refuse it and the rows ring on.
    void reloadReadsTheFilesAgain() {
        // Followers that never see a change.
        QVERIFY(startPlayer([](const QString &) { return FileFollower::Signature{}; }));
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"09:00:00"_s, u"10:00:00"_s})).ok);
        const auto reloaded = m_office->command(kSite, m_name, command("l1", "reload"));
        QVERIFY(reloaded && reloaded->ok);
        QCOMPARE(m_station->table().CellText(2, Column::PlayTime), u"10:00:00"_s);

        QVERIFY(writeBytes(schedulePath(), "{\"rows\": "));
        const auto damaged = m_office->command(kSite, m_name, command("l2", "reload"));
        QVERIFY(damaged && !damaged->ok);
        QVERIFY2(damaged->reason.startsWith(u"日程文件无法读取："_s), qPrintable(damaged->reason));
        QCOMPARE(m_station->table().CellText(2, Column::PlayTime), u"10:00:00"_s);
        QTRY_VERIFY(
            m_office->lastStatus(kSite, m_name)->lastFailure.contains(u"日程文件无法读取"_s));

        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"11:00:00"_s})).ok);
        m_station->table().SetCell(1, Column::PlayTime, u"12:00:00"_s);
        const auto edited = m_office->command(kSite, m_name, command("l3", "reload"));
        QVERIFY(edited && !edited->ok);
        QCOMPARE(edited->reason, u"窗口里的日程有未保存的修改，没有重新读取"_s);
        QCOMPARE(m_station->table().CellText(1, Column::PlayTime), u"12:00:00"_s);
    }

    // What cannot be obeyed is answered with why, with the command's id where one could be
    // read, and changes nothing.
    void unreadableCommandsChangeNothing_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QJsonValue>("id");
        QTest::newRow("garbage") << QByteArray("{\"id\": \"g\", \"cmd\": \"st") << QJsonValue();
        QTest::newRow("not an object") << QByteArray("[\"stop\"]") << QJsonValue();
        QTest::newRow("empty") << QByteArray() << QJsonValue();
        QTest::newRow("oversized")
            << command("big", "stop", ", \"pad\": \"" + QByteArray(8000, 'x') + "\"")
            << QJsonValue();
        QTest::newRow("unknown") << command("u1", "explode") << QJsonValue(u"u1"_s);
        QTest::newRow("row not a number")
            << command("n1", "ring-row", ", \"row\": \"1\"") << QJsonValue(u"n1"_s);
        QTest::newRow("no row") << command("n2", "ring-row") << QJsonValue(u"n2"_s);
        QTest::newRow("unknown alert")
            << command("a1", "alert-start", ", \"alert\": \"fire\"") << QJsonValue(u"a1"_s);
    }
    void unreadableCommandsChangeNothing() {
        QFETCH(QByteArray, payload);
        QFETCH(QJsonValue, id);
        QVERIFY(startPlayer());
        // Something plays, which a wrong stop would end.
        m_station->runner().preview(1);
        for (FakePlayer *player : {&m_left, &m_right, &m_both}) player->calls.clear();
        const QByteArray schedule = readBytes(schedulePath());
        const auto reply = m_office->command(kSite, m_name, payload);
        QVERIFY(reply);
        QVERIFY(!reply->ok);
        QCOMPARE(reply->id, id);
        QVERIFY(!reply->reason.isEmpty());
        QVERIFY(allPlayersIdle());
        QCOMPARE(m_station->runner().nowPlaying().size(), 1);
        QCOMPARE(readBytes(schedulePath()), schedule);
        QVERIFY(!QFile::exists(calendarPath()));
        QVERIFY(!m_station->table().isModified());
    }

    // A command the broker kept (published retained) would be obeyed again at every
    // connection: it is refused.
    void keptCommandIsNotObeyed() {
        QVERIFY(m_office->sendKept(CampusTopics::command(kSite, m_name),
                                   command("k1", "ring-row", ", \"row\": 1")));
        QVERIFY(startPlayer());
        QTRY_VERIFY(!m_office->replies(kSite, m_name).isEmpty());
        const CommandReply reply = m_office->replies(kSite, m_name).first();
        QCOMPARE(reply.id, QJsonValue(u"k1"_s));
        QVERIFY(!reply.ok);
        QVERIFY(allPlayersIdle());
        QVERIFY(m_office->sendKept(CampusTopics::command(kSite, m_name), {}));
    }

    // The schedule the office publishes is written byte for byte as the active schedule, with
    // its calendar, and read as any replaced file; the same again is not written again.
    void publishedScheduleIsWrittenAndRead() {
        QVERIFY(startPlayer());
        SchedulePush push;
        push.schedule = ScheduleFile::encode(rowsAt({u"09:00:00"_s, u"09:45:00"_s}), 2);
        using Kind = SchoolCalendar::Entry::Kind;
        push.calendar = SchoolCalendar::encode({{kMonday, kMonday, Kind::Weekday, 6, u"调休"_s}});
        QVERIFY(m_office->link().send(scheduleTopic(), push.toJson(), 1, true));
        QTRY_COMPARE(m_station->table().CellText(2, Column::PlayTime), u"09:45:00"_s);
        QCOMPARE(readBytes(schedulePath()), push.schedule);
        QTRY_COMPARE(m_station->calendar().entries().size(), 1);
        QCOMPARE(readBytes(calendarPath()), *push.calendar);
        QCOMPARE(m_station->scheduleTemplate(), 2);
        QTRY_COMPARE(m_office->lastStatus(kSite, m_name)->scheduleHash, contentHash(push.schedule));
        QTRY_COMPARE(m_office->lastStatus(kSite, m_name)->templateName, u"模板二"_s);
        QVERIFY(m_told.contains(u"已写入校园发布的日程“%1”（2 行，连同校历）"_s.arg(m_follow)));

        const QString before = identity(schedulePath());
        const QString calendarBefore = identity(calendarPath());
        QVERIFY(m_office->link().send(scheduleTopic(), push.toJson(), 1, true));
        const QString same = u"校园发布的日程“%1”和校历与本机的相同，没有重写"_s.arg(m_follow);
        QTRY_VERIFY(m_told.contains(same));
        QCOMPARE(identity(schedulePath()), before);
        QCOMPARE(identity(calendarPath()), calendarBefore);
        QVERIFY(m_office->link().send(scheduleTopic(), {}, 1, true));
    }

    // A published schedule the player cannot read is refused with its reason, told and kept in
    // the status; the files on disk and the rows that ring stay as they were.
    void damagedPushIsRefused_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("reason");
        SchedulePush good;
        good.schedule = ScheduleFile::encode(rowsAt({u"09:00:00"_s}));
        QByteArray wrongHash = good.toJson();
        wrongHash.replace(contentHash(good.schedule).toUtf8(), QByteArray(64, '0'));
        QTest::newRow("wrong hash") << wrongHash << u"SHA-256"_s;
        SchedulePush noSchedule;
        noSchedule.schedule = "{\"format\": \"quillmere-schedule\", \"version\": 1}";
        QTest::newRow("no rows") << noSchedule.toJson() << u"日程无法读取："_s;
        SchedulePush newer;
        newer.schedule = "{\"format\": \"quillmere-schedule\", \"version\": 9, \"rows\": [[\"\"]]}";
        QTest::newRow("newer") << newer.toJson() << u"日程无法读取："_s;
        SchedulePush badCalendar = good;
        badCalendar.calendar = "{\"days\": 1}";
        QTest::newRow("damaged calendar") << badCalendar.toJson() << u"随附的校历无法读取："_s;
        QTest::newRow("no push") << QByteArray("{\"format\": \"other\"}") << QString();
    }
    void damagedPushIsRefused() {
        QFETCH(QByteArray, message);
        QFETCH(QString, reason);
        QVERIFY(startPlayer());
        const QByteArray schedule = readBytes(schedulePath());
        QVERIFY(m_office->link().send(scheduleTopic(), message, 1, true));
        const QString told = u"拒绝校园发布的日程“%1”："_s.arg(m_follow);
        QTRY_VERIFY(!m_told.filter(told).isEmpty());
        const QString line = m_told.filter(told).first();
        QVERIFY2(line.contains(reason) && line.endsWith(u"。保留原来的日程文件"_s),
                 qPrintable(line));
        QCOMPARE(m_player->state().text, u"校园：拒绝了发布的日程"_s);
        QVERIFY(m_player->state().trouble);
        QTRY_VERIFY(m_office->lastStatus(kSite, m_name)->lastFailure.contains(told.chopped(1)));
        QCOMPARE(readBytes(schedulePath()), schedule);
        QVERIFY(!QFile::exists(calendarPath()));
        QCOMPARE(m_station->table().CellText(1, Column::PlayTime), u"08:00:00"_s);
        QVERIFY(m_office->link().send(scheduleTopic(), {}, 1, true));
    }

    // A campus file that is wrong, or names a file a connection needs that is not there, is
    // said; nothing connects, and the station rings on.
    void problemFileConnectsNothing_data() {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("said");
        QTest::newRow("no site") << u"\"site\": \"\""_s << u"校园配置文件"_s;
        QTest::newRow("password file missing")
            << u"\"user\": \"hall\", \"passwordFile\": \"hall.pass\""_s << u"不连接校园代理："_s;
    }
    void problemFileConnectsNothing() {
        QFETCH(QString, fields);
        QFETCH(QString, said);
        QVERIFY(writeCampus(fields));
        QVERIFY(!startPlayer());
        QCOMPARE(m_told.size(), 1);
        QVERIFY2(
            m_told.first().startsWith(said) && m_told.first().endsWith(u"照常按本机的日程响铃"_s),
            qPrintable(m_told.first()));
        QVERIFY(m_player->state().trouble);
        QVERIFY(!m_player->isConnected());
        m_station->runner().clockTicker().fire();
        QCOMPARE(m_left.take(),
                 (QStringList{u"levels 100,0"_s, u"start /bell.mp3 @08:00:00.000"_s}));
    }

    void noCampusFileNoCampus() {
        QVERIFY(QFile::remove(m_dir->filePath(CampusConfig::fileName())));
        m_outlet.emplace(m_left, m_right, m_both);
        m_station.emplace(Edition::full(), m_dir->path(),
                          Station::Sound{.clock = &m_clock, .outlet = &*m_outlet});
        QVERIFY(!CampusPlayer::forStation(*m_station, {}));
    }

private:
    QString schedulePath() const { return m_dir->filePath(u"0.bfb"_s); }
    QString calendarPath() const { return m_dir->filePath(SchoolCalendar::fileName()); }
    QString scheduleTopic() const { return CampusTopics::schedule(kSite, m_follow); }

    // campus.json for this case's player on the test's broker, with `fields` over the rest.
    bool writeCampus(const QString &fields) {
        QJsonObject campus{{u"format"_s, u"quillmere-campus"_s},
                           {u"version"_s, 1},
                           {u"broker"_s, m_broker->url()},
                           {u"site"_s, kSite},
                           {u"player"_s, m_name},
                           {u"keepalive"_s, 5}};
        const QJsonObject over =
            QJsonDocument::fromJson((u"{"_s + fields + u"}"_s).toUtf8()).object();
        for (auto field = over.begin(); field != over.end(); ++field)
            campus.insert(field.key(), field.value());
        return writeBytes(m_dir->filePath(CampusConfig::fileName()),
                          QJsonDocument(campus).toJson());
    }

    // The station and its campus, started; true once the office has its status, false at once
    // when the campus says it does not connect.
    bool startPlayer(FileFollower::Look look = {}) {
        // A timed start waits for its second on the test's clock, as a real one does.
        for (FakePlayer *player : {&m_left, &m_right, &m_both}) player->plays.clock = &m_clock;
        m_outlet.emplace(m_left, m_right, m_both);
        m_station.emplace(Edition::full(), m_dir->path(),
                          Station::Sound{.clock = &m_clock, .outlet = &*m_outlet},
                          Station::Disk{.look = std::move(look), .playLog = {}});
        m_player =
            CampusPlayer::forStation(*m_station, {.name = u"quillmere"_s, .version = u"9.8.7"_s});
        if (!m_player) return false;
        connect(m_player.get(), &CampusPlayer::told, this,
                [this](const QString &line) { m_told.append(line); });
        m_station->start();
        m_player->start();
        if (m_player->state().trouble) return false;  // never connects
        return QTest::qWaitFor([this] { return m_office->lastStatus(kSite, m_name).has_value(); },
                               10000);
    }

    bool allPlayersIdle() const {
        return m_left.calls.isEmpty() && m_right.calls.isEmpty() && m_both.calls.isEmpty();
    }

    std::optional<BrokerServer> m_broker;
    std::optional<Office> m_office;
    std::optional<QTemporaryDir> m_dir;
    int m_round = 0;
    QString m_name;
    QString m_follow;
    FakeClock m_clock;
    FakePlayer m_left, m_right, m_both;
    std::optional<ZoneOutlet> m_outlet;
    std::optional<Station> m_station;
    std::unique_ptr<CampusPlayer> m_player;
    QStringList m_told;
};

QTEST_GUILESS_MAIN(TestCampusPlayer)
#include "tst_campusplayer.moc"
