#include <QApplication>

#include "app/solo/solowindow.h"
#include "audio/audioengine.h"
#include "audio/audiooutput.h"
#include "instance/singleinstance.h"
#include "playback/clock.h"
#include "playback/musicfilewatch.h"
#include "playback/playbackchannel.h"
#include "playback/playlogfeed.h"
#include "playback/schedulerunner.h"
#include "records/playlog.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "ui/modaldialogs.h"
#include "ui/tablelayout.h"
#include "ui/translations.h"

using namespace Qt::Literals::StringLiterals;

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // Qt's own buttons and dialogs speak Chinese like the rest of the window; without the
    // catalog they stay English and the program runs on.
    installChineseTranslations(app);
    // Before any clock or sound: a second start only shows the running window.
    SingleInstance instance(u"quillmere-solo"_s, QCoreApplication::applicationDirPath());
    if (!instance.claim()) return 0;
    AudioEngine engine({.players = 2});
    AudioOutput output(engine);
    output.start();

    SystemClock clock;
    // Two players taking turns, so that a scheduled file is decoded ahead while the last plays.
    EngineMp3Playback stream(engine, 0, 1);
    const TableLayout layout = TableLayout::compact();
    ScheduleTable table(layout.startRows(), layout.columns());
    ScheduleRunner runner(table, clock, stream);

    // Beside the schedules, as they are.
    PlayLog playLog(QCoreApplication::applicationDirPath());
    feedPlayLog(runner, output, playLog);
    MusicFileWatch fileWatch(table, clock);
    SchoolCalendar calendar;  // read by the window at start
    runner.setCalendar(&calendar);

    ModalDialogs dialogs;
    SoloWindow window({
        // The schedule lives beside the program file, so a copied program keeps its own.
        .runDirectory = &QCoreApplication::applicationDirPath,
        .dialogs = &dialogs,
        .table = &table,
        .runner = &runner,
        .playLog = &playLog,
        .calendar = &calendar,
    });
    const auto showOutput = [&window, &output](const QString &state) {
        window.showOutputState(state, !output.isUsingDevice());
    };
    showOutput(output.stateText());
    QObject::connect(&output, &AudioOutput::stateChanged, &window, showOutput);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        // Unminimised, but left maximised if it was.
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    runner.start();
    fileWatch.start();
    window.show();
    app.exec();
    return 0;
}
