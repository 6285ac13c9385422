#include <QApplication>

#include "app/shared/windowstart.h"
#include "app/solo/solowindow.h"
#include "audio/audioengine.h"
#include "audio/audiooutput.h"
#include "console/startup.h"
#include "instance/singleinstance.h"
#include "playback/clock.h"
#include "playback/musicfilewatch.h"
#include "playback/playbackchannel.h"
#include "playback/playlogfeed.h"
#include "playback/schedulerunner.h"
#include "playback/streamoutlet.h"
#include "records/playlog.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedule/templatestore.h"
#include "ui/modaldialogs.h"
#include "ui/tablelayout.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// What plays the schedule of a folder, with a window or without.
struct Player {
    explicit Player(const QString &scheduleFolder)
        : folder(scheduleFolder),
          table(Edition::compact().freshRows(), Edition::compact().columns()),
          runner(table, clock, outlet),
          playLog(scheduleFolder),
          fileWatch(table, clock),
          files([this] { return this->folder; }) {
        output.start();
        feedPlayLog(runner, output, playLog);
        runner.setCalendar(&calendar);
    }

    // What the headless player plays.
    HeadlessPlayer::Parts parts() {
        return {.table = &table,
                .runner = &runner,
                .calendar = &calendar,
                .files = &files,
                .output = &output,
                .fileWatch = &fileWatch};
    }

    const QString folder;
    AudioEngine engine{{.players = 1}};
    AudioOutput output{engine};
    SystemClock clock;
    // A scheduled file is decoded ahead on the player's second deck while the last plays.
    EngineMp3Playback stream{engine, 0};
    StreamOutlet outlet{stream};
    ScheduleTable table;
    ScheduleRunner runner;
    PlayLog playLog;
    MusicFileWatch fileWatch;
    SchoolCalendar calendar;
    const TemplateStore files;
};

int runWindow(const QString &folder, SingleInstance &instance) {
    Player player(folder);
    ModalDialogs dialogs;
    SoloWindow window({
        .runDirectory = [&player] { return player.folder; },
        .dialogs = &dialogs,
        .table = &player.table,
        .runner = &player.runner,
        .playLog = &player.playLog,
        .calendar = &player.calendar,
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
    const Edition &edition = Edition::compact();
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
