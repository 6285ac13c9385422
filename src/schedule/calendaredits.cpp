/*
 * Saves the school calendar beside the schedules so that the calendar in memory changes only when
 * the file was written. save writes the new entries first and applies them after, while
 * setRestToday changes the calendar first and restores the copied entries when the write fails.
 */
#include "calendaredits.h"

#include "schedule/schoolcalendar.h"

using namespace Qt::Literals::StringLiterals;

QString CalendarEdits::save(SchoolCalendar &calendar, const QString &folder,
                            const QList<SchoolCalendar::Entry> &entries, QString *keptDamaged) {
    const QString error =
        SchoolCalendar::write(folder + u'/' + SchoolCalendar::fileName(), entries, keptDamaged);
    if (error.isEmpty()) calendar.setEntries(entries);
    return error;
}

QString CalendarEdits::setRestToday(SchoolCalendar &calendar, const QString &folder,
                                    const QDate &today, bool rest) {
    const QList<SchoolCalendar::Entry> before = calendar.entries();
    calendar.setRestToday(today, rest);
    const QString error =
        SchoolCalendar::write(folder + u'/' + SchoolCalendar::fileName(), calendar.entries());
    if (!error.isEmpty()) calendar.setEntries(before);
    return error;
}
