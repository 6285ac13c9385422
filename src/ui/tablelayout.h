#pragma once

#include <QList>
#include <QStringList>

#include "schedule/edition.h"
#include "schedule/scheduletable.h"

/// How a schedule table is laid out when its window opens: cell formats, column widths,
/// header texts and the numbers of the first rows.
struct TableLayout {
    QList<ScheduleTable::FormatBlockSpan> formatBlocks;
    /// Pixel widths of columns 0 (the row numbers) onwards: the narrowest each column is laid
    /// out at; a column whose texts need more gets more (fittedWidths()).
    QList<int> columnWidths;
    /// The column that gives back what the others grow by (the music file's, whose paths are
    /// elided at the front anyway), down to givingFloor; -1 for none.
    int givingColumn = -1;
    int givingFloor = 0;
    /// Texts of header cells 1 onwards; header cell 0 stays empty.
    QStringList headerTexts;
    /// Rows 1 to numberedRows get their numbers.
    int numberedRows = 0;

    int columns() const { return int(columnWidths.size()); }

    /// The widths at which each column shows the texts it needs whole: `needed` holds a pixel
    /// width per column (0, or missing, for none). Each column gets at least its laid-out
    /// width and what it needs; the giving column then gives back what the others grew by,
    /// down to givingFloor and what it needs itself.
    QList<int> fittedWidths(const QList<int> &needed) const;

    /// The edition's table: the full player's seven columns with zones last, or the compact
    /// player's six.
    static TableLayout of(const Edition &edition);
};
