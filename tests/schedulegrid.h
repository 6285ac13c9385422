#pragma once

#include <QStringList>

#include "schedule/schedulefile.h"

// A schedule's cells as the tables and files hold them: a header row of `columns` cells (the
// full player's 7, the compact player's 6), then `rows` numbered from 1, each given as its
// cells after the number. A row longer than the grid is cut, so that the full player's rows
// serve for the compact one (its zones dropped).
inline CellGrid numberedGrid(const QList<QStringList> &rows, int columns = 7,
                             const QStringList &header = {}) {
    CellGrid grid{header.isEmpty() ? QStringList(columns) : header};
    for (qsizetype r = 0; r < rows.size(); ++r) {
        grid.append((QStringList{QString::number(r + 1)} + rows[r]).mid(0, columns));
    }
    return grid;
}

// The same from one text per row, "start|end|count|weekdays|file[|zones]": as wide as its
// first row.
inline CellGrid numberedGridOf(const QStringList &rows) {
    QList<QStringList> cells;
    for (const QString &row : rows) cells.append(row.split(u'|'));
    return numberedGrid(cells, cells.isEmpty() ? 7 : int(cells.first().size()) + 1);
}
