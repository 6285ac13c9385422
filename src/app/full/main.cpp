#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/full/mainwindow.h"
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
#include "schedule/templatestore.h"
#include "speech/espeakspeech.h"
#include "ui/modaldialogs.h"
#include "ui/tablelayout.h"
#include "ui/translations.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Players of the audio engine: the speech, then two for each channel, taking turns so that a
// scheduled file is decoded ahead while the channel's last one plays on.
constexpr int kSpeechPlayer = 0;
constexpr int kLeftZonePlayers[] = {1, 2};
constexpr int kRightZonePlayers[] = {3, 4};
constexpr int kBothZonesPlayers[] = {5, 6};

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // Qt's own buttons and dialogs speak Chinese like the rest of the window; without the
    // catalog they stay English and the program runs on.
    installChineseTranslations(app);
    // Before any clock or sound: a second start only shows the running window.
    SingleInstance instance(u"quillmere"_s, QCoreApplication::applicationDirPath());
    if (!instance.claim()) return 0;
    AudioEngine engine({.players = 7});
    // The speech engine exists before the window and is released after its event loop.
    EspeakSpeechEngine speech(engine, kSpeechPlayer);
    AudioOutput output(engine);
    output.start();

    SystemClock clock;
    EnginePlayer leftZone(engine, kLeftZonePlayers[0], kLeftZonePlayers[1]);
    EnginePlayer rightZone(engine, kRightZonePlayers[0], kRightZonePlayers[1]);
    EnginePlayer bothZones(engine, kBothZonesPlayers[0], kBothZonesPlayers[1]);
    const TableLayout layout = TableLayout::full();
    ScheduleTable table(layout.startRows(), layout.columns());
    ScheduleRunner runner(table, clock, {&leftZone, &rightZone, &bothZones});

    // Beside the schedules, as they are.
    PlayLog playLog(QCoreApplication::applicationDirPath());
    feedPlayLog(runner, output, playLog);
    MusicFileWatch fileWatch(table, clock);
    // Read by the window at start; template days play the rows of their template's file.
    SchoolCalendar calendar;
    const TemplateStore templates(&QCoreApplication::applicationDirPath);
    runner.setCalendar(&calendar, [&templates](int slot) { return templates.templateTable(slot); });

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
