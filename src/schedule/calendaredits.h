#pragma once

#include <QDate>
#include <QString>

#include "schedule/schoolcalendar.h"

/// Changes made to the school calendar while it plays, saved beside the schedules: the
/// operator's from the main windows, and the campus office's commands.
namespace CalendarEdits {

/// "今日停铃": rests today, or takes it back, and saves the calendar beside the schedules.
/// Returns why the save failed (the calendar is then as it was), or the empty text.
QString setRestToday(SchoolCalendar &calendar, const QString &folder, const QDate &today,
                     bool rest);

/// The entries edited in the calendar window: saved beside the schedules, then followed.
/// Returns why the save failed (the calendar is then as it was), or the empty text. A
/// calendar file that could not be read is kept beside first (`keptDamaged` says where).
QString save(SchoolCalendar &calendar, const QString &folder,
             const QList<SchoolCalendar::Entry> &entries, QString *keptDamaged = nullptr);

}  // namespace CalendarEdits
