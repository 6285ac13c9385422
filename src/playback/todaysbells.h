#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <cstdint>

#include "playback/dayrows.h"
#include "schedule/edition.h"

class ScheduleTable;
class SchoolCalendar;

/// A stretch of a day's local times that daylight saving skips or repeats, followed as the
/// runner follows it: the times the clock jumps over are all handled in the second it jumps
/// to; the times it goes back over are handled the first time only.
struct ClockShift {
    enum class Kind { Skipped, Repeated };
    Kind kind = Kind::Skipped;
    /// Seconds of the day: the first local time skipped or repeated, and the one after the
    /// last (for a skipped stretch, the time the clock jumps to).
    int from = 0;
    int until = 0;
    bool operator==(const ClockShift &) const = default;
};

/// The stretches of `date` that daylight saving skips or repeats in the local time zone, by
/// time of day; none on most days. A jump of more than SecondTicker::kMaxLocalJumpSeconds (a
/// zone changing its rules, which the runner does not take for daylight saving) is left out,
/// as is a skipped stretch that crosses midnight (no zone's daylight saving makes one).
QList<ClockShift> clockShiftsOn(const QDate &date);

/// One start of a day's rows, as the runner plays it.
struct TodaysBell {
    QString time;  // HH:MM:SS, the row's start time
    /// HH:MM:SS, the second the runner handles the start in: `time`, or the time the clock
    /// jumps to when daylight saving skips `time`.
    QString handledAt;
    /// The stretch of TodaysBells::shifts that `time` falls into; -1 for none.
    int shift = -1;
    int row = 0;
    /// The plays of the file; -1 until an end time or a stop (a count of "-1").
    int32_t plays = 1;
    QString endTime;  // as the cell holds it; empty plays the file to its end
    QString zones;    // the Zones text; empty in the compact player
    QString file;
    /// The file is a text read aloud (the full player), on voice channels beside the music.
    bool spoken = false;
    /// 0 when the start is heard. Otherwise the row that takes its zones (the compact player:
    /// its one stream; a text read aloud: the voice of its zones) in the second it is handled
    /// in, later in the walk: a start or an end time of another row, or its own end time when
    /// it falls in that second.
    int takenBy = 0;
};

/// What rings on a day: what the school calendar makes of it, and the starts by time of day.
struct TodaysBells {
    /// The day's rows as the runner walks them; `day.table` is the schedule given, or the
    /// template a template day plays.
    DayRows day;
    /// What daylight saving skips or repeats of the day (clockShiftsOn).
    QList<ClockShift> shifts;
    /// By the second they are handled in, then by row, as the runner walks them; none on a
    /// rest day.
    QList<TodaysBell> bells;
};

/// The starts of `date` in `schedule` by the runner's rules: the exact start second, the
/// weekday digit, the school calendar (none: every day is as its weekday says), the local
/// time zone's daylight saving. Rows play on their zones where the edition has zones, or on
/// one stream. Template days play their template's rows when `templateTables` is given (the
/// full player); where templates do not apply it is left empty, and a template day plays the
/// schedule's own rows.
TodaysBells todaysBells(const ScheduleTable &schedule, const QDate &date,
                        const SchoolCalendar *calendar, const Edition &edition,
                        const TemplateTables &templateTables = {});
