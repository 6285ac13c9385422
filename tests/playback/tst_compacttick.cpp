/*
 * Checks the compact player's schedule path, where rows put into a ScheduleTable drive a
 * ScheduleRunner whose StreamOutlet passes each decision to a FakeMp3 that records it as a text
 * call. tick gives the runner one ClockTick at 08:00:00 with day "2" and compares the recorded
 * calls with each data row's expected list. previewPlaysRowCount checks that preview sounds only
 * an existing row, with that row's count.
 */
#include <QTest>

#include "fakemp3.h"
#include "fakeplayer.h"
#include "playback/schedulerunner.h"
#include "playback/streamoutlet.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

/// Rows of PlayTime, EndTime, PlayCount, Weekdays, MusicFile (and Zones, in a full player's
/// file).
using Rows = QList<QStringList>;

}  // namespace

class TestCompactTick : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One tick at 08:00:00 on a Tuesday: what the one stream is told, the last thing the rows say.
    void tick_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QStringList>("calls");
        const QString days = u"1,2,3,4,5,"_s;
        QTest::newRow("count passed on") << Rows{{u"08:00:00"_s, {}, u"3"_s, days, u"/a.mp3"_s}}
                                         << QStringList{u"play 3 /a.mp3"_s};
        QTest::newRow("endless") << Rows{{u"08:00:00"_s, {}, u"-1"_s, days, u"/a.mp3"_s}}
                                 << QStringList{u"play -1 /a.mp3"_s};
        // An empty PlayCount reaches the stream as a count of 0.
        QTest::newRow("empty count")
            << Rows{{u"08:00:00"_s, {}, {}, days, u"/a.mp3"_s}} << QStringList{u"play 0 /a.mp3"_s};
        // Weekdays "6,7," do not include the tick's day "2", so nothing is played.
        QTest::newRow("not today")
            << Rows{{u"08:00:00"_s, {}, u"1"_s, u"6,7,"_s, u"/a.mp3"_s}} << QStringList();
        QTest::newRow("two rows: the lower one is heard last")
            << Rows{{u"08:00:00"_s, {}, u"1"_s, days, u"/upper.mp3"_s},
                    {u"08:00:00"_s, {}, u"2"_s, days, u"/lower.mp3"_s}}
            << QStringList{u"play 2 /lower.mp3"_s};
        // A full player's file opened here: its zones choose nothing, the rows share the stream.
        QTest::newRow("zones of a full player's file")
            << Rows{{u"08:00:00"_s, {}, u"1"_s, days, u"/upper.mp3"_s, u"左,"_s},
                    {u"08:00:00"_s, {}, u"2"_s, days, u"/lower.mp3"_s, u"右,"_s}}
            << QStringList{u"play 2 /lower.mp3"_s};
        // The end time matches the tick even though this row's weekdays "6," leave out day "2", so
        // a stop is expected.
        QTest::newRow("any end time stops, any day")
            << Rows{{u"07:00:00"_s, u"08:00:00"_s, u"1"_s, u"6,"_s, u"/a.mp3"_s}}
            << QStringList{u"stop"_s};
        QTest::newRow("start and end in one second")
            << Rows{{u"08:00:00"_s, u"08:00:00"_s, u"1"_s, days, u"/a.mp3"_s}}
            << QStringList{u"stop"_s};
        // Row 1 ends and row 2 starts on the same second, and only the play is recorded, so the
        // start wins.
        QTest::newRow("a later start follows an earlier end")
            << Rows{{u"07:00:00"_s, u"08:00:00"_s, u"1"_s, days, u"/a.mp3"_s},
                    {u"08:00:00"_s, {}, u"1"_s, days, u"/b.mp3"_s}}
            << QStringList{u"play 1 /b.mp3"_s};
    }
    void tick() {
        QFETCH(Rows, rows);
        QFETCH(QStringList, calls);
        ScheduleTable table(1, 6);
        // A first row of empty cells, one wider than the data rows to fit the number column: 6
        // cells for compact rows, 7 for rows that carry zones.
        CellGrid grid{QStringList(1 + rows.first().size())};
        for (qsizetype r = 0; r < rows.size(); ++r) {
            // Each data row gets its 1-based number in front, so the first row becomes "1",
            // "08:00:00", and so on.
            grid.append(QStringList{QString::number(r + 1)} + rows[r]);
        }
        table.replaceCells(grid);
        FakeMp3 playback;
        FakeClock clock;
        StreamOutlet outlet(playback);
        ScheduleRunner(table, clock, outlet).ClockTick(u"08:00:00"_s, u"2"_s);
        QCOMPARE(playback.calls, calls);
    }

    void previewPlaysRowCount() {
        ScheduleTable table(1, 6);
        // The row has no time and no weekdays, so the preview below does not depend on either.
        table.replaceCells({QStringList(6), {u"1"_s, {}, {}, u"3"_s, {}, u"/a.mp3"_s}});
        FakeMp3 playback;
        FakeClock clock;
        StreamOutlet outlet(playback);
        ScheduleRunner runner(table, clock, outlet);
        // Indexes -1 and 2 fall outside the single row 1, and no call is expected for either.
        runner.preview(-1);
        runner.preview(2);
        QVERIFY(playback.calls.isEmpty());
        runner.preview(1);
        QCOMPARE(playback.calls, QStringList{u"play 3 /a.mp3"_s});
    }
};

QTEST_GUILESS_MAIN(TestCompactTick)
#include "tst_compacttick.moc"
