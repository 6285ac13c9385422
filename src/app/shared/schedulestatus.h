#pragma once

#include <QDate>
#include <QObject>
#include <optional>

#include "schedule/templatestore.h"

class NextBellText;
class OperatorDialogs;
class QWidget;
class Station;
class StatusLine;

/// What both main windows show of their station's schedule on the status line and keep up
/// with: the emergency broadcast that sounds and for how long, a schedule file that cannot be read,
/// what plays now (and its rows marked in the table) or the next bell, what the school calendar
/// makes of today, "今日停铃" and "校历", the calendar file's problems, the marks of rows whose
/// start failed, and "时钟未同步" while the runner's clock says no time service keeps it (asked
/// once a minute of that clock).
class ScheduleStatus : public QObject {
    Q_OBJECT

public:
    ScheduleStatus(StatusLine &line, Station &station, OperatorDialogs &dialogs, QWidget *window);

    /// Shows the status. What becomes of the calendar the station reads and follows is shown
    /// as it comes; a damaged one is reported, at start once the event loop runs.
    void start();
    /// Shows the next bell's countdown or what plays and its time left, how long the alert has
    /// sounded, what today is when the day changed, and the clock's state when a minute began.
    void show();
    /// The alert that sounds, and for how long: "紧急广播：火警疏散 · 已进行 3:12 · 由窗口开始".
    static QString alertText(const QString &name, qint64 seconds, const QString &by);

Q_SIGNALS:
    /// Whether anything plays changed.
    void playingChanged(bool playing);

private:
    void showAlert();
    void showPlaying();
    void showScheduleDamage();
    /// Asks the clock whether it is kept in step, once in each minute of its time.
    void showClockSync(qint64 nowMs);
    void setRestToday(bool rest);
    void openCalendar();
    void followCalendar();
    /// The calendar file was read, or removed: its problem box, if any, closes.
    void calendarGood();
    /// A version of the calendar file cannot be read: the calendar read before stays.
    void calendarRejected(const TemplateStore::Failure &failure, bool atStart);
    bool templatesApply() const;

    StatusLine &m_line;
    Station &m_station;
    OperatorDialogs &m_dialogs;
    QWidget *m_window;
    NextBellText *m_nextBell;
    QDate m_dayShown;                          // the day whose calendar kind the line shows
    std::optional<qint64> m_clockAskedMinute;  // minutes since the epoch
    bool m_calendarDamaged = false;            // then it is not written over by "今日停铃"
    bool m_playing = false;
};
