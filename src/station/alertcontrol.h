#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

#include "records/playlog.h"
#include "schedule/alertkinds.h"

class AlertSound;
class Clock;
class ScheduleRunner;

/// The emergency broadcast of one folder: the alert kinds beside the schedules, and the alert
/// that sounds over the schedule until someone ends it. While one sounds the runner holds the
/// schedule. The alert that sounds is recorded in the folder, so that a player started again
/// after a crash or a power cut sounds it again. Every start and end goes into the play log
/// with who or what asked for it.
class AlertControl : public QObject {
    Q_OBJECT

public:
    /// Who asks, as the play log and the status line say it.
    static QString byWindow();                     // "窗口"
    static QString byCommandLine();                // "命令行"
    static QString byCampus(const QString &from);  // "校园：office-1"

    /// `sound` may be null (a test that hears nothing): the schedule is held all the same.
    AlertControl(const QString &folder, const Clock &clock, ScheduleRunner &runner, PlayLog &log,
                 AlertSound *sound, QObject *parent = nullptr);
    ~AlertControl() override;

    /// Reads the kinds, and sounds again the alert recorded as sounding. Once.
    void load();
    /// Reads the kinds again (the station's reload).
    void readKinds();

    /// The kinds the operator can choose from: the file's, or the built-in ones.
    const QList<AlertKind> &kinds() const { return m_kinds; }
    /// Why alerts.json cannot be read, while it cannot; the built-in kinds are offered then.
    const QString &kindsProblem() const { return m_kindsProblem; }
    QString kindsPath() const;
    /// Saves the kinds beside the schedules; returns why not, or the empty text.
    QString saveKinds(const QList<AlertKind> &kinds);

    /// Sounds the kind of that name now, replacing an alert that sounds, and holds the
    /// schedule. Returns why not (no such kind), or the empty text; a record that cannot be
    /// written is logged, and the alert sounds all the same.
    QString start(const QString &name, const QString &by);
    /// Ends the alert: the schedule plays again from the next second. Returns why not (none
    /// sounds), or the empty text.
    QString stop(const QString &by);
    /// The alert that sounds.
    const std::optional<ActiveAlert> &active() const { return m_active; }
    /// How long it has sounded, in seconds, on the player's clock.
    qint64 secondsSounding() const;

Q_SIGNALS:
    /// An alert began, ended, or another replaced it.
    void activeChanged();
    /// The kinds were read or saved (kindsProblem() says whether the file could be read).
    void kindsChanged();
    /// A line for the play log: an alert began or ended, or something went wrong with one.
    void played(const PlayEvent &event);

private:
    void resumeRecorded();
    void sound(const ActiveAlert &alert);
    /// Ends the alert that sounds; `resume`: the schedule plays again, else another alert
    /// takes its place.
    void end(const QString &how, bool resume);
    void watchSound();
    void record();
    /// A line for the play log, with the zones and the file of `kind` (or of the alert that
    /// sounds).
    void log(const QString &event, const QString &detail, const AlertKind *kind = nullptr);

    const QString m_folder;
    const Clock &m_clock;
    ScheduleRunner &m_runner;
    PlayLog &m_log;
    AlertSound *m_sound;
    QList<AlertKind> m_kinds;
    QString m_kindsProblem;
    std::optional<ActiveAlert> m_active;
    bool m_fellBack = false;  // the kind could not sound: the alarm tone sounds instead
    QTimer m_watch;           // while an alert sounds: has it finished or failed?
};
