#pragma once

#include <QDate>
#include <QObject>
#include <functional>

#include "files/safefile.h"
#include "schedule/filefollower.h"

class NextBellText;
class OperatorDialogs;
class QWidget;
class ScheduleRunner;
class ScheduleTable;
class SchoolCalendar;
class StatusLine;

/// What both main windows show of their schedule on the status line and keep up with: the
/// next bell, what the school calendar makes of today, "今日停铃" and "校历", and the marks of
/// rows whose start failed.
class ScheduleStatus : public QObject {
    Q_OBJECT

public:
    struct Services {
        /// The folder of the schedules and the calendar, asked afresh each time.
        std::function<QString()> runDirectory;
        OperatorDialogs *dialogs = nullptr;
        /// The calendar the runner follows; none in tests that do not look at it.
        SchoolCalendar *calendar = nullptr;
        /// How the calendar's file is looked at: stat(2), or a test's stand-in.
        FileFollower::Look look = &FileFollower::signatureOf;
    };

    ScheduleStatus(StatusLine &line, ScheduleTable &table, ScheduleRunner &runner,
                   Services services, QWidget *window);

    /// Reads the calendar beside the schedules (a damaged one is reported once the event loop
    /// runs), follows its file on disk and shows the status.
    void start();
    /// Shows the next bell's countdown, and what today is when the day changed.
    void show();

private:
    void setRestToday(bool rest);
    void openCalendar();
    void followCalendar();
    QString calendarPath() const;
    /// The calendar file was replaced by another program (`file` is what it holds now): a
    /// damaged one is reported and the calendar read before stays.
    void reloadCalendar(const SafeFile::ReadResult &file);
    bool templatesApply() const;

    StatusLine &m_line;
    ScheduleRunner &m_runner;
    Services m_services;
    QWidget *m_window;
    NextBellText *m_nextBell;
    FileFollower *m_calendarFile = nullptr;
    QDate m_dayShown;                // the day whose calendar kind the line shows
    bool m_calendarDamaged = false;  // then it is not written over by "今日停铃"
};
