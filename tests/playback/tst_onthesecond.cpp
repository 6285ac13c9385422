#include <QTest>
#include <QTimeZone>

#include "fakemp3.h"
#include "fakeplayer.h"
#include "localzone.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/streamoutlet.h"
#include "playback/zoneoutlet.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "schedulegrid.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDateTime kMonday(QDate(2026, 12, 14), QTime(7, 59, 59));
const QString kEveryDay = u"1,2,3,4,5,6,7,"_s;

}  // namespace

// Rows are walked a second ahead and handed to the players with the time they are heard at,
// the boundary of their second.
class TestOnTheSecond : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_left = {};
        m_right = {};
        m_both = {};
        for (FakePlayer *player : {&m_left, &m_right, &m_both}) player->plays.clock = &m_clock;
        m_table.emplace(1, 7);
        m_clock.now = kMonday.addMSecs(2);
        m_outlet.emplace(m_left, m_right, m_both);
        m_runner.emplace(*m_table, m_clock, *m_outlet);
    }

    // The start is heard on its boundary; its count takes effect when the second comes, so the
    // play under way keeps its own until then. A second handled late starts at once.
    void startsOnTheBoundaryCountsWhenItComes() {
        m_table->replaceCells(
            numberedGrid({{u"08:00:00"_s, {}, u"3"_s, kEveryDay, u"/a.mp3"_s, u"左,"_s},
                          {u"08:00:01"_s, {}, u"2"_s, kEveryDay, u"/b.mp3"_s, u"右,"_s}}));
        m_runner->clockTicker().fire();  // 07:59:59.002: walks 08:00:00
        QCOMPARE(m_left.take(), (QStringList{u"levels 100,0"_s, u"start /a.mp3 @08:00:00.000"_s}));
        QCOMPARE(m_outlet->channels().left().repeatsLeft(), 0);
        m_clock.now = m_clock.now.addSecs(2);  // a stall: 08:00:01 is handled late
        m_runner->clockTicker().fire();
        QCOMPARE(m_outlet->channels().left().repeatsLeft(), 2);
        QCOMPARE(m_right.take(), (QStringList{u"levels 0,100"_s, u"start /b.mp3"_s}));
        QCOMPARE(m_outlet->channels().right().repeatsLeft(), 1);
    }

    // Until its second comes, an edit of the table is heard in it: a row typed in for the very
    // next second plays on its boundary; edits elsewhere leave the players alone.
    void editsBeforeTheSecondAreHeard() {
        m_table->replaceCells(
            numberedGrid({{u"08:00:00"_s, {}, u"1"_s, kEveryDay, u"/a.mp3"_s, u"左,"_s},
                          {u"09:00:00"_s, {}, u"1"_s, kEveryDay, u"/b.mp3"_s, u"右,"_s}}));
        m_runner->clockTicker().fire();
        m_left.take();
        m_table->SetCell(2, Column::PlayTime, u"10:00:00"_s);  // another row
        QVERIFY(m_left.calls.isEmpty() && m_right.calls.isEmpty());
        m_table->SetCell(2, Column::PlayTime, u"08:00:00"_s);  // typed in just in time
        QCOMPARE(m_right.take(),
                 (QStringList{u"cancel"_s, u"levels 0,100"_s, u"start /b.mp3 @08:00:00.000"_s}));
        QCOMPARE(m_left.take(),
                 (QStringList{u"cancel"_s, u"levels 100,0"_s, u"start /a.mp3 @08:00:00.000"_s}));
        m_table->SetCell(1, Column::Weekdays, {});  // and the first row taken out
        QCOMPARE(m_left.take(), QStringList{u"cancel"_s});
    }

    // A preview or the stop button between the walk and the second come before the row: the
    // row's timed start stands.
    void previewAndStopBeforeTheSecondLeaveTheRow() {
        m_table->replaceCells(
            numberedGrid({{u"08:00:00"_s, {}, u"2"_s, kEveryDay, u"/a.mp3"_s, u"左,"_s}}));
        m_runner->clockTicker().fire();
        m_left.take();
        m_runner->preview(1);
        m_runner->StopAll();
        QCOMPARE(m_left.take(),
                 (QStringList{u"levels 100,0"_s, u"start /a.mp3"_s, u"levels 100,0"_s,
                              u"start /a.mp3 @08:00:00.000"_s, u"stop"_s, u"levels 100,0"_s,
                              u"start /a.mp3 @08:00:00.000"_s}));
        m_clock.now = m_clock.now.addSecs(1);
        m_runner->clockTicker().fire();
        QCOMPARE(m_outlet->channels().left().repeatsLeft(), 1);
    }

    // A text file is read aloud on the voice of its zones, beside the music: a music row and a
    // spoken row of the same second both start, and the music goes on under the reading. The
    // voice keeps the row's count as replays; two readings of one zone in one second go by the
    // later row, and an end time halts the reading alone. A preview reads it on its voice too,
    // and the stop button silences voices and music.
    void spokenRowsGetTheVoiceOfTheirZones() {
        FakePlayer leftVoice, rightVoice, bothVoices;
        for (FakePlayer *player : {&leftVoice, &rightVoice, &bothVoices}) {
            player->plays.clock = &m_clock;
        }
        ZoneOutlet outlet(m_left, m_right, m_both, leftVoice, rightVoice, bothVoices);
        ScheduleRunner runner(*m_table, m_clock, outlet);
        QCOMPARE(outlet.channelCount(), 6);
        m_table->replaceCells(numberedGrid(
            {{u"08:00:00"_s, u"08:00:05"_s, u"1"_s, kEveryDay, u"/music.mp3"_s, u"左,右,"_s},
             {u"08:00:00"_s, u"08:00:02"_s, u"2"_s, kEveryDay, u"/通知.TXT"_s, u"左,"_s},
             {u"08:00:00"_s, {}, u"1"_s, kEveryDay, u"/早.txt"_s, u"右,"_s},
             {u"08:00:00"_s, {}, u"3"_s, kEveryDay, u"/晚.txt"_s, u"右,"_s},
             {u"08:00:00"_s, {}, u"1"_s, kEveryDay, u"/bell.mp3"_s, u"左,"_s}}));
        QStringList logged;
        connect(&runner, &ScheduleRunner::played, this, [&logged](const PlayEvent &event) {
            logged.append(u"%1 %2 %3"_s.arg(event.event).arg(event.row).arg(event.path));
        });
        runner.clockTicker().fire();  // 07:59:59.002: walks 08:00:00
        QCOMPARE(m_both.take(),
                 (QStringList{u"levels 100,100"_s, u"start /music.mp3 @08:00:00.000"_s}));
        QCOMPARE(m_left.take(),
                 (QStringList{u"levels 100,0"_s, u"start /bell.mp3 @08:00:00.000"_s}));
        QCOMPARE(leftVoice.take(),
                 (QStringList{u"levels 100,0"_s, u"start /通知.TXT @08:00:00.000"_s}));
        QCOMPARE(rightVoice.take(),
                 (QStringList{u"levels 0,100"_s, u"start /晚.txt @08:00:00.000"_s}));
        QVERIFY(bothVoices.calls.isEmpty() && m_right.calls.isEmpty());
        m_clock.now = m_clock.now.addSecs(1);  // 08:00:00.002
        runner.clockTicker().fire();
        QCOMPARE(outlet.voices()->left().repeatsLeft(), 1);
        QCOMPARE(outlet.voices()->right().repeatsLeft(), 2);
        runner.checkWatches();
        // By channel: the music's left and both zones, then the voices'.
        QCOMPARE(logged, (QStringList{u"overruled 3 /早.txt"_s, u"start 5 /bell.mp3"_s,
                                      u"start 1 /music.mp3"_s, u"start 2 /通知.TXT"_s,
                                      u"start 4 /晚.txt"_s}));

        leftVoice.finish();  // read once: read again by the poll, the music untouched
        runner.ReplayTick();
        QCOMPARE(leftVoice.take(), QStringList{u"replay"_s});
        QVERIFY(m_both.calls.isEmpty() && m_left.calls.isEmpty());
        m_clock.now = m_clock.now.addSecs(1);  // 08:00:01.002: walks 08:00:02
        runner.clockTicker().fire();
        QCOMPARE(leftVoice.take(), QStringList{u"stop @08:00:02.000"_s});
        QVERIFY(m_both.calls.isEmpty() && m_left.calls.isEmpty());

        // Before the end time's second: that halt still comes after the preview.
        runner.preview(2);
        QCOMPARE(leftVoice.take(),
                 (QStringList{u"levels 100,0"_s, u"start /通知.TXT"_s, u"stop @08:00:02.000"_s}));
        runner.StopAll();
        for (FakePlayer *player :
             {&m_left, &m_right, &m_both, &leftVoice, &rightVoice, &bothVoices}) {
            QVERIFY(player->calls.contains(u"stop"_s));
        }
        QCOMPARE(outlet.voices()->right().repeatsLeft(), 0);
    }

    // Without voice players (a player that reads no texts) a text file is played as any file,
    // on the music channel of its zones.
    void withoutVoicesATextIsAFile() {
        m_table->replaceCells(
            numberedGrid({{u"08:00:00"_s, {}, u"1"_s, kEveryDay, u"/通知.txt"_s, u"左,"_s}}));
        m_runner->clockTicker().fire();
        QCOMPARE(m_left.take(),
                 (QStringList{u"levels 100,0"_s, u"start /通知.txt @08:00:00.000"_s}));
        QCOMPARE(m_outlet->channelCount(), 3);
    }

    // A step of the clock walks the pending second again on the new time.
    void clockSetWalksThePendingSecondAgain() {
        m_table->replaceCells(
            numberedGrid({{u"08:00:00"_s, {}, u"1"_s, kEveryDay, u"/a.mp3"_s, u"左,"_s}}));
        m_runner->clockTicker().fire();
        m_left.take();
        m_clock.now = m_clock.now.addMSecs(-500);  // set back half a second
        m_runner->clockWasSet();
        QCOMPARE(m_left.take(),
                 (QStringList{u"cancel"_s, u"levels 100,0"_s, u"start /a.mp3 @08:00:00.000"_s}));
    }

    // A count of -1 in the full player: the file plays over and over without a gap until the
    // row's end time, both heard on their boundaries, or without one until "停止播放"; nothing
    // is replayed by the poll in between. The log tells each start and how it ended.
    void loopPlaysUntilTheEndTimeOrAStop() {
        m_table->replaceCells(numberedGrid(
            {{u"08:00:00"_s, u"08:30:00"_s, u"-1"_s, kEveryDay, u"/午休.mp3"_s, u"左,右,"_s},
             {u"09:00:00"_s, {}, u"-1"_s, kEveryDay, u"/放学.mp3"_s, u"左,"_s}}));
        QStringList logged;
        connect(&*m_runner, &ScheduleRunner::played, this, [&logged](const PlayEvent &event) {
            logged.append(u"%1 %2 %3"_s.arg(event.event).arg(event.row).arg(event.path));
        });
        for (int second = 0; second <= 3600 + 10; ++second) {  // 07:59:59 to 09:00:09
            m_clock.now = kMonday.addSecs(second).addMSecs(2);
            m_runner->clockTicker().fire();
            m_runner->ReplayTick();
            m_runner->checkWatches();
        }
        QCOMPARE(m_both.take(), (QStringList{u"levels 100,100"_s, u"loop /午休.mp3 @08:00:00.000"_s,
                                             u"stop @08:30:00.000"_s}));
        QCOMPARE(m_left.take(),
                 (QStringList{u"levels 100,0"_s, u"loop /放学.mp3 @09:00:00.000"_s}));
        QVERIFY(!m_left.isStopped());
        m_runner->StopAll();
        m_runner->checkWatches();
        QCOMPARE(m_left.calls.last(), u"stop"_s);
        QCOMPARE(logged, (QStringList{u"start 1 /午休.mp3"_s, u"halt 1 /午休.mp3"_s,
                                      u"start 2 /放学.mp3"_s, u"stop 0 /放学.mp3"_s}));
    }

    // Seconds the clock skipped (a suspend, the clock set forward) are not played late; the
    // rows they would have started are logged for the operator.
    void skippedRowsAreLogged() {
        m_table->replaceCells(
            numberedGrid({{u"08:00:10"_s, {}, u"1"_s, kEveryDay, u"/skipped.mp3"_s, u"左,"_s},
                          {u"08:00:40"_s, {}, u"1"_s, kEveryDay, u"/after.mp3"_s, u"左,"_s}}));
        m_runner->clockTicker().fire();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"The clock jumped from"_s));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"Not played: row 1 at 2026-12-14 08:00:10"_s));
        m_clock.now = m_clock.now.addSecs(30);  // 08:00:29
        m_runner->clockTicker().fire();
        QVERIFY(m_left.calls.isEmpty());
    }

    // The jump of spring (Europe/Berlin): the rows of the skipped hour ring at the jump; of those
    // on the same zones the last row is heard and the others are logged as overruled.
    void skippedHourLogsEveryRow() {
        LocalZone berlin("Europe/Berlin");
        m_table->replaceCells(
            numberedGrid({{u"02:10:00"_s, {}, u"1"_s, kEveryDay, u"/first.mp3"_s, u"左,"_s},
                          {u"02:20:00"_s, {}, u"1"_s, kEveryDay, u"/other.mp3"_s, u"右,"_s},
                          {u"02:30:00"_s, {}, u"1"_s, kEveryDay, u"/last.mp3"_s, u"左,"_s}}));
        QStringList logged;
        connect(&*m_runner, &ScheduleRunner::played, this, [&logged](const PlayEvent &event) {
            logged.append(u"%1 %2 %3"_s.arg(event.event).arg(event.row).arg(event.detail));
        });
        const QDateTime from(QDate(2026, 3, 29), QTime(0, 59, 58), Qt::UTC);
        for (qint64 second = 0; second < 4; ++second) {
            m_clock.now = from.addSecs(second).addMSecs(2).toLocalTime();
            m_runner->clockTicker().fire();
        }
        QCOMPARE(m_left.take(),
                 (QStringList{u"levels 100,0"_s, u"start /last.mp3 @03:00:00.000"_s}));
        QCOMPARE(m_right.take(),
                 (QStringList{u"levels 0,100"_s, u"start /other.mp3 @03:00:00.000"_s}));
        QCOMPARE(logged, (QStringList{u"overruled 1 被同一秒的第 3 行取代，未播放"_s,
                                      u"start 3 准时"_s, u"start 2 准时"_s}));
    }

    // The compact player on daylight-saving days (Europe/Berlin): each row once, at the
    // documented moment: rows in the hour skipped in spring at the jump, in row order; rows in
    // the hour repeated in autumn at its first occurrence only.
    void compactPlayerOnDaylightSavingDays_data() {
        QTest::addColumn<QDateTime>("from");  // UTC; an hour or two before the change
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("spring") << QDateTime(QDate(2026, 3, 29), QTime(0, 0), Qt::UTC)
                                << QStringList{u"play 1 /before.mp3 @01:59:59.000"_s,
                                               u"play 1 /inside.mp3 @03:00:00.000"_s,
                                               u"play 1 /after.mp3 @03:00:01.000"_s};
        QTest::newRow("autumn") << QDateTime(QDate(2026, 10, 24), QTime(23, 0), Qt::UTC)
                                << QStringList{u"play 1 /before.mp3 @01:59:59.000"_s,
                                               u"play 1 /inside.mp3 @02:30:00.000"_s,
                                               u"play 1 /after.mp3 @03:00:01.000"_s};
    }
    void compactPlayerOnDaylightSavingDays() {
        QFETCH(QDateTime, from);
        QFETCH(QStringList, heard);
        LocalZone berlin("Europe/Berlin");
        ScheduleTable table(1, 6);
        CellGrid grid{QStringList(6)};
        const QList<QStringList> rows = {{u"01:59:59"_s, {}, u"1"_s, kEveryDay, u"/before.mp3"_s},
                                         {u"02:30:00"_s, {}, u"1"_s, kEveryDay, u"/inside.mp3"_s},
                                         {u"03:00:01"_s, {}, u"1"_s, kEveryDay, u"/after.mp3"_s}};
        for (qsizetype r = 0; r < rows.size(); ++r) {
            grid.append(QStringList{QString::number(r + 1)} + rows[r]);
        }
        table.replaceCells(grid);
        FakeMp3 stream;
        FakeClock clock;
        StreamOutlet outlet(stream);
        ScheduleRunner runner(table, clock, outlet);
        for (qint64 second = 0; second < 4 * 3600; ++second) {
            clock.now = from.addSecs(second).addMSecs(2).toLocalTime();
            runner.clockTicker().fire();
        }
        QCOMPARE(stream.calls, heard);
    }

private:
    FakePlayer m_left, m_right, m_both;
    FakeClock m_clock;
    std::optional<ScheduleTable> m_table;
    std::optional<ZoneOutlet> m_outlet;
    std::optional<ScheduleRunner> m_runner;
};

QTEST_GUILESS_MAIN(TestOnTheSecond)
#include "tst_onthesecond.moc"
