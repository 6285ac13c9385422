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
#include "station/station.h"

using namespace Qt::Literals::StringLiterals;

namespace Startup {

int finish(const LaunchRequest &request) {
    QTextStream stream(request.messageIsError ? stderr : stdout);
    stream << request.message;
    return request.exitStatus;
}

std::optional<QString> enterDataFolder(const LaunchRequest &request, const Edition &edition,
                                       QString *why) {
    const DataFolder::Choice choice = DataFolder::choose(
        request.folder, QCoreApplication::applicationDirPath(), edition.programName);
    if (const auto problem = DataFolder::prepare(choice.path)) {
        if (why) *why = *problem;
        return std::nullopt;
    }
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

int runWithoutWindow(int argc, char *argv[], const LaunchRequest &request, const Edition &edition,
                     std::shared_ptr<TextVoice> voice) {
    QCoreApplication app(argc, argv);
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
    if (resolved.mode != LaunchRequest::Mode::Headless)
        return runCommand(resolved, edition, *folder);
    SingleInstance instance(edition.programName, *folder);
    instance.setHeadless(true);
    if (!instance.claim()) {
        logLine(
            u"%1: 这个文件夹的日程已经由另一个实例在播放：%2"_s.arg(edition.programName, *folder));
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::activationRequested,
                     [] { logLine(u"又一次启动要求显示窗口：本程序正在无界面运行"_s); });
    Station station(edition, *folder);
    station.setTextVoice(std::move(voice));
    return play(station);
}

int play(Station &station) {
    quitOnTerminationSignals();
    HeadlessPlayer headless(station, &logLine);
    headless.start();
    const int status = QCoreApplication::exec();
    logLine(u"已停止"_s);
    return status;
}

void logLine(const QString &line) {
    QTextStream err(stderr);
    err << line << '\n';
    err.flush();
}

}  // namespace Startup
