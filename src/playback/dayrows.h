#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <memory>

class ScheduleTable;
class SchoolCalendar;

/// The rows of template `slot` (1 to 7) for a day that plays it; null when they cannot be read.
using TemplateTables = std::function<std::shared_ptr<const ScheduleTable>(int slot)>;

/// What the school calendar makes of a day: the rows walked, whether they may start, and the
/// weekday digit they are matched with. The runner plays by it; the next bell and the list of
/// a day's bells read it, so that what they say is what rings.
struct DayRows {
    /// The schedule's own rows, or a template day's.
    const ScheduleTable *table = nullptr;
    /// Keeps `table` of a template day alive.
    std::shared_ptr<const ScheduleTable> templateRows;
    /// No row starts; end times still stop what plays.
    bool rest = false;
    QString weekdayDigit;
    QDate date;
    /// A template day where templates apply: its template, whether or not its rows could be
    /// read (when they cannot, the day plays the schedule's own rows); 0 otherwise.
    int templateSlot = 0;
    /// What the calendar makes of the day ("国庆 — 不响铃"); empty for an ordinary one.
    QString described;

    /// The day `date` of `schedule` under `calendar` (none: every day is as its weekday says).
    /// Template days play a template's rows only where templates apply (the full player) and
    /// `templateTables` is given.
    static DayRows of(const ScheduleTable &schedule, const QDate &date,
                      const SchoolCalendar *calendar, bool templatesApply,
                      const TemplateTables &templateTables);
};
