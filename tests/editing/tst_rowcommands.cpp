/*
 * Checks RowCommands adding and deleting schedule rows at the cursor row or, with cursor -1, at
 * the end, using FakeDialogs to answer the delete confirmation. Each table gets a header row and
 * data rows whose PlayTime text names the starting row and whose row numbers are all "9". The
 * PlayTime column shows where rows moved, and the RowNumber column shows whether renumbering
 * happened. Adding must ask nothing, and deleting asks once and changes nothing on Cancel. A table
 * with only its header refuses deletion without asking and still accepts an added row.
 */
#include <QTest>

#include "editing/rowcommands.h"
#include "fakedialogs.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

/// A table of `dataRows` rows whose PlayTime cells name their original row: "r1", "r2", ...
/// and whose numbers are deliberately wrong, so that renumbering shows.
void fill(ScheduleTable &table, int dataRows) {
    // Row 0 is the header and rows 1 to dataRows are data, so three data rows make a grid of four
    // rows.
    CellGrid grid(dataRows + 1, QStringList(7));
    grid[0][1] = u"播放时间"_s;
    for (int row = 1; row <= dataRows; ++row) {
        grid[row][Column::RowNumber] = u"9"_s;
        grid[row][Column::PlayTime] = u"r%1"_s.arg(row);
    }
    table.replaceCells(grid);
}

// Starts at 1 to skip the header row, so the list has RowCount() - 1 entries.
QStringList column(const ScheduleTable &table, int column) {
    QStringList texts;
    for (int row = 1; row < table.RowCount(); ++row) texts.append(table.CellText(row, column));
    return texts;
}

// The expected numbering after a change: numbers(3) gives "1", "2", "3".
QStringList numbers(int count) {
    QStringList texts;
    for (int n = 1; n <= count; ++n) texts.append(QString::number(n));
    return texts;
}

}  // namespace

class TestRowCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addRow_data() {
        QTest::addColumn<int>("cursorRow");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<QStringList>("times");
        // With cursor 2 the new empty row takes position 2 and r2 and r3 move down one; addRow
        // returns the position it inserted at.
        QTest::newRow("at cursor row 2") << 2 << 2 << QStringList{u"r1"_s, {}, u"r2"_s, u"r3"_s};
        QTest::newRow("at first row") << 1 << 1 << QStringList{{}, u"r1"_s, u"r2"_s, u"r3"_s};
        // Cursor -1 means no cursor: the row goes after the last one, at position 4.
        QTest::newRow("no cursor appends") << -1 << 4 << QStringList{u"r1"_s, u"r2"_s, u"r3"_s, {}};
    }
    void addRow() {
        QFETCH(int, cursorRow);
        QFETCH(int, inserted);
        QFETCH(QStringList, times);
        ScheduleTable table(1, 7);
        fill(table, 3);
        FakeDialogs dialogs;
        RowCommands commands(table, dialogs, nullptr);

        QCOMPARE(commands.addRow(cursorRow), inserted);
        QCOMPARE(column(table, Column::PlayTime), times);
        // All four rows, the new one included, must be renumbered 1 to 4, replacing every "9".
        QCOMPARE(column(table, Column::RowNumber), numbers(4));
        QCOMPARE(table.CellText(0, Column::PlayTime), u"播放时间"_s);
        QVERIFY(dialogs.shown.isEmpty());
    }

    void deleteRow_data() {
        QTest::addColumn<int>("cursorRow");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("times");
        // Deleting row 3 of r1 to r4 leaves r1, r2 and r4, and the question names row 3.
        QTest::newRow("row 3, OK")
            << 3 << true << u"确定删除第3行吗？"_s << QStringList{u"r1"_s, u"r2"_s, u"r4"_s};
        QTest::newRow("row 3, Cancel") << 3 << false << u"确定删除第3行吗？"_s
                                       << QStringList{u"r1"_s, u"r2"_s, u"r3"_s, u"r4"_s};
        // Without a cursor, the last data row, 4, is the one asked about and removed.
        QTest::newRow("no cursor: last row")
            << -1 << true << u"确定删除第4行吗？"_s << QStringList{u"r1"_s, u"r2"_s, u"r3"_s};
    }
    void deleteRow() {
        QFETCH(int, cursorRow);
        QFETCH(bool, answer);
        QFETCH(QString, question);
        QFETCH(QStringList, times);
        ScheduleTable table(1, 7);
        fill(table, 4);
        FakeDialogs dialogs;
        dialogs.confirmAnswer = answer;
        RowCommands commands(table, dialogs, nullptr);

        // deleteRow returns the dialog's answer, so it is true only when the row was removed.
        QCOMPARE(commands.deleteRow(cursorRow), answer);
        QCOMPARE(dialogs.shown, QStringList{u"confirm"_s});
        QCOMPARE(dialogs.lastTitle, u"确定删除"_s);
        QCOMPARE(dialogs.lastText, question);
        QCOMPARE(column(table, Column::PlayTime), times);
        // Cancel changes nothing, not even the wrong numbers.
        QCOMPARE(column(table, Column::RowNumber),
                 answer ? numbers(times.size()) : QStringList(times.size(), u"9"_s));
    }

    void deleteInHeaderOnlyTableAsksNothing() {
        ScheduleTable table(1, 7);
        FakeDialogs dialogs;
        RowCommands commands(table, dialogs, nullptr);
        // With no data row there is nothing to delete: the result is false and no question is
        // shown.
        QVERIFY(!commands.deleteRow(-1));
        QVERIFY(dialogs.shown.isEmpty());
        QCOMPARE(table.RowCount(), 1);
        // Appending to the header-only table gives row 1, numbered "1".
        QCOMPARE(commands.addRow(-1), 1);
        QCOMPARE(table.CellText(1, Column::RowNumber), u"1"_s);
    }
};

QTEST_GUILESS_MAIN(TestRowCommands)
#include "tst_rowcommands.moc"
