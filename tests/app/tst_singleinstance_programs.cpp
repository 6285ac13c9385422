#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kStartMs = 10000;

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// The built programs copied into folders of the test's own and started as an operator starts
// them, again and again. They find no sound server, and ALSA's default device swallows
// whatever they play.
class TestSingleInstancePrograms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString home = m_dir.filePath(u"home"_s);
        const QString runtime = m_dir.filePath(u"runtime"_s);
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(writeFile(home + u"/.asoundrc"_s, "pcm.!default { type null }\n"));
        QVERIFY(writeFile(home + u"/client.conf"_s, "autospawn = no\n"));

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        m_environment.insert(u"HOME"_s, home);
        m_environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
        m_environment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        m_environment.insert(u"PULSE_SERVER"_s, u"unix:"_s + home + u"/no-server"_s);
        m_environment.insert(u"PULSE_CLIENTCONFIG"_s, home + u"/client.conf"_s);
        m_environment.remove(u"QT_LOGGING_RULES"_s);
    }

    void init() {
        m_folders.emplace();
        QVERIFY(m_folders->isValid());
    }
    void cleanup() {
        for (const auto &started : m_started) {
            if (started->process.state() == QProcess::NotRunning) continue;
            started->process.kill();
            started->process.waitForFinished(3000);
        }
        m_started.clear();
    }

    // The second start shows the first and ends with status 0 before it starts a clock or
    // any sound; the first runs on.
    void aSecondStartShowsTheFirst_data() { programs(); }
    void aSecondStartShowsTheFirst() {
        QFETCH(QString, program);
        const QString folder = makeFolder(u"school"_s);
        Started &first = start(program, folder);
        QVERIFY(holdsFolder(first));
        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains("quillmere.audio"), kStartMs);

        Started &second = start(program, folder);
        QVERIFY(second.process.waitForFinished(kStartMs));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        const QByteArray secondLog = second.log();
        QVERIFY2(secondLog.contains(QByteArray("Already running for " + QFile::encodeName(folder))),
                 secondLog.constData());
        // Only the instance check spoke: no sound output, clock or speech was started.
        for (const QByteArray &line : secondLog.split('\n')) {
            QVERIFY2(!line.startsWith("quillmere.") || line.startsWith("quillmere.instance:"),
                     line.constData());
        }

        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains("A second start asked to be shown"),
                                 kStartMs);
        QCOMPARE(first.process.state(), QProcess::Running);
    }

    // Copies in two folders, or the two programs in one folder, are separate installations.
    void separateInstallationsRunSideBySide_data() {
        QTest::addColumn<QString>("otherProgram");
        QTest::addColumn<QString>("otherFolder");
        QTest::newRow("copies in two folders") << QStringLiteral(QUILLMERE_PROGRAM) << u"annex"_s;
        QTest::newRow("both programs in one folder")
            << QStringLiteral(QUILLMERE_SOLO_PROGRAM) << u"school"_s;
    }
    void separateInstallationsRunSideBySide() {
        QFETCH(QString, otherProgram);
        QFETCH(QString, otherFolder);
        Started &first = start(QStringLiteral(QUILLMERE_PROGRAM), makeFolder(u"school"_s));
        QVERIFY(holdsFolder(first));
        Started &other = start(otherProgram, makeFolder(otherFolder));
        QVERIFY(holdsFolder(other));

        // Both past the instance check and playing: a start that took the other for its own
        // would have asked it to show its window and ended there.
        for (Started *started : {&first, &other}) {
            QTRY_VERIFY_WITH_TIMEOUT(started->log().contains("quillmere.audio"), kStartMs);
        }
        for (Started *started : {&first, &other}) {
            QCOMPARE(started->process.state(), QProcess::Running);
            QVERIFY2(!started->log().contains("asked to be shown"), started->log().constData());
        }
    }

    // A killed instance leaves its lock in the folder; the next start takes it over and is
    // the one that later starts show.
    void aKilledInstanceDoesNotBlockTheNextStart_data() { programs(); }
    void aKilledInstanceDoesNotBlockTheNextStart() {
        QFETCH(QString, program);
        const QString folder = makeFolder(u"school"_s);
        Started &killed = start(program, folder);
        QVERIFY(holdsFolder(killed));
        killed.process.kill();
        QVERIFY(killed.process.waitForFinished(3000));
        QVERIFY(QFile::exists(killed.lockPath()));

        Started &next = start(program, folder);
        QVERIFY(holdsFolder(next));
        // Its window up, as an operator's second start would find it.
        QTRY_VERIFY_WITH_TIMEOUT(next.log().contains("quillmere.audio"), kStartMs);
        Started &later = start(program, folder);
        QVERIFY(later.process.waitForFinished(kStartMs));
        QCOMPARE(later.process.exitCode(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(
            next.log().contains("A second start asked to be shown"),
            QByteArray(next.log() + "\n--- later:\n" + later.log()).constData(), kStartMs);
        QCOMPARE(next.process.state(), QProcess::Running);
    }

private:
    // A program started in a folder, with its stderr in a file of its own.
    struct Started {
        QProcess process;
        QString logPath;
        QString lockPath() const {
            const QFileInfo program(process.program());
            return program.absolutePath() + u"/."_s + program.fileName() + u".lock"_s;
        }
        QByteArray log() const { return readAll(logPath); }
    };

    static void programs() {
        QTest::addColumn<QString>("program");
        QTest::newRow("quillmere") << QStringLiteral(QUILLMERE_PROGRAM);
        QTest::newRow("quillmere-solo") << QStringLiteral(QUILLMERE_SOLO_PROGRAM);
    }

    static bool writeFile(const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // A folder of the current test's own, spelled as the program finds itself.
    QString makeFolder(const QString &name) const {
        QDir().mkpath(m_folders->filePath(name));
        return QDir(m_folders->filePath(name)).canonicalPath();
    }

    // Copies the program into the folder unless it is there, and starts that copy.
    Started &start(const QString &program, const QString &folder) {
        const QString copy = folder + u'/' + QFileInfo(program).fileName();
        if (!QFile::exists(copy)) QFile::copy(program, copy);
        QFile::setPermissions(copy, QFile::permissions(program));
        Started &started = *m_started.emplace_back(std::make_unique<Started>());
        started.logPath = m_folders->filePath(u"start-%1.log"_s.arg(++m_starts));
        started.process.setProcessEnvironment(m_environment);
        started.process.setStandardOutputFile(QProcess::nullDevice());
        started.process.setStandardErrorFile(started.logPath);
        started.process.start(copy, {});
        return started;
    }

    // Whether the program comes to hold its folder's lock, as the one instance there.
    static bool holdsFolder(Started &started) {
        if (!started.process.waitForStarted(kStartMs)) return false;
        const QLockFile lock(started.lockPath());
        const QDeadlineTimer deadline(kStartMs);
        while (!deadline.hasExpired() && started.process.state() == QProcess::Running) {
            qint64 pid = 0;
            QString host;
            QString program;
            if (lock.getLockInfo(&pid, &host, &program) && pid == started.process.processId()) {
                return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

    QTemporaryDir m_dir;
    std::optional<QTemporaryDir> m_folders;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<Started>> m_started;
    int m_starts = 0;
};

QTEST_GUILESS_MAIN(TestSingleInstancePrograms)
#include "tst_singleinstance_programs.moc"
