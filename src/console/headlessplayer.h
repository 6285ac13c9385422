#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "console/consolecommands.h"
#include "files/safefile.h"
#include "schedule/filefollower.h"

class Station;

/// The player without a window: the schedule and the calendar of a folder, played by the same
/// runner as the window's, and followed on disk. A file replaced by another program (a sync
/// tool, configuration management, the office's copy on a share) is read again; a damaged one
/// leaves the last good table playing. What happens is said on a log, one line each.
class HeadlessPlayer : public QObject {
    Q_OBJECT

public:
    using Log = std::function<void(const QString &line)>;

    /// Plays `station`, which outlives it; `look` is how the followers look at the files:
    /// stat(2), or a test's stand-in.
    HeadlessPlayer(Station &station, Log log, FileFollower::Look look = &FileFollower::signatureOf,
                   QObject *parent = nullptr);
    ~HeadlessPlayer() override;

    /// Reads the schedule and the calendar, starts the runner and follows both files. Their
    /// later versions are read beside the clock, on their followers' threads.
    void start();

private:
    QString schedulePath() const;
    QString calendarPath() const;
    /// Plays a version of the schedule file; one that cannot be read leaves the table as it
    /// is. True when the table was replaced.
    bool takeSchedule(const SafeFile::ReadResult &file, bool atStart);
    /// Follows a version of the calendar file; a damaged one leaves the calendar as it is.
    bool takeCalendar(const SafeFile::ReadResult &file, bool atStart);
    int playingRows() const;

    Station &m_station;
    Log m_log;
    FileFollower::Look m_look;
    FileFollower *m_scheduleFollower = nullptr;
    FileFollower *m_calendarFollower = nullptr;
};

/// Ends the application's event loop on SIGTERM, SIGINT and SIGHUP, as systemd stops a service
/// and a terminal interrupts a program, so that it closes as it does when asked.
void quitOnTerminationSignals();
