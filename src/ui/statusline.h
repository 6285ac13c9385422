#pragma once

#include <QFrame>
#include <QPointer>
#include <QStringList>

#include "ui/playlogwindow.h"

class FittedLabel;
class PlayLog;
class QLabel;
class QPushButton;
class ScheduleTable;

/// The line along the bottom of the main windows that an operator reads at a glance: an
/// emergency broadcast that sounds, where the sound goes, a schedule file that cannot be read, a
/// system clock that no time service keeps, what plays now or the next bell, the template in use,
/// unsaved edits of the table, a play log that cannot be written, the campus connection, and the
/// buttons of the calendar and the play log.
///
/// Each part is said in the longest of its forms that fits. Room goes first to the shortest
/// form of each part in the order of their weight (the emergency broadcast, the schedule
/// file's problem, what plays or
/// the next bell, the clock's problem, a failed start, the play log's problem, the campus,
/// unsaved edits, today, the template, the output), then to longer forms in that order; a part
/// with no room left is shortened at its file name or its end, or hidden. The time of the next
/// bell and its countdown are never cut. Each part's whole text is its tooltip.
class StatusLine : public QFrame {
    Q_OBJECT

public:
    static constexpr int kHeight = 28;

    /// A text and its shorter forms, longest first. The last form may hold `file`, which is
    /// shortened in it when even that form does not fit.
    struct Fitting {
        QString text;
        QStringList shorter;
        QString file;
    };

    /// Follows the table's unsaved edits and the log's failed writes; without a log there is
    /// no play log button.
    StatusLine(const ScheduleTable &table, PlayLog *playLog, QWidget *parent = nullptr);
    ~StatusLine() override;

    /// The sound output's state; `silent` shows it as a warning.
    void setOutput(const QString &text, bool silent);
    /// The next bell: `lead` stays while the bell is the same, `countdown` changes every
    /// second (empty when no bell comes).
    void setNextBell(const Fitting &lead, const QString &countdown);
    /// What plays now, shown in place of the next bell while it plays ("正在播放 第3行 …，还剩"),
    /// with the time left as `countdown` (empty when not known); an empty text when nothing
    /// plays.
    void setPlaying(const Fitting &text, const QString &countdown);
    /// The emergency broadcast that sounds ("紧急广播：火警疏散 · 已进行 3:12 · 由窗口开始"), in
    /// red at the left, weighing more than any other part; empty clears it. Set each second
    /// while it sounds.
    void setAlert(const Fitting &text);
    /// The schedule file cannot be read: said in red for as long as it lasts; empty clears it.
    void setScheduleProblem(const Fitting &text);
    /// The system clock is not synchronised: "时钟未同步" in red, `problem` (how to fix it) as
    /// its tooltip; empty clears it. A wrong clock makes every bell wrong: it weighs more than
    /// every part but the schedule's problem and what plays or comes.
    void setClockProblem(const QString &problem);
    /// What the school calendar makes of today ("国庆 — 不响铃"); empty hides it.
    void setToday(const QString &described);
    QString todayText() const;
    /// The template in use ("模板三"); empty hides it.
    void setTemplateName(const QString &name);
    /// A start that failed or was not heard ("第3行没有响：…"), until a later one is heard;
    /// empty hides it.
    void setStartProblem(const QString &text);
    /// The campus connection ("校园：已连接"), `trouble` in red, with its whole story as the
    /// tooltip; an empty text hides it.
    void setCampus(const Fitting &text, const QString &tip, bool trouble);
    /// Opens the play log window, or brings it to the front.
    void openPlayLog();
    /// Shows the "今日停铃" button (with a calendar), checked while today rests by it;
    /// `usable` false greys it out with `why` as its tooltip.
    void setRestToday(bool resting, bool usable = true, const QString &why = {});
    bool showsRestToday() const;
    /// Shows the "校园" button, for a folder that is part of a campus.
    void setCampusLink(bool shown);

Q_SIGNALS:
    /// The operator clicked "今日停铃": today is to rest, or to ring again.
    void restTodayClicked(bool rest);
    /// The operator asked for the calendar window ("校历").
    void calendarRequested();
    /// The operator asked for the campus window ("校园").
    void campusRequested();

public:
    /// What each part shows now, as fitted: empty when hidden.
    QString alertText() const;
    QString outputText() const;
    QString nextBellText() const;
    QString playingText() const;
    QString scheduleProblemText() const;
    QString clockProblemText() const;
    QString templateText() const;
    bool showsUnsaved() const;
    QString logProblemText() const;
    QString startProblemText() const;
    QString campusText() const;
    PlayLogWindow *playLogWindow() const { return m_playLogWindow; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setLogProblem(const QString &reason);
    /// Fits the parts into the line's width and places them.
    void fitParts();
    void showMain();

    const ScheduleTable &m_table;
    PlayLog *m_playLog;
    QPointer<PlayLogWindow> m_playLogWindow;
    FittedLabel *m_alert;
    FittedLabel *m_output;
    FittedLabel *m_scheduleProblem;
    FittedLabel *m_clockProblem;
    FittedLabel *m_main;  // what plays, or the next bell
    QLabel *m_countdown;
    FittedLabel *m_today;
    FittedLabel *m_template;
    FittedLabel *m_unsaved;
    FittedLabel *m_startProblem;
    FittedLabel *m_logProblem;
    FittedLabel *m_campus;
    QList<QPushButton *> m_buttons;
    QPushButton *m_playLogButton;
    QPushButton *m_restTodayButton;
    QPushButton *m_calendarButton;
    QPushButton *m_campusButton;
    Fitting m_alertShown;
    Fitting m_nextBell;
    QString m_nextBellCountdown;
    Fitting m_playing;
    QString m_playingCountdown;
};
