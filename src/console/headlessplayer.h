#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "console/consolecommands.h"

class AudioOutput;
class FileFollower;
class MusicFileWatch;
class ScheduleRunner;
class ScheduleTable;
class SchoolCalendar;
class TemplateStore;

/// The player without a window: the schedule and the calendar of a folder, played by the same
/// runner as the window's, and followed on disk. A file replaced by another program (a sync
/// tool, configuration management, the office's copy on a share) is read again; a damaged one
/// leaves the last good table playing. What happens is said on a log, one line each.
class HeadlessPlayer : public QObject {
    Q_OBJECT

public:
    struct Parts {
        ScheduleTable *table = nullptr;
        ScheduleRunner *runner = nullptr;
        SchoolCalendar *calendar = nullptr;
        /// The folder's schedule files.
        const TemplateStore *files = nullptr;
        /// Where the sound goes; none in tests.
        AudioOutput *output = nullptr;
        /// Checks the music files; none in tests.
        MusicFileWatch *fileWatch = nullptr;
    };
    using Log = std::function<void(const QString &line)>;

    HeadlessPlayer(const ConsoleProgram &program, const QString &folder, const Parts &parts,
                   Log log, QObject *parent = nullptr);
    ~HeadlessPlayer() override;

    /// Reads the schedule and the calendar, starts the runner and follows both files.
    void start();
    /// Reads the schedule again; a file that cannot be read leaves the table as it is.
    /// True when the table was replaced.
    bool reloadSchedule();
    /// Reads the calendar again; a damaged file leaves the calendar as it is.
    bool reloadCalendar();

private:
    QString schedulePath() const;
    QString calendarPath() const;
    bool loadSchedule(bool atStart);
    bool loadCalendar(bool atStart);
    int playingRows() const;

    ConsoleProgram m_program;
    QString m_folder;
    Parts m_parts;
    Log m_log;
    FileFollower *m_scheduleFollower = nullptr;
    FileFollower *m_calendarFollower = nullptr;
};

/// Ends the application's event loop on SIGTERM, SIGINT and SIGHUP, as systemd stops a service
/// and a terminal interrupts a program, so that it closes as it does when asked.
void quitOnTerminationSignals();
