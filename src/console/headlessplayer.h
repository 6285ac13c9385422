#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "console/consolecommands.h"
#include "schedule/templatestore.h"

class CampusPlayer;
class Station;

/// The player without a window: a view on a station that says on a log, one line each, what
/// it plays and what became of each version of its files. A file replaced by another program
/// (a sync tool, configuration management, the office's copy on a share) is read again; a
/// damaged one leaves the last good table playing. A system clock that no time service keeps
/// in step is said at start, when it begins and when it ends (the runner's clock is asked once
/// a minute of its time). With a campus file beside the schedules it plays on a campus too
/// (CampusPlayer), and logs what became of the campus.
class HeadlessPlayer : public QObject {
    Q_OBJECT

public:
    using Log = std::function<void(const QString &line)>;
    /// How often a schedule file that cannot be read is said again while it lasts.
    static constexpr qint64 kDamageReminderMs = 3600 * 1000;

    /// Plays `station`, which outlives it.
    HeadlessPlayer(Station &station, Log log, QObject *parent = nullptr);
    ~HeadlessPlayer() override;

    /// Starts the station: it reads the schedule and the calendar, follows both files and
    /// starts the clock; and the campus, when the folder has a campus file.
    void start();
    /// The campus it plays on; none without a campus file.
    CampusPlayer *campus() { return m_campus.get(); }

private:
    void scheduleMissing(bool atStart);
    void scheduleRejected(const TemplateStore::Failure &failure, bool atStart);
    void calendarRejected(const TemplateStore::Failure &failure, bool atStart);
    void remindScheduleDamage();
    void followClockSync();
    int playingRows() const;

    Station &m_station;
    Log m_log;
    std::optional<qint64> m_damageToldAtMs;    // when a damaged schedule was said last
    std::optional<qint64> m_clockAskedMinute;  // minutes since the epoch
    bool m_clockUnsynchronised = false;        // as said last
    std::unique_ptr<CampusPlayer> m_campus;
};

/// Ends the application's event loop on SIGTERM, SIGINT and SIGHUP, as systemd stops a service
/// and a terminal interrupts a program, so that it closes as it does when asked.
void quitOnTerminationSignals();
