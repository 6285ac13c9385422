/*
 * Resolves what one date plays. It starts from the given schedule and the date's own weekday, then
 * lets the school calendar mark the day a rest day, give it another weekday's digit, or swap in a
 * template's rows.
 */
#include "dayrows.h"

#include "schedule/schoolcalendar.h"

DayRows DayRows::of(const ScheduleTable &schedule, const QDate &date,
                    const SchoolCalendar *calendar, bool templatesApply,
                    const TemplateTables &templateTables) {
    DayRows day;
    day.table = &schedule;
    day.date = date;
    day.weekdayDigit = QString::number(date.dayOfWeek());
    // Without a calendar, the day uses the plain schedule and its real weekday, and described
    // stays empty.
    if (!calendar) return day;
    const SchoolCalendar::Day calendarDay = calendar->dayOf(date);
    day.described = SchoolCalendar::describe(calendarDay, templatesApply);
    switch (calendarDay.kind) {
        case SchoolCalendar::Day::Kind::Normal:
            break;
        case SchoolCalendar::Day::Kind::Rest:
            day.rest = true;
            break;
        case SchoolCalendar::Day::Kind::Weekday:
            day.weekdayDigit = calendarDay.weekdayDigit;
            break;
        case SchoolCalendar::Day::Kind::Template:
            // The compact player has one schedule: its template days are ordinary days.
            if (!templatesApply) break;
            day.templateSlot = calendarDay.templateSlot;
            if (!templateTables) break;
            // A null table from templateTables keeps the schedule's own rows, but templateSlot
            // stays set.
            if (auto other = templateTables(calendarDay.templateSlot)) {
                day.table = other.get();
                day.templateRows = std::move(other);
            }
            break;
    }
    return day;
}
