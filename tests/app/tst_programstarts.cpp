#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The unprivileged user a test runs a program as when it runs as root, to whom a read-only
// folder is read-only.
constexpr uid_t kNobody = 65534;

}  // namespace

// The built programs started from the command line as an IT person starts them: where each
// keeps its files, and what the options that only print answer. No sound, no display.
class TestProgramStarts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir.emplace();
        // Another user must reach the folders below.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::ExeOther));
        // The home of the user the programs run as.
        QVERIFY(QDir().mkpath(home()));
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(home()).constData(), kNobody, kNobody), 0);
    }

    void finishedStarts_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<QString>("said");
        QTest::newRow("version") << QStringList{u"--version"_s} << 0 << u" 0."_s;
        QTest::newRow("help") << QStringList{u"--help"_s} << 0 << u"--headless"_s;
        QTest::newRow("unknown option") << QStringList{u"--loud"_s} << 2 << u"--help"_s;
    }
    // Nothing here needs a display: no DISPLAY is set.
    void finishedStarts() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitStatus);
        QFETCH(QString, said);
        for (const QString &program :
             {QStringLiteral(QUILLMERE_PROGRAM), QStringLiteral(QUILLMERE_SOLO_PROGRAM)}) {
            QProcess process;
            process.setProcessEnvironment(withoutDisplay());
            process.setProcessChannelMode(QProcess::MergedChannels);
            process.start(program, arguments);
            QVERIFY(process.waitForFinished(10000));
            const QString output = QString::fromUtf8(process.readAll());
            QCOMPARE(process.exitCode(), exitStatus);
            QVERIFY2(output.contains(said), qPrintable(output));
        }
    }

    // A copied program keeps its files beside itself.
    void portableCopyKeepsItsFilesBesideIt() {
        const QString folder = m_dir->filePath(u"copy"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString program = copyProgram(folder);
        QCOMPARE(headlessFolder(program, {}, false), folder);
    }

    // An installed program (its folder read-only to the user) keeps them in the user's data
    // folder, created on first start; --dir names a folder outright, relative to the working
    // folder.
    void installedProgramUsesTheDataFolder() {
        const QString installed = m_dir->filePath(u"bin"_s);
        QVERIFY(QDir().mkpath(installed));
        const QString program = copyProgram(installed);
        QVERIFY(QFile::setPermissions(
            installed, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        const QString perUser = home() + u"/.local/share/quillmere"_s;
        QCOMPARE(headlessFolder(program, {}, true), perUser);
        QVERIFY(QFileInfo(perUser).isDir());
        QVERIFY(!QFileInfo::exists(installed + u"/plays.log"_s));

        QCOMPARE(headlessFolder(program, {u"--dir"_s, u"bells/../hall"_s}, true),
                 home() + u"/hall"_s);
        QVERIFY(QFileInfo(home() + u"/hall"_s).isDir());
    }

private:
    static QProcessEnvironment withoutDisplay() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        return environment;
    }

    QString copyProgram(const QString &folder) const {
        const QString program = QStringLiteral(QUILLMERE_PROGRAM);
        const QString copy = folder + u'/' + QFileInfo(program).fileName();
        if (!QFile::copy(program, copy)) return {};
        QFile::setPermissions(copy,
                              QFile::permissions(program) | QFile::ReadOther | QFile::ExeOther);
        return copy;
    }

    QString home() const { return m_dir->filePath(u"home"_s); }

    // Starts `program` headless in home() as its home and working folder (as an unprivileged
    // user when `asAnotherUser` and the test is root, since root may write anywhere) and
    // returns the folder it says it plays from.
    QString headlessFolder(const QString &program, const QStringList &arguments,
                           bool asAnotherUser) {
        QProcessEnvironment environment = withoutDisplay();
        environment.insert(u"HOME"_s, home());
        environment.remove(u"XDG_DATA_HOME"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, home());
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(home());
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList headless = QStringList{u"--headless"_s} + arguments;
        if (asAnotherUser && ::geteuid() == 0) {
            process.start(u"setpriv"_s,
                          QStringList{u"--reuid=%1"_s.arg(kNobody), u"--regid=%1"_s.arg(kNobody),
                                      u"--clear-groups"_s, program} +
                              headless);
        } else {
            process.start(program, headless);
        }
        if (!process.waitForStarted(5000)) return u"(not started)"_s;
        const QString lead = u"无界面运行：日程文件夹 "_s;
        QString output;
        QElapsedTimer waited;
        waited.start();
        while (!output.contains(lead) && waited.elapsed() < 10000) {
            process.waitForReadyRead(100);
            output += QString::fromUtf8(process.readAll());
        }
        process.terminate();
        process.waitForFinished(5000);
        output += QString::fromUtf8(process.readAll());
        const qsizetype at = output.indexOf(lead);
        if (at < 0) return output;
        return output.mid(at + lead.size()).section(u'\n', 0, 0);
    }

    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestProgramStarts)
#include "tst_programstarts.moc"
