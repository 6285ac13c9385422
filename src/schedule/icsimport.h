#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "schedule/schoolcalendar.h"

/// What an iCalendar file gives the school calendar: its all-day events as rest days, and the
/// count of events left out.
struct IcsImport {
    QList<SchoolCalendar::Entry> entries;
    /// Events at a time of day: a bell schedule has no use for a meeting at 15:00.
    int skippedTimed = 0;
    /// All-day events that repeat (RRULE, RDATE) or change one repeat (RECURRENCE-ID).
    int skippedRecurring = 0;
    /// In Chinese, when the bytes are no iCalendar file; then `entries` is empty.
    QString error;
};

/// Reads the VEVENTs of an iCalendar file (UTF-8). An all-day event becomes a `Rest` entry
/// from DTSTART to the day before DTEND (or DTSTART plus its whole days of DURATION, or
/// DTSTART alone), with its SUMMARY as the note.
IcsImport importIcs(const QByteArray &bytes);
