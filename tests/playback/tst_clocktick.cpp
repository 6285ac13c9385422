/*
 * Tests the runner's handling of one second, driven by hand: each test calls ClockTick with a time
 * text and a weekday digit instead of waiting for the clock, then compares what each fake player
 * was told and how many repeats each channel still owes. The table feeds rows to the runner, the
 * runner acts through a zone outlet built over three fake players for left, right and both, and
 * the outlet owns the channels whose counters are read. Timer tests call start to see which timers
 * run and when.
 */
#include <QDate>
#include <QTest>
#include <QTime>

#include "fakeplayer.h"
#include "playback/playbackchannel.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/zoneoutlet.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

/// Rows of PlayTime, EndTime, PlayCount, Weekdays, MusicFile, Zones.
using Rows = QList<QStringList>;

// Digits 1 to 5, Monday to Friday, as weekdayDigitOf gives them: Sunday is 7, not 0.
const QString kWeekdays = u"1,2,3,4,5,"_s;

}  // namespace

class TestClockTick : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Players are reset to clear the call logs left by the last test. The outlet holds the players
    // and the runner holds the table, clock and outlet, so each is built after what it refers to.
    void init() {
        m_left = {};
        m_right = {};
        m_both = {};
        m_table.emplace(1, 7);
        m_outlet.emplace(m_left, m_right, m_both);
        m_runner.emplace(*m_table, m_clock, *m_outlet);
        // Points into the freshly built outlet; taken again on every init, since the pointer from
        // the last test refers to an outlet that has since been rebuilt.
        m_channels = &m_outlet->channels();
    }

    void nowTextAndWeekdayDigit_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("nowText");
        QTest::addColumn<QString>("digit");
        QTest::newRow("Monday morning")
            << QDate(2026, 12, 14) << QTime(9, 5, 7) << u"09:05:07"_s << u"1"_s;
        QTest::newRow("Saturday last second")
            << QDate(2026, 12, 19) << QTime(23, 59, 59) << u"23:59:59"_s << u"6"_s;
        QTest::newRow("Sunday midnight")
            << QDate(2026, 12, 13) << QTime(0, 0) << u"00:00:00"_s << u"7"_s;
    }
    // nowTextOf pads each field to two digits, so midnight reads 00:00:00.
    void nowTextAndWeekdayDigit() {
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        QFETCH(QString, nowText);
        QFETCH(QString, digit);
        QCOMPARE(Matching::nowTextOf(time), nowText);
        QCOMPARE(Matching::weekdayDigitOf(date), digit);
    }

    // One tick at 08:00:00: what each channel is told, and the counters it is left with.
    void tick_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("weekday");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("right");
        QTest::addColumn<QStringList>("both");
        // Replays still owed after the start: a count of 3 played once leaves 2.
        QTest::addColumn<QList<int>>("repeats");  // left, right, both

        const QStringList startLeft = {u"levels 100,0"_s, u"start /a.mp3"_s};
        const QStringList startRight = {u"levels 0,100"_s, u"start /a.mp3"_s};
        const QStringList startBoth = {u"levels 100,100"_s, u"start /a.mp3"_s};
        const QStringList none;
        // The file comes before zones in the row to match the Rows columns, though it is the last
        // parameter so that it can default to /a.mp3.
        const auto row = [](QString time, QString end, QString count, QString days, QString zones,
                            QString file = u"/a.mp3"_s) {
            return QStringList{time, end, count, days, file, zones};
        };

        QTest::newRow("weekday row on Monday")
            << Rows{row(u"08:00:00"_s, {}, u"3"_s, kWeekdays, u"左,右,"_s)} << u"1"_s << none
            << none << startBoth << QList<int>{0, 0, 2};
        // Saturday's digit 6 is not among the row's days, so nothing starts.
        QTest::newRow("weekday row on Saturday")
            << Rows{row(u"08:00:00"_s, {}, u"3"_s, kWeekdays, u"左,右,"_s)} << u"6"_s << none
            << none << none << QList<int>{0, 0, 0};
        QTest::newRow("Sunday only on Sunday")
            << Rows{row(u"08:00:00"_s, {}, u"1"_s, u"7,"_s, u"左,"_s)} << u"7"_s << startLeft
            << none << none << QList<int>{0, 0, 0};
        // An empty weekday list matches no day.
        QTest::newRow("no weekdays") << Rows{row(u"08:00:00"_s, {}, u"1"_s, {}, u"左,"_s)} << u"1"_s
                                     << none << none << none << QList<int>{0, 0, 0};
        // Times are compared as text, so 8:00:00 never equals 08:00:00.
        QTest::newRow("short time never matches")
            << Rows{row(u"8:00:00"_s, {}, u"1"_s, kWeekdays, u"左,"_s)} << u"1"_s << none << none
            << none << QList<int>{0, 0, 0};
        // A channel is told the last thing the rows of its second say, as if each row acted in
        // turn: the lower row wins.
        QTest::newRow("right and empty zones: the lower row wins")
            << Rows{row(u"08:00:00"_s, {}, u"9999"_s, kWeekdays, u"右,"_s),
                    row(u"08:00:00"_s, {}, u""_s, kWeekdays, u""_s, u"/b.mp3"_s)}
            << u"1"_s << none << QStringList{u"levels 0,100"_s, u"start /b.mp3"_s} << none
            << QList<int>{0, -1, 0};
        // Rows on different channels do not compete: counts 2 and 3 leave 1 and 2.
        QTest::newRow("left and right at once")
            << Rows{row(u"08:00:00"_s, {}, u"2"_s, kWeekdays, u"左,"_s),
                    row(u"08:00:00"_s, {}, u"3"_s, kWeekdays, u"右,"_s)}
            << u"1"_s << startLeft << startRight << none << QList<int>{1, 2, 0};
        // The end time stops left on Monday though the row lists only Saturday: ending does not
        // check the weekday.
        QTest::newRow("end halts on an unlisted day")
            << Rows{row(u"07:00:00"_s, u"08:00:00"_s, u"1"_s, u"6,"_s, u"左,"_s)} << u"1"_s
            << QStringList{u"stop"_s} << none << none << QList<int>{0, 0, 0};
        // Start and end in one second end as a stop alone, with nothing owed.
        QTest::newRow("start and end in one second")
            << Rows{row(u"08:00:00"_s, u"08:00:00"_s, u"5"_s, kWeekdays, u"左,"_s)} << u"1"_s
            << QStringList{u"stop"_s} << none << none << QList<int>{0, 0, 0};
        // The later start wins over the earlier row's end, and the player sees only the start:
        // count 4 leaves 3.
        QTest::newRow("later row restarts what an earlier one ended")
            << Rows{row(u"07:00:00"_s, u"08:00:00"_s, u"1"_s, kWeekdays, u"左,"_s),
                    row(u"08:00:00"_s, {}, u"4"_s, kWeekdays, u"左,"_s)}
            << u"1"_s << startLeft << none << none << QList<int>{3, 0, 0};
    }
    void tick() {
        QFETCH(Rows, rows);
        QFETCH(QString, weekday);
        QFETCH(QStringList, left);
        QFETCH(QStringList, right);
        QFETCH(QStringList, both);
        QFETCH(QList<int>, repeats);
        setRows(rows);
        // The text must be the full HH:mm:ss form, since rows match it as text.
        m_runner->ClockTick(u"08:00:00"_s, weekday);
        QCOMPARE(m_left.calls, left);
        QCOMPARE(m_right.calls, right);
        QCOMPARE(m_both.calls, both);
        QCOMPARE((QList<int>{m_channels->left().repeatsLeft(), m_channels->right().repeatsLeft(),
                             m_channels->both().repeatsLeft()}),
                 repeats);
    }

    // Two rows on one channel: the lower row plays, with its own count.
    void lowerRowWinsSharedChannel() {
        // The upper row's count of 9 is dropped; the lower row's 2, played once, leaves 1.
        setRows({{u"08:00:00"_s, {}, u"9"_s, kWeekdays, u"/upper.mp3"_s, u"左,"_s},
                 {u"08:00:00"_s, {}, u"2"_s, kWeekdays, u"/lower.mp3"_s, u"左,"_s}});
        m_runner->ClockTick(u"08:00:00"_s, u"3"_s);
        QCOMPARE(m_left.file, u"/lower.mp3"_s);
        QCOMPARE(m_channels->left().repeatsLeft(), 1);
    }

    // An end time cuts the play under way and every replay still owed.
    void endTimeCutsPlayAndReplays() {
        // Both zones go to the both channel.
        setRows({{u"08:00:00"_s, u"08:00:30"_s, u"3"_s, kWeekdays, u"/a.mp3"_s, u"左,右,"_s}});
        m_runner->ClockTick(u"08:00:00"_s, u"2"_s);
        // Ends the first play so the next ReplayTick pays the second.
        m_both.finish();
        m_channels->ReplayTick();
        QCOMPARE(m_both.calls.last(), u"replay"_s);
        m_runner->ClockTick(u"08:00:30"_s, u"2"_s);
        QCOMPARE(m_both.calls.last(), u"stop"_s);
        // The end time cleared the owed play, so this poll replays nothing and stop stays last.
        m_channels->ReplayTick();
        QCOMPARE(m_both.calls.last(), u"stop"_s);
    }

    // The runner keeps the clock (时钟1) and, in the full player, the replay poll (时钟2), which
    // runs only while a channel owes a replay.
    void runnerStartsItsTimers() {
        // The clock timer runs only after start.
        QVERIFY(!m_runner->findChild<QTimer *>(u"时钟1"_s)->isActive());
        auto *replayTimer = m_runner->findChild<QTimer *>(u"时钟2"_s);
        setRows({{u"08:00:00"_s, {}, u"2"_s, kWeekdays, u"/a.mp3"_s, u"左,"_s},
                 {u"09:00:00"_s, u"09:00:05"_s, u"3"_s, kWeekdays, u"/b.mp3"_s, u"右,"_s}});
        m_runner->ClockTick(u"08:00:00"_s, u"1"_s);
        // A tick alone starts no timer, even with a replay owed.
        QVERIFY(!replayTimer->isActive());  // not started yet
        m_runner->start();
        QVERIFY(m_runner->findChild<QTimer *>(u"时钟1"_s)->isActive());
        QCOMPARE(replayTimer->interval(), 1000);
        QVERIFY(replayTimer->isActive());  // the 08:00 row owes its second play
        m_left.finish();
        // Pays the last owed play (count 2 played twice), so the poll stops itself.
        m_runner->ReplayTick();
        QVERIFY(!replayTimer->isActive());  // paid
        m_runner->ClockTick(u"09:00:00"_s, u"1"_s);
        QVERIFY(replayTimer->isActive());
        // Ending at 09:00:05 clears the two replays the 09:00 row owed, leaving nothing to poll
        // for.
        m_runner->ClockTick(u"09:00:05"_s, u"1"_s);  // the end time clears the counter
        QVERIFY(!replayTimer->isActive());
        m_runner->ClockTick(u"09:00:00"_s, u"1"_s);
        // StopAll stops the replay poll started by the 09:00 row again.
        m_runner->StopAll();
        QVERIFY(!replayTimer->isActive());
    }

    // The table as init leaves it has no schedule rows, so no second can match.
    void headerOnlyTableStartsNothing() {
        m_runner->ClockTick(u"08:00:00"_s, u"1"_s);
        QVERIFY(m_left.calls.isEmpty() && m_right.calls.isEmpty() && m_both.calls.isEmpty());
    }

    void previewPlaysCursorRowOnItsZones() {
        setRows({{u"10:00:00"_s, {}, u"3"_s, {}, u"/preview.wav"_s, u"左,"_s}});
        // Out-of-range rows, before the first or past the last, are ignored without touching any
        // player.
        m_runner->preview(-1);  // no row current
        m_runner->preview(2);   // beyond the last row
        QVERIFY(m_left.calls.isEmpty() && m_right.calls.isEmpty() && m_both.calls.isEmpty());
        // Preview plays the row once on its zones, ignoring its empty weekdays and its count of 3.
        m_runner->preview(1);
        QCOMPARE(m_left.calls, (QStringList{u"levels 100,0"_s, u"start /preview.wav"_s}));
        QCOMPARE(m_channels->left().repeatsLeft(), 0);
    }

private:
    // The first grid row is seven empty strings; each schedule row is prefixed with its 1-based
    // number, giving seven columns. replaceCells replaces the whole table.
    void setRows(const Rows &rows) {
        CellGrid grid{QStringList(7)};
        for (qsizetype r = 0; r < rows.size(); ++r)
            grid.append(QStringList{QString::number(r + 1)} + rows[r]);
        m_table->replaceCells(grid);
    }

    // Declared before the optionals so they outlive the runner and outlet that refer to them.
    FakePlayer m_left, m_right, m_both;
    FakeClock m_clock;
    std::optional<ScheduleTable> m_table;
    std::optional<ZoneOutlet> m_outlet;
    std::optional<ScheduleRunner> m_runner;
    PlaybackChannels *m_channels = nullptr;
};

QTEST_GUILESS_MAIN(TestClockTick)
#include "tst_clocktick.moc"
