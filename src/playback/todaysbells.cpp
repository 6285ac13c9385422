#include "todaysbells.h"

#include <optional>

#include "playback/nextbell.h"
#include "playback/playbackchannel.h"
#include "playback/schedulerunner.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

TodaysBells todaysBells(const ScheduleTable &schedule, const QDate &date,
                        const SchoolCalendar *calendar, bool zoned,
                        const TemplateTables &templateTables) {
    TodaysBells result{DayRows::of(schedule, date, calendar, bool(templateTables), templateTables),
                       {}};
    const DayRows &day = result.day;
    if (day.rest) return result;
    const ScheduleTable &rows = *day.table;
    NextBell index;
    index.index(rows);
    // The walk of each second that starts something says which of its rows is heard: the
    // last action on each channel wins.
    std::optional<std::pair<QString, ScheduleRunner::Plan>> walked;
    for (const NextBell::Bell &start : index.allOn(date, day.weekdayDigit.toInt())) {
        TodaysBell bell;
        bell.time = rows.CellText(start.row, Column::PlayTime);
        bell.row = start.row;
        bell.plays = Matching::playsFor(rows.CellText(start.row, Column::PlayCount), zoned);
        bell.endTime = rows.CellText(start.row, Column::EndTime);
        bell.zones = zoned ? rows.CellText(start.row, Column::Zones) : QString();
        bell.file = start.path;
        if (!walked || walked->first != bell.time) {
            walked.emplace(bell.time,
                           ScheduleRunner::walkRows({{bell.time, day.weekdayDigit}}, day, zoned));
        }
        const ScheduleRunner::Action &action =
            walked->second[zoned ? PlaybackChannels::indexFor(bell.zones) : 0];
        if (action.kind != ScheduleRunner::Action::Kind::Start || action.row != bell.row) {
            bell.takenBy = action.row;
        }
        result.bells.append(bell);
    }
    return result;
}
