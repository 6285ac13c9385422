#pragma once

#include <QString>
#include <optional>

/// Where a program keeps its schedules, calendar, play log and settings. A copied (portable)
/// program keeps them beside itself; an installed one in the user's data folder; `--dir` names
/// the folder outright.
namespace DataFolder {

enum class Source {
    Given,    ///< named on the command line
    Beside,   ///< the program's own folder
    PerUser,  ///< the user's data folder, by the XDG rules
};

struct Choice {
    QString path;  // absolute, clean
    Source source = Source::Beside;
};

/// True when a program in `folder` counts as installed: the folder cannot be written, or it is
/// one of the system's program folders (root can write to /usr/bin, but no schedule belongs
/// there).
bool isInstalledFolder(const QString &folder);

/// "$XDG_DATA_HOME/<program>", by default "~/.local/share/<program>".
QString perUserFolder(const QString &programName);

/// The folder for a program in `programFolder`: `given` (relative to the working folder) when
/// not empty, else the program's folder unless it is installed, else the per-user folder.
Choice choose(const QString &given, const QString &programFolder, const QString &programName);

/// Creates the folder (and its parents) when missing. Nothing when it is a folder now;
/// otherwise why not, for the operator.
std::optional<QString> prepare(const QString &path);

}  // namespace DataFolder
