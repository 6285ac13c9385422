/*
 * Turns the program's arguments into a LaunchRequest. readCommandLine declares the options and
 * lets QCommandLineParser parse. Help, version and every usage error are settled as a Finished
 * request carrying a message and an exit status: 0 for help and version, 2 for errors. Otherwise
 * it sets at most one mode, plus the folder. When the parser refuses, refusal walks the arguments
 * again to name the fault in Chinese, falling back to the parser's English text. argumentsOf
 * decodes argv as file names.
 */
#include "commandline.h"

#include <QCommandLineParser>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace {

// What the parser refused in `arguments`, read by its rules (long options with "--", values
// after "=" or in the next argument, single-letter options run together after "-", nothing
// after "--"). The parser says it in English only, and no catalog is installed this early.
QString refusal(const QStringList &arguments, const QList<QCommandLineOption> &options) {
    // Matches any of an option's names, so "h" and "help" find the same option.
    const auto find = [&options](const QString &name) -> const QCommandLineOption * {
        for (const QCommandLineOption &option : options) {
            if (option.names().contains(name)) return &option;
        }
        return nullptr;
    };
    // Starts at 1: the first argument is the program itself.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == u"--"_s) break;
        if (argument.startsWith(u"--"_s)) {
            const qsizetype equals = argument.indexOf(u'=');
            // "--dir=/x" has its '=' at 5, so mid(2, 3) gives "dir". Without '=', mid(2, -1) takes
            // the rest.
            const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
            const QCommandLineOption *option = find(name);
            if (!option) return u"没有“--%1”这个选项"_s.arg(name);
            const bool takesValue = !option->valueName().isEmpty();
            // Without '=', the value is the next argument, and ++i skips it so it is not read as
            // an option. A "--dir" at the end is missing its DIR.
            if (takesValue && equals < 0 && ++i == arguments.size())
                return u"“--%1”后面缺少 %2"_s.arg(name, option->valueName());
            if (!takesValue && equals >= 0)
                return u"“--%1”后面不能带值（“%2”）"_s.arg(name, argument);
            continue;
        }
        // Positional arguments and a lone "-" are left to the check after parsing.
        if (!argument.startsWith(u'-') || argument.size() == 1) continue;
        for (qsizetype letter = 1; letter < argument.size(); ++letter) {
            const QString name(argument[letter]);
            const QCommandLineOption *option = find(name);
            if (!option) return u"没有“%1”这个选项"_s.arg(argument);
            if (option->valueName().isEmpty()) continue;
            // The rest of the argument is the value, or else the next argument.
            if (letter + 1 == argument.size() && ++i == arguments.size())
                return u"“-%1”后面缺少 %2"_s.arg(name, option->valueName());
            break;
        }
    }
    // Empty when these rules find nothing; the caller then shows parser.errorText().
    return {};
}

}  // namespace

