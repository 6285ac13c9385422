#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "audio/audioengine.h"
#include "audio/audiooutput.h"
#include "pulseserver.h"
#include "recording.h"
#include "tonefile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The description a null sink gives itself when it is given none.
const QString kZonesDescription = u"Null Output"_s;

// The ways a libpulse client finds its server when it names none.
enum class Lookup {
    PulseServerVariable,  // PULSE_SERVER names the socket
    RuntimeFolder,        // $XDG_RUNTIME_DIR/pulse/native
    HomeRecord,  // no XDG_RUNTIME_DIR: ~/.config/pulse/<machine-id>-runtime links to /tmp/pulse-*
};

// Everything in the environment that takes part in finding a server: each case sets what it
// needs and unsets the rest.
constexpr const char *kLookupVariables[] = {
    "PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "DISPLAY", "HOME"};

// Sets and unsets variables of the test process's environment for the duration of a scope, and
// puts back what was there on the way out, even on early return.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second) {
                qputenv(it->first, *it->second);
            } else {
                qunsetenv(it->first);
            }
        }
    }

    void set(const char *name, const QString &value) {
        save(name);
        qputenv(name, QFile::encodeName(value));
    }
    void unset(const char *name) {
        save(name);
        qunsetenv(name);
    }

private:
    void save(const char *name) {
        for (const auto &saved : m_saved) {
            if (qstrcmp(saved.first, name) == 0) return;
        }
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                       ? std::optional<QByteArray>(qgetenv(name))
                                       : std::nullopt);
    }

    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
};

// A private server with a home of its own, started so that it can be found only the way
// `lookup` says, and the test process's environment set to find it that way, until the end of
// the scope. Nothing of the machine's own home or runtime folder is touched.
class PrivateServer {
public:
    explicit PrivateServer(Lookup lookup) : m_lookup(lookup) {
        const QString home = m_dir.filePath(u"home"_s);
        const QString runtime = m_dir.filePath(u"runtime"_s);
        const QString elsewhere = m_dir.filePath(u"elsewhere"_s);
        for (const QString &folder : {home, runtime, elsewhere}) {
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }

        QProcessEnvironment serverEnvironment = QProcessEnvironment::systemEnvironment();
        for (const char *name : kLookupVariables) {
            serverEnvironment.remove(QString::fromLatin1(name));
            m_environment.unset(name);
        }
        serverEnvironment.insert(u"HOME"_s, home);
        m_environment.set("HOME", home);
        switch (lookup) {
            case Lookup::PulseServerVariable:
                serverEnvironment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
                // The runtime folder the client looks in holds no server: only the variable
                // leads to it.
                m_environment.set("XDG_RUNTIME_DIR", elsewhere);
                m_environment.set("PULSE_SERVER", "unix:"_L1 + runtime + "/pulse/native"_L1);
                break;
            case Lookup::RuntimeFolder:
                serverEnvironment.insert(u"XDG_RUNTIME_DIR"_s, runtime);
                m_environment.set("XDG_RUNTIME_DIR", runtime);
                break;
            case Lookup::HomeRecord:
                break;
        }
        m_pulse.emplace(serverEnvironment);
    }

    ~PrivateServer() {
        // The folder under /tmp that the server made for itself goes with it.
        const QString made = homeRecordTarget();
        m_pulse.reset();
        if (made.startsWith("/tmp/pulse-"_L1)) QDir(made).removeRecursively();
    }

    // Empty on success, else why the server could not be started.
    QString start() { return m_dir.isValid() ? m_pulse->start() : u"no temporary folder"_s; }

