#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/full/mainwindow.h"
#include "app/shared/windowstart.h"
#include "console/startup.h"
#include "instance/singleinstance.h"
#include "launch/buildinfo.h"
#include "speech/espeakspeech.h"
#include "speech/espeakvoice.h"
#include "station/station.h"
#include "ui/modaldialogs.h"

namespace {

int runWindow(const QString &folder, SingleInstance &instance) {
    Station station(Edition::full(), folder);
    // The process's one synthesiser: the schedule's texts and the alerts are read with it.
    const auto voice = std::make_shared<EspeakVoice>();
    station.setTextVoice(voice);
    // The panel's speech engine reads through the same synthesiser; it exists before the window
    // and is released after its event loop.
    EspeakSpeechEngine speech(*voice, *station.engine(), Station::kSpeechPlayer);
    ModalDialogs dialogs;
    MainWindow window(station,
                      {
                          .dialogs = &dialogs,
                          // No shell: blanks and quotes in the path are harmless.
                          .openFile =
                              [](const QString &path) {
                                  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
                              },
                          .speech = &speech,
                      });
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
    const Edition &edition = Edition::full();
    const LaunchRequest request = readCommandLine(argumentsOf(argc, argv), edition.programName,
                                                  BuildInfo::versionLine(edition.productName));
    if (request.mode == LaunchRequest::Mode::Finished) return Startup::finish(request);
    if (!request.needsWindow()) {
        // Only a player reads aloud; the commands that print need no synthesiser.
        return Startup::runWithoutWindow(argc, argv, request, edition,
                                         request.mode == LaunchRequest::Mode::Headless
                                             ? std::make_shared<EspeakVoice>()
                                             : nullptr);
    }
    return WindowStart::run(argc, argv, request, edition, &runWindow);
}
