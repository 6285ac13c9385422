/*
 * Checks how TableLayout::fittedWidths widens columns to the widths their texts need, for the full
 * and the compact edition. Each data row pairs an edition and a list of needed widths with the
 * widths expected back. The music column is the giving column: it shrinks by what the other
 * columns grew, but never below its floor or its own need. The last test clears the giving column,
 * so the growth widens the table instead.
 */
#include <QTest>

#include "schedule/celltexts.h"
#include "ui/tablelayout.h"

using namespace Qt::Literals::StringLiterals;

class TestTableLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Columns grow to what their texts need, never below the layout's widths; the music
    // column gives back what the others grew by, down to its floor and its own needs.
    void fittedWidths_data() {
        QTest::addColumn<Edition>("edition");
        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();
        QTest::addColumn<QList<int>>("needed");
        QTest::addColumn<QList<int>>("widths");
        // With the full layout's widths {30, 60, 60, 40, 80, 140, 58}, needs at or below them
        // leave every width as laid out.
        QTest::newRow("nothing needs more")
            << full << QList<int>{0, 50, 50, 30, 70, 56, 53} << TableLayout::of(full).columnWidths;
        QTest::newRow("no needs at all")
            << full << QList<int>() << TableLayout::of(full).columnWidths;
        // The other columns grow by 2 + 2 + 10 = 14, so music drops from 140 to 126 and the total
        // stays at 468.
        QTest::newRow("music gives all") << full << QList<int>{0, 62, 62, 0, 90, 0, 0}
                                         << QList<int>{30, 62, 62, 40, 90, 126, 58};
        // The others grow by 61, which would leave music at 79, so it stops at its floor of 100.
        QTest::newRow("music down to its floor") << full << QList<int>{0, 61, 61, 30, 139, 52, 53}
                                                 << QList<int>{30, 61, 61, 40, 139, 100, 58};
        // Growth of 90 would leave music at 50, but its own need of 120 lifts it above the floor.
        QTest::newRow("music needs more than its floor")
            << full << QList<int>{0, 80, 80, 0, 150, 120, 0}
            << QList<int>{30, 80, 80, 40, 150, 120, 58};
        QTest::newRow("music needs more than laid out")
            << full << QList<int>{0, 0, 0, 0, 0, 160, 0} << QList<int>{30, 60, 60, 40, 80, 160, 58};
        QTest::newRow("zones grow too")
            << full << QList<int>{0, 0, 0, 0, 0, 0, 70} << QList<int>{30, 60, 60, 40, 80, 128, 70};
        // Only the fifth column grows here, and music takes up the difference.
        QTest::newRow("compact, music gives all") << compact << QList<int>{0, 61, 61, 52, 139, 52}
                                                  << QList<int>{40, 80, 80, 60, 139, 281};
        // Music's floor in the compact edition is 240, as this row shows.
        QTest::newRow("compact, music down to its floor")
            << compact << QList<int>{0, 106, 106, 80, 249, 80}
            << QList<int>{40, 106, 106, 80, 249, 240};
    }
    void fittedWidths() {
        QFETCH(Edition, edition);
        QFETCH(QList<int>, needed);
        QFETCH(QList<int>, widths);
        const TableLayout layout = TableLayout::of(edition);
        QCOMPARE(layout.givingColumn, int(Column::MusicFile));
        QCOMPARE(layout.fittedWidths(needed), widths);
    }

    void withoutGivingColumnTheTableGrows() {
        TableLayout layout = TableLayout::of(Edition::full());
        // Setting -1 means no column gives way, so music keeps 140 and the total grows by 30.
        layout.givingColumn = -1;
        QCOMPARE(layout.fittedWidths({0, 70, 0, 0, 100, 0, 0}),
                 (QList<int>{30, 70, 60, 40, 100, 140, 58}));
    }
};

// No widgets are built, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestTableLayout)
#include "tst_tablelayout.moc"