LaunchRequest readCommandLine(const QStringList &arguments, const QString &program,
                              const QString &versionLine) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"按时间表在设定的星期和时刻播放铃声和音乐。不带选项时打开窗口。"_s);
    const QCommandLineOption helpOption({u"h"_s, u"help"_s}, u"显示本帮助并退出。"_s);
    const QCommandLineOption versionOption({u"v"_s, u"version"_s}, u"显示版本并退出。"_s);
    const QCommandLineOption dirOption(
        u"dir"_s, u"日程文件夹：日程、校历、播放记录和设置都保存在这里。"_s, u"DIR"_s);
    const QCommandLineOption headlessOption(
        u"headless"_s,
        u"不开窗口、不需要显示服务器，按文件夹中的日程播放；文件被替换时重新读取；记录写到标准错误输出。"_s);
    const QCommandLineOption checkOption(
        u"check"_s,
        u"检查日程文件 FILE：每行的时间、星期、次数、分区和音乐文件。退出状态：0 无问题，1 有问题，2 无法读取。"_s,
        u"FILE"_s);
    const QCommandLineOption todayOption(u"today"_s, u"按校历列出今天要响的铃声。"_s);
    const QCommandLineOption alertOption(
        u"alert"_s,
        u"让正在播放这个文件夹日程的程序（窗口或无界面）开始紧急广播 NAME：日程暂停，直到结束。退出状态：0 已开始，1 被拒绝，2 没有程序在播放这个文件夹。"_s,
        u"NAME"_s);
    const QCommandLineOption alertStopOption(
        u"alert-stop"_s, u"结束正在进行的紧急广播，日程从下一秒起继续。退出状态同 --alert。"_s);
    const QList<QCommandLineOption> options = {helpOption,     versionOption,  dirOption,
                                               headlessOption, checkOption,    todayOption,
                                               alertOption,    alertStopOption};
    parser.addOptions(options);

    LaunchRequest request;
    // Returns a copy of the request as finished, so each early return carries its message and
    // status.
    const auto finish = [&request](const QString &message, bool isError, int status) {
        request.mode = LaunchRequest::Mode::Finished;
        request.message = message;
        request.messageIsError = isError;
        request.exitStatus = status;
        return request;
    };
    if (!parser.parse(arguments)) {
        QString why = refusal(arguments, options);
        if (why.isEmpty()) why = parser.errorText();
        return finish(u"%1: %2\n请用 --help 查看用法。\n"_s.arg(program, why), true, 2);
    }
    if (parser.isSet(helpOption)) {
        // Qt's usage line names the program by its path, or by "<executable_name>" before
        // an application object exists; its headings are English.
        QString help = parser.helpText();
        // Keeps everything from the first newline on, replacing only the usage line.
        help = u"用法：%1 [选项]"_s.arg(program) + help.mid(help.indexOf(u'\n'));
        help.replace(u"\nOptions:\n"_s, u"\n选项：\n"_s);
        return finish(help, false, 0);
    }
    // Help is checked before version, and both before stray arguments, so "--version extra" still
    // prints the version.
    if (parser.isSet(versionOption)) return finish(versionLine + u'\n', false, 0);
    if (!parser.positionalArguments().isEmpty())
        return finish(u"%1: 多余的参数“%2”\n请用 --help 查看用法。\n"_s.arg(
                          program, parser.positionalArguments().constFirst()),
                      true, 2);

    // --dir combines with any mode. Two modes, such as --today with --check, end with status 2.
    const int modes = int(parser.isSet(headlessOption)) + int(parser.isSet(checkOption)) +
                      int(parser.isSet(todayOption)) + int(parser.isSet(alertOption)) +
                      int(parser.isSet(alertStopOption));
    if (modes > 1)
        return finish(
            u"%1: --headless、--check、--today、--alert 和 --alert-stop 只能选一个\n"_s.arg(
                program),
            true, 2);
    if (parser.isSet(dirOption)) {
        // "--dir=" gives an empty value and is refused.
        request.folder = parser.value(dirOption);
        if (request.folder.isEmpty())
            return finish(u"%1: --dir 需要一个文件夹\n"_s.arg(program), true, 2);
    }
    // At most one of these is set. With none, the mode is left as LaunchRequest sets it.
    if (parser.isSet(headlessOption)) request.mode = LaunchRequest::Mode::Headless;
    if (parser.isSet(todayOption)) request.mode = LaunchRequest::Mode::Today;
    if (parser.isSet(alertStopOption)) request.mode = LaunchRequest::Mode::AlertStop;
    if (parser.isSet(alertOption)) {
        request.mode = LaunchRequest::Mode::Alert;
        // Trimmed, so a name made only of spaces is refused.
        request.alertName = parser.value(alertOption).trimmed();
        if (request.alertName.isEmpty())
            return finish(u"%1: --alert 需要紧急广播的名称\n"_s.arg(program), true, 2);
    }
    if (parser.isSet(checkOption)) {
        request.mode = LaunchRequest::Mode::Check;
        request.checkFile = parser.value(checkOption);
    }
    return request;
}

QStringList argumentsOf(int argc, char *argv[]) {
    QStringList arguments;
    // QFile::decodeName uses the file-name encoding, so non-ASCII paths given to --dir or --check
    // still name the files on disk.
    for (int i = 0; i < argc; ++i) arguments.append(QFile::decodeName(argv[i]));
    return arguments;
}
