#include <QApplication>

#include "app/solo/solowindow.h"
#include "audio/audioengine.h"
#include "audio/audiooutput.h"
#include "playback/clock.h"
#include "playback/playbackchannel.h"
#include "playback/schedulerunner.h"
#include "schedule/scheduletable.h"
#include "ui/modaldialogs.h"

namespace {

// The schedule as it stands before a file is loaded: the header row and four empty rows.
constexpr int kStartRows = 5;
constexpr int kColumns = 6;

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    AudioEngine engine({.players = 1});
    AudioOutput output(engine);
    output.start();

    SystemClock clock;
    EngineMp3Playback stream(engine, 0);
    ScheduleTable table(kStartRows, kColumns);
    ScheduleRunner runner(table, clock, stream);

    ModalDialogs dialogs;
    SoloWindow window({
        // The schedule lives beside the program file, so a copied program keeps its own.
        .runDirectory = &QCoreApplication::applicationDirPath,
        .dialogs = &dialogs,
        .table = &table,
        .runner = &runner,
    });
    runner.start();
    window.show();
    app.exec();
    return 0;
}
