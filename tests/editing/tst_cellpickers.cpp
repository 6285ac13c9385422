/*
 * Tests CellPickers, which turns a click, a double click or Enter on a cell of a ScheduleTable
 * into one FakeDialogs picker and writes the answer back into that row. Each test builds a two-row
 * table whose second row holds the cells under test, gives the fake dialogs fixed answers, acts on
 * row 1, and then compares the dialogs shown, the row's cells and what reached the music-chosen
 * handler. The full edition has seven columns and the compact one six, so each compact expectation
 * is the first six cells of the matching full row.
 */
#include <QTest>
#include <functional>

#include "editing/cellpickers.h"
#include "fakedialogs.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The starting row for the dispatch and cancel cases, with one value per full-edition column,
// indexed by the Column constants; weekdays 7, and zones 左, are what the pickers must be handed as
// the current text.
const QStringList kRow = {u"1"_s,  u"08:00:00"_s, u"08:05:00"_s, u"3"_s,
                          u"7,"_s, u"/old.mp3"_s, u"左,"_s};

}  // namespace

class TestCellPickers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Which picker each kind of click opens, and what a choice writes into the row.
    void dispatch_data() {
        // opened is the one dialog name FakeDialogs must record, or empty for no dialog; row is
        // what row 1 must hold afterwards.
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QStringList>("row");

        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();
        // The row's count and zones are kept: both say what they mean.
        QStringList music = kRow;
        music[Column::MusicFile] = u"/new.mp3"_s;
        QStringList weekdays = kRow;
        weekdays[Column::Weekdays] = u"1,2,"_s;
        QStringList zones = kRow;
        zones[Column::Zones] = u"右,"_s;

        // Clicks and double clicks on the number, time and count columns open nothing and leave
        // the row as it was; the compact case compares against kRow's first six cells.
        for (int column :
             {Column::RowNumber, Column::PlayTime, Column::EndTime, Column::PlayCount}) {
            QTest::addRow("full click %d", column) << full << false << column << QString() << kRow;
            QTest::addRow("full double %d", column) << full << true << column << QString() << kRow;
            QTest::addRow("compact click %d", column)
                << compact << false << column << QString() << kRow.first(6);
        }
        QTest::newRow("full click music")
            << full << false << int(Column::MusicFile) << u"file"_s << music;
        QTest::newRow("full double music")
            << full << true << int(Column::MusicFile) << u"file"_s << music;
        QTest::newRow("full click weekdays")
            << full << false << int(Column::Weekdays) << u"weekdays"_s << weekdays;
        QTest::newRow("full double weekdays")
            << full << true << int(Column::Weekdays) << u"weekdays"_s << weekdays;
        QTest::newRow("full click zones")
            << full << false << int(Column::Zones) << u"zones"_s << zones;
        // Unlike a single click, a double click on the zones column opens no dialog, so the row
        // stays kRow.
        QTest::newRow("full double zones")
            << full << true << int(Column::Zones) << QString() << kRow;
        // Compact rows list only music and weekdays, and their expected rows drop the zones cell.
        QTest::newRow("compact click music")
            << compact << false << int(Column::MusicFile) << u"file"_s << music.first(6);
        QTest::newRow("compact double music")
            << compact << true << int(Column::MusicFile) << u"file"_s << music.first(6);
        QTest::newRow("compact click weekdays")
            << compact << false << int(Column::Weekdays) << u"weekdays"_s << weekdays.first(6);
    }
    void dispatch() {
        QFETCH(Edition, edition);
        QFETCH(bool, doubleClick);
        QFETCH(int, column);
        QFETCH(QString, opened);
        QFETCH(QStringList, row);

        const int columns = edition.columns();
        ScheduleTable table(2, columns);
        // Row 0 is seven or six empty strings and row 1 is kRow cut to the edition's width; only
        // row 1 is acted on.
        table.replaceCells({QStringList(columns), kRow.first(columns)});
        FakeDialogs dialogs;
        dialogs.fileAnswer = u"/new.mp3"_s;
        dialogs.weekdaysAnswer = u"1,2,"_s;
        dialogs.zonesAnswer = u"右,"_s;
        CellPickers pickers(edition, table, dialogs, nullptr);
        QString chosen;
        pickers.setMusicChosenHandler([&chosen](const QString &path) { chosen = path; });

        if (doubleClick) {
            pickers.onDoubleClick(1, column);
        } else {
            pickers.onCellClick(1, column);
        }
        // Each dialog opened is appended to shown, so exactly one name, or none, proves the
        // dispatch.
        QCOMPARE(dialogs.shown, opened.isEmpty() ? QStringList() : QStringList{opened});
        QCOMPARE(table.cells().at(1), row);
        // The handler hears the path only when the file dialog was the one opened.
        QCOMPARE(chosen, opened == u"file"_s ? u"/new.mp3"_s : QString());
        // lastText is the text the dialog was given, which must be the cell's value before the
        // choice.
        if (opened == u"weekdays"_s) QCOMPARE(dialogs.lastText, u"7,"_s);
        if (opened == u"zones"_s) QCOMPARE(dialogs.lastText, u"左,"_s);
    }

    // However a file is chosen (a click, a double click, Enter), the row is left ready to play
    // it as meant: a count that is no plain count becomes 1, zones that choose none become both;
    // a count typed before and zones chosen before stay.
    void musicLeavesRowReady_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("zones");
        QTest::addColumn<QString>("countAfter");
        QTest::addColumn<QString>("zonesAfter");
        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();
        // An empty count becomes 1 and empty zones become both sides, 左,右,.
        QTest::newRow("new row") << full << QString() << QString() << u"1"_s << u"左,右,"_s;
        QTest::newRow("count and zones kept") << full << u"3"_s << u"右,"_s << u"3"_s << u"右,"_s;
        QTest::newRow("count with 次 kept") << full << u"2次"_s << u"左,"_s << u"2次"_s << u"左,"_s;
        QTest::newRow("until the end time kept")
            << full << u"-1"_s << u"左,右,"_s << u"-1"_s << u"左,右,"_s;
        // Zero, 2.5 and abc are all replaced by 1, while the zones they come with stay 左,.
        QTest::newRow("zero") << full << u"0"_s << u"左,"_s << u"1"_s << u"左,"_s;
        QTest::newRow("fraction") << full << u"2.5"_s << u"左,"_s << u"1"_s << u"左,"_s;
        QTest::newRow("words") << full << u"abc"_s << u"左,"_s << u"1"_s << u"左,"_s;
        // 上, names neither side, so zones become both; 左边 contains 左, so it becomes 左, alone.
        QTest::newRow("zones naming no side")
            << full << u"1"_s << u"上,"_s << u"1"_s << u"左,右,"_s;
        QTest::newRow("zones naming a side in words")
            << full << u"1"_s << u"左边"_s << u"1"_s << u"左,"_s;
        // Compact rows have no zones column, so the zones cell reads empty before and after.
        QTest::newRow("compact, new row")
            << compact << QString() << QString() << u"1"_s << QString();
        QTest::newRow("compact, until stopped kept")
            << compact << u"-1"_s << QString() << u"-1"_s << QString();
    }
    void musicLeavesRowReady() {
        QFETCH(Edition, edition);
        QFETCH(QString, count);
        QFETCH(QString, zones);
        QFETCH(QString, countAfter);
        QFETCH(QString, zonesAfter);
        const int columns = edition.columns();
        // The three ways to choose a file; each runs on a fresh table, dialogs and pickers so no
        // way sees another's result, and Enter on the music column must report that it acted.
        const std::function<void(CellPickers &)> ways[] = {
            [](CellPickers &pickers) { pickers.onCellClick(1, Column::MusicFile); },
            [](CellPickers &pickers) { pickers.onDoubleClick(1, Column::MusicFile); },
            [](CellPickers &pickers) { QVERIFY(pickers.onKeyActivate(1, Column::MusicFile)); },
        };
        for (const auto &choose : ways) {
            ScheduleTable table(2, columns);
            // The end time and music cells start empty; first(columns) drops the zones cell for
            // the compact edition.
            QStringList row = {u"1"_s, u"08:00:00"_s, {}, count, u"1,"_s, {}, zones};
            table.replaceCells({QStringList(columns), row.first(columns)});
            FakeDialogs dialogs;
            dialogs.fileAnswer = u"/new.mp3"_s;
            CellPickers pickers(edition, table, dialogs, nullptr);
            choose(pickers);
            QCOMPARE(dialogs.shown, QStringList{u"file"_s});
            QCOMPARE(table.CellText(1, Column::MusicFile), u"/new.mp3"_s);
            QCOMPARE(table.CellText(1, Column::PlayCount), countAfter);
            QCOMPARE(table.CellText(1, Column::Zones), zonesAfter);
            // Nothing is left that plays other than it says.
            for (int column = 1; column < columns; ++column) {
                QVERIFY(
                    !table.index(0, column - 1).data(ScheduleTable::PlaysOtherwiseRole).toBool());
            }
        }
    }

    // Cancelling any picker leaves the row exactly as it was.
    void cancelChangesNothing_data() {
        QTest::addColumn<int>("column");
        QTest::newRow("music") << int(Column::MusicFile);
        QTest::newRow("weekdays") << int(Column::Weekdays);
        QTest::newRow("zones") << int(Column::Zones);
    }
    void cancelChangesNothing() {
        QFETCH(int, column);
        // Always the full edition with all seven columns, so the zones picker exists for every
        // case.
        ScheduleTable table(2, 7);
        table.replaceCells({QStringList(7), kRow});
        // No answer is set, so each picker gets the fake's default answer, which must act as a
        // cancel.
        FakeDialogs dialogs;
        CellPickers pickers(Edition::full(), table, dialogs, nullptr);
        bool chosen = false;
        pickers.setMusicChosenHandler([&chosen](const QString &) { chosen = true; });
        pickers.onCellClick(1, column);
        // The picker is still shown once; only its answer is dropped, and the handler is never
        // called.
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(table.cells().at(1), kRow);
        QVERIFY(!chosen);
    }
};

QTEST_GUILESS_MAIN(TestCellPickers)
#include "tst_cellpickers.moc"