    PulseServer &pulse() { return *m_pulse; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Where the server was meant to put its socket.
    QString expectedSocket() const {
        if (m_lookup == Lookup::HomeRecord) return homeRecordTarget() + "/native"_L1;
        return m_dir.filePath(u"runtime/pulse/native"_s);
    }

    // Where the link that a server without XDG_RUNTIME_DIR leaves in its home points, if
    // there is one.
    QString homeRecordTarget() const {
        const QDir records(m_dir.filePath(u"home/.config/pulse"_s));
        const QFileInfoList links =
            records.entryInfoList({u"*-runtime"_s}, QDir::AllEntries | QDir::System);
        return links.size() == 1 ? links.first().symLinkTarget() : QString();
    }

private:
    Lookup m_lookup;
    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
    std::optional<PulseServer> m_pulse;
};

// What `pactl info` run with the test process's environment calls the server it reached;
// empty when it reached none.
QString serverFoundByPactl() {
    QProcess pactl;
    pactl.start(u"pactl"_s, {u"info"_s});
    if (!pactl.waitForFinished(3000) || pactl.exitCode() != 0) return {};
    for (const QString &line : QString::fromUtf8(pactl.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith("Server String: "_L1)) {
            QString server = line.mid(15).trimmed();
            if (server.startsWith("unix:"_L1)) server = server.mid(5);
            return server;
        }
    }
    return {};
}

QString writeTone(const QString &path, double seconds) {
    Tone tone;
    tone.seconds = seconds;
    tone.frequency = 440;
    tone.levels[0] = tone.levels[1] = 0.5f;
    return tone.writeTo(path) ? path : QString();
}

QByteArray readRecording(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The longest stretch in which the left side is louder than a tone's quietest windows, in
// 10 ms windows: {first, length}.
std::pair<qint64, qint64> longestLoudRun(const QByteArray &raw) {
    std::pair<qint64, qint64> best{-1, 0};
    for (const auto &[first, frames] : loudStretches(raw, 0, 0.1)) {
        if (frames / kWindowFrames > best.second) {
            best = {first / kWindowFrames, frames / kWindowFrames};
        }
    }
    return best;
}

// The first and one past the last frame whose left sample is louder than a tenth of the
// tone's amplitude: the tone's edges in a recording, to within a sample or two of the zero
// crossings. {-1, -1} when nothing is that loud.
std::pair<qint64, qint64> toneEdges(const QByteArray &raw) {
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    const qint64 frames = raw.size() / 4;
    constexpr int kLoud = 32768 / 20;
    qint64 first = -1;
    qint64 last = -1;
    for (qint64 i = 0; i < frames; ++i) {
        if (std::abs(int(samples[2 * i])) > kLoud) {
            if (first < 0) first = i;
            last = i;
        }
    }
    return {first, last < 0 ? -1 : last + 1};
}

}  // namespace

Q_DECLARE_METATYPE(Lookup)

// The program's sound output meeting real sound servers the way a school's computer offers
// them: found by whichever rule a libpulse client follows, and followed when the operator
// picks another loudspeaker as the default.
class TestSoundServer : public QObject {
    Q_OBJECT

    static bool toolsInstalled() {
        for (const QString &tool : {u"pulseaudio"_s, u"pactl"_s, u"pacat"_s, u"parec"_s}) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!toolsInstalled()) QSKIP("PulseAudio and its tools are not installed");
    }

