#include "icsimport.h"

#include <libical/ical.h>

#include <algorithm>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

struct ComponentFree {
    void operator()(icalcomponent *component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

QDate dateOf(const icaltimetype &time) { return QDate(time.year, time.month, time.day); }

bool isRecurring(icalcomponent *event) {
    return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) ||
           icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) ||
           icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY);
}

// The last day of an all-day event that starts on `from`, at least `from` itself and at most
// the last day the calendar can hold.
QDate lastDayOf(icalcomponent *event, const QDate &from) {
    QDate to = from;
    if (icalproperty *end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        // DTEND is the first day after the event.
        const QDate dayBefore = dateOf(icalproperty_get_dtend(end)).addDays(-1);
        if (dayBefore.isValid() && dayBefore > from) to = dayBefore;
    } else if (icalproperty *length =
                   icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype duration = icalproperty_get_duration(length);
        // In 64 bits: libical's seconds reach the top of an int in 68 years.
        const qint64 seconds = icaldurationtype_as_int(duration);
        // "PT24H" is as good as "P1D"; a few hours more still take the whole next day.
        const qint64 days = (seconds + 86'399) / 86'400;
        if (!duration.is_neg && days > 1) to = from.addDays(days - 1);
    }
    return std::min(to, SchoolCalendar::lastDay());
}

void importEvent(icalcomponent *event, IcsImport &result) {
    icalproperty *start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!start) return;  // Not an event of any day.
    const icaltimetype begins = icalproperty_get_dtstart(start);
    // A repeating meeting at 15:00 is counted as timed: it would be left out either way.
    if (!begins.is_date) {
        ++result.skippedTimed;
        return;
    }
    if (isRecurring(event)) {
        ++result.skippedRecurring;
        return;
    }
    const QDate from = dateOf(begins);
    // A day the calendar cannot hold would make the saved calendar unreadable as a whole.
    if (!from.isValid() || from < SchoolCalendar::firstDay() || from > SchoolCalendar::lastDay()) {
        return;
    }
    SchoolCalendar::Entry entry;
    entry.from = from;
    entry.to = lastDayOf(event, from);
    entry.kind = SchoolCalendar::Entry::Kind::Rest;
    if (const char *summary = icalcomponent_get_summary(event)) {
        entry.note = QString::fromUtf8(summary).trimmed();
    }
    result.entries.append(entry);
}

void importCalendar(icalcomponent *calendar, IcsImport &result) {
    for (icalcomponent *event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
         event; event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        importEvent(event, result);
    }
}

}  // namespace

IcsImport importIcs(const QByteArray &bytes) {
    IcsImport result;
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    // A damaged file must come back as an error, never end the program.
    icalerror_set_errors_are_fatal(0);
    const Component root(icalparser_parse_string(text.constData()));
    const icalcomponent_kind kind = root ? icalcomponent_isa(root.get()) : ICAL_NO_COMPONENT;
    if (kind == ICAL_VCALENDAR_COMPONENT) {
        importCalendar(root.get(), result);
    } else if (kind == ICAL_XROOT_COMPONENT &&
               icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
        // Several calendars in one file.
        for (icalcomponent *calendar =
                 icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
             calendar;
             calendar = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT)) {
            importCalendar(calendar, result);
        }
    } else {
        result.error = u"不是 iCalendar 文件"_s;
    }
    return result;
}
