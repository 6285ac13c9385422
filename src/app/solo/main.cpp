/*
 * The compact player's entry point: it reads the command line, then either finishes at once, runs
 * without a window, or hands runWindow to WindowStart::run. WindowStart::run calls runWindow with
 * the schedule folder and the instance it claimed. runWindow builds the station and window, wires
 * them up, starts playing, and runs the event loop.
 */
#include <QApplication>

#include "app/shared/windowstart.h"
#include "app/solo/solowindow.h"
#include "console/startup.h"
#include "instance/singleinstance.h"
#include "launch/buildinfo.h"
#include "station/station.h"
#include "ui/modaldialogs.h"

namespace {

int runWindow(const QString &folder, SingleInstance &instance) {
    // Declared before the window, so it is destroyed after it, as SoloWindow requires of its
    // station.
    Station station(Edition::compact(), folder);
    ModalDialogs dialogs;
    SoloWindow window(station, &dialogs);
    WindowStart::showOutput(
        *station.output(), window,
        [&window](const QString &state, bool silent) { window.showOutputState(state, silent); });
    WindowStart::bringForwardOnRequest(instance, window);
    Startup::answerRequests(instance, station);
    station.start();
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char *argv[]) {
    const Edition &edition = Edition::compact();
    const LaunchRequest request = readCommandLine(argumentsOf(argc, argv), edition.programName,
                                                  BuildInfo::versionLine(edition.productName));
    if (request.mode == LaunchRequest::Mode::Finished) return Startup::finish(request);
    if (!request.needsWindow()) return Startup::runWithoutWindow(argc, argv, request, edition);
    // Reached only when a window is needed.
    return WindowStart::run(argc, argv, request, edition, &runWindow);
}