    // The output names no server, so it finds one wherever every other client would: it plays
    // on the server within a few seconds, a short tone is heard on the server's sink whole, and
    // the sink is named.
    void findsTheServerAsEveryClientDoes_data() {
        QTest::addColumn<Lookup>("lookup");
        QTest::newRow("PULSE_SERVER") << Lookup::PulseServerVariable;
        QTest::newRow("XDG_RUNTIME_DIR") << Lookup::RuntimeFolder;
        QTest::newRow("~/.config/pulse, no XDG_RUNTIME_DIR") << Lookup::HomeRecord;
    }
    void findsTheServerAsEveryClientDoes() {
        QFETCH(Lookup, lookup);
        PrivateServer server(lookup);
        QCOMPARE(server.start(), QString());
        if (lookup == Lookup::HomeRecord) {
            QVERIFY2(server.homeRecordTarget().startsWith("/tmp/pulse-"_L1),
                     qPrintable(server.homeRecordTarget()));
        }
        QVERIFY2(QFileInfo::exists(server.expectedSocket()), qPrintable(server.expectedSocket()));
        // Any client started now, with this environment, reaches this server.
        QCOMPARE(serverFoundByPactl(), server.expectedSocket());

        const QString recording = server.filePath(u"found.raw"_s);
        QVERIFY(server.pulse().startRecording(recording));
        AudioEngine engine;
        AudioOutput output(engine);
        QElapsedTimer clock;
        clock.start();
        output.start();
        QTRY_VERIFY_WITH_TIMEOUT(output.isUsingDevice(), 3000);
        qInfo("The sound server answered %lld ms after start()", clock.elapsed());
        // A sink's monitor can hold its first data back for up to 2 s.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() > 0, 5000);

        engine.play(0, writeTone(server.filePath(u"tone.wav"_s), 0.5), GainMatrix::asRecorded());
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(0), 3000);
        QTest::qWait(300);
        server.pulse().stopRecording();
        // 50 windows of 10 ms, give or take the two a tone's ends share with silence.
        const qint64 heard = longestLoudRun(readRecording(recording)).second;
        QVERIFY2(std::abs(heard - 50) <= 2, qPrintable(QString::number(heard)));
        // The operator is told which loudspeaker plays.
        QCOMPARE(output.stateText(), kZonesDescription);
    }

    // The operator makes another loudspeaker the default while a 3 s tone plays: the output
    // names the new one, and the tone goes on there to its end, nothing of it lost or heard
    // twice, with no gap a listener would notice between the two.
    void followsTheDefaultSinkDuringATone() {
        PrivateServer server(Lookup::RuntimeFolder);
        QCOMPARE(server.start(), QString());
        const QString hall = u"礼堂"_s;
        QCOMPARE(server.pulse().addNullSink(u"other"_s, hall), QString());

        SinkRecording zones(u"zones"_s, server.pulse().environment());
        SinkRecording other(u"other"_s, server.pulse().environment());
        const QString zonesPath = server.filePath(u"zones.raw"_s);
        const QString otherPath = server.filePath(u"other.raw"_s);
        QVERIFY(zones.start(zonesPath));
        QVERIFY(other.start(otherPath));
        const auto noteGrowth = [&] {
            zones.noteGrowth();
            other.noteGrowth();
        };

        AudioEngine engine;
        AudioOutput output(engine);
        output.start();
        QTRY_VERIFY_WITH_TIMEOUT(output.isUsingDevice(), 3000);
        // A sink's monitor can hold its first data back for up to 2 s: both recordings are
        // under way, and looked at for a while, before the tone.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(zonesPath).size() > 0 && QFileInfo(otherPath).size() > 0,
                                 5000);
        QElapsedTimer settle;
        settle.start();
        while (!settle.hasExpired(500)) {
            noteGrowth();
            QTest::qWait(5);
        }

        const QString tone = writeTone(server.filePath(u"long.wav"_s), 3.0);
        QElapsedTimer clock;
        clock.start();
        engine.play(0, tone, GainMatrix::asRecorded());
        // The switch runs beside the looks at the recordings, which go on meanwhile: the edges
        // of the tone on both sinks fall while it runs.
        QProcess switcher;
        switcher.setProcessEnvironment(server.pulse().environment());
        qint64 switchedAt = -1;
        qint64 namedAt = -1;
        while (clock.elapsed() < 3300 || (engine.isPlaying(0) && !clock.hasExpired(8000))) {
            if (switchedAt < 0 && clock.elapsed() >= 1000) {
                switchedAt = clock.elapsed();
                switcher.start(u"pactl"_s, {u"set-default-sink"_s, u"other"_s});
            }
            if (namedAt < 0 && output.stateText() == hall) namedAt = clock.elapsed();
            noteGrowth();
            QTest::qWait(5);
        }
        zones.stop();
        other.stop();
        QVERIFY(switcher.state() == QProcess::NotRunning || switcher.waitForFinished(3000));
        QCOMPARE(switcher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(switcher.exitCode(), 0);

        QCOMPARE(output.stateText(), hall);
        QVERIFY2(namedAt >= 0 && namedAt - switchedAt < 1000,
                 qPrintable(u"switched at %1 ms, named at %2 ms"_s.arg(switchedAt).arg(namedAt)));
        QVERIFY(output.isUsingDevice());

        const QByteArray zonesRaw = readRecording(zonesPath);
        const QByteArray otherRaw = readRecording(otherPath);
        const auto [zonesStart, zonesEnd] = toneEdges(zonesRaw);
        const auto [otherStart, otherEnd] = toneEdges(otherRaw);
        QVERIFY2(zonesStart >= 0, "the tone was not heard before the switch");
        QVERIFY2(otherStart >= 0, "the tone was not heard after the switch");
        const auto [otherRunStart, otherRunLength] = longestLoudRun(otherRaw);
        const double zonesMs = (zonesEnd - zonesStart) / 48.0;
        const double otherMs = (otherEnd - otherStart) / 48.0;
        // Where the two edges were played, on the wall clock: the gap a listener would hear.
        const double zonesEndAt = zones.recordedAt(zonesEnd);
        const double otherStartAt = other.recordedAt(otherStart);
        QVERIFY2(zonesEndAt < std::numeric_limits<double>::max() &&
                     otherStartAt < std::numeric_limits<double>::max(),
                 "the edges of the tone were not placed on the wall clock");
        const double gapMs = otherStartAt - zonesEndAt;
        qInfo(
            "Switched %lld ms into the tone and named %lld ms later; %.0f ms of the tone on "
            "zones, then %.0f ms on the other sink, %.1f ms apart",
            switchedAt, namedAt - switchedAt, zonesMs, otherMs, gapMs);

        // From the switch on the tone is on the new sink, unbroken to its end: its longest run
        // begins where the tone first reached it.
        QCOMPARE_GE(otherRunLength, 180);
        QCOMPARE_LE(otherRunStart * kWindowFrames, otherStart + kWindowFrames);
        // Nothing of it lost, nothing heard twice.
        QVERIFY2(std::abs(zonesMs + otherMs - 3000) < 50,
                 qPrintable(u"%1 ms + %2 ms"_s.arg(zonesMs).arg(otherMs)));
        // Neither a gap nor an overlap that a listener would notice.
        QVERIFY2(std::abs(gapMs) < 50, qPrintable(QString::number(gapMs)));
    }
};

QTEST_GUILESS_MAIN(TestSoundServer)
#include "tst_soundserver.moc"
