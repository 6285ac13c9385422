#include <QApplication>

#include "audio/audioengine.h"
#include "playback/clock.h"
#include "runtime/audiooutput.h"
#include "runtime/desktopopener.h"
#include "runtime/engineplayers.h"
#include "runtime/espeakspeech.h"
#include "runtime/modaldialogs.h"
#include "runtime/rundirectory.h"
#include "shell/mainwindow.h"

namespace {

// Players of the audio engine: the three channels, then the speech.
constexpr int kLeftZonePlayer = 0;
constexpr int kRightZonePlayer = 1;
constexpr int kBothZonesPlayer = 2;
constexpr int kSpeechPlayer = 3;

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    AudioEngine engine;
    // The speech engine exists before the window and is released after its event loop.
    EspeakSpeechEngine speech(engine, kSpeechPlayer);
    AudioOutput output(engine);
    output.start();

    ModalDialogs dialogs;
    SystemClock clock;
    EnginePlayer leftZone(engine, kLeftZonePlayer);
    EnginePlayer rightZone(engine, kRightZonePlayer);
    EnginePlayer bothZones(engine, kBothZonesPlayer);
    MainWindow window({
        .runDirectory = &RunDirectory,
        .dialogs = &dialogs,
        .clock = &clock,
        .openFile = &OpenWithDesktop,
        .speech = &speech,
        .players = {&leftZone, &rightZone, &bothZones},
    });
    window.show();
    app.exec();
    return 0;
}
