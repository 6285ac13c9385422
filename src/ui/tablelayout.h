#pragma once

#include <QList>
#include <QStringList>

#include "schedule/scheduletable.h"

/// How a schedule table is laid out when its window opens: cell formats, column widths,
/// header texts and the numbers of the first rows.
struct TableLayout {
    QList<ScheduleTable::FormatBlockSpan> formatBlocks;
    /// Pixel widths of columns 0 (the row numbers) onwards.
    QList<int> columnWidths;
    /// Texts of header cells 1 onwards; header cell 0 stays empty.
    QStringList headerTexts;
    /// Rows 1 to numberedRows get their numbers.
    int numberedRows = 0;

    /// The grid a fresh table of this layout has before any file is loaded: the header row
    /// and the numbered rows, every column.
    int startRows() const { return numberedRows + 1; }
    int columns() const { return int(columnWidths.size()); }

    /// The full player's seven columns, zones last.
    static TableLayout full();
    /// The compact player's six columns.
    static TableLayout compact();
};
