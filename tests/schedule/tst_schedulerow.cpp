#include <QTest>
#include <functional>

#include "schedule/celltexts.h"
#include "schedule/schedulerow.h"
#include "schedule/scheduletable.h"
#include "schedulegrid.h"

using namespace Qt::Literals::StringLiterals;

namespace {

/// A change made to a table in a test.
using Change = std::function<void(ScheduleTable &)>;

QList<int> rowNumbers(const std::vector<const ScheduleRow *> &rows) {
    QList<int> numbers;
    for (const ScheduleRow *row : rows) numbers.append(row->row);
    return numbers;
}

}  // namespace

Q_DECLARE_METATYPE(Change)

class TestScheduleRow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A row rings only at the second the clock spells as its start cell is written, on the
    // weekdays whose digits the cell holds.
    void cellsAsTheClockReadsThem_data() {
        QTest::addColumn<QString>("cells");  // time|end|count|weekdays|file|zones
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QList<int>>("weekdays");  // the digits it rings on
        QTest::addColumn<int>("count");
        QTest::newRow("plain") << u"08:00:00|08:00:45|3|1,2,3,4,5,|a.mp3|左,"_s << 28800 << 28845
                               << QList<int>{1, 2, 3, 4, 5} << 3;
        QTest::newRow("midnight and the last second")
            << u"00:00:00|23:59:59|1|7,|a.mp3|右,"_s << 0 << 86399 << QList<int>{7} << 1;
        QTest::newRow("times the clock never spells")
            << u"8:00:00| 08:00:00|1|1,|a.mp3|左,"_s << -1 << -1 << QList<int>{1} << 1;
        QTest::newRow("out of range")
            << u"24:00:00|08:60:00||1,|a.mp3|左,"_s << -1 << -1 << QList<int>{1} << 0;
        QTest::newRow("full-width digits")
            << u"０８:００:００|||1,|a.mp3|左,"_s << -1 << -1 << QList<int>{1} << 0;
        // Only the digits count: "1-5" is Monday and Friday; 8, 9 and 0 name no day.
        QTest::newRow("a range is two days")
            << u"08:00:00||1|1-5|a.mp3|左,"_s << 28800 << -1 << QList<int>{1, 5} << 1;
        QTest::newRow("digits without commas")
            << u"08:00:00||2.9|1357890|a.mp3|左,"_s << 28800 << -1 << QList<int>{1, 3, 5, 7} << 2;
    }
    void cellsAsTheClockReadsThem() {
        QFETCH(QString, cells);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QList<int>, weekdays);
        QFETCH(int, count);
        const ScheduleRows rows(numberedGridOf({cells}));
        QCOMPARE(rows.size(), 1);
        const ScheduleRow &row = rows[1];
        QCOMPARE(row.row, 1);
        QCOMPARE(row.start, start);
        QCOMPARE(row.end, end);
        QCOMPARE(row.count, count);
        QCOMPARE(row.path(), u"a.mp3"_s);
        for (int day = 1; day <= 7; ++day) {
            QCOMPARE(row.listsWeekday(day), weekdays.contains(day));
            if (start >= 0) QCOMPARE(row.startsAt(start, day), weekdays.contains(day));
        }
        QVERIFY(!row.startsAt(start + 1, weekdays.value(0, 1)));
    }

    // The number a count cell holds: the decimal number at its start, truncated toward zero
    // and held within 32 bits; none at its start reads as 0.
    void countOfACountCell_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("3") << u"3"_s << 3;
        QTest::newRow("1") << u"1"_s << 1;
        QTest::newRow("0") << u"0"_s << 0;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("9999") << u"9999"_s << 9999;
        QTest::newRow("-1") << u"-1"_s << -1;
        QTest::newRow("blanks around") << u" 3 "_s << 3;
        QTest::newRow("fraction") << u"2.5"_s << 2;
        QTest::newRow("trailing words") << u"3次"_s << 3;
        QTest::newRow("no number") << u"abc"_s << 0;
        QTest::newRow("lone sign") << u"-"_s << 0;
        QTest::newRow("beyond 32 bits") << u"99999999999"_s << 2147483647;
        QTest::newRow("below 32 bits") << u"-99999999999"_s << -2147483647 - 1;
    }
    void countOfACountCell() {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(ScheduleRows::countOf(text), number);
    }

    // Plays and replays: at least one play; -1 plays until stopped only where the edition says.
    void playsOfACount_data() {
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("plays");
        QTest::addColumn<int>("playsUntilStopped");
        QTest::addColumn<int>("repeats");
        QTest::newRow("3") << u"3"_s << 3 << 3 << 2;
        QTest::newRow("empty") << QString() << 1 << 1 << 0;
        QTest::newRow("0") << u"0"_s << 1 << 1 << 0;
        QTest::newRow("-1") << u"-1"_s << 1 << -1 << 0;
        QTest::newRow("-2") << u"-2"_s << 1 << 1 << 0;
    }
    void playsOfACount() {
        QFETCH(QString, count);
        QFETCH(int, plays);
        QFETCH(int, playsUntilStopped);
        QFETCH(int, repeats);
        const ScheduleRows rows(numberedGridOf({u"08:00:00||%1|1,|a.mp3|左,"_s.arg(count)}));
        QCOMPARE(rows[1].plays(false), plays);
        QCOMPARE(rows[1].plays(true), playsUntilStopped);
        QCOMPARE(rows[1].repeats(), repeats);
    }

    // The rows acting in a second are those starting or ending in it, in row order however
    // their times are spread; a row that starts and ends in one second is there once.
    void rowsActingAtASecond() {
        const ScheduleRows rows(numberedGridOf({
            u"08:00:01|08:00:00|1|1,|a.mp3|左,"_s,  // ends at 08:00:00
            u"08:00:00||1|1,|b.mp3|左,"_s, u"07:00:00|08:00:05|1|1,|c.mp3|左,"_s,
            u"08:00:00|08:00:00|1|1,|d.mp3|左,"_s, u"||||e.mp3|左,"_s,
            u"08:00:00||1||f.mp3|左,"_s,  // no weekday: acts, rings never
        }));
        QCOMPARE(rowNumbers(rows.actingAt(28800)), (QList<int>{1, 2, 4, 6}));
        QCOMPARE(rowNumbers(rows.actingAt(28801)), QList<int>{1});
        QCOMPARE(rowNumbers(rows.actingAt(28805)), QList<int>{3});
        QCOMPARE(rowNumbers(rows.actingAt(0)), QList<int>());
        // The starts that can ring, by time and then row.
        QCOMPARE(rowNumbers(rows.starts()), (QList<int>{3, 2, 4, 1}));
    }

    // Rows a reader holds (the next bell's index) stay as they were read while the table
    // changes on, and the table's own rows follow the change.
    void heldRowsStayAsRead() {
        ScheduleTable table(1, 7);
        table.replaceCells(numberedGridOf({u"08:00:00||1|1,|a.mp3|左,"_s}));
        const std::shared_ptr<const ScheduleRows> held = table.sharedRows();
        table.SetCell(1, Column::MusicFile, u"b.mp3"_s);
        table.SetCell(1, Column::PlayTime, u"09:00:00"_s);
        QCOMPARE((*held)[1].path(), u"a.mp3"_s);
        QCOMPARE((*held)[1].start, 28800);
        QCOMPARE(table.rows()[1].path(), u"b.mp3"_s);
        QCOMPARE(table.rows()[1].start, 32400);
    }

    // The table reads its rows again when a cell changes, before it tells anyone: a listener
    // that reads the rows in its handler of the change sees the new text.
    void tableRowsFollowEveryChange_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QList<int>>("startsAfter");  // rows acting at 08:00:00
        QTest::newRow("cell typed") << Change([](ScheduleTable &table) {
            table.setData(table.index(1, Column::PlayTime - 1), u"8:00"_s);
        }) << QList<int>{1, 2};
        QTest::newRow("row inserted")
            << Change([](ScheduleTable &table) { table.InsertRow(1); }) << QList<int>{2};
        QTest::newRow("row deleted")
            << Change([](ScheduleTable &table) { table.DeleteRow(1); }) << QList<int>();
        QTest::newRow("cells replaced") << Change([](ScheduleTable &table) {
            table.replaceCells(numberedGridOf({u"|||||"_s, u"|||||"_s, u"08:00:00||1|1,|b|左,"_s}));
        }) << QList<int>{3};
    }
    void tableRowsFollowEveryChange() {
        QFETCH(Change, change);
        QFETCH(QList<int>, startsAfter);
        ScheduleTable table(1, 7);
        table.replaceCells(numberedGridOf({u"08:00:00||1|1,|a|左,"_s, u"09:00:00||1|1,|b|左,"_s}));
        QCOMPARE(rowNumbers(table.rows().actingAt(28800)), QList<int>{1});
        QList<int> seen{-1};
        const auto look = [&] { seen = rowNumbers(table.rows().actingAt(28800)); };
        connect(&table, &QAbstractItemModel::dataChanged, this, look);
        connect(&table, &QAbstractItemModel::rowsInserted, this, look);
        connect(&table, &QAbstractItemModel::rowsRemoved, this, look);
        connect(&table, &QAbstractItemModel::modelReset, this, look);
        change(table);
        QCOMPARE(seen, startsAfter);
    }
};

QTEST_GUILESS_MAIN(TestScheduleRow)
#include "tst_schedulerow.moc"
