#pragma once

#include <QString>
#include <functional>

#include "console/consolecommands.h"
#include "launch/commandline.h"

class AudioOutput;
class QWidget;
class SingleInstance;

/// The steps of a start with a window that both programs take, around what each builds.
namespace WindowStart {

/// Builds the program's parts and window for the schedule folder and runs its event loop; the
/// exit status.
using RunWindow = std::function<int(const QString &folder, SingleInstance &instance)>;

/// The application object, Qt's texts in Chinese, the schedule folder and the folder's one
/// instance, then `run`. What stops a start on the way (a folder that cannot be made, a
/// headless player on the folder) is shown in a message box, so that an operator who clicked
/// the menu entry sees why no window comes.
int run(int argc, char *argv[], const LaunchRequest &request, const Edition &edition,
        const RunWindow &run);

/// Shows where the sound goes now and whenever it changes: `show(state, silent)`.
void showOutput(AudioOutput &output, QWidget &window,
                const std::function<void(const QString &state, bool silent)> &show);

/// Brings the window to the front when a later start of its folder asks.
void bringForwardOnRequest(SingleInstance &instance, QWidget &window);

}  // namespace WindowStart
