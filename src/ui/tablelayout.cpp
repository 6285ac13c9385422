/*
 * Builds a schedule table's opening layout from its edition and widens columns to the pixel widths
 * their texts need. of() picks one of two fixed layouts, both giving back room from the music
 * file's column; fittedWidths() then grows each column to its need and shrinks that giving column
 * by what the others grew.
 */
#include "tablelayout.h"

#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

TableLayout TableLayout::of(const Edition &edition) {
    if (edition.zones) {
        return {
            .formatBlocks = {{0, 0, 999, 99, ScheduleTable::CentredFormat},
                             {1, 5, 999, 5, ScheduleTable::PathFormat}},
            .columnWidths = {30, 60, 60, 40, 80, 140, 58},
            .givingColumn = Column::MusicFile,
            .givingFloor = 100,
            .headerTexts = edition.columnNames,
            .numberedRows = edition.freshRows() - 1,
        };
    }
    return {
        .formatBlocks = {{0, 0, 99, 99, ScheduleTable::CentredFormat}},
        .columnWidths = {40, 80, 80, 60, 80, 340},
        .givingColumn = Column::MusicFile,
        .givingFloor = 240,
        .headerTexts = edition.columnNames,
        .numberedRows = edition.freshRows() - 1,
    };
}

QList<int> TableLayout::fittedWidths(const QList<int> &needed) const {
    QList<int> widths = columnWidths;
    int grown = 0;
    for (int column = 0; column < widths.size() && column < needed.size(); ++column) {
        if (needed[column] <= widths[column]) continue;
        // The giving column's own growth is not counted in grown, so it never gives back what it
        // took for itself.
        if (column != givingColumn) grown += needed[column] - widths[column];
        widths[column] = needed[column];
    }
    if (givingColumn >= 0 && givingColumn < widths.size()) {
        // The floor is the larger of givingFloor and its own need, so its texts stay whole.
        const int floor =
            qMax(givingFloor, givingColumn < needed.size() ? needed[givingColumn] : 0);
        // Example: another column needs 30 more, and the giving column sits 100 above its floor:
        // it gives 30. When its width is at or below the floor, it gives 0.
        const int given = qBound(0, widths[givingColumn] - floor, grown);
        widths[givingColumn] -= given;
    }
    return widths;
}
