#pragma once

#include <QString>
#include <functional>

class QWidget;

/// The size the operator drags a main window to, kept in the program's settings file beside
/// the schedules, so that the next start opens at it.
namespace KeptWindowSize {

/// Resizes `window` to the size kept in the INI file `fileName` in `folder()`, never below the
/// window's minimum size, and from then on writes the size the operator leaves it at (once the
/// dragging has stopped for a moment, and at the latest when it closes). A maximised or full
/// screen window's size is not kept: the size it goes back to is.
void keep(QWidget &window, std::function<QString()> folder, const QString &fileName);

}  // namespace KeptWindowSize
