#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <cstdint>

#include "playback/dayrows.h"

class ScheduleTable;
class SchoolCalendar;

/// One start of a day's rows, as the runner plays it.
struct TodaysBell {
    QString time;  // HH:MM:SS
    int row = 0;
    /// The plays of the file; -1 until an end time or a stop (the compact player's "-1").
    int32_t plays = 1;
    QString endTime;  // as the cell holds it; empty plays the file to its end
    QString zones;    // the Zones text; empty in the compact player
    QString file;
    /// 0 when the start is heard. Otherwise the row that takes its zones (the compact player:
    /// its one stream) in the same second, later in the walk: a start or an end time of
    /// another row, or its own end time when it is the start's second.
    int takenBy = 0;
};

/// What rings on a day: what the school calendar makes of it, and the starts by time of day.
struct TodaysBells {
    /// The day's rows as the runner walks them; `day.table` is the schedule given, or the
    /// template a template day plays.
    DayRows day;
    /// By time of day, then by row, as the runner walks them; none on a rest day.
    QList<TodaysBell> bells;
};

/// The starts of `date` in `schedule` by the runner's rules: the exact start second, the
/// weekday digit, the school calendar (none: every day is as its weekday says). Rows play on
/// their zones when `zoned` (the full player) or on one stream. Template days play their
/// template's rows when `templateTables` is given (the full player); where templates do not
/// apply it is left empty, and a template day plays the schedule's own rows.
TodaysBells todaysBells(const ScheduleTable &schedule, const QDate &date,
                        const SchoolCalendar *calendar, bool zoned,
                        const TemplateTables &templateTables = {});
