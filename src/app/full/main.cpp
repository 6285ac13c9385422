#include <QApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/full/mainwindow.h"
#include "app/shared/windowstart.h"
#include "audio/audioengine.h"
#include "audio/audiooutput.h"
#include "console/startup.h"
#include "instance/singleinstance.h"
#include "playback/clock.h"
#include "playback/musicfilewatch.h"
#include "playback/playbackchannel.h"
#include "playback/playlogfeed.h"
#include "playback/schedulerunner.h"
#include "playback/zoneoutlet.h"
#include "records/playlog.h"
#include "schedule/kepttemplates.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedule/templatestore.h"
#include "speech/espeakspeech.h"
#include "ui/modaldialogs.h"
#include "ui/tablelayout.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Players of the audio engine: the speech, then one for each channel (a scheduled file is
// decoded ahead on the player's second deck while the channel's last one plays on).
constexpr int kSpeechPlayer = 0;
constexpr int kLeftZonePlayer = 1;
constexpr int kRightZonePlayer = 2;
constexpr int kBothZonesPlayer = 3;

// What plays the schedule of a folder, with a window or without.
struct Player {
    explicit Player(const QString &scheduleFolder)
        : folder(scheduleFolder),
          leftZone(engine, kLeftZonePlayer),
          rightZone(engine, kRightZonePlayer),
          bothZones(engine, kBothZonesPlayer),
          outlet(leftZone, rightZone, bothZones),
          table(Edition::full().freshRows(), Edition::full().columns()),
          runner(table, clock, outlet),
          playLog(scheduleFolder),
          fileWatch(table, clock),
          templates([this] { return this->folder; }),
          keptTemplates(templates) {
        output.start();
        feedPlayLog(runner, output, playLog);
        // Template days play the rows of their template's file, read beside the clock.
        keptTemplates.start();
        runner.setCalendar(&calendar, [this](int slot) { return keptTemplates.table(slot); });
        QObject::connect(&runner, &ScheduleRunner::timeShown, &keptTemplates,
                         &KeptTemplates::secondPassed);
        QObject::connect(&keptTemplates, &KeptTemplates::tablesChanged, &runner,
                         &ScheduleRunner::calendarChanged);
    }

    // What the headless player plays.
    HeadlessPlayer::Parts parts() {
        return {.table = &table,
                .runner = &runner,
                .calendar = &calendar,
                .files = &templates,
                .output = &output,
                .fileWatch = &fileWatch,
                .templates = &keptTemplates};
    }

    const QString folder;
    AudioEngine engine{{.players = 4}};
    AudioOutput output{engine};
    SystemClock clock;
    EnginePlayer leftZone;
    EnginePlayer rightZone;
    EnginePlayer bothZones;
    ZoneOutlet outlet;
    ScheduleTable table;
    ScheduleRunner runner;
    PlayLog playLog;
    MusicFileWatch fileWatch;
    SchoolCalendar calendar;
    const TemplateStore templates;
    KeptTemplates keptTemplates;
};

int runWindow(const QString &folder, SingleInstance &instance) {
    Player player(folder);
    // The speech engine exists before the window and is released after its event loop.
    EspeakSpeechEngine speech(player.engine, kSpeechPlayer);
    ModalDialogs dialogs;
    MainWindow window({
        .runDirectory = [&player] { return player.folder; },
        .dialogs = &dialogs,
        // No shell: blanks and quotes in the path are harmless.
        .openFile =
            [](const QString &path) {
                return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            },
        .speech = &speech,
        .table = &player.table,
        .runner = &player.runner,
        .playLog = &player.playLog,
        .calendar = &player.calendar,
        .templates = &player.keptTemplates,
    });
    WindowStart::showOutput(player.output, window, [&window](const QString &state, bool silent) {
        window.showOutputState(state, silent);
    });
    WindowStart::bringForwardOnRequest(instance, window);
    player.runner.start();
    player.fileWatch.start();
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char *argv[]) {
    const Edition &edition = Edition::full();
    const LaunchRequest request = readCommandLine(argumentsOf(argc, argv), edition.programName,
                                                  QStringLiteral(QUILLMERE_VERSION));
    if (request.mode == LaunchRequest::Mode::Finished) return Startup::finish(request);

    if (!request.needsWindow()) {
        return Startup::runWithoutWindow(argc, argv, request, edition,
                                         [&edition](const QString &folder) {
                                             Player player(folder);
                                             return Startup::play(edition, folder, player.parts());
                                         });
    }

    return WindowStart::run(argc, argv, request, edition, &runWindow);
}
