#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/full/mainwindow.h"
#include "app/shared/windowstart.h"
#include "audio/textvoice.h"
#include "console/startup.h"
#include "instance/singleinstance.h"
#include "launch/buildinfo.h"
#include "speech/espeakspeech.h"
#include "station/station.h"
#include "ui/modaldialogs.h"

namespace {

// The synthesiser the schedule's texts (spoken rows) are read with, in the window and headless.
// None yet: such rows fail "语音合成不可用" until the speech library's espeak-ng voice is handed
// in here.
std::shared_ptr<TextVoice> textVoice() { return nullptr; }

int runWindow(const QString &folder, SingleInstance &instance) {
    Station station(Edition::full(), folder);
    station.setTextVoice(textVoice());
    // The speech engine exists before the window and is released after its event loop.
    EspeakSpeechEngine speech(*station.engine(), Station::kSpeechPlayer);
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
        return Startup::runWithoutWindow(argc, argv, request, edition, textVoice());
    }
    return WindowStart::run(argc, argv, request, edition, &runWindow);
}
