#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "launch/commandline.h"
#include "launch/datafolder.h"

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(LaunchRequest::Mode)

// What a command line asks for, and which folder a start keeps its files in.
class TestLaunch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<LaunchRequest::Mode>("mode");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("checkFile");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("said");  // in the message, for a finished start
        using Mode = LaunchRequest::Mode;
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
        QTest::newRow("help") << QStringList{u"--help"_s} << Mode::Finished << QString()
                              << QString() << 0 << u"用法：quillmere [选项]\n"_s;
        QTest::newRow("version") << QStringList{u"-v"_s} << Mode::Finished << QString() << QString()
                                 << 0 << u"quillmere 1.2.3\n"_s;
        QTest::newRow("unknown option") << QStringList{u"--loud"_s} << Mode::Finished << QString()
                                        << QString() << 2 << u"loud"_s;
        QTest::newRow("stray argument") << QStringList{u"0.bfb"_s} << Mode::Finished << QString()
                                        << QString() << 2 << u"0.bfb"_s;
        QTest::newRow("two modes") << QStringList{u"--today"_s, u"--headless"_s} << Mode::Finished
                                   << QString() << QString() << 2 << u"只能选一个"_s;
        QTest::newRow("check without a file") << QStringList{u"--check"_s} << Mode::Finished
                                              << QString() << QString() << 2 << u"check"_s;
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
        const LaunchRequest request = readCommandLine(
            QStringList{u"/opt/x/quillmere"_s} + arguments, u"quillmere"_s, u"1.2.3"_s);
        QCOMPARE(request.mode, mode);
        QCOMPARE(request.folder, folder);
        QCOMPARE(request.checkFile, checkFile);
        QCOMPARE(request.exitStatus, exitStatus);
        QCOMPARE(request.messageIsError, exitStatus != 0);
        QVERIFY2(request.message.contains(said), qPrintable(request.message));
    }

    // A portable copy keeps its files beside itself; an installed one (a folder it cannot
    // write, or the system's program folder, which root could write) in the user's data
    // folder; --dir wins, relative to the working folder.
    void dataFolder() {
        QTemporaryDir dir;
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(u"data"_s)));
        const QString perUser = dir.filePath(u"data/quillmere"_s);
        QCOMPARE(DataFolder::perUserFolder(u"quillmere"_s), perUser);

        using Source = DataFolder::Source;
        const auto choice = [](const QString &given, const QString &programFolder) {
            const DataFolder::Choice chosen =
                DataFolder::choose(given, programFolder, u"quillmere"_s);
            return std::pair(chosen.path, chosen.source);
        };
        QCOMPARE(choice({}, dir.path() + u"/"_s), std::pair(dir.path(), Source::Beside));
        QCOMPARE(choice({}, u"/usr/bin"_s), std::pair(perUser, Source::PerUser));
        QCOMPARE(choice({}, u"/usr/local/bin"_s), std::pair(perUser, Source::PerUser));
        QCOMPARE(choice({}, dir.filePath(u"gone"_s)), std::pair(perUser, Source::PerUser));
        QCOMPARE(choice(u"/srv/bells/"_s, u"/usr/bin"_s),
                 std::pair(u"/srv/bells"_s, Source::Given));
        QVERIFY(QDir::setCurrent(dir.path()));
        QCOMPARE(choice(u"bells/../hall"_s, u"/usr/bin"_s),
                 std::pair(dir.filePath(u"hall"_s), Source::Given));

        QVERIFY(!DataFolder::prepare(perUser));
        QVERIFY(QFileInfo(perUser).isDir());
        QFile file(dir.filePath(u"a file"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto refused = DataFolder::prepare(file.fileName());
        QVERIFY(refused && refused->contains(u"不是文件夹"_s));
        const auto unmade = DataFolder::prepare(file.fileName() + u"/below"_s);
        QVERIFY(unmade && unmade->contains(u"无法创建"_s));
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
