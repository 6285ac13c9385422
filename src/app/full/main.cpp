#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/full/mainwindow.h"
#include "audio/audioengine.h"
#include "audio/audiooutput.h"
#include "playback/clock.h"
#include "playback/playbackchannel.h"
#include "playback/schedulerunner.h"
#include "schedule/scheduletable.h"
#include "speech/espeakspeech.h"
#include "ui/modaldialogs.h"
#include "ui/tablelayout.h"

namespace {

// Players of the audio engine: the three channels, then the speech.
constexpr int kLeftZonePlayer = 0;
constexpr int kRightZonePlayer = 1;
constexpr int kBothZonesPlayer = 2;
constexpr int kSpeechPlayer = 3;

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    AudioEngine engine({.players = 4});
    // The speech engine exists before the window and is released after its event loop.
    EspeakSpeechEngine speech(engine, kSpeechPlayer);
    AudioOutput output(engine);
    output.start();

    SystemClock clock;
    EnginePlayer leftZone(engine, kLeftZonePlayer);
    EnginePlayer rightZone(engine, kRightZonePlayer);
    EnginePlayer bothZones(engine, kBothZonesPlayer);
    const TableLayout layout = TableLayout::full();
    ScheduleTable table(layout.startRows(), layout.columns());
    ScheduleRunner runner(table, clock, {&leftZone, &rightZone, &bothZones});

    ModalDialogs dialogs;
    MainWindow window({
        // The schedules live beside the program file, so a copied program keeps its own.
        .runDirectory = &QCoreApplication::applicationDirPath,
        .dialogs = &dialogs,
        // No shell: blanks and quotes in the path are harmless.
        .openFile =
            [](const QString &path) {
                return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            },
        .speech = &speech,
        .table = &table,
        .runner = &runner,
    });
    runner.start();
    window.show();
    app.exec();
    return 0;
}
