#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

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
        QTest::newRow("help") << QStringList{u"--help"_s} << 0 << u"--headless"_s;
        QTest::newRow("unknown option")
            << QStringList{u"--frobnicate"_s} << 2 << u"没有“--frobnicate”这个选项"_s;
        QTest::newRow("missing value") << QStringList{u"--check"_s} << 2 << u"后面缺少 FILE"_s;
        QTest::newRow("unreadable schedule")
            << QStringList{u"--check"_s, u"/nonexistent/0.bfb"_s} << 2 << u"0.bfb"_s;
        QTest::newRow("today, nothing to ring")
            << QStringList{u"--dir"_s, u"empty"_s, u"--today"_s} << 0 << u"这一天没有铃声"_s;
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
            process.setWorkingDirectory(m_dir->path());
            process.start(program, arguments);
            QVERIFY(process.waitForFinished(10000));
            const QString output = QString::fromUtf8(process.readAll());
            QCOMPARE(process.exitCode(), exitStatus);
            QVERIFY2(output.contains(said), qPrintable(output));
        }
    }

    // Each program names itself and the version and day of the build it comes from.
    void versionIsTheBuilds_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("product");
        QTest::newRow("quillmere") << QStringLiteral(QUILLMERE_PROGRAM) << u"Quillmere"_s;
        QTest::newRow("quillmere-solo")
            << QStringLiteral(QUILLMERE_SOLO_PROGRAM) << u"Quillmere Solo"_s;
    }
    void versionIsTheBuilds() {
        QFETCH(QString, program);
        QFETCH(QString, product);
        QProcess process;
        process.setProcessEnvironment(withoutDisplay());
        process.start(program, {u"--version"_s});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        const QString said = QString::fromUtf8(process.readAllStandardOutput());
        static const QRegularExpression kLine(u"^(.+) (\\S+)（(\\d{4}-\\d{2}-\\d{2}) 构建）\n$"_s);
        const QRegularExpressionMatch line = kLine.match(said);
        QVERIFY2(line.hasMatch(), qPrintable(said));
        QCOMPARE(line.captured(1), product);
        QCOMPARE(line.captured(2), QStringLiteral(QUILLMERE_PROJECT_VERSION));
        // Built today or before, not long before: the day is the build's, not a fixed one.
        const QDate built = QDate::fromString(line.captured(3), Qt::ISODate);
        QVERIFY2(built.isValid() && built <= QDate::currentDate().addDays(1) &&
                     built.daysTo(QDate::currentDate()) < 366,
                 qPrintable(said));
    }

    // A relative music path is looked for in the schedule folder, not in the folder the
    // command was given in.
    void relativeMusicPathsAreFoundInTheScheduleFolder() {
        const QString hall = m_dir->filePath(u"hall"_s);
        QVERIFY(QDir().mkpath(hall));
        QFile schedule(hall + u"/0.bfb"_s);
        QVERIFY(schedule.open(QIODevice::WriteOnly));
        schedule.write(R"({"format": "quillmere-schedule", "version": 1, "rows": [
            ["", "播放时间", "结束时间", "次数", "播放星期", "音乐文件", "分区播放"],
            ["1", "08:00:00", "", "1", "1,2,3,4,5,", "bell.wav", "左,"]]})");
        schedule.close();
        QVERIFY(writeTone(hall + u"/bell.wav"_s));

        QProcess inHall;
        inHall.setWorkingDirectory(m_dir->path());
        inHall.start(QStringLiteral(QUILLMERE_PROGRAM),
                     {u"--dir"_s, u"hall"_s, u"--check"_s, u"hall/0.bfb"_s});
        QVERIFY(inHall.waitForFinished(10000));
        QCOMPARE(inHall.exitCode(), 0);

        // Without --dir the schedule folder is the program's own, where there is no bell.
        QProcess elsewhere;
        elsewhere.setWorkingDirectory(hall);
        elsewhere.start(QStringLiteral(QUILLMERE_PROGRAM), {u"--check"_s, u"0.bfb"_s});
        QVERIFY(elsewhere.waitForFinished(10000));
        QCOMPARE(elsewhere.exitCode(), 1);
        const QString said = QString::fromUtf8(elsewhere.readAllStandardOutput());
        const QString programFolder = QFileInfo(QStringLiteral(QUILLMERE_PROGRAM)).absolutePath();
        QVERIFY2(said.contains(hall + u"/0.bfb:1: "_s) &&
                     said.contains(u"（即 %1/bell.wav）"_s.arg(programFolder)),
                 qPrintable(said));
    }

    // What the player without a window writes to its log is Chinese: a damaged calendar's
    // reason is the program's own, and the engine's debug lines (each file it opens) are left
    // out unless asked for, while the play itself is logged.
    void headlessLogIsChinese() {
        const QString folder = m_dir->filePath(u"hall"_s);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeTone(folder + u"/bell.wav"_s));
        QFile calendar(folder + u"/calendar.json"_s);
        QVERIFY(calendar.open(QIODevice::WriteOnly));
        calendar.write(R"({"format": "quillmere-calendar", "version": 1, "days": [)");
        calendar.close();
        // A row a few seconds from now, every day.
        const QString due = QTime::currentTime().addSecs(4).toString(u"HH:mm:ss"_s);
        QFile schedule(folder + u"/0.bfb"_s);
        QVERIFY(schedule.open(QIODevice::WriteOnly));
        schedule.write(
            u"{\"format\": \"quillmere-schedule\", \"version\": 1, \"rows\": [\n"
            u" [\"\", \"播放时间\", \"结束时间\", \"次数\", \"播放星期\", \"音乐文件\", "
            u"\"分区播放\"],\n"
            u" [\"1\", \"%1\", \"\", \"1\", \"1,2,3,4,5,6,7,\", \"bell.wav\", \"左,\"]]}\n"_s
                .arg(due)
                .toUtf8());
        schedule.close();
        // No sound server, and ALSA's default device is its null one.
        QVERIFY(QDir().mkpath(home()));
        QFile asoundrc(home() + u"/.asoundrc"_s);
        QVERIFY(asoundrc.open(QIODevice::WriteOnly));
        asoundrc.write("pcm.!default { type null }\n");
        asoundrc.close();
        QProcessEnvironment environment = withoutDisplay();
        environment.insert(u"HOME"_s, home());
        environment.insert(u"XDG_RUNTIME_DIR"_s, home());
        environment.insert(u"PULSE_SERVER"_s, u"unix:"_s + home() + u"/no-server"_s);
        environment.remove(u"QT_LOGGING_RULES"_s);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(QUILLMERE_PROGRAM), {u"--headless"_s, u"--dir"_s, folder});
        QVERIFY(process.waitForStarted(5000));
        QString log;
        const auto played = [&log] {
            return log.contains(u"\tstart\t1\t"_s) || log.contains(u"\tunheard\t1\t"_s);
        };
        QElapsedTimer waited;
        waited.start();
        while (!played() && waited.elapsed() < 15000) {
            process.waitForReadyRead(100);
            log += QString::fromUtf8(process.readAll());
        }
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
        log += QString::fromUtf8(process.readAll());
        QVERIFY2(played(), qPrintable(log));
        QVERIFY2(log.contains(u"calendar.json 无法读取：不是有效的 JSON 文本（第 57 个字节处："_s),
                 qPrintable(log));
        QVERIFY2(!log.contains(u"quillmere.audio: Playing"_s), qPrintable(log));
        QVERIFY2(!log.contains(u"unterminated"_s), qPrintable(log));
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
    // A tenth of a second of a 16-bit mono tone at 8 kHz, as a WAV file.
    static bool writeTone(const QString &path) {
        constexpr int kFrames = 800;
        QByteArray samples;
        for (int i = 0; i < kFrames; ++i) {
            const qint16 sample = (i / 10) % 2 ? 8000 : -8000;
            samples.append(reinterpret_cast<const char *>(&sample), 2);
        }
        const auto le32 = [](quint32 v) {
            return QByteArray(reinterpret_cast<const char *>(&v), 4);
        };
        const auto le16 = [](quint16 v) {
            return QByteArray(reinterpret_cast<const char *>(&v), 2);
        };
        const QByteArray wav = "RIFF" + le32(36 + samples.size()) + "WAVEfmt " + le32(16) +
                               le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16) +
                               "data" + le32(samples.size()) + samples;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size();
    }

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
