#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleHints>
#include <QTest>
#include <numeric>

#include "columndrag.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "ui/scheduletableview.h"
#include "ui/tablelayout.h"

using namespace Qt::Literals::StringLiterals;

class TestScheduleTableView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Short, so that waiting out a double click costs little.
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(100);
    }
    void init() {
        m_table.emplace(5, 7);
        m_view.emplace(&*m_table);
        m_view->LayOut(TableLayout::of(Edition::full()));
        m_view->resize(488, 232);
        m_view->show();
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&*m_view));
        m_clicks.emplace(&*m_view, &ScheduleTableView::cellClicked);
        m_doubleClicks.emplace(&*m_view, &ScheduleTableView::cellDoubleClicked);
    }
    void cleanup() {
        m_clicks.reset();
        m_doubleClicks.reset();
        m_view.reset();
        m_table.reset();
    }

    void layOutSetsHeadersNumbersAndWidths() {
        QCOMPARE(m_table->cells().at(0), (QStringList{{},
                                                      u"播放时间"_s,
                                                      u"结束时间"_s,
                                                      u"次数"_s,
                                                      u"播放星期"_s,
                                                      u"音乐文件"_s,
                                                      u"分区播放"_s}));
        for (int row = 1; row <= 4; ++row) {
            QCOMPARE(m_table->CellText(row, Column::RowNumber), QString::number(row));
        }
        QCOMPARE(m_view->verticalHeader()->width(), 30);
        // The layout's widths at least; the music file's gives way down to its floor.
        const TableLayout layout = TableLayout::of(Edition::full());
        QHeaderView *header = m_view->horizontalHeader();
        QList<int> widths;
        for (int column = 1; column < layout.columns(); ++column) {
            widths.append(header->sectionSize(column - 1));
            QVERIFY2(widths.last() >= (column == layout.givingColumn ? layout.givingFloor
                                                                     : layout.columnWidths[column]),
                     qPrintable(u"column %1: %2"_s.arg(column).arg(widths.last())));
        }
        QCOMPARE(m_view->laidOutWidth(),
                 std::accumulate(widths.begin(), widths.end(), 30) + 2 * m_view->frameWidth() +
                     m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        // A loaded schedule keeps the widths.
        m_table->replaceCells(CellGrid(3, QStringList(7)));
        for (int section = 0; section < widths.size(); ++section) {
            QCOMPARE(header->sectionSize(section), widths[section]);
        }
    }

    // At any font, a column is wide enough for the widest time, count (-1 as "循环"), weekday
    // list in words, zone mark and header text it may hold, as the view itself measures the
    // cells it shows.
    void columnsShowTheirTextsWhole_data() {
        QTest::addColumn<Edition>("edition");
        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();
        QTest::addColumn<QFont>("font");
        QFont large;
        large.setPixelSize(22);
        QFont monospace(u"DejaVu Sans Mono"_s);
        monospace.setPointSize(11);
        QTest::newRow("full, default font") << full << QFont();
        QTest::newRow("full, large font") << full << large;
        QTest::newRow("full, monospace") << full << monospace;
        QTest::newRow("compact, default font") << compact << QFont();
        QTest::newRow("compact, large font") << compact << large;
    }
    void columnsShowTheirTextsWhole() {
        QFETCH(Edition, edition);
        QFETCH(QFont, font);
        const TableLayout layout = TableLayout::of(edition);
        ScheduleTable table(layout.numberedRows + 1, layout.columns());
        ScheduleTableView view(&table);
        view.setFont(font);
        view.LayOut(layout);
        // Every digit in every place, and every set of days.
        CellGrid grid(128, QStringList(layout.columns()));
        for (int row = 1; row < grid.size(); ++row) {
            const QString digit = QString::number(row % 10);
            grid[row][Column::PlayTime] = u"%1%1:%1%1:%1%1"_s.arg(digit);
            grid[row][Column::EndTime] = grid[row][Column::PlayTime];
            grid[row][Column::PlayCount] = row % 11 == 0 ? u"-1"_s : digit.repeated(3);
            CellText::WeekdaySet days;
            for (int day = 0; day < 7; ++day) days[day] = row & (1 << day);
            grid[row][Column::Weekdays] = CellText::weekdaysText(days);
            // Music with zones not chosen yet.
            if (row % 13 == 0) grid[row][Column::MusicFile] = u"/a.mp3"_s;
        }
        table.replaceCells(grid);
        for (int column = 1; column <= layout.headerTexts.size(); ++column) {
            table.SetCell(0, column, layout.headerTexts[column - 1]);
        }

        QHeaderView *header = view.horizontalHeader();
        const QAbstractItemView &cells = view;  // the view's own measure of what it shows
        for (const int column : {Column::PlayTime, Column::EndTime, Column::PlayCount,
                                 Column::Weekdays, Column::Zones}) {
            if (column >= layout.columns()) continue;
            // The narrowest the operator may drag it to is wide enough too.
            const int needed = cells.sizeHintForColumn(column - 1);
            const int minimum = view.minimumColumnWidth(column);
            QVERIFY2(needed <= minimum && minimum <= header->sectionSize(column - 1),
                     qPrintable(u"column %1 needs %2, held at %3, is %4"_s.arg(column)
                                    .arg(needed)
                                    .arg(minimum)
                                    .arg(header->sectionSize(column - 1))));
        }
        for (int column = 1; column < layout.columns(); ++column) {
            QVERIFY2(header->sectionSizeHint(column - 1) <= header->sectionSize(column - 1),
                     qPrintable(layout.headerTexts[column - 1]));
        }
    }

    // Widths the operator drags are reported once the button is released, held to what the
    // column's texts need, and kept by a load; the view's own widths are not reported.
    void draggedWidthIsReportedHeldAndKept_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("dx");
        QTest::addColumn<bool>("held");
        QTest::newRow("weekdays wider") << int(Column::Weekdays) << 30 << false;
        QTest::newRow("music narrower") << int(Column::MusicFile) << -20 << false;
        QTest::newRow("time too narrow") << int(Column::PlayTime) << -40 << true;
        QTest::newRow("weekdays too narrow") << int(Column::Weekdays) << -60 << true;
    }
    void draggedWidthIsReportedHeldAndKept() {
        QFETCH(int, column);
        QFETCH(int, dx);
        QFETCH(bool, held);
        QSignalSpy resized(&*m_view, &ScheduleTableView::columnResized);
        m_view->SetColumnWidth(Column::Zones, 70);
        m_view->LayOut(TableLayout::of(Edition::full()));
        QHeaderView *header = m_view->horizontalHeader();
        const int before = header->sectionSize(column - 1);
        const int minimum = m_view->minimumColumnWidth(column);
        QVERIFY(minimum > 0);
        QCOMPARE(resized.count(), 0);

        dragColumnEdge(header, column - 1, dx);
        const int width = held ? minimum : before + dx;
        QVERIFY(held ? before + dx < minimum : before + dx >= minimum);
        QCOMPARE(header->sectionSize(column - 1), width);
        QCOMPARE(resized.count(), 1);
        QCOMPARE(resized.first(), (QVariantList{column, width}));

        m_table->replaceCells(CellGrid(3, QStringList(7)));
        QCOMPARE(header->sectionSize(column - 1), width);
        QCOMPARE(resized.count(), 1);
    }

    // A width set below what the column's texts need, as a settings file may hold, is held.
    void widthSetBelowItsTextsIsHeld() {
        m_view->SetColumnWidth(Column::Weekdays, 20);
        QCOMPARE(m_view->horizontalHeader()->sectionSize(Column::Weekdays - 1),
                 m_view->minimumColumnWidth(Column::Weekdays));
        m_view->SetColumnWidth(Column::Weekdays, 300);
        QCOMPARE(m_view->horizontalHeader()->sectionSize(Column::Weekdays - 1), 300);
    }

    // Weekday lists read in words; the editor still starts from the stored digits.
    void weekdaysShowInWords() {
        m_table->SetCell(1, Column::Weekdays, u"1,2,3,4,5,"_s);
        const QModelIndex cell = m_table->index(0, Column::Weekdays - 1);
        QCOMPARE(cell.data().toString(), u"周一至周五"_s);
        m_view->setCurrentCell(1, Column::Weekdays);
        m_view->edit(cell);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), u"1,2,3,4,5,"_s);
    }

    // A text read aloud is told from music at a glance: blue, after a speech bubble; one that
    // cannot be read is red as any file that cannot be played.
    void spokenCellsAreBlue() {
        const QModelIndex music = m_table->index(0, Column::MusicFile - 1);
        const QModelIndex notice = m_table->index(1, Column::MusicFile - 1);
        m_table->SetCell(1, Column::MusicFile, u"/srv/bells/上课.mp3"_s);
        m_table->SetCell(2, Column::MusicFile, u"/srv/bells/通知.txt"_s);
        const auto blue = [this](const QModelIndex &index) {
            return hasBlue(m_view->viewport()->grab(m_view->visualRect(index)).toImage());
        };
        QVERIFY(!blue(music));
        QVERIFY(blue(notice));
        m_table->setFileProblem(u"/srv/bells/通知.txt"_s, u"找不到文件"_s);
        QVERIFY(hasRed(m_view->viewport()->grab(m_view->visualRect(notice)).toImage()));
    }

    // A cell that can never play is drawn in red, with the reason as its tooltip: a time that
    // never matches, a file found missing or not audio. Others keep the usual text colour.
    void cellsThatNeverPlayAreRed_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fileProblem");  // of the file named `text`
        QTest::addColumn<QString>("tooltip");      // its start; empty for the red-free cells
        QTest::addColumn<bool>("red");
        QTest::newRow("valid time")
            << int(Column::PlayTime) << u"08:00:00"_s << QString() << QString() << false;
        QTest::newRow("no leading zero")
            << int(Column::PlayTime) << u"8:00:00"_s << QString() << u"此时间不会被播放"_s << true;
        QTest::newRow("playable file") << int(Column::MusicFile) << u"/srv/bells/上课.mp3"_s
                                       << QString() << u"/srv/bells/上课.mp3"_s << false;
        QTest::newRow("missing file") << int(Column::MusicFile) << u"/srv/bells/上课.mp3"_s
                                      << u"找不到文件"_s << u"找不到文件："_s << true;
        QTest::newRow("not audio")
            << int(Column::MusicFile) << u"/srv/bells/notes.mp3"_s << u"不是可播放的音频文件"_s
            << u"不是可播放的音频文件："_s << true;
    }
    void cellsThatNeverPlayAreRed() {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, fileProblem);
        QFETCH(QString, tooltip);
        QFETCH(bool, red);
        m_table->setFileProblem(text, fileProblem);
        m_table->SetCell(1, column, text);
        const QModelIndex index = m_table->index(0, column - 1);
        const QRect cell = m_view->visualRect(index);
        QCOMPARE(hasRed(m_view->viewport()->grab(cell).toImage()), red);
        const QString shownTip = index.data(Qt::ToolTipRole).toString();
        QVERIFY2(tooltip.isEmpty() ? shownTip.isEmpty() || !red : shownTip.startsWith(tooltip),
                 qPrintable(shownTip));
        // The file turns up again.
        m_table->setFileProblem(text, QString());
        QCOMPARE(hasRed(m_view->viewport()->grab(cell).toImage()),
                 column == Column::PlayTime && red);
    }

    // A cell whose row plays other than it seems to say is red too, with what it does as its
    // tooltip: zones not chosen in a row with music (the right side only), weekdays read by
    // their digits alone. Choosing zones or typing the days again takes the mark away.
    void cellsThatPlayOtherwiseAreRed() {
        const QModelIndex zones = m_table->index(0, Column::Zones - 1);
        const QModelIndex days = m_table->index(0, Column::Weekdays - 1);
        const auto red = [this](const QModelIndex &index) {
            return hasRed(m_view->viewport()->grab(m_view->visualRect(index)).toImage());
        };
        QVERIFY(!red(zones));
        m_table->SetCell(1, Column::MusicFile, u"/srv/bells/上课.mp3"_s);
        QVERIFY(red(zones));
        QCOMPARE(zones.data(Qt::ToolTipRole).toString(), u"没有选择分区：只在右侧播放"_s);
        m_table->SetCell(1, Column::Zones, u"左,右,"_s);
        QVERIFY(!red(zones));

        m_table->SetCell(1, Column::Weekdays, u"1-5"_s);
        QVERIFY(red(days));
        QVERIFY(days.data(Qt::ToolTipRole).toString().startsWith(u"只认其中的数字：周一、五"_s));
        m_view->setCurrentCell(1, Column::Weekdays);
        m_view->edit(days);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), u"1-5"_s);
        editor->selectAll();
        QTest::keyClicks(editor, u"1-5"_s);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(m_table->CellText(1, Column::Weekdays), u"1,2,3,4,5,"_s);
        QCOMPARE(days.data().toString(), u"周一至周五"_s);
        QVERIFY(!red(days));
    }

    // A count of -1 shows as "循环"; the editor starts from -1, and -1 is what stays.
    void loopCountShowsInWords() {
        m_table->SetCell(1, Column::PlayCount, u"-1"_s);
        const QModelIndex count = m_table->index(0, Column::PlayCount - 1);
        QCOMPARE(count.data().toString(), u"循环"_s);
        m_view->setCurrentCell(1, Column::PlayCount);
        m_view->edit(count);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), u"-1"_s);
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(m_table->CellText(1, Column::PlayCount), u"-1"_s);
        QVERIFY(!hasRed(m_view->viewport()->grab(m_view->visualRect(count)).toImage()));
    }

    // A row whose scheduled start failed has its number in red, with the reason as its
    // tooltip, until it plays; the mark moves with its row.
    void failedRowNumberIsRed() {
        QHeaderView *numbers = m_view->verticalHeader();
        const auto numberCell = [numbers](int row) {
            return numbers
                ->grab(QRect(0, numbers->sectionViewportPosition(row - 1), numbers->width(),
                             numbers->sectionSize(row - 1)))
                .toImage();
        };
        QVERIFY(!hasRed(numberCell(2)));
        m_table->setRowFailure(2, u"找不到文件"_s);
        QVERIFY(hasRed(numberCell(2)));
        QVERIFY(!hasRed(numberCell(1)));
        QCOMPARE(m_table->headerData(1, Qt::Vertical, Qt::ToolTipRole).toString(),
                 u"上次未能播放：找不到文件"_s);
        m_table->InsertRow(1);
        QVERIFY(hasRed(numberCell(3)));
        QVERIFY(!hasRed(numberCell(2)));
        m_table->setRowFailure(3, QString());
        QVERIFY(!hasRed(numberCell(3)));
    }

    void cursorIsNoneUntilACellIsCurrent() {
        QCOMPARE(m_view->CursorRow(), -1);
        QCOMPARE(m_view->CursorColumn(), -1);
        m_view->setCurrentCell(3, Column::Zones);
        QCOMPARE(m_view->CursorRow(), 3);
        QCOMPARE(m_view->CursorColumn(), int(Column::Zones));
        m_table->replaceCells(CellGrid(3, QStringList(7)));
        QCOMPARE(m_view->CursorRow(), -1);
    }

    void clickThatMakesCellCurrentIsReportedAtOnce() {
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, centre(2, Column::MusicFile));
        QCOMPARE(m_clicks->count(), 1);
        QCOMPARE(m_clicks->first(), (QVariantList{2, int(Column::MusicFile)}));
        QCOMPARE(m_view->CursorRow(), 2);
    }

    void clickOnCurrentCellIsReportedWhenNoDoubleClickFollows() {
        m_view->setCurrentCell(2, Column::Zones);
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, centre(2, Column::Zones));
        QCOMPARE(m_clicks->count(), 0);
        QTRY_COMPARE(m_clicks->count(), 1);
        QCOMPARE(m_doubleClicks->count(), 0);
    }

    // One double click opens one picker: on the current cell only the double click counts;
    // on another cell only the click that made it current.
    void doubleClickReportsOneEvent_data() {
        QTest::addColumn<bool>("onCurrentCell");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<int>("doubleClicks");
        QTest::newRow("current cell") << true << 0 << 1;
        QTest::newRow("other cell") << false << 1 << 0;
    }
    void doubleClickReportsOneEvent() {
        QFETCH(bool, onCurrentCell);
        QFETCH(int, clicks);
        QFETCH(int, doubleClicks);
        m_view->setCurrentCell(onCurrentCell ? 3 : 1, Column::Zones);
        doubleClick(3, Column::Zones);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        QCOMPARE(m_clicks->count(), clicks);
        QCOMPARE(m_doubleClicks->count(), doubleClicks);
    }

    void doubleClickEditsTimesButNotPickerCells() {
        m_view->setCurrentCell(1, Column::PlayTime);
        doubleClick(1, Column::PlayTime);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText(u"8:00"_s);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(m_table->CellText(1, Column::PlayTime), u"08:00:00"_s);

        m_view->setCurrentCell(1, Column::Weekdays);
        doubleClick(1, Column::Weekdays);
        QVERIFY(!qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    }

    void typingEditsAnyDataCell() {
        m_view->setCurrentCell(2, Column::Weekdays);
        m_view->setFocus();
        QTest::keyClick(m_view->viewport(), '1');
        QTest::keyClicks(QApplication::focusWidget(), u"35"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Stored as the weekday dialog writes it.
        QTRY_COMPARE(m_table->CellText(2, Column::Weekdays), u"1,3,5,"_s);
        QCOMPARE(m_clicks->count(), 0);
    }

    // Tab into the table: the current cell, where typing goes, is framed while the table has
    // focus, and typing opens a framed editor on it; with no current cell nothing is framed
    // and typing goes nowhere (no cell is made current by the characters typed).
    void cellTypedIntoIsFramed_data() {
        QTest::addColumn<bool>("current");
        QTest::newRow("a cell current") << true;
        QTest::newRow("none current") << false;
    }
    void cellTypedIntoIsFramed() {
        QFETCH(bool, current);
        QWidget window;
        auto *before = new QLineEdit(&window);
        before->setGeometry(0, 0, 100, 24);
        ScheduleTableView view(&*m_table, &window);
        view.LayOut(TableLayout::of(Edition::full()));
        view.setGeometry(0, 30, 488, 232);
        window.resize(500, 270);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // A cell Qt's search for typed text would find and make current.
        m_table->SetCell(3, Column::PlayTime, u"3:00"_s);
        if (current) view.setCurrentCell(2, Column::PlayCount);
        const QRect cell = view.visualRect(m_table->index(1, Column::PlayCount - 1));
        const QColor frame = view.palette().color(QPalette::Active, QPalette::Highlight);

        before->setFocus();
        QVERIFY(!framed(view.viewport()->grab().toImage(), cell, frame));
        QTest::keyClick(before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &view);
        QCOMPARE(framed(view.viewport()->grab().toImage(), cell, frame), current);

        const CellGrid cellsBefore = m_table->cells();
        QTest::keyClick(&view, Qt::Key_3);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (!current) {
            QVERIFY(!editor);
            QCOMPARE(view.CursorRow(), -1);
            QCOMPARE(m_table->cells(), cellsBefore);
            return;
        }
        QVERIFY(editor);
        QVERIFY(view.isAncestorOf(editor));
        QVERIFY(framed(editor->grab().toImage(), editor->rect(), frame));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(m_table->CellText(2, Column::PlayCount), u"3"_s);
    }

private:
    // Whether `rect` in `image` has a frame of `colour` along its inside edge (at the middle
    // of each side) around an inside of another colour (not a cell filled with it).
    static bool framed(const QImage &image, const QRect &rect, const QColor &colour) {
        const QPoint sides[] = {{rect.left(), rect.center().y()},
                                {rect.right(), rect.center().y()},
                                {rect.center().x(), rect.top()},
                                {rect.center().x(), rect.bottom()}};
        for (const QPoint &side : sides) {
            if (image.pixelColor(side) != colour) return false;
        }
        // Inside the frame, above the text.
        return image.pixelColor(rect.topLeft() + QPoint(3, 3)) != colour;
    }

    // Through the window, as the platform delivers it: press, release, press, double click.
    static bool hasBlue(const QImage &image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.blue() > 120 && pixel.red() < 80 && pixel.green() < 120) return true;
            }
        }
        return false;
    }

    static bool hasRed(const QImage &image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.red() > 150 && pixel.green() < 100 && pixel.blue() < 100) return true;
            }
        }
        return false;
    }

    void doubleClick(int row, int column) {
        QTest::mouseDClick(m_view->windowHandle(), Qt::LeftButton, {},
                           m_view->viewport()->mapTo(&*m_view, centre(row, column)));
    }

    QPoint centre(int row, int column) const {
        return m_view->visualRect(m_table->index(row - 1, column - 1)).center();
    }

    std::optional<ScheduleTable> m_table;
    std::optional<ScheduleTableView> m_view;
    std::optional<QSignalSpy> m_clicks;
    std::optional<QSignalSpy> m_doubleClicks;
};

QTEST_MAIN(TestScheduleTableView)
#include "tst_scheduletableview.moc"
