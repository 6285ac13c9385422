#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

#include "console/headlessplayer.h"
#include "fakeplayer.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/zoneoutlet.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedule/templatestore.h"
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

// The player without a window plays what its folder's files say as they are replaced, keeps
// the last good table and calendar when a replacement is damaged, and says each step.
class TestHeadlessPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir.emplace();
        m_left = {};
        m_log.clear();
        m_day = {};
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
        QVERIFY(m_log.join(u'\n').contains(u"已读取日程 %1：1 行"_s.arg(schedulePath())));
        QVERIFY(ringsAt(u"08:00:00"_s));

        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"09:00:00"_s, u"10:00:00"_s})).ok);
        QTRY_VERIFY(m_log.last().contains(u"已重新读取日程"_s));
        QVERIFY(m_log.last().contains(u"2 行"_s));
        QVERIFY(!ringsAt(u"08:00:00"_s));
        QVERIFY(ringsAt(u"09:00:00"_s));

        QVERIFY(writeBytes(schedulePath(), "{\"rows\": "));
        QTRY_VERIFY(m_log.last().contains(u"无法读取"_s));
        QVERIFY(m_log.last().contains(u"继续按原来的日程（2 行）"_s));
        QVERIFY(ringsAt(u"10:00:00"_s));

        QVERIFY(QFile::remove(schedulePath()));
        QTRY_VERIFY(m_log.last().contains(u"不见了"_s));
        QVERIFY(ringsAt(u"09:00:00"_s));
    }

    // No file at start: nothing rings until one appears; a damaged one at start is said too.
    void scheduleArrivesLater() {
        m_player->start();
        QVERIFY(m_log.join(u'\n').contains(u"没有日程文件"_s));
        QVERIFY(!ringsAt(u"08:00:00"_s));
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        QTRY_VERIFY(m_log.last().contains(u"已重新读取日程"_s));
        QVERIFY(ringsAt(u"08:00:00"_s));
    }

    void calendarFollowedOnDisk() {
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        m_player->start();
        const QString path = m_dir->filePath(SchoolCalendar::fileName());
        using Kind = SchoolCalendar::Entry::Kind;
        QVERIFY(
            SchoolCalendar::write(path, {{kMonday, kMonday.addDays(9), Kind::Rest, 0, u"寒假"_s}})
                .isEmpty());
        QTRY_VERIFY(m_log.last().contains(u"已重新读取校历"_s));
        QVERIFY(!ringsAt(u"08:00:00"_s));

        QVERIFY(writeBytes(path, "{"));
        QTRY_VERIFY(m_log.last().contains(u"继续按原来的校历"_s));
        QVERIFY(!ringsAt(u"08:00:00"_s));

        QVERIFY(QFile::remove(path));
        QTRY_VERIFY(m_log.last().contains(u"每天按星期响铃"_s));
        QVERIFY(ringsAt(u"08:00:00"_s));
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

    // The schedule's folder on a share that stops answering for 20 s, from the start: every
    // row of those seconds starts on its second, and nothing is logged as missed. What the
    // share held meanwhile is read once it answers again.
    void hungShareHoldsUpNoSecond() {
        constexpr int kHangSeconds = 20;
        WallClock clock;
        FakePlayer left, right, both;
        ZoneOutlet outlet(left, right, both);
        Station station(Edition::full(), m_dir->path(), {.clock = &clock, .outlet = &outlet});
        const qint64 firstDue = (clock.currentMSecsSinceEpoch() / 1000 + 3) * 1000;
        QStringList times;
        for (int row = 0; row < kHangSeconds - 3; ++row)
            times.append(
                QDateTime::fromMSecsSinceEpoch(firstDue + row * 1000).toString(u"HH:mm:ss"_s));
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt(times)).ok);

        auto share = std::make_shared<HungShare>();
        HeadlessPlayer player(station, logLine(), [share](const QString &path) {
            // Answered as the file was when asked.
            const auto signature = FileFollower::signatureOf(path);
            share->hold();
            return signature;
        });
        player.start();
        share->hangUntil = QDateTime::currentMSecsSinceEpoch() + kHangSeconds * 1000;
        // Looked at on the clock's third second, or at once for the write below.
        QTRY_VERIFY_WITH_TIMEOUT(share->held, 5000);
        // Replaced while the share hangs: read once it answers.
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"23:59:58"_s})).ok);
        QTRY_VERIFY_WITH_TIMEOUT(m_log.last().contains(u"已重新读取日程"_s),
                                 (kHangSeconds + 10) * 1000);

        QStringList expected;
        for (const QString &time : std::as_const(times))
            expected.append(u"start /bell.mp3 @%1.000"_s.arg(time));
        QStringList started = left.calls.filter(u"start"_s);
        QCOMPARE(started.mid(0, expected.size()), expected);
        QVERIFY(!m_log.join(u'\n').contains(u"missed"_s));
    }

private:
    // Every look at the folder waits until the share answers again.
    struct HungShare {
        std::atomic<qint64> hangUntil = 0;
        std::atomic<bool> held = false;
        void hold() {
            while (QDateTime::currentMSecsSinceEpoch() < hangUntil) {
                held = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    };

    QString schedulePath() const { return m_dir->filePath(u"0.bfb"_s); }
    // The player's log of its files; the music files' lines come from their own watch, whenever
    // it has looked, and are left out.
    HeadlessPlayer::Log logLine() {
        return [this](const QString &line) {
            if (!line.startsWith(u"音乐文件"_s)) m_log.append(line);
        };
    }
    // Whether a row starts on the left at `time`, on the day after the last one asked about
    // (the clock only goes forward).
    bool ringsAt(const QString &time) {
        m_left.take();
        m_day = m_day.isValid() ? m_day.addDays(1) : kMonday;
        m_clock.now = QDateTime(m_day, QTime::fromString(time, u"HH:mm:ss"_s).addMSecs(-998));
        m_station->runner().clockTicker().fire();
        return m_left.take().join(u' ').contains(u"start /bell.mp3"_s);
    }

    std::optional<QTemporaryDir> m_dir;
    FakeClock m_clock;
    FakePlayer m_left, m_right, m_both;
    std::optional<ZoneOutlet> m_outlet;
    std::optional<Station> m_station;
    std::optional<HeadlessPlayer> m_player;
    QStringList m_log;
    QDate m_day;
};

QTEST_GUILESS_MAIN(TestHeadlessPlayer)
#include "tst_headlessplayer.moc"
