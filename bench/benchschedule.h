#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "schedule/schedulefile.h"

/// The schedules the benchmarks play and read: rows on weekdays, on both zones, once each.
namespace BenchSchedule {

/// How a row of the schedule is made, by its number (1 onwards).
struct Rows {
    /// The second of the day it starts at.
    std::function<int(int row)> second;
    /// Its music file.
    std::function<QString(int row)> path = [](int) {
        return QStringLiteral("/srv/bells/bell.mp3");
    };
    /// Whether it also ends at its start time (a row that stops as well as starts).
    bool endsAtStart = false;
};

/// "HH:MM:SS" for a second of the day.
inline QString clockText(int second) {
    return QStringLiteral("%1:%2:%3")
        .arg(second / 3600, 2, 10, QLatin1Char('0'))
        .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(second % 60, 2, 10, QLatin1Char('0'));
}

/// The header row and `dataRows` rows made as `rows` says.
inline CellGrid make(int dataRows, const Rows &rows) {
    CellGrid grid{QStringList(7)};
    for (int row = 1; row <= dataRows; ++row) {
        const QString time = clockText(rows.second(row) % 86400);
        grid.append({QString::number(row), time, rows.endsAtStart ? time : QString(),
                     QStringLiteral("1"), QStringLiteral("1,2,3,4,5,"), rows.path(row),
                     QStringLiteral("左,右,")});
    }
    return grid;
}

}  // namespace BenchSchedule
