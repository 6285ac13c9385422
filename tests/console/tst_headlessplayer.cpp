#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include "console/headlessplayer.h"
#include "fakeplayer.h"
#include "playback/schedulerunner.h"
#include "playback/zoneoutlet.h"
#include "schedule/schedulefile.h"
#include "schedule/schoolcalendar.h"
#include "schedulegrid.h"
#include "station/station.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDate kMonday(2026, 12, 14);

CellGrid rowsAt(const QStringList &times) {
    QList<QStringList> rows;
    for (const QString &time : times)
        rows.append({time, {}, u"1"_s, u"1,2,3,4,5,6,7,"_s, u"/bell.mp3"_s, u"左,"_s});
    return numberedGrid(rows);
}

bool writeBytes(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

// The player without a window says on its log, one line each, what became of each version of
// its folder's files and what it plays.
class TestHeadlessPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir.emplace();
        m_log.clear();
        m_outlet.emplace(m_left, m_right, m_both);
        m_station.emplace(Edition::full(), m_dir->path(),
                          Station::Sound{.clock = &m_clock, .outlet = &*m_outlet});
        m_player.emplace(*m_station, logLine());
    }
    void cleanup() {
        m_player.reset();
        m_station.reset();
    }

    void scheduleFollowedOnDisk() {
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        m_player->start();
        QCOMPARE(m_log.mid(0, 2), (QStringList{u"无界面运行：日程文件夹 %1"_s.arg(m_dir->path()),
                                               u"已读取日程 %1：1 行"_s.arg(schedulePath())}));

        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"09:00:00"_s, u"10:00:00"_s})).ok);
        QTRY_COMPARE(m_log.last(),
                     u"日程文件被替换，已重新读取日程 %1：2 行"_s.arg(schedulePath()));

        QVERIFY(writeBytes(schedulePath(), "{\"rows\": "));
        QTRY_VERIFY(m_log.last().startsWith(u"新的日程文件 %1 无法读取："_s.arg(schedulePath())));
        QVERIFY(m_log.last().endsWith(u"继续按原来的日程（2 行）播放"_s));

        QVERIFY(QFile::remove(schedulePath()));
        QTRY_COMPARE(m_log.last(),
                     u"日程文件 %1 不见了：继续按原来的日程（2 行）播放"_s.arg(schedulePath()));
    }

    // No file at start, or a damaged one, is said; so is the file that comes later.
    void scheduleArrivesLater_data() {
        QTest::addColumn<QByteArray>("atStart");
        QTest::addColumn<QString>("said");
        QTest::newRow("none") << QByteArray() << u"没有日程文件 %1：不会响铃，等这个文件出现"_s;
        QTest::newRow("damaged") << QByteArray("{}")
                                 << u"日程文件 %1 无法读取：*。不会响铃，等这个文件被替换"_s;
    }
    void scheduleArrivesLater() {
        QFETCH(QByteArray, atStart);
        QFETCH(QString, said);
        if (!atStart.isEmpty()) QVERIFY(writeBytes(schedulePath(), atStart));
        m_player->start();
        QCOMPARE(m_log.size(), 2);
        const QStringList parts = said.arg(schedulePath()).split(u'*');
        QVERIFY2(m_log[1].startsWith(parts.first()) && m_log[1].endsWith(parts.last()),
                 qPrintable(m_log[1]));
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        QTRY_COMPARE(m_log.last(),
                     u"日程文件被替换，已重新读取日程 %1：1 行"_s.arg(schedulePath()));
    }

    // A schedule file that cannot be read is said again every hour while it lasts, so that a
    // log read later in a silent day still shows why; a good version ends it.
    void damagedScheduleIsSaidEveryHour() {
        QVERIFY(writeBytes(schedulePath(), "{}"));
        const QDateTime start(kMonday, QTime(7, 0));
        m_clock.now = start;
        m_player->start();
        ScheduleRunner &runner = m_station->runner();
        const auto reminders = [this] { return m_log.filter(u"仍无法读取"_s); };
        runner.clockTicker().fire();
        m_clock.now = start.addSecs(3599);
        runner.clockTicker().fire();
        QCOMPARE(reminders().size(), 0);
        m_clock.now = start.addSecs(3600);
        runner.clockTicker().fire();
        QCOMPARE(reminders().size(), 1);
        QVERIFY2(
            reminders().first().startsWith(u"日程文件 %1 仍无法读取："_s.arg(schedulePath())) &&
                reminders().first().endsWith(u"今天不会响铃，等这个文件被替换"_s),
            qPrintable(reminders().first()));
        m_clock.now = start.addSecs(7200);
        runner.clockTicker().fire();
        QCOMPARE(reminders().size(), 2);

        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        QTRY_VERIFY(!m_station->scheduleDamage());
        m_clock.now = start.addSecs(4 * 3600);
        runner.clockTicker().fire();
        QCOMPARE(reminders().size(), 2);
    }

    // A clock that no time service keeps is said at start and each time that changes, not every
    // minute while it lasts; a clock that cannot be asked changes nothing.
    void clockSyncSaid_data() {
        QTest::addColumn<bool>("unsynchronisedAtStart");
        QTest::newRow("unsynchronised at start") << true;
        QTest::newRow("synchronised at start") << false;
    }
    void clockSyncSaid() {
        QFETCH(bool, unsynchronisedAtStart);
        const ClockSync unsynchronised{.known = true,
                                       .synchronised = false,
                                       .estimatedErrorUs = 16'000'000,
                                       .maximumErrorUs = 16'000'000};
        const ClockSync synchronised{.known = true,
                                     .synchronised = true,
                                     .estimatedErrorUs = 1500,
                                     .maximumErrorUs = 250'000};
        const QString saidAgain = u"时钟已重新同步（估计误差 1.5 毫秒，最大误差 250.0 毫秒）"_s;
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        const QDateTime start(kMonday, QTime(7, 0));
        m_clock.now = start;
        m_clock.sync = unsynchronisedAtStart ? unsynchronised : synchronised;
        m_player->start();
        // (A minute's step is a jump of the clock, which the play log's lines say too.)
        const auto clockLines = [this] {
            return m_log.filter(QRegularExpression(u"^时钟(未同步|已重新同步)"_s));
        };
        QCOMPARE(clockLines().size(), unsynchronisedAtStart ? 1 : 0);
        if (unsynchronisedAtStart) {
            const QString line = clockLines().first();
            QVERIFY2(line.startsWith(u"时钟未同步"_s) && line.contains(u"chrony"_s) &&
                         line.contains(u"systemd-timesyncd"_s),
                     qPrintable(line));
        }

        ScheduleRunner &runner = m_station->runner();
        int minutes = 0;
        const auto minuteLater = [&](const ClockSync &sync) {
            m_clock.sync = sync;
            m_clock.now = start.addSecs(60 * ++minutes);
            runner.clockTicker().fire();
        };
        minuteLater(m_clock.sync);  // the same: nothing more
        QCOMPARE(clockLines().size(), unsynchronisedAtStart ? 1 : 0);
        minuteLater(unsynchronised);
        minuteLater(unsynchronised);
        QCOMPARE(clockLines().size(), 1);
        QVERIFY(clockLines().last().startsWith(u"时钟未同步"_s));
        minuteLater(ClockSync{});  // not asked: still unsynchronised, as far as it knows
        QCOMPARE(clockLines().size(), 1);
        minuteLater(synchronised);
        QCOMPARE(clockLines().size(), 2);
        QCOMPARE(clockLines().last(), saidAgain);
        minuteLater(unsynchronised);
        QCOMPARE(clockLines().size(), 3);
        QVERIFY(clockLines().last().startsWith(u"时钟未同步"_s));
    }

    void calendarFollowedOnDisk() {
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        const QString path = m_dir->filePath(SchoolCalendar::fileName());
        QVERIFY(writeBytes(path, "{"));
        m_player->start();
        QVERIFY(m_log.last().startsWith(u"校历文件 %1 无法读取："_s.arg(path)));
        QVERIFY(m_log.last().endsWith(u"。每天按星期响铃"_s));

        using Kind = SchoolCalendar::Entry::Kind;
        QVERIFY(
            SchoolCalendar::write(path, {{kMonday, kMonday.addDays(9), Kind::Rest, 0, u"寒假"_s}})
                .isEmpty());
        QTRY_COMPARE(m_log.last(), u"校历文件被替换，已重新读取校历 %1：1 条"_s.arg(path));

        QVERIFY(writeBytes(path, "{"));
        QTRY_VERIFY(m_log.last().startsWith(u"新的校历文件 %1 无法读取："_s.arg(path)));
        QVERIFY(m_log.last().endsWith(u"。继续按原来的校历"_s));

        QVERIFY(QFile::remove(path));
        QTRY_COMPARE(m_log.last(), u"校历文件 %1 已删除：每天按星期响铃"_s.arg(path));
    }

    // A template file that cannot be read is said at start, and again once it can.
    void templateProblemsLogged() {
        const QString path = m_dir->filePath(u"3.bfb"_s);
        QVERIFY(writeBytes(path, "{}"));
        m_player->start();
        QVERIFY(m_log.last().startsWith(u"模板文件 %1 无法读取："_s.arg(path)));
        QVERIFY(m_log.last().endsWith(u"。这个模板的日子仍按原来读到的行响铃"_s));
        QVERIFY(ScheduleFile::write(path, rowsAt({u"08:00:00"_s})).ok);
        QTRY_COMPARE(m_log.last(), u"模板文件 %1 已重新读取"_s.arg(path));
    }

    // What plays goes to the log as the play log writes it.
    void playEventsLogged() {
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        m_player->start();
        m_log.clear();
        m_station->runner().StopAll();
        QVERIFY(!m_log.isEmpty());
        QVERIFY(m_log.last().contains(u"\tstop\t"_s));
    }

private:
    QString schedulePath() const { return m_dir->filePath(u"0.bfb"_s); }
    // The player's log of its files; the music files' lines come from their own watch, whenever
    // it has looked, and are left out.
    HeadlessPlayer::Log logLine() {
        return [this](const QString &line) {
            if (!line.startsWith(u"音乐文件"_s)) m_log.append(line);
        };
    }

    std::optional<QTemporaryDir> m_dir;
    FakeClock m_clock;
    FakePlayer m_left, m_right, m_both;
    std::optional<ZoneOutlet> m_outlet;
    std::optional<Station> m_station;
    std::optional<HeadlessPlayer> m_player;
    QStringList m_log;
};

QTEST_GUILESS_MAIN(TestHeadlessPlayer)
#include "tst_headlessplayer.moc"
