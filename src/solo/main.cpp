/*
 * Starts the compact player. The audio engine and its output come up first, then one MP3 stream on
 * engine player 0. That stream goes to the window with the dialogs, clock and run folder.
 */
#include <QApplication>

#include "audio/audioengine.h"
#include "playback/clock.h"
#include "runtime/audiooutput.h"
#include "runtime/engineplayers.h"
#include "runtime/modaldialogs.h"
#include "runtime/rundirectory.h"
#include "solo/solowindow.h"

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    AudioEngine engine;
    AudioOutput output(engine);
    output.start();

    ModalDialogs dialogs;
    SystemClock clock;
    EngineMp3Playback playback(engine, 0);
    SoloWindow window({
        .runDirectory = &RunDirectory,
        .dialogs = &dialogs,
        .clock = &clock,
        .playback = &playback,
    });
    window.show();
    app.exec();
    return 0;
}
