/*
 * Tests readCommandLine, which turns the program's arguments into a LaunchRequest, and DataFolder,
 * which picks and prepares the folder a start works in. Each command-line row gives the expected
 * mode, folder, check file or alert name, exit status and a piece of the message. Starts that only
 * print something or reject their arguments end in Mode::Finished, with status 0 for help and
 * version and 2 for errors. Error messages are also scanned so that no Latin word remains beyond
 * the program's own. The folder test uses a temporary data home and changes the working folder.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "launch/commandline.h"
#include "launch/datafolder.h"

using namespace Qt::Literals::StringLiterals;

// Registers the enum with the meta-type system so it can be a test data column and be read by
// QFETCH.
Q_DECLARE_METATYPE(LaunchRequest::Mode)

// What a command line asks for, and which folder a start keeps its files in.
class TestLaunch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<LaunchRequest::Mode>("mode");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("checkFile");  // or the alert's name
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("said");  // in the message, for a finished start
        using Mode = LaunchRequest::Mode;
        // With no arguments the window mode is expected, and the folder stays empty.
        QTest::newRow("window") << QStringList{} << Mode::Window << QString() << QString() << 0
                                << QString();
        QTest::newRow("window in a folder")
            << QStringList{u"--dir"_s, u"/srv/bells"_s} << Mode::Window << u"/srv/bells"_s
            << QString() << 0 << QString();
        QTest::newRow("headless in a folder")
            << QStringList{u"--headless"_s, u"--dir=/srv/bells"_s} << Mode::Headless
            << u"/srv/bells"_s << QString() << 0 << QString();
        QTest::newRow("check") << QStringList{u"--check"_s, u"0.bfb"_s} << Mode::Check << QString()
                               << u"0.bfb"_s << 0 << QString();
        QTest::newRow("today") << QStringList{u"--today"_s} << Mode::Today << QString() << QString()
                               << 0 << QString();
        // The spaces around the alert name are trimmed, so " 火警疏散 " is expected back as "火警疏散".
        QTest::newRow("alert") << QStringList{u"--alert"_s, u" 火警疏散 "_s, u"--dir"_s, u"/srv"_s}
                               << Mode::Alert << u"/srv"_s << u"火警疏散"_s << 0 << QString();
        QTest::newRow("alert stop") << QStringList{u"--alert-stop"_s} << Mode::AlertStop
                                    << QString() << QString() << 0 << QString();
        // "--alert=" gives an empty name, which is refused with status 2 rather than taken as a
        // name.
        QTest::newRow("alert without a name")
            << QStringList{u"--alert="_s} << Mode::Finished << QString() << QString() << 2
            << u"--alert 需要紧急广播的名称"_s;
        QTest::newRow("alert and its end")
            << QStringList{u"--alert"_s, u"a"_s, u"--alert-stop"_s} << Mode::Finished << QString()
            << QString() << 2 << u"只能选一个"_s;
        // Help and version finish with status 0, so messageIsError must be false for them.
        QTest::newRow("help") << QStringList{u"--help"_s} << Mode::Finished << QString()
                              << QString() << 0 << u"用法：quillmere [选项]\n"_s;
        // The version text is the third argument passed to readCommandLine, followed by a newline.
        QTest::newRow("version") << QStringList{u"-v"_s} << Mode::Finished << QString() << QString()
                                 << 0 << u"Quillmere 1.2.3（2026-12-14 构建）\n"_s;
        // Qt's parser says these in English only: each is told in Chinese, naming the argument.
        QTest::newRow("unknown option")
            << QStringList{u"--frobnicate"_s} << Mode::Finished << QString() << QString() << 2
            << u"quillmere: 没有“--frobnicate”这个选项\n"_s;
        QTest::newRow("unknown option with a value")
            << QStringList{u"--loud=yes"_s} << Mode::Finished << QString() << QString() << 2
            << u"没有“--loud”这个选项"_s;
        QTest::newRow("unknown short option") << QStringList{u"-x"_s} << Mode::Finished << QString()
                                              << QString() << 2 << u"没有“-x”这个选项"_s;
        // A long option written with one dash is refused and named exactly as written.
        QTest::newRow("long option with one dash")
            << QStringList{u"-headless"_s} << Mode::Finished << QString() << QString() << 2
            << u"没有“-headless”这个选项"_s;
        QTest::newRow("unknown after a good one")
            << QStringList{u"--dir"_s, u"/srv"_s, u"--loud"_s} << Mode::Finished << QString()
            << QString() << 2 << u"没有“--loud”这个选项"_s;
        QTest::newRow("value where none is taken")
            << QStringList{u"--headless=1"_s} << Mode::Finished << QString() << QString() << 2
            << u"“--headless”后面不能带值（“--headless=1”）"_s;
        QTest::newRow("stray argument") << QStringList{u"0.bfb"_s} << Mode::Finished << QString()
                                        << QString() << 2 << u"0.bfb"_s;
        QTest::newRow("two modes") << QStringList{u"--today"_s, u"--headless"_s} << Mode::Finished
                                   << QString() << QString() << 2 << u"只能选一个"_s;
        QTest::newRow("check without a file")
            << QStringList{u"--check"_s} << Mode::Finished << QString() << QString() << 2
            << u"“--check”后面缺少 FILE"_s;
        QTest::newRow("folder missing") << QStringList{u"--today"_s, u"--dir"_s} << Mode::Finished
                                        << QString() << QString() << 2 << u"“--dir”后面缺少 DIR"_s;
        // After "--" nothing is read as an option, so "--today" counts as an extra argument.
        QTest::newRow("after --, no option")
            << QStringList{u"--"_s, u"--today"_s} << Mode::Finished << QString() << QString() << 2
            << u"多余的参数“--today”"_s;
        // An empty value after "--dir=" is refused, and the message names the option.
        QTest::newRow("empty folder") << QStringList{u"--dir="_s} << Mode::Finished << QString()
                                      << QString() << 2 << u"--dir"_s;
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(LaunchRequest::Mode, mode);
        QFETCH(QString, folder);
        QFETCH(QString, checkFile);
        QFETCH(int, exitStatus);
        QFETCH(QString, said);
        // The list starts with the program path, as a real command line does, so only the elements
        // after it are read as options.
        const LaunchRequest request =
            readCommandLine(QStringList{u"/opt/x/quillmere"_s} + arguments, u"quillmere"_s,
                            u"Quillmere 1.2.3（2026-12-14 构建）"_s);
        QCOMPARE(request.mode, mode);
        QCOMPARE(request.folder, folder);
        // One column holds the alert name for Alert rows and the check file for all others.
        QCOMPARE(request.mode == LaunchRequest::Mode::Alert ? request.alertName : request.checkFile,
                 checkFile);
        QCOMPARE(request.exitStatus, exitStatus);
        // messageIsError must follow the exit status: true exactly when it is non-zero.
        QCOMPARE(request.messageIsError, exitStatus != 0);
        QVERIFY2(request.message.contains(said), qPrintable(request.message));
        // Nothing of Qt's English reasons ("Unknown option", "Missing value") is left: the
        // only Latin words are the program's, its options' and the arguments'.
        if (exitStatus != 0) {
            // Static, so the pattern is compiled once for all rows; it matches each run of ASCII
            // letters.
            static const QRegularExpression kWord(u"[A-Za-z]+"_s);
            // Only the first line is checked, so lines after it are not held to this rule.
            QString told = request.message.section(u'\n', 0, 0);
            QStringList ours = {u"quillmere"_s, u"FILE"_s, u"DIR"_s,   u"headless"_s, u"check"_s,
                                u"today"_s,     u"dir"_s,  u"alert"_s, u"stop"_s};
            // Letters from the arguments themselves are allowed: "--loud=yes" adds "loud" and
            // "yes", since the message quotes them.
            for (const QString &argument : arguments) {
                for (const QRegularExpressionMatch &word : kWord.globalMatch(argument))
                    ours.append(word.captured());
            }
            // remove takes out every occurrence, even inside longer words; any Latin letters left
            // afterwards fail the row.
            for (const QString &word : ours) told.remove(word);
            QVERIFY2(!told.contains(kWord), qPrintable(request.message));
        }
    }

    // A portable copy keeps its files beside itself; an installed one (a folder it cannot
    // write, or the system's program folder, which root could write) in the user's data
    // folder; --dir wins, relative to the working folder.
    void dataFolder() {
        QTemporaryDir dir;
        // The data home points to a folder not yet made, and perUserFolder is the program name
        // under it whether or not it exists.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"data"_s)));
        const QString perUser = dir.filePath(u"data/quillmere"_s);
        QCOMPARE(DataFolder::perUserFolder(u"quillmere"_s), perUser);

        using Source = DataFolder::Source;
        const auto choice = [](const QString &given, const QString &programFolder) {
            const DataFolder::Choice chosen =
                DataFolder::choose(given, programFolder, u"quillmere"_s);
            return std::pair(chosen.path, chosen.source);
        };
        // A writable program folder is used as is, with its trailing slash dropped, and reported
        // as Beside.
        QCOMPARE(choice({}, dir.path() + u"/"_s), std::pair(dir.path(), Source::Beside));
        QCOMPARE(choice({}, u"/usr/bin"_s), std::pair(perUser, Source::PerUser));
        QCOMPARE(choice({}, u"/usr/local/bin"_s), std::pair(perUser, Source::PerUser));
        // A program folder that does not exist cannot be written to, so the per-user folder is
        // chosen.
        QCOMPARE(choice({}, dir.filePath(u"gone"_s)), std::pair(perUser, Source::PerUser));
        // A given folder wins over any program folder, with its trailing slash dropped.
        QCOMPARE(choice(u"/srv/bells/"_s, u"/usr/bin"_s),
                 std::pair(u"/srv/bells"_s, Source::Given));
        // Changes the working folder for the rest of the process, so the relative path below
        // resolves inside the temporary folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        // "bells/../hall" is made absolute and cleaned: the ".." cancels "bells", leaving the
        // temporary folder's "hall".
        QCOMPARE(choice(u"bells/../hall"_s, u"/usr/bin"_s),
                 std::pair(dir.filePath(u"hall"_s), Source::Given));

        // prepare returns no value on success. Here it creates the missing per-user folder, along
        // with the data folder above it.
        QVERIFY(!DataFolder::prepare(perUser));
        QVERIFY(QFileInfo(perUser).isDir());
        QFile file(dir.filePath(u"a file"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A path that names an existing file is refused with a reason rather than used.
        const auto refused = DataFolder::prepare(file.fileName());
        QVERIFY(refused && refused->contains(u"不是文件夹"_s));
        // A path below a file cannot be created, and it gets a different reason from the one
        // above.
        const auto unmade = DataFolder::prepare(file.fileName() + u"/below"_s);
        QVERIFY(unmade && unmade->contains(u"无法创建"_s));
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
