#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

// The sample format of everything the test tools play and record, with a short latency.
inline QStringList pulseRawFormat(int latencyMs = 20) {
    return {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
            QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
            QStringLiteral("--latency-msec=%1").arg(latencyMs)};
}

// What pactl prints, run with `environment`; empty when it failed.
inline QByteArray pactlOutput(const QProcessEnvironment &environment,
                              const QStringList &arguments) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(3000) || process.exitCode() != 0) return {};
    return process.readAllStandardOutput();
}

// Runs pactl with `environment`; its exit code, or -1 when it did not finish.
inline int pactl(const QProcessEnvironment &environment, const QStringList &arguments) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(3000)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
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
        : m_environment(environment), m_recording(QStringLiteral("zones"), environment) {}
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
    // the next server with its sink awake, which may be made while this one still runs (it
    // takes two seconds), and then the socket clients look for, which ends this one first.
    QString prepare() {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
            return QStringLiteral("pulseaudio is not installed");
        }
        // Clients find the server only once the keep-alive stream plays: the keep-alive
        // connects through a socket of its own, and the one clients look for is opened after.
        // A client that came first would find the sink asleep (see the class comment), which a
        // test of the moment a server comes back would take for the client's own delay.
        ++m_generation;
        const QString setup = setupSocket();
        QFile::remove(setup);
        m_nextServer = tool();
        m_nextKeepAlive = tool();
        m_nextServer->setProgram(QStringLiteral("pulseaudio"));
        m_nextServer->setArguments(
            {QStringLiteral("--system=false"), QStringLiteral("-n"),
             QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
             QStringLiteral("--log-level=error"), QStringLiteral("--enable-memfd=no"),
             // Beside the server it replaces, which holds the pid file.
             QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
             QStringLiteral("module-null-sink sink_name=zones rate=48000 channels=2"),
             QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix socket=") + setup});
        m_nextServer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_nextServer->start();
        if (!m_nextServer->waitForStarted(3000)) return QStringLiteral("pulseaudio did not start");
        const QStringList viaSetup = {QStringLiteral("-s"), QStringLiteral("unix:") + setup};
        QElapsedTimer clock;
        clock.start();
        while (pactl(viaSetup + QStringList{QStringLiteral("info")}) != 0) {
            if (m_nextServer->state() != QProcess::Running) {
                return QStringLiteral("pulseaudio exited at once");
            }
            if (clock.hasExpired(5000)) return QStringLiteral("pulseaudio did not answer in 5 s");
            QThread::msleep(50);
        }
        return wakeZones(viaSetup, *m_nextKeepAlive);
    }
    QString open() {
        if (!m_nextServer) return QStringLiteral("no server was prepared");
        if (m_server) endPulseTool(*m_server);
        m_server = std::move(m_nextServer);
        m_keepAlive = std::move(m_nextKeepAlive);
        const QStringList viaSetup = {QStringLiteral("-s"),
                                      QStringLiteral("unix:") + setupSocket()};
        // The socket clients find, and the command line's, whose kill-sink-input ends one
        // stream as a volume control can.
        const QList<QStringList> modules = {
            {QStringLiteral("module-native-protocol-unix")},
            {QStringLiteral("module-cli-protocol-unix"), QStringLiteral("socket=") + cliSocket()}};
        for (const QStringList &module : modules) {
            if (pactl(viaSetup + QStringList{QStringLiteral("load-module")} + module) != 0)
                return QStringLiteral("pulseaudio did not load ") + module.front();
        }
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
        const QString why = wakeZones({}, *m_keepAlive);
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
    void stopServer() {
        if (m_server) endPulseTool(*m_server);
    }
    // Stops the server where it stands and lets it go on (SIGSTOP, SIGCONT), as a machine that
    // stalls the server, or a debugger, does: it takes connections and answers nothing.
    bool freezeServer(bool frozen) {
        const qint64 pid = m_server ? m_server->processId() : 0;
        return pid > 0 && ::kill(pid_t(pid), frozen ? SIGSTOP : SIGCONT) == 0;
    }

    // Ends the processes this server started, newest first.
    void stop() {
        m_recording.stop();
        for (auto it = m_sinkKeepAlives.rbegin(); it != m_sinkKeepAlives.rend(); ++it) {
            endPulseTool(**it);
        }
        m_sinkKeepAlives.clear();
        for (auto *process : {&m_nextKeepAlive, &m_nextServer, &m_keepAlive, &m_server}) {
            if (*process) endPulseTool(**process);
        }
    }

    // Ends the streams of the application `name` from the server's side, as a desktop's volume
    // control or the server's policy can: true when one was ended.
    bool killStreamsOf(const QString &name) const {
        const QString listed =
            QString::fromUtf8(pactlOutput({QStringLiteral("list"), QStringLiteral("sink-inputs")}));
        QStringList streams;
        QString current;
        for (const QString &line : listed.split(u'\n')) {
            if (line.startsWith(QStringLiteral("Sink Input #"))) current = line.mid(12).trimmed();
            if (line.contains(QStringLiteral("application.name = \"%1\"").arg(name)))
                streams.append(current);
        }
        for (const QString &stream : std::as_const(streams)) {
            if (!command(QStringLiteral("kill-sink-input ") + stream)) return false;
        }
        return !streams.isEmpty();
    }

    // Whether the server holds the stream of the application `name` corked, asking nothing of
    // it; nothing when it lists no such stream.
    std::optional<bool> streamCorked(const QString &name) const {
        const QString listed =
            QString::fromUtf8(pactlOutput({QStringLiteral("list"), QStringLiteral("sink-inputs")}));
        for (const QString &stream : listed.split(QStringLiteral("Sink Input #"))) {
            if (stream.contains(QStringLiteral("application.name = \"%1\"").arg(name)))
                return stream.contains(QStringLiteral("\n\tCorked: yes"));
        }
        return std::nullopt;
    }

    // pactl's output, empty when it failed.
    QByteArray pactlOutput(const QStringList &arguments) const {
        return ::pactlOutput(m_environment, arguments);
    }
    // Runs pactl on this server; its exit code, or -1 when it did not finish.
    int pactl(const QStringList &arguments) const { return ::pactl(m_environment, arguments); }

private:
    // Makes "zones" the default sink and keeps it awake, through the socket `server` names
    // (the server's own tools', or the clients' when empty). The sink, asleep for its idle
    // latency when the keep-alive stream comes, has woken once the latency it reports is the
    // keep-alive's.
    QString wakeZones(const QStringList &server, QProcess &keepAlive) {
        pactl(server + QStringList{QStringLiteral("set-default-sink"), QStringLiteral("zones")});
        // Ended with the sink or the server it played to, which may not have been noticed yet.
        endPulseTool(keepAlive);
        keepAlive.setProgram(QStringLiteral("pacat"));
        keepAlive.setArguments(server + pulseRawFormat(m_keepAliveLatencyMs));
        keepAlive.setStandardInputFile(QStringLiteral("/dev/zero"));
        keepAlive.start();
        if (!keepAlive.waitForStarted(3000)) return QStringLiteral("pacat did not start");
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

    // The socket of the newest server's own tools, apart from the one clients find.
    QString setupSocket() const {
        return (m_runtimeDir.isEmpty() ? QDir::tempPath() : m_runtimeDir) +
               QStringLiteral("/pulse-setup-%1-%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(m_generation);
    }
    // Where the server's command line listens (module-cli-protocol-unix): what pacmd talks to,
    // without pacmd's look for a pid file, which a server started beside another has not.
    QString cliSocket() const { return setupSocket() + QStringLiteral("-cli"); }
    // Runs one command of the server's command line; true when it did not complain.
    bool command(const QString &line) const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(cliSocket());
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        const timeval timeout{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        QByteArray reply;
        const QByteArray text = line.toUtf8() + "\nexit\n";
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            ::write(fd, text.constData(), std::size_t(text.size())) == text.size()) {
            char buffer[512];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                reply.append(buffer, got);
        }
        ::close(fd);
        // The command line answers a failed command with a line that begins so.
        return !reply.isEmpty() && !reply.contains("Failed") && !reply.contains("Unknown command");
    }

    // A process run with the server's environment.
    std::unique_ptr<QProcess> tool() const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_environment);
        return process;
    }

    QString m_runtimeDir;
    // Inherited from the test process unless given.
    QProcessEnvironment m_environment{QProcessEnvironment::InheritFromParent};
    // The server clients find and its keep-alive stream; the next, while prepared.
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_keepAlive;
    std::unique_ptr<QProcess> m_nextServer;
    std::unique_ptr<QProcess> m_nextKeepAlive;
    int m_generation = 0;
    int m_keepAliveLatencyMs = 20;
    std::vector<std::unique_ptr<QProcess>> m_sinkKeepAlives;
    SinkRecording m_recording;
};
