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

// What reaches one sink of a sound server, recorded by parec into a raw file (16-bit stereo at
// 48 kHz), with looks at the file's growth that place recorded frames on the wall clock.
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

    bool start(const QString &path) {
        m_path = path;
        m_growth.clear();
        m_recorder.setProgram(QStringLiteral("parec"));
        m_recorder.setArguments(
            pulseRawFormat() +
            QStringList{QStringLiteral("-d"), m_sink + QStringLiteral(".monitor")});
        m_recorder.setStandardOutputFile(path);
        m_recorder.start();
        return m_recorder.waitForStarted(3000);
    }

    // Notes how far the recording has grown by now. Called every few milliseconds, it lets
    // recordedAt() place recorded frames on the wall clock.
    void noteGrowth() {
        m_growth.push_back({QDateTime::currentMSecsSinceEpoch(), QFileInfo(m_path).size()});
    }

    // The wall-clock time (ms since the epoch) at which the recorded frame was played. Data
    // reaches the file in chunks and never early, so each look at the file's size bounds the
    // time from above; the tightest bound from the looks soon after the frame arrived is taken.
    // Looking only nearby keeps the estimate free of drift between the sink and the wall clock.
    double recordedAt(qint64 frame) const {
        double at = std::numeric_limits<double>::max();
        for (const auto &[wallMs, bytes] : m_growth) {
            const qint64 framesSince = bytes / 4 - frame;
            if (framesSince >= 0 && framesSince < 2 * 48000) {
                at = std::min(at, wallMs - framesSince / 48.0);
            }
        }
        return at;
    }

    void stop() { endPulseTool(m_recorder); }

private:
    QString m_sink;
    QProcess m_recorder;
    QString m_path;
    std::vector<std::pair<qint64, qint64>> m_growth;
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
        pactl(viaSetup + QStringList{QStringLiteral("set-default-sink"), QStringLiteral("zones")});
        m_keepAlive.setProgram(QStringLiteral("pacat"));
        m_keepAlive.setArguments(viaSetup + pulseRawFormat(m_keepAliveLatencyMs));
        m_keepAlive.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_keepAlive.start();
        if (!m_keepAlive.waitForStarted(3000)) return QStringLiteral("pacat did not start");
        // The sink, asleep for its idle latency when the keep-alive stream came, has woken once
        // the latency it reports is the keep-alive's.
        for (;;) {
            const QString sinks = QString::fromUtf8(pactlOutput(
                viaSetup + QStringList{QStringLiteral("list"), QStringLiteral("sinks")}));
            const qsizetype at = sinks.indexOf(QStringLiteral("Latency: "));
            if (at >= 0 && sinks.mid(at + 9).section(u' ', 0, 0).toLongLong() < 50000) break;
            if (clock.hasExpired(8000)) return QStringLiteral("the null sink did not wake");
            QThread::msleep(20);
        }
        return QString();
    }
    QString open() {
        const QStringList arguments = {
            QStringLiteral("-s"), QStringLiteral("unix:") + setupSocket(),
            QStringLiteral("load-module"), QStringLiteral("module-native-protocol-unix")};
        return pactl(arguments) == 0 ? QString()
                                     : QStringLiteral("pulseaudio did not open its socket");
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

    bool startRecording(const QString &path) { return m_recording.start(path); }
    // Notes how far the recording has grown by now; see SinkRecording::noteGrowth().
    void noteRecordingGrowth() { m_recording.noteGrowth(); }
    // See SinkRecording::recordedAt().
    double recordedAt(qint64 frame) const { return m_recording.recordedAt(frame); }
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

    // Runs pactl on this server; its exit code, or -1 when it did not finish.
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
