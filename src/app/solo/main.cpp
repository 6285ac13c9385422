#include <QApplication>

#include "app/shared/startnotices.h"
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
#include "records/playlog.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedule/templatestore.h"
#include "ui/modaldialogs.h"
#include "ui/tablelayout.h"
#include "ui/translations.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// What plays the schedule of a folder, with a window or without.
struct Player {
    explicit Player(const QString &scheduleFolder)
        : folder(scheduleFolder),
          table(TableLayout::compact().startRows(), TableLayout::compact().columns()),
          runner(table, clock, stream),
          playLog(scheduleFolder),
          fileWatch(table, clock),
          files([this] { return this->folder; }) {
        output.start();
        feedPlayLog(runner, output, playLog);
        runner.setCalendar(&calendar);
    }

    const QString folder;
    AudioEngine engine{{.players = 2}};
    AudioOutput output{engine};
    SystemClock clock;
    // Two players taking turns, so that a scheduled file is decoded ahead while the last plays.
    EngineMp3Playback stream{engine, 0, 1};
    ScheduleTable table;
    ScheduleRunner runner;
    PlayLog playLog;
    MusicFileWatch fileWatch;
    SchoolCalendar calendar;
    const TemplateStore files;
};

int runWindow(QApplication &app, const QString &folder, SingleInstance &instance) {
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
    const auto showOutput = [&window, &player](const QString &state) {
        window.showOutputState(state, !player.output.isUsingDevice());
    };
    showOutput(player.output.stateText());
    QObject::connect(&player.output, &AudioOutput::stateChanged, &window, showOutput);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        // Unminimised, but left maximised if it was.
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
    player.runner.start();
    player.fileWatch.start();
    window.show();
    return app.exec();
}

}  // namespace

int main(int argc, char *argv[]) {
    const ConsoleProgram program = ConsoleProgram::compact();
    const LaunchRequest request =
        readCommandLine(argumentsOf(argc, argv), program.name, QStringLiteral(QUILLMERE_VERSION));
    if (request.mode == LaunchRequest::Mode::Finished) return Startup::finish(request);
    if (!request.needsWindow()) {
        return Startup::runWithoutWindow(argc, argv, request, program,
                                         [&program](const QString &folder) {
                                             Player player(folder);
                                             return Startup::play(program, folder,
                                                                  {.table = &player.table,
                                                                   .runner = &player.runner,
                                                                   .calendar = &player.calendar,
                                                                   .files = &player.files,
                                                                   .output = &player.output,
                                                                   .fileWatch = &player.fileWatch});
                                         });
    }

    QApplication app(argc, argv);
    // Wayland desktops find the window's menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(u"org.quillmere.QuillmereSolo"_s);
    // Qt's own buttons and dialogs speak Chinese like the rest of the window; without the
    // catalog they stay English and the program runs on.
    installChineseTranslations(app);
    QString why;
    const auto folder = Startup::enterDataFolder(request, program.name, &why);
    if (!folder) {
        StartNotices::folderUnavailable(why);
        return 2;
    }
    // Before any clock or sound: a second start only shows the running window.
    SingleInstance instance(program.name, *folder);
    if (!instance.claim()) {
        if (instance.otherRunsHeadless()) StartNotices::headlessRunning(program.name, *folder);
        return 0;
    }
    return runWindow(app, *folder, instance);
}
