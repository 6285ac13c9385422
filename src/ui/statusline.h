#pragma once

#include <QFrame>
#include <QPointer>

#include "ui/playlogwindow.h"

class PlayLog;
class QLabel;
class QPushButton;
class ScheduleTable;

/// The line along the bottom of the main windows that an operator reads at a glance: where
/// the sound goes, the next bell, the template in use, unsaved edits of the table, a play log
/// that cannot be written, and the button that opens the play log window.
class StatusLine : public QFrame {
    Q_OBJECT

public:
    static constexpr int kHeight = 28;

    /// Follows the table's unsaved edits and the log's failed writes; without a log there is
    /// no play log button.
    StatusLine(const ScheduleTable &table, PlayLog *playLog, QWidget *parent = nullptr);

    /// The sound output's state; `silent` shows it as a warning.
    void setOutput(const QString &text, bool silent);
    /// The next bell: `lead` stays while the bell is the same, `countdown` changes every
    /// second (empty when no bell comes).
    void setNextBell(const QString &lead, const QString &countdown);
    /// What the school calendar makes of today ("国庆 — 不响铃"); empty hides it.
    void setToday(const QString &described);
    QString todayText() const;
    /// The template in use ("模板三"); empty hides it.
    void setTemplateName(const QString &name);
    /// A start that failed or was not heard ("第3行没有响：…"), until a later one is heard;
    /// empty hides it.
    void setStartProblem(const QString &text);
    /// Opens the play log window, or brings it to the front.
    void openPlayLog();
    /// Shows the "今日停铃" button (with a calendar), checked while today rests by it;
    /// `usable` false greys it out with `why` as its tooltip.
    void setRestToday(bool resting, bool usable = true, const QString &why = {});
    bool showsRestToday() const;

Q_SIGNALS:
    /// The operator clicked "今日停铃": today is to rest, or to ring again.
    void restTodayClicked(bool rest);
    /// The operator asked for the calendar window ("校历").
    void calendarRequested();

public:
    QString outputText() const;
    QString nextBellText() const;
    QString templateText() const;
    bool showsUnsaved() const;
    QString logProblemText() const;
    QString startProblemText() const;
    PlayLogWindow *playLogWindow() const { return m_playLogWindow; }

private:
    void setLogProblem(const QString &reason);

    PlayLog *m_playLog;
    QPointer<PlayLogWindow> m_playLogWindow;
    QLabel *m_output;
    QLabel *m_nextBell;
    QLabel *m_countdown;
    QLabel *m_today;
    QLabel *m_template;
    QLabel *m_unsaved;
    QLabel *m_logProblem;
    QLabel *m_startProblem;
    QPushButton *m_playLogButton;
    QPushButton *m_restTodayButton;
    QPushButton *m_calendarButton;
};
