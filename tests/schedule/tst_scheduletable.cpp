/*
 * Tests ScheduleTable, a grid model whose row 0 and column 0 hold headers and whose data cells
 * reach Qt views shifted up and left by one. The tests cover writing and reading cells, inserting
 * and deleting rows, replacing the whole grid and format blocks. They also cover the display, edit
 * and tooltip texts of each column, the never-plays and plays-otherwise marks, how typed text is
 * stored, change signals and the unsaved-edits flag. Each test builds its own table, and some
 * attach a QAbstractItemModelTester so that every row change or reset is checked against the
 * model's signal contract.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Reads one column top to bottom, including the header in row 0, so the expected lists below
// always begin with the header cell's text.
QStringList column(const ScheduleTable &table, int column) {
    QStringList texts;
    // RowCount counts the header row, unlike the view-facing rowCount.
    for (int row = 0; row < table.RowCount(); ++row) texts.append(table.CellText(row, column));
    return texts;
}

}  // namespace

class TestScheduleTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A 5 by 7 grid shows views 4 by 6 because views never see the header row or the header
    // column.
    void newTableIsEmptyGrid() {
        const ScheduleTable table(5, 7);
        QCOMPARE(table.RowCount(), 5);
        QCOMPARE(table.ColumnCount(), 7);
        QCOMPARE(table.rowCount(), 4);
        QCOMPARE(table.columnCount(), 6);
        for (int row = 0; row < 5; ++row) {
            // Every cell, headers included, starts as a null QString rather than as some
            // placeholder text.
            for (int col = 0; col < 7; ++col) QCOMPARE(table.CellText(row, col), QString());
        }
    }

    // Integers are stored as their decimal text, the sign included, and free text such as a zones
    // list is kept byte for byte.
    void cellsReadBackAsText() {
        ScheduleTable table(5, 7);
        table.SetCell(2, Column::PlayCount, 1);
        QCOMPARE(table.CellText(2, Column::PlayCount), u"1"_s);
        table.SetCell(2, Column::PlayCount, -1);
        QCOMPARE(table.CellText(2, Column::PlayCount), u"-1"_s);
        table.SetCell(3, Column::Zones, u"左,右,"_s);
        QCOMPARE(table.CellText(3, Column::Zones), u"左,右,"_s);
        // Outside the grid: nothing written, empty text read.
        table.SetCell(9, 1, u"x"_s);
        // Column 7 is one past the last of the 7 columns. Writes outside the grid are dropped
        // rather than growing it, so RowCount stays at 5, and reads outside it, even with a
        // negative row, return empty text.
        table.SetCell(1, 7, u"x"_s);
        QCOMPARE(table.RowCount(), 5);
        QCOMPARE(table.CellText(9, 1), QString());
        QCOMPARE(table.CellText(-1, 0), QString());
    }

    // Views see data cells at (row - 1, column - 1); row 0 and column 0 are their headers.
    void viewsSeeHeadersAndDataCells() {
        // Column values index the grid directly, and a view sees each one at Column minus 1, so
        // PlayTime's header is horizontal header 0.
        ScheduleTable table(3, 7);
        table.SetCell(0, Column::PlayTime, u"播放时间"_s);
        table.SetCell(2, Column::RowNumber, 2);
        table.SetCell(2, Column::MusicFile, u"/srv/bells/a.mp3"_s);
        QCOMPARE(table.headerData(0, Qt::Horizontal).toString(), u"播放时间"_s);
        // The vertical header of view row 1 comes from the RowNumber cell of grid row 2.
        QCOMPARE(table.headerData(1, Qt::Vertical).toString(), u"2"_s);
        QCOMPARE(table.index(1, Column::MusicFile - 1).data().toString(), u"/srv/bells/a.mp3"_s);

        // setData with its default role goes through the view index (0, PlayTime - 1) and lands on
        // grid cell (1, PlayTime). The text is already in HH:MM:SS form, so it is stored
        // unchanged.
        QVERIFY(table.setData(table.index(0, Column::PlayTime - 1), u"08:00:00"_s));
        QCOMPARE(table.CellText(1, Column::PlayTime), u"08:00:00"_s);
    }

    void insertAndDeleteMoveRows() {
        ScheduleTable table(4, 7);
        // The tester sees every insert and delete below and fails the test if the begin and end
        // row notifications do not match the change.
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (int row = 1; row < 4; ++row) table.SetCell(row, Column::PlayTime, u"r%1"_s.arg(row));

        // InsertRow(2) puts an empty row before the old row 2, which moves r2 and r3 down one.
        QVERIFY(table.InsertRow(2));
        QCOMPARE(column(table, Column::PlayTime), (QStringList{{}, u"r1"_s, {}, u"r2"_s, u"r3"_s}));
        // An index equal to RowCount is the one place past the end that is accepted, and it
        // appends.
        QVERIFY(table.InsertRow(table.RowCount()));  // append
        QCOMPARE(table.RowCount(), 6);
        // Deleting row 1 removes r1. The empty rows from the insert and the append remain, giving
        // {"", "", r2, r3, ""}.
        QVERIFY(table.DeleteRow(1));
        QCOMPARE(column(table, Column::PlayTime), (QStringList{{}, {}, u"r2"_s, u"r3"_s, {}}));

        // The header row can be neither displaced nor deleted.
        QVERIFY(!table.InsertRow(0));
        QVERIFY(!table.DeleteRow(0));
        // RowCount + 1 lies past the append position, and DeleteRow(RowCount()) names a row that
        // does not exist, so both are refused.
        QVERIFY(!table.InsertRow(table.RowCount() + 1));
        QVERIFY(!table.DeleteRow(table.RowCount()));
        while (table.RowCount() > 1) QVERIFY(table.DeleteRow(1));
        // Once only the header row is left, views see no rows at all.
        QCOMPARE(table.rowCount(), 0);
    }

    // replaceCells takes the shape of the given grid, here 2 by 3, whatever the table's size was
    // before. The tester checks the reset that this causes.
    void replaceCellsTakesNewShape() {
        ScheduleTable table(5, 7);
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        table.replaceCells({{u""_s, u"a"_s, u"b"_s}, {u"1"_s, u"x"_s, u"y"_s}});
        QCOMPARE(table.RowCount(), 2);
        QCOMPARE(table.ColumnCount(), 3);
        QCOMPARE(table.CellText(1, 2), u"y"_s);
    }

    void formatBlocksLaterWins() {
        ScheduleTable table(5, 7);
        // The block bounds may reach far past the grid, for example rows up to 999 and columns up
        // to 99.
        table.FormatBlock(0, 0, 999, 99, ScheduleTable::CentredFormat);
        table.FormatBlock(1, 5, 999, 5, ScheduleTable::PathFormat);
        // Where two blocks overlap, the later one decides. Cell (1, 5) lies in both blocks and
        // takes PathFormat, while (0, 5) lies above the second block, which starts at row 1, and
        // keeps CentredFormat.
        QCOMPARE(table.cellFormat(1, 1), int(ScheduleTable::CentredFormat));
        QCOMPARE(table.cellFormat(1, 5), int(ScheduleTable::PathFormat));
        QCOMPARE(table.cellFormat(0, 5), int(ScheduleTable::CentredFormat));
        // Row 1000 lies past the first block's last row, 999, and no block covers it, so it falls
        // back to DefaultFormat.
        QCOMPARE(table.cellFormat(1000, 1), int(ScheduleTable::DefaultFormat));
        // View index (0, 0) is grid cell (1, 1), which lies in the centred block, and the model
        // reports this format as centre alignment.
        QCOMPARE(table.index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
                 Qt::Alignment(Qt::AlignCenter));
    }

    // A time that can never match is shown in red with a hint; its text stays as typed.
    void timesThatNeverMatchAreMarked_data() {
        // Each row gives the grid column, the text written there and whether the cell should be
        // marked as never playing.
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("marked");
        QTest::newRow("valid start") << Column::PlayTime << u"08:00:00"_s << false;
        // An empty time is not marked, so rows still being filled in do not turn red.
        QTest::newRow("empty end") << Column::EndTime << QString() << false;
        // Only two-digit, zero-padded HH:MM:SS counts as a time. "8:00:00" and "08:00" are marked
        // even though they look close.
        QTest::newRow("short start") << Column::PlayTime << u"8:00:00"_s << true;
        QTest::newRow("no seconds end") << Column::EndTime << u"08:00"_s << true;
        // Only the time columns are checked, so non-time text in the count column is never marked.
        QTest::newRow("count is no time") << Column::PlayCount << u"abc"_s << false;
    }
    void timesThatNeverMatchAreMarked() {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(bool, marked);
        ScheduleTable table(2, 7);
        table.SetCell(1, column, text);
        // The cell is written at grid row 1 and read through view row 0, following the shift of
        // one.
        const QModelIndex cell = table.index(0, column - 1);
        QCOMPARE(cell.data(ScheduleTable::NeverPlaysRole).toBool(), marked);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString().startsWith(u"此时间不会被播放"_s), marked);
        QCOMPARE(cell.data().toString(), text);
    }

    // What the operator reads in a cell, what the editor starts from, and the tooltip: the
    // whole stored text, after the reason a red cell never plays.
    void cellsShowTheirTexts_data() {
        // The row gives the grid column and the stored text. fileProblem is registered for that
        // stored text before it is written, shown is the DisplayRole text and tooltip is the whole
        // ToolTipRole text.
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("fileProblem");  // of the file named `stored`
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("time") << int(Column::PlayTime) << u"08:00:00"_s << QString()
                              << u"08:00:00"_s << u"08:00:00"_s;
        QTest::newRow("time never matching")
            << int(Column::EndTime) << u"8:0"_s << QString() << u"8:0"_s
            << u"此时间不会被播放：时间须写成 HH:MM:SS（24 小时制，两位数字补 0），例如 "
               u"08:00:00\n8:0"_s;
        // A count with extra characters is shown and stored as it is, with no mark.
        QTest::newRow("count") << int(Column::PlayCount) << u"3次"_s << QString() << u"3次"_s
                               << u"3次"_s;
        // Weekday digits are shown as day names. The Monday to Friday list and the full week each
        // have one name of their own, and the tooltip adds the stored text on a second line.
        QTest::newRow("school days") << int(Column::Weekdays) << u"1,2,3,4,5,"_s << QString()
                                     << u"周一至周五"_s << u"周一至周五\n1,2,3,4,5,"_s;
        QTest::newRow("every day") << int(Column::Weekdays) << u"1,2,3,4,5,6,7,"_s << QString()
                                   << u"每天"_s << u"每天\n1,2,3,4,5,6,7,"_s;
        // Weekday text with no digit from 1 to 7 is shown as typed, and its tooltip warns that the
        // row never plays.
        QTest::newRow("weekdays naming no day")
            << int(Column::Weekdays) << u"每周"_s << QString() << u"每周"_s
            << u"没有写出任何星期（1 至 7）：这一行从不播放\n每周"_s;
        // For "1-5" only the digits 1 and 5 are read, so it shows Monday and Friday and not the
        // whole range.
        QTest::newRow("weekdays read by their digits alone")
            << int(Column::Weekdays) << u"1-5"_s << QString() << u"周一、五"_s
            << u"只认其中的数字：周一、五\n1-5"_s;
        // In this row the end time is empty, so a count of -1 is shown as looping, and the tooltip
        // says it runs until stopped or until another row in the same zone starts or ends.
        QTest::newRow("count until stopped")
            << int(Column::PlayCount) << u"-1"_s << QString() << u"循环"_s
            << u"循环播放，没有结束时间：一直播放到按“停止播放”，或同一分区另一行开始或结束\n-1"_s;
        // Empty weekdays get empty display and tooltip texts, unlike text that names no day.
        QTest::newRow("no weekdays")
            << int(Column::Weekdays) << QString() << QString() << QString() << QString();
        QTest::newRow("music file")
            << int(Column::MusicFile) << u"/srv/铃声/上课铃.mp3"_s << QString()
            << u"/srv/铃声/上课铃.mp3"_s << u"/srv/铃声/上课铃.mp3"_s;
        // A registered file problem leads the tooltip, followed by a colon and the path, while the
        // display still shows the path.
        QTest::newRow("missing music file")
            << int(Column::MusicFile) << u"/srv/铃声/上课铃.mp3"_s << u"找不到文件"_s
            << u"/srv/铃声/上课铃.mp3"_s << u"找不到文件：\n/srv/铃声/上课铃.mp3"_s;
        QTest::newRow("zones") << int(Column::Zones) << u"左,右,"_s << QString() << u"左,右,"_s
                               << u"左,右,"_s;
    }
    void cellsShowTheirTexts() {
        QFETCH(int, column);
        QFETCH(QString, stored);
        QFETCH(QString, fileProblem);
        QFETCH(QString, shown);
        QFETCH(QString, tooltip);
        ScheduleTable table(2, 7);
        // The problem is registered before the cell is written, so the test shows that it is
        // looked up by text when the cell is read, not when it is written.
        table.setFileProblem(stored, fileProblem);
        table.SetCell(1, column, stored);
        const QModelIndex cell = table.index(0, column - 1);
        QCOMPARE(cell.data(Qt::DisplayRole).toString(), shown);
        // EditRole always returns the stored text, so an editor opens on "1,2,3,4,5," and not on
        // the day names shown.
        QCOMPARE(cell.data(Qt::EditRole).toString(), stored);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), tooltip);
        QCOMPARE(table.CellText(1, column), stored);
    }

    // A text file in the music cell is read aloud by the full player: marked as such, its
    // tooltip led by its first line once the watch has read it (cut short when long). The
    // compact player's table (no zones) reads no text and marks none.
    void spokenCellsAreMarked_data() {
        // columns is the table's width: 7 for the full player's table and 6 for the compact one,
        // which has no zones column.
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<bool>("spoken");
        QTest::addColumn<QString>("tooltip");
        const QString notice = u"/srv/铃声/通知.txt"_s;
        // Before any first line has been given, a text file's tooltip only says that it will be
        // read aloud.
        QTest::newRow("first line not read yet")
            << 7 << notice << QString() << true << u"朗读文本文件：\n/srv/铃声/通知.txt"_s;
        QTest::newRow("first line read") << 7 << notice << u"请同学们做好上课准备"_s << true
                                         << u"朗读：“请同学们做好上课准备”\n/srv/铃声/通知.txt"_s;
        // A 70-character first line is cut to its first 60 characters and followed by an ellipsis
        // inside the quotation marks.
        QTest::newRow("a long first line")
            << 7 << notice << QString(70, QChar(u'读')) << true
            << u"朗读：“"_s + QString(60, QChar(u'读')) + u"…”\n/srv/铃声/通知.txt"_s;
        // The .txt extension is matched without regard to case.
        QTest::newRow("upper case") << 7 << u"/srv/NOTICE.TXT"_s << QString() << true
                                    << u"朗读文本文件：\n/srv/NOTICE.TXT"_s;
        // "txt" elsewhere in the path does not count; only the extension decides.
        QTest::newRow("music") << 7 << u"/srv/txt.mp3"_s << QString() << false << u"/srv/txt.mp3"_s;
        // The compact table reports nothing spoken even after a first line has been given, and its
        // tooltip is just the path.
        QTest::newRow("compact") << 6 << notice << u"请同学们做好上课准备"_s << false << notice;
    }
    void spokenCellsAreMarked() {
        QFETCH(int, columns);
        QFETCH(QString, stored);
        QFETCH(QString, firstLine);
        QFETCH(bool, spoken);
        QFETCH(QString, tooltip);
        ScheduleTable table(2, columns);
        table.SetCell(1, Column::MusicFile, stored);
        // The spy starts after SetCell, so it counts only the signals sent by setSpokenLine.
        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        table.setSpokenLine(stored, firstLine);
        // An empty first line sends no dataChanged, and a non-empty one sends exactly one, so
        // views repaint the tooltip.
        QCOMPARE(changed.size(), firstLine.isEmpty() ? 0 : 1);
        const QModelIndex cell = table.index(0, Column::MusicFile - 1);
        QCOMPARE(cell.data(ScheduleTable::SpokenRole).toBool(), spoken);
        // Being spoken changes the tooltip only; the displayed text stays the path.
        QCOMPARE(cell.data(Qt::DisplayRole).toString(), stored);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), tooltip);
        // A text that cannot be read is told as any file that cannot be played.
        table.setFileProblem(stored, u"找不到文件"_s);
        // A file problem replaces the spoken tooltip entirely.
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), u"找不到文件：\n"_s + stored);
    }

    // A time the editor hands over is stored as the clock matches it, where it can mean only
    // one time, and days as the dialog writes them, where they can mean only those days (a
    // range too); other texts and other columns stay as typed. Code and files store as given.
    void typedTimesAreStoredAsTheClockReadsThem_data() {
        // The row gives the grid column, the text handed over by the editor and the text expected
        // in the grid afterwards.
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        // "8:00" is padded and given seconds, so it becomes "08:00:00". Dots become colons, and
        // surrounding blanks are trimmed.
        QTest::newRow("start without seconds")
            << int(Column::PlayTime) << u"8:00"_s << u"08:00:00"_s;
        QTest::newRow("end with dots") << int(Column::EndTime) << u"08.05.30"_s << u"08:05:30"_s;
        QTest::newRow("blanks around") << int(Column::PlayTime) << u" 8:05 "_s << u"08:05:00"_s;
        // An hour of 25, or an hour with no minutes, could mean no single time, so the text stays
        // as typed and is later marked as never playing.
        QTest::newRow("hour 25") << int(Column::PlayTime) << u"25:00"_s << u"25:00"_s;
        QTest::newRow("hour alone") << int(Column::EndTime) << u"8"_s << u"8"_s;
        // Time normalising applies to the two time columns only, so "8:00" in the count column is
        // kept.
        QTest::newRow("count") << int(Column::PlayCount) << u"8:00"_s << u"8:00"_s;
        QTest::newRow("weekdays") << int(Column::Weekdays) << u"1.00"_s << u"1.00"_s;
        // An ascending range is expanded into the dialog's comma list, "1-5" into "1,2,3,4,5,",
        // and blank-separated digits become "6,7,".
        QTest::newRow("weekdays as a range")
            << int(Column::Weekdays) << u"1-5"_s << u"1,2,3,4,5,"_s;
        QTest::newRow("weekdays listed") << int(Column::Weekdays) << u"6 7"_s << u"6,7,"_s;
        // A descending range has no single meaning, so it is kept as typed.
        QTest::newRow("weekdays backwards") << int(Column::Weekdays) << u"5-1"_s << u"5-1"_s;
        QTest::newRow("count until stopped") << int(Column::PlayCount) << u"-1"_s << u"-1"_s;
    }
    void typedTimesAreStoredAsTheClockReadsThem() {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        ScheduleTable table(3, 7);
        // Only setData with EditRole normalises the text. The SetCell call on row 2 below stores
        // the same text unchanged.
        QVERIFY(table.setData(table.index(0, column - 1), typed, Qt::EditRole));
        QCOMPARE(table.CellText(1, column), stored);
        // A cell is marked as never playing exactly when it is in a time column and its stored
        // text fails CellText::isTimeText. That is true for "25:00" and "8", which were kept as
        // typed.
        QCOMPARE(table.index(0, column - 1).data(ScheduleTable::NeverPlaysRole).toBool(),
                 (column == Column::PlayTime || column == Column::EndTime) &&
                     !CellText::isTimeText(stored));
        table.SetCell(2, column, typed);
        QCOMPARE(table.CellText(2, column), typed);
    }

    // Cells whose row plays other than they seem to say are marked, with what it does: zones
    // left empty or unclear in a row with music (the right side only), weekdays of which the
    // clock reads the digits alone; a count of -1 shows as "循环" until the end time. What is
    // stored stays as it is.
    void cellsThatPlayOtherwiseAreMarked_data() {
        // The six texts run from PlayTime to Zones. The test puts "1" in front for the RowNumber
        // column to make a full seven-column row.
        QTest::addColumn<QStringList>("row");  // PlayTime to Zones
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("marked");
        // Every row starts at 08:00:00, so only the later cells vary from case to case.
        const auto row = [](const QString &end, const QString &count, const QString &days,
                            const QString &file, const QString &zones) {
            return QStringList{u"08:00:00"_s, end, count, days, file, zones};
        };
        const QString music = u"/srv/铃声/午休.mp3"_s;
        // A row with music and no zones plays on the right side only, so the zones cell shows a
        // placeholder and is marked.
        QTest::newRow("empty zones with music")
            << row({}, u"1"_s, u"1,"_s, music, {}) << int(Column::Zones) << u"未选分区"_s
            << u"没有选择分区：只在右侧播放"_s << true;
        // Without music the row plays nothing, so empty zones are neither shown nor marked.
        QTest::newRow("empty zones without music")
            << row({}, u"1"_s, u"1,"_s, {}, {}) << int(Column::Zones) << QString() << QString()
            << false;
        // Zones text is searched only for the two side characters. "两侧" contains neither, so the
        // row falls back to the right side, while "左边" contains the left character and plays on
        // the left.
        QTest::newRow("zones in other words")
            << row({}, u"1"_s, u"1,"_s, music, u"两侧"_s) << int(Column::Zones) << u"两侧"_s
            << u"只认其中的“左”“右”：只在右侧播放\n两侧"_s << true;
        QTest::newRow("left in words")
            << row({}, u"1"_s, u"1,"_s, {}, u"左边"_s) << int(Column::Zones) << u"左边"_s
            << u"只认其中的“左”“右”：只在左侧播放\n左边"_s << true;
        QTest::newRow("zones chosen") << row({}, u"1"_s, u"1,"_s, music, u"左,右,"_s)
                                      << int(Column::Zones) << u"左,右,"_s << u"左,右,"_s << false;
        // "1-5" is marked because its dash is ignored and only Monday and Friday play.
        QTest::newRow("weekdays as a range")
            << row({}, u"1"_s, u"1-5"_s, music, u"左,"_s) << int(Column::Weekdays) << u"周一、五"_s
            << u"只认其中的数字：周一、五\n1-5"_s << true;
        // Digits separated by blanks are read as typed, so they are shown as day names with no
        // mark.
        QTest::newRow("weekdays typed plainly")
            << row({}, u"1"_s, u"1 3 5"_s, music, u"左,"_s) << int(Column::Weekdays)
            << u"周一、三、五"_s << u"周一、三、五\n1 3 5"_s << false;
        // With an end time set, the looping tooltip names that end time and the count is not
        // marked.
        QTest::newRow("until the end time")
            << row(u"08:30:00"_s, u"-1"_s, u"1,"_s, music, u"左,"_s) << int(Column::PlayCount)
            << u"循环"_s << u"循环播放，直到 08:30:00 或按“停止播放”\n-1"_s << false;
        QTest::newRow("a count") << row(u"08:30:00"_s, u"2"_s, u"1,"_s, music, u"左,"_s)
                                 << int(Column::PlayCount) << u"2"_s << u"2"_s << false;
    }
    void cellsThatPlayOtherwiseAreMarked() {
        QFETCH(QStringList, row);
        QFETCH(int, column);
        QFETCH(QString, shown);
        QFETCH(QString, tooltip);
        QFETCH(bool, marked);
        ScheduleTable table(2, 7);
        QAbstractItemModelTester tester(&table,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Row 0 is a header of seven empty cells, and the data row is "1" followed by the six test
        // texts.
        table.replaceCells({QStringList(7), QStringList{u"1"_s} + row});
        const QModelIndex cell = table.index(0, column - 1);
        QCOMPARE(cell.data(Qt::DisplayRole).toString(), shown);
        // The test texts start at PlayTime, which is grid column 1, so row[column - 1] is the
        // stored text.
        QCOMPARE(cell.data(Qt::EditRole).toString(), row[column - 1]);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), tooltip);
        QCOMPARE(cell.data(ScheduleTable::PlaysOtherwiseRole).toBool(), marked);
        // None of these cases is a time that can never match, so the never-plays mark stays off
        // throughout.
        QVERIFY(!cell.data(ScheduleTable::NeverPlaysRole).toBool());
    }

    // Choosing music for a row with empty zones marks them at once; a view repaints them.
    void musicChosenMarksEmptyZones() {
        ScheduleTable table(2, 7);
        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        const QModelIndex zones = table.index(0, Column::Zones - 1);
        // The row has no music yet, so its empty zones are not marked.
        QVERIFY(!zones.data(ScheduleTable::PlaysOtherwiseRole).toBool());
        table.SetCell(1, Column::MusicFile, u"/srv/a.mp3"_s);
        QVERIFY(zones.data(ScheduleTable::PlaysOtherwiseRole).toBool());
        // The music write must also send dataChanged for the zones cell in the same row. args[0]
        // is the signal's top-left index.
        QVERIFY(std::any_of(changed.begin(), changed.end(), [&zones](const QList<QVariant> &args) {
            return args[0].toModelIndex() == zones;
        }));
        // A compact table has no zones to mark.
        ScheduleTable compact(2, 6);
        compact.SetCell(1, Column::MusicFile, u"/srv/a.mp3"_s);
        // Five view columns means the compact table has no zones column at all.
        QCOMPARE(compact.columnCount(), 5);
    }

    // -1 is saved and read back as it is: "循环" is only how it shows.
    void loopCountIsSavedAsTyped() {
        QTemporaryDir dir;
        ScheduleTable table(2, 7);
        // The setData call goes through EditRole, which keeps "-1" in the count column as typed.
        QVERIFY(table.setData(table.index(0, Column::PlayCount - 1), u"-1"_s));
        QCOMPARE(table.index(0, Column::PlayCount - 1).data().toString(), u"循环"_s);
        QVERIFY(table.SaveToFile(dir.filePath(u"0.bfb"_s)).ok);
        // The rows that ScheduleFile::read returns include the header row, so rows[1] is the first
        // data row.
        QCOMPARE(ScheduleFile::read(dir.filePath(u"0.bfb"_s)).rows[1][Column::PlayCount], u"-1"_s);
    }

    // A write to header row 0 or header column 0 sends headerDataChanged instead of dataChanged.
    void changesAreSignalled() {
        ScheduleTable table(3, 7);
        QSignalSpy data(&table, &QAbstractItemModel::dataChanged);
        QSignalSpy headers(&table, &QAbstractItemModel::headerDataChanged);
        table.SetCell(1, 1, u"08:00:00"_s);
        table.SetCell(1, 1, u"08:00:00"_s);  // unchanged text: no signal
        table.SetCell(0, 2, u"结束时间"_s);
        table.SetCell(2, 0, 2);
        // Only the first write to (1, 1) is a data change. The repeated identical write sends
        // nothing, and the writes to (0, 2) and (2, 0) count as two header changes.
        QCOMPARE(data.count(), 1);
        QCOMPARE(headers.count(), 2);
    }

    // Unsaved edits: whatever differs from what was last loaded or saved, so an edit taken
    // back leaves nothing unsaved.
    void modifiedFollowsTheSavedCells() {
        QTemporaryDir dir;
        ScheduleTable table(3, 7);
        // modifiedChanged is sent only when the flag flips. Here it flips to true and then back to
        // false, which makes two signals.
        QSignalSpy changes(&table, &ScheduleTable::modifiedChanged);
        QVERIFY(!table.isModified());
        table.SetCell(1, Column::PlayTime, u"08:00:00"_s);
        QVERIFY(table.isModified());
        table.SetCell(1, Column::PlayTime, QString());
        // The table is compared with its baseline, not counted in edits, so writing the original
        // empty text back clears the flag.
        QVERIFY(!table.isModified());
        QCOMPARE(changes.size(), 2);

        table.SetCell(2, Column::MusicFile, u"/bells/a.mp3"_s);
        // A successful save makes the current cells the new baseline.
        QVERIFY(table.SaveToFile(dir.filePath(u"0.bfb"_s)).ok);
        QVERIFY(!table.isModified());
        // Inserting an empty row counts as a change.
        table.InsertRow(1);
        QVERIFY(table.isModified());
        // The missing directory makes the save fail, so ok is false and the baseline stays as it
        // was.
        QVERIFY(!table.SaveToFile(dir.filePath(u"missing/0.bfb"_s)).ok);
        QVERIFY(table.isModified());  // a failed save saved nothing
        // Loading replaces both the cells and the baseline, which clears the flag.
        QCOMPARE(table.LoadFromFile(dir.filePath(u"0.bfb"_s)).status,
                 ScheduleFile::ReadResult::Status::Loaded);
        QVERIFY(!table.isModified());
    }
};

// The tests need no GUI, so the macro runs them under a core application.
QTEST_GUILESS_MAIN(TestScheduleTable)
#include "tst_scheduletable.moc"
