#pragma once

#include <QString>
#include <QStringList>

/// What a start was asked to do, read from its command line.
struct LaunchRequest {
    enum class Mode {
        Window,     ///< the window, as a click in the menu starts it
        Headless,   ///< the schedule played with no window and no display
        Check,      ///< print what is wrong with a schedule file
        Today,      ///< print what rings today
        Alert,      ///< hand an alert to the player running on the folder
        AlertStop,  ///< ask the player running on the folder to end its alert
        Finished,   ///< nothing more to do: help, the version, or a wrong command line
    };
    Mode mode = Mode::Window;
    /// `--dir`: the schedule folder as given; empty when not given.
    QString folder;
    /// `--check`: the file to check.
    QString checkFile;
    /// `--alert`: the alert's name.
    QString alertName;
    /// For Finished: what to print, where, and the exit status.
    QString message;
    bool messageIsError = false;
    int exitStatus = 0;

    /// Modes that need no display server.
    bool needsWindow() const { return mode == Mode::Window; }
};

/// Reads the command line of `program` ("quillmere"); `arguments` include the program's own
/// path first, as QCoreApplication::arguments() gives them. `versionLine` is what `--version`
/// prints. Needs no application object, so that the mode can decide which one to make; what
/// is wrong with a command line is said in Chinese without Qt's catalog.
LaunchRequest readCommandLine(const QStringList &arguments, const QString &program,
                              const QString &versionLine);

/// The arguments of a process as Qt reads them, before any application object exists.
QStringList argumentsOf(int argc, char *argv[]);
