#pragma once

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <cmath>
#include <csignal>
#include <limits>
#include <memory>
#include <vector>

// The sample format of everything the test tools play and record, with a short latency.
inline QStringList pulseRawFormat(int latencyMs = 20) {
    return {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
            QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
            QStringLiteral("--latency-msec=%1").arg(latencyMs)};
}

// Asks a test tool to end, and ends it if it does not.
inline void endPulseTool(QProcess &process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// What reaches one sink of a sound server, recorded by parec into raw files (16-bit stereo at
// 48 kHz), with looks at each file's growth that place recorded frames on the wall clock. parec
// ends with its server: a recording made again after the server's return goes on in a new
// segment, a file of its own placed by its own looks.
class SinkRecording {
public:
    // parec runs with `environment`, by default the test process's own.
    explicit SinkRecording(const QString &sink = QStringLiteral("zones"),
                           const QProcessEnvironment &environment =
                               QProcessEnvironment(QProcessEnvironment::InheritFromParent))
        : m_sink(sink) {
        m_recorder.setProcessEnvironment(environment);
    }
    ~SinkRecording() { stop(); }

    // Records into `path`, the first segment.
    bool start(const QString &path) {
        stop();
        m_path = path;
        m_segments.clear();
        m_wanted = true;
        return startSegment();
    }

    // Ends the segment being recorded, if parec has not ended with its server, and starts the
    // next, when a recording was started and not stopped.
    bool restart() {
        if (!m_wanted) return true;
        endPulseTool(m_recorder);
        return startSegment();
    }

    // Notes how far the recording has grown by now. Called every few milliseconds, it lets
    // recordedAt() place recorded frames on the wall clock.
    void noteGrowth() {
        if (m_segments.empty()) return;
        Segment &segment = m_segments.back();
        segment.growth.push_back(
            {QDateTime::currentMSecsSinceEpoch(), QFileInfo(segment.path).size()});
    }

    // The wall-clock time (ms since the epoch) at which a frame of a segment was played. Data
    // reaches the file in chunks and never early, so each look at the file's size bounds the
    // time from above; the tightest bound from the looks soon after the frame arrived is taken.
    // Looking only nearby keeps the estimate free of drift between the sink and the wall clock.
    // A look taken before the frame arrived says nothing of it (a new recording may get no data
    // for seconds, and its first frame must not be placed at its first look).
    double recordedAt(qint64 frame, qsizetype segment = 0) const {
        double at = std::numeric_limits<double>::max();
        if (segment < 0 || segment >= qsizetype(m_segments.size())) return at;
        for (const auto &[wallMs, bytes] : m_segments[std::size_t(segment)].growth) {
            const qint64 framesSince = bytes / 4 - frame;
            if (framesSince > 0 && framesSince < 2 * 48000) {
                at = std::min(at, wallMs - framesSince / 48.0);
            }
        }
        return at;
    }

    // What each segment recorded, in order.
    QList<QByteArray> segments() const {
        QList<QByteArray> recorded;
        for (const Segment &segment : m_segments) {
            QFile file(segment.path);
            recorded.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        }
        return recorded;
    }

    void stop() {
        m_wanted = false;
        endPulseTool(m_recorder);
    }

private:
    struct Segment {
        QString path;
        // When the file was looked at (ms since the epoch) and how large it was then.
        std::vector<std::pair<qint64, qint64>> growth;
    };

    bool startSegment() {
        const QString path =
            m_segments.empty() ? m_path : m_path + QStringLiteral(".%1").arg(m_segments.size());
        m_segments.push_back({path, {}});
        m_recorder.setProgram(QStringLiteral("parec"));
        m_recorder.setArguments(
            pulseRawFormat() +
            QStringList{QStringLiteral("-d"), m_sink + QStringLiteral(".monitor")});
        m_recorder.setStandardOutputFile(path);
        m_recorder.start();
        return m_recorder.waitForStarted(3000);
    }

    QString m_sink;
    QProcess m_recorder;
    QString m_path;
    bool m_wanted = false;
    std::vector<Segment> m_segments;
};

// A private PulseAudio server with one null sink named "zones", started and ended by the test,
// so that it meets no other server. A silent stream keeps the sink awake (an idle null sink
// holds new streams for up to 2 s), and parec records what reaches the sink.
class PulseServer {
public:
    // In a runtime folder of its own; the test process and the programs it starts reach it
    // through the environment, which this sets.
    explicit PulseServer(const QString &runtimeDir) : m_runtimeDir(runtimeDir) {
        QDir().mkpath(runtimeDir + QStringLiteral("/pulse"));
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
        qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(runtimeDir + QStringLiteral("/pulse")));
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket()));
    }
    // Started with `environment` alone, which decides where the server puts its socket, as it
    // does for any server; the test process's own environment is left as it is. pactl, pacat
    // and parec run with the same environment, so they find the server as its clients would.
    explicit PulseServer(const QProcessEnvironment &environment)
        : m_environment(environment), m_recording(QStringLiteral("zones"), environment) {
        for (QProcess *process : {&m_server, &m_keepAlive}) {
            process->setProcessEnvironment(environment);
        }
    }
    ~PulseServer() { stop(); }

    // The keep-alive stream sets the null sink's period: the sink hands each period to its
    // monitor at the period's start, so a recording sees sound up to a quarter of this early.
    // Measurements that place sound to the millisecond ask for less than the tests' 20 ms.
    void setKeepAliveLatencyMs(int ms) { m_keepAliveLatencyMs = ms; }

    // Where the server listens, when it was given a runtime folder.
    QString socket() const { return m_runtimeDir + QStringLiteral("/pulse/native"); }
    // What the server and its tools run with.
    QProcessEnvironment environment() const { return m_environment; }

    // Empty on success, else why the server could not be started.
    QString start() {
        const QString why = prepare();
        return why.isEmpty() ? open() : why;
    }
    // start() in two steps, for a test that sets the moment clients find the server again:
    // the server with its sink awake, and then the socket clients look for.
    QString prepare() {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
            return QStringLiteral("pulseaudio is not installed");
        }
        // Clients find the server only once the keep-alive stream plays: the keep-alive
        // connects through a socket of its own, and the one clients look for is opened after.
        // A client that came first would find the sink asleep (see the class comment), which a
        // test of the moment a server comes back would take for the client's own delay.
        const QString setup = setupSocket();
        QFile::remove(setup);
        m_server.setProgram(QStringLiteral("pulseaudio"));
        m_server.setArguments(
            {QStringLiteral("--system=false"), QStringLiteral("-n"),
             QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
             QStringLiteral("--log-level=error"), QStringLiteral("--enable-memfd=no"),
             QStringLiteral("-L"),
             QStringLiteral("module-null-sink sink_name=zones rate=48000 channels=2"),
             QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix socket=") + setup,
             // For pacmd, whose kill-sink-input ends one stream as a volume control can.
             QStringLiteral("-L"), QStringLiteral("module-cli-protocol-unix")});
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start();
        if (!m_server.waitForStarted(3000)) return QStringLiteral("pulseaudio did not start");
        const QStringList viaSetup = {QStringLiteral("-s"), QStringLiteral("unix:") + setup};
        QElapsedTimer clock;
        clock.start();
        while (pactl(viaSetup + QStringList{QStringLiteral("info")}) != 0) {
            if (m_server.state() != QProcess::Running) {
                return QStringLiteral("pulseaudio exited at once");
            }
            if (clock.hasExpired(5000)) return QStringLiteral("pulseaudio did not answer in 5 s");
            QThread::msleep(50);
        }
        return wakeZones(viaSetup);
    }
    QString open() {
        const QStringList arguments = {
            QStringLiteral("-s"), QStringLiteral("unix:") + setupSocket(),
            QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix")};
        if (pactl(arguments) != 0) return QStringLiteral("pulseaudio did not open its socket");
        return m_recording.restart() ? QString() : QStringLiteral("parec did not start");
    }

    // Takes the sink "zones" away while the server runs, as unplugging the only sound card
    // does: its streams and its recording end with it (and any sink from addNullSink() goes
    // too). Empty on success, else why not.
    QString unloadZones() {
        return pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}) == 0
                   ? QString()
                   : QStringLiteral("the sink zones could not be unloaded");
    }
    // Brings "zones" back after unloadZones(), awake and recorded again.
    QString loadZones() {
        if (pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=zones"), QStringLiteral("rate=48000"),
                   QStringLiteral("channels=2")}) != 0) {
            return QStringLiteral("the sink zones could not be loaded");
        }
        const QString why = wakeZones({});
        if (!why.isEmpty()) return why;
        return m_recording.restart() ? QString() : QStringLiteral("parec did not start");
    }

    // Loads another null sink, kept awake as "zones" is, whose monitor can be recorded with a
    // SinkRecording. Empty on success, else why not.
    QString addNullSink(const QString &name, const QString &description) {
        if (pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=") + name, QStringLiteral("rate=48000"),
                   QStringLiteral("channels=2"),
                   QStringLiteral("sink_properties=device.description=") + description}) != 0) {
            return QStringLiteral("the sink %1 could not be loaded").arg(name);
        }
        // Left to itself the default source is the default sink's monitor, and the server
        // would move the recording of "zones" to the new default's monitor along with it when
        // the default sink changes, even though parec named its source.
        if (pactl({QStringLiteral("set-default-source"), QStringLiteral("zones.monitor")}) != 0) {
            return QStringLiteral("the default source could not be set");
        }
        auto &keepAlive = m_sinkKeepAlives.emplace_back(std::make_unique<QProcess>());
        keepAlive->setProcessEnvironment(m_environment);
        keepAlive->setProgram(QStringLiteral("pacat"));
        keepAlive->setArguments(pulseRawFormat() + QStringList{QStringLiteral("-d"), name});
        keepAlive->setStandardInputFile(QStringLiteral("/dev/zero"));
        keepAlive->start();
        return keepAlive->waitForStarted(3000) ? QString() : QStringLiteral("pacat did not start");
    }

    // Records "zones" into `path`. A server started again, or a sink loaded again, goes on
    // recording in a new segment; see SinkRecording.
    bool startRecording(const QString &path) { return m_recording.start(path); }
    // What the recording holds, one entry a segment.
    QList<QByteArray> recordedSegments() const { return m_recording.segments(); }
    // Notes how far the recording has grown by now; see SinkRecording::noteGrowth().
    void noteRecordingGrowth() { m_recording.noteGrowth(); }
    // See SinkRecording::recordedAt().
    double recordedAt(qint64 frame, qsizetype segment = 0) const {
        return m_recording.recordedAt(frame, segment);
    }
    void stopRecording() { m_recording.stop(); }
    // Ends the server alone, as a crash of the sound server would.
    void stopServer() { endPulseTool(m_server); }
    // Stops the server where it stands and lets it go on (SIGSTOP, SIGCONT), as a machine that
    // stalls the server, or a debugger, does: it takes connections and answers nothing.
    bool freezeServer(bool frozen) {
        const qint64 pid = m_server.processId();
        return pid > 0 && ::kill(pid_t(pid), frozen ? SIGSTOP : SIGCONT) == 0;
    }

    // Ends the processes this server started, newest first.
    void stop() {
        m_recording.stop();
        for (auto it = m_sinkKeepAlives.rbegin(); it != m_sinkKeepAlives.rend(); ++it) {
            endPulseTool(**it);
        }
        m_sinkKeepAlives.clear();
        endPulseTool(m_keepAlive);
        endPulseTool(m_server);
    }

    // Ends the streams of the application `name` from the server's side, as a desktop's volume
    // control or the server's policy can: true when one was ended.
    bool killStreamsOf(const QString &name) const {
        QProcess list;
        list.setProcessEnvironment(m_environment);
        list.start(QStringLiteral("pactl"),
                   {QStringLiteral("list"), QStringLiteral("sink-inputs")});
        if (!list.waitForFinished(3000)) return false;
        QStringList streams;
        QString current;
        for (const QString &line : QString::fromUtf8(list.readAllStandardOutput()).split(u'\n')) {
            if (line.startsWith(QStringLiteral("Sink Input #"))) current = line.mid(12).trimmed();
            if (line.contains(QStringLiteral("application.name = \"%1\"").arg(name)))
                streams.append(current);
        }
        for (const QString &stream : std::as_const(streams)) {
            QProcess kill;
            kill.setProcessEnvironment(m_environment);
            kill.start(QStringLiteral("pacmd"), {QStringLiteral("kill-sink-input"), stream});
            if (!kill.waitForFinished(3000) || kill.exitCode() != 0) return false;
        }
        return !streams.isEmpty();
    }

    // pactl's output, empty when it failed.
    QByteArray pactlOutput(const QStringList &arguments) const {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(3000) || process.exitCode() != 0) return {};
        return process.readAllStandardOutput();
    }
    // Runs pactl on this server; its exit code, or -1 when it did not finish.
    int pactl(const QStringList &arguments) const {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(3000)) return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private:
    // Makes "zones" the default sink and keeps it awake, through the socket `server` names
    // (the server's own tools', or the clients' when empty). The sink, asleep for its idle
    // latency when the keep-alive stream comes, has woken once the latency it reports is the
    // keep-alive's.
    QString wakeZones(const QStringList &server) {
        pactl(server + QStringList{QStringLiteral("set-default-sink"), QStringLiteral("zones")});
        // Ended with the sink or the server it played to, which may not have been noticed yet.
        endPulseTool(m_keepAlive);
        m_keepAlive.setProgram(QStringLiteral("pacat"));
        m_keepAlive.setArguments(server + pulseRawFormat(m_keepAliveLatencyMs));
        m_keepAlive.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_keepAlive.start();
        if (!m_keepAlive.waitForStarted(3000)) return QStringLiteral("pacat did not start");
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const QString sinks = QString::fromUtf8(
                pactlOutput(server + QStringList{QStringLiteral("list"), QStringLiteral("sinks")}));
            const qsizetype at = sinks.indexOf(QStringLiteral("Latency: "),
                                               sinks.indexOf(QStringLiteral("Name: zones\n")));
            if (at >= 0 && sinks.mid(at + 9).section(u' ', 0, 0).toLongLong() < 50000) break;
            if (clock.hasExpired(8000)) return QStringLiteral("the null sink did not wake");
            QThread::msleep(20);
        }
        return QString();
    }

    QString m_runtimeDir;
    // Inherited from the test process unless given.
    // The socket of the server's own tools, apart from the one clients find.
    QString setupSocket() const {
        return (m_runtimeDir.isEmpty() ? QDir::tempPath() : m_runtimeDir) +
               QStringLiteral("/pulse-setup-%1").arg(QCoreApplication::applicationPid());
    }

    QProcessEnvironment m_environment{QProcessEnvironment::InheritFromParent};
    QProcess m_server;
    QProcess m_keepAlive;
    int m_keepAliveLatencyMs = 20;
    std::vector<std::unique_ptr<QProcess>> m_sinkKeepAlives;
    SinkRecording m_recording;
};
