#pragma once

#include <QDate>
#include <QString>

class SchoolCalendar;

/// Changes the operator makes to the school calendar from the main windows.
namespace CalendarEdits {

/// "今日停铃": rests today, or takes it back, and saves the calendar beside the schedules.
/// Returns why the save failed (the calendar is then as it was), or the empty text.
QString setRestToday(SchoolCalendar &calendar, const QString &folder, const QDate &today,
                     bool rest);

}  // namespace CalendarEdits
