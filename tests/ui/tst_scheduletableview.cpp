#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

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
        m_view->LayOut(TableLayout::full());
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
        const QList<int> widths = {60, 60, 40, 80, 140, 58};
        for (int section = 0; section < widths.size(); ++section) {
            QCOMPARE(m_view->horizontalHeader()->sectionSize(section), widths[section]);
        }
        // A loaded schedule keeps the widths.
        m_table->replaceCells(CellGrid(3, QStringList(7)));
        QCOMPARE(m_view->horizontalHeader()->sectionSize(4), 140);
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
        QTRY_COMPARE(m_table->CellText(2, Column::Weekdays), u"135"_s);
        QCOMPARE(m_clicks->count(), 0);
    }

private:
    // Through the window, as the platform delivers it: press, release, press, double click.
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
