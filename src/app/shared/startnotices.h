#pragma once

#include <QString>

/// What a window start says when it cannot open its window, as a message box: an operator who
/// clicked the menu entry sees why nothing else appears.
namespace StartNotices {

/// The schedule folder cannot be made or is not a folder.
void folderUnavailable(const QString &why);

/// The folder's schedule is played by `program --headless` (a service, most likely), which has
/// no window to show.
void headlessRunning(const QString &program, const QString &folder);

}  // namespace StartNotices
