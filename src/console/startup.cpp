/*
 * Startup for a run without a window. runWithoutWindow hands alert requests to a player already
 * running, or else chooses and enters the data folder, where it either runs a console command or
 * claims the folder's single instance and plays a station until the event loop ends. Order
 * matters: the check file is made absolute before the working folder changes, and the instance is
 * claimed before the station is built. answerRequests sends the alert requests of later starts to
 * the station. logLine writes each line to stderr and flushes it.
 */
#include "startup.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextStream>
#include <cstdio>

#include "instance/singleinstance.h"
#include "launch/datafolder.h"
#include "station/alertcontrol.h"
#include "station/station.h"

using namespace Qt::Literals::StringLiterals;

namespace Startup {

int finish(const LaunchRequest &request) {
    QTextStream stream(request.messageIsError ? stderr : stdout);
    stream << request.message;
    return request.exitStatus;
}

// Returns the folder, or nullopt with the reason written to *why when why is not null.
std::optional<QString> enterDataFolder(const LaunchRequest &request, const Edition &edition,
                                       QString *why) {
    const DataFolder::Choice choice = DataFolder::choose(
        request.folder, QCoreApplication::applicationDirPath(), edition.programName);
    if (const auto problem = DataFolder::prepare(choice.path)) {
        if (why) *why = *problem;
        return std::nullopt;
    }
    // Becomes the working folder, so relative paths resolve inside it from here on.
    if (!QDir::setCurrent(choice.path)) {
        if (why) *why = u"无法进入文件夹“%1”"_s.arg(QDir::toNativeSeparators(choice.path));
        return std::nullopt;
    }
    return choice.path;
}

int runCommand(const LaunchRequest &request, const Edition &edition, const QString &folder) {
    // The commands say what is wrong with a file themselves; the reader's own warning would
    // say it twice.
    QLoggingCategory::setFilterRules(u"quillmere.schedule.file.warning=false"_s);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (request.mode == LaunchRequest::Mode::Check)
        return runCheck(request.checkFile, edition, out, err);
    return runToday(folder, edition, QDate::currentDate(), out, err);
}

// Exit status 2 when no player answers, 0 when it did what was asked, 1 when it refused, with its
// answer printed.
int askRunningPlayer(const LaunchRequest &request, const Edition &edition) {
    // The folder as a start with the same options would choose it; nothing is made there.
    const QString folder =
        DataFolder::choose(request.folder, QCoreApplication::applicationDirPath(),
                           edition.programName)
            .path;
    const bool alert = request.mode == LaunchRequest::Mode::Alert;
    const std::optional<SingleInstance::Answer> answer = SingleInstance::ask(
        edition.programName, folder, alert ? u"alert"_s : u"alert-stop"_s, request.alertName);
    if (!answer) {
        logLine(u"%1: 没有 %1 在播放文件夹 %2 的日程（或它没有回答），%3"_s.arg(
            edition.programName, QDir::toNativeSeparators(folder),
            alert ? u"紧急广播没有开始"_s : u"没有可结束的紧急广播"_s));
        return 2;
    }
    QTextStream(answer->done ? stdout : stderr) << answer->text << '\n';
    return answer->done ? 0 : 1;
}

static SingleInstance::Answer answerAlertRequest(AlertControl &alerts, const QString &request,
                                                 const QString &argument) {
    if (request == u"alert"_s) {
        // An empty reason means the alert started; anything else is why it did not.
        const QString why = alerts.start(argument, AlertControl::byCommandLine());
        if (!why.isEmpty()) return {false, why};
        return {true, u"紧急广播“%1”已开始"_s.arg(argument)};
    }
    if (request == u"alert-stop"_s) {
        const QString why = alerts.stop(AlertControl::byCommandLine());
        if (!why.isEmpty()) return {false, why};
        return {true, u"紧急广播已结束，日程从下一秒起继续"_s};
    }
    // Any other word is refused and named back to the caller.
    return {false, u"不认识的请求“%1”"_s.arg(request)};
}

void answerRequests(SingleInstance &instance, Station &station) {
    instance.setRequestHandler([&station](const QString &request, const QString &argument) {
        return answerAlertRequest(station.alerts(), request, argument);
    });
}

int runWithoutWindow(int argc, char *argv[], const LaunchRequest &request, const Edition &edition,
                     std::shared_ptr<TextVoice> voice) {
    QCoreApplication app(argc, argv);
    if (request.mode == LaunchRequest::Mode::Alert ||
        request.mode == LaunchRequest::Mode::AlertStop) {
        return askRunningPlayer(request, edition);
    }
    // Named from the folder the command was given in, before the data folder becomes the
    // working folder.
    LaunchRequest resolved = request;
    if (!resolved.checkFile.isEmpty())
        resolved.checkFile = QFileInfo(resolved.checkFile).absoluteFilePath();
    QString why;
    const auto folder = enterDataFolder(resolved, edition, &why);
    if (!folder) {
        logLine(edition.programName + u": "_s + why);
        return 2;
    }
    // Check and today only read files; they claim no instance and start no event loop.
    if (resolved.mode != LaunchRequest::Mode::Headless)
        return runCommand(resolved, edition, *folder);
    SingleInstance instance(edition.programName, *folder);
    instance.setHeadless(true);
    // Fails when another instance already plays this folder: exit status 1.
    if (!instance.claim()) {
        logLine(
            u"%1: 这个文件夹的日程已经由另一个实例在播放：%2"_s.arg(edition.programName, *folder));
        return 1;
    }
    // A later start that asks to show a window is only logged, since there is none to show.
    QObject::connect(&instance, &SingleInstance::activationRequested,
                     [] { logLine(u"又一次启动要求显示窗口：本程序正在无界面运行"_s); });
    Station station(edition, *folder);
    station.setTextVoice(std::move(voice));
    answerRequests(instance, station);
    return play(station);
}

int play(Station &station) {
    // Set before exec, so a stop signal ends exec normally and the stop line below is still
    // logged.
    quitOnTerminationSignals();
    HeadlessPlayer headless(station, &logLine);
    headless.start();
    const int status = QCoreApplication::exec();
    logLine(u"已停止"_s);
    return status;
}

void logLine(const QString &line) {
    // Flushed each line, so a log reader sees it at once, even when the process is killed soon
    // after.
    QTextStream err(stderr);
    err << line << '\n';
    err.flush();
}

}  // namespace Startup
