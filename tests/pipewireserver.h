#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <utility>

#include "pulseserver.h"

// A private PipeWire sound service as a desktop runs it: the PipeWire daemon, its PulseAudio
// service (pipewire-pulse) and the WirePlumber session manager, which links streams to sinks,
// on a D-Bus session bus of their own (WirePlumber will not run without one). Everything lives
// in one folder, so that it meets no other server and writes nothing of its state elsewhere.
// It is used as a PulseServer is: a null sink "zones" loaded through the PulseAudio service, a
// silent stream keeping it awake, parec recording its monitor.
class PipeWireServer {
public:
    explicit PipeWireServer(const QString &folder)
        : m_folder(folder),
          m_environment(environmentIn(folder)),
          m_recording(QStringLiteral("zones"), m_environment) {
        for (const QString &sub :
             {QStringLiteral("runtime"), QStringLiteral("config"), QStringLiteral("state")}) {
            QDir().mkpath(folder + u'/' + sub);
        }
        // The user's alone, as a session's runtime folder is.
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (QProcess *process :
             {&m_bus, &m_daemon, &m_pulseService, &m_sessionManager, &m_keepAlive}) {
            process->setProcessEnvironment(m_environment);
        }
    }
    ~PipeWireServer() { stop(); }

    // The value of PULSE_SERVER that leads a PulseAudio client to the PulseAudio service.
    QByteArray address() const {
        return "unix:" + QFile::encodeName(runtimeDir() + QStringLiteral("/pulse/native"));
    }
    // What the service and its tools run with.
    QProcessEnvironment environment() const { return m_environment; }

    // Starts the service (the bus only the first time: it outlives a restart of the service, as
    // a desktop session's does). Empty once a stream played into "zones" runs, else why not.
    QString start() {
        for (const QString &program :
             {QStringLiteral("dbus-daemon"), QStringLiteral("pipewire"),
              QStringLiteral("pipewire-pulse"), QStringLiteral("wireplumber"),
              QStringLiteral("pw-cli"), QStringLiteral("pactl")}) {
            if (QStandardPaths::findExecutable(program).isEmpty()) {
                return QStringLiteral("%1 is not installed").arg(program);
            }
        }
        if (m_bus.state() != QProcess::Running) {
            const QString reason =
                startAndWaitFor(m_bus, QStringLiteral("dbus-daemon"),
                                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                 QStringLiteral("--address=unix:path=") + busSocket()},
                                busSocket());
            if (!reason.isEmpty()) return reason;
        }
        // A socket left by a daemon that was killed would pass for the new one's.
        QFile::remove(runtimeDir() + QStringLiteral("/pipewire-0"));
        QString reason = startAndWaitFor(m_daemon, QStringLiteral("pipewire"), {},
                                         runtimeDir() + QStringLiteral("/pipewire-0"));
        if (!reason.isEmpty()) return reason;
        for (auto [process, program] :
             {std::pair{&m_sessionManager, QStringLiteral("wireplumber")},
              std::pair{&m_pulseService, QStringLiteral("pipewire-pulse")}}) {
            reason = startAndWaitFor(*process, program, {}, QString());
            if (!reason.isEmpty()) return reason;
        }
        QElapsedTimer clock;
        clock.start();
        while (pactl({QStringLiteral("info")}) != 0) {
            if (clock.hasExpired(5000)) {
                return QStringLiteral("pipewire-pulse did not answer in 5 s: %1")
                    .arg(lastWords(QStringLiteral("pipewire-pulse")));
            }
            QThread::msleep(50);
        }
        // The PulseAudio service's own configuration loads module-always-sink, which makes a
        // "Dummy Output" whenever no other sink exists. A private PulseAudio server has none;
        // without it here too, "zones" is the only sink on either server.
        if (pactl({QStringLiteral("unload-module"), QStringLiteral("module-always-sink")}) != 0) {
            return QStringLiteral("pipewire-pulse did not unload module-always-sink");
        }
        if (pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=zones"), QStringLiteral("rate=48000"),
                   QStringLiteral("channels=2")}) != 0) {
            return QStringLiteral("pipewire-pulse did not load the sink zones");
        }
        // The default sink is kept in a metadata object that WirePlumber makes once it has
        // connected: until then pactl cannot set it.
        while (pactl({QStringLiteral("set-default-sink"), QStringLiteral("zones")}) != 0) {
            if (ended(m_sessionManager)) {
                return QStringLiteral("wireplumber exited: %1")
                    .arg(lastWords(QStringLiteral("wireplumber")));
            }
            if (clock.hasExpired(8000)) {
                return QStringLiteral("pipewire-pulse did not make zones the default sink");
            }
            QThread::msleep(50);
        }
        m_keepAlive.setProgram(QStringLiteral("pacat"));
        m_keepAlive.setArguments(pulseRawFormat() +
                                 QStringList{QStringLiteral("-d"), QStringLiteral("zones")});
        m_keepAlive.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_keepAlive.start();
        if (!m_keepAlive.waitForStarted(3000)) return QStringLiteral("pacat did not start");
        // The sink runs once WirePlumber has linked the keep-alive stream to it: from then on
        // a new stream is linked as it would be on a desktop.
        while (!sinkRuns()) {
            if (clock.hasExpired(8000)) {
                return QStringLiteral("wireplumber linked no stream to the sink: %1")
                    .arg(lastWords(QStringLiteral("wireplumber")));
            }
            QThread::msleep(50);
        }
        return QString();
    }

    bool startRecording(const QString &path) { return m_recording.start(path); }
    void stopRecording() { m_recording.stop(); }

    // Ends the service as systemd ends it when the daemon crashes or is restarted: the
    // PulseAudio service and the session manager are bound to the daemon, and go with it.
    // The bus stays.
    void stopServer() {
        endPulseTool(m_keepAlive);
        for (QProcess *process : {&m_pulseService, &m_sessionManager, &m_daemon}) {
            endPulseTool(*process);
        }
    }

    // Stops the daemon and the PulseAudio service where they stand and lets them go on
    // (SIGSTOP, SIGCONT): connections are taken, and nothing is answered or asked for.
    bool freezeServer(bool frozen) {
        bool done = true;
        for (const QProcess *process : {&m_pulseService, &m_daemon}) {
            const qint64 pid = process->processId();
            done = pid > 0 && ::kill(pid_t(pid), frozen ? SIGSTOP : SIGCONT) == 0 && done;
        }
        return done;
    }

    // Ends the streams of the application `name` from the service's side, as a desktop's
    // volume control can: true when one was ended. pactl has no command for it, pacmd does not
    // talk to PipeWire; destroying the stream's PipeWire node makes the PulseAudio service
    // tell the client its stream was killed, as PulseAudio's kill-sink-input does.
    bool killStreamsOf(const QString &name) const {
        const QString listed = QString::fromUtf8(
            pactlOutput(m_environment, {QStringLiteral("list"), QStringLiteral("sink-inputs")}));
        // Each stream is a block that begins "Sink Input #"; its properties name the
        // application and the node (object.id), in either order.
        QStringList nodes;
        QString node;
        bool ofName = false;
        const auto endBlock = [&] {
            if (ofName && !node.isEmpty()) nodes.append(node);
            node.clear();
            ofName = false;
        };
        for (const QString &line : listed.split(u'\n')) {
            const QString text = line.trimmed();
            if (text.startsWith(QStringLiteral("Sink Input #"))) endBlock();
            if (text == QStringLiteral("application.name = \"%1\"").arg(name)) ofName = true;
            if (text.startsWith(QStringLiteral("object.id = \""))) node = text.section(u'"', 1, 1);
        }
        endBlock();
        for (const QString &id : std::as_const(nodes)) {
            QProcess destroy;
            destroy.setProcessEnvironment(m_environment);
            destroy.start(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), id});
            if (!destroy.waitForFinished(3000) || destroy.exitCode() != 0) return false;
        }
        return !nodes.isEmpty();
    }

    // Runs pactl on this service; its exit code, or -1 when it did not finish.
    int pactl(const QStringList &arguments) const { return ::pactl(m_environment, arguments); }

    // Ends everything this started, newest first.
    void stop() {
        m_recording.stop();
        freezeServer(false);
        stopServer();
        endPulseTool(m_bus);
    }

private:
    QString runtimeDir() const { return m_folder + QStringLiteral("/runtime"); }
    QString busSocket() const { return runtimeDir() + QStringLiteral("/bus"); }
    QString logPath(const QString &program) const {
        return m_folder + u'/' + program + QStringLiteral(".log");
    }
    // The last line `program` wrote, which usually says why it stopped.
    QString lastWords(const QString &program) const {
        QFile log(logPath(program));
        if (!log.open(QIODevice::ReadOnly)) return QStringLiteral("(no log)");
        const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
        return QString::fromUtf8(lines.last());
    }

    // The test process's environment with every place the service and its clients look for
    // a server, a bus, settings and state moved into `folder`.
    static QProcessEnvironment environmentIn(const QString &folder) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &name :
             {QStringLiteral("PULSE_RUNTIME_PATH"), QStringLiteral("PULSE_SINK"),
              QStringLiteral("PULSE_SOURCE"), QStringLiteral("PIPEWIRE_RUNTIME_DIR"),
              QStringLiteral("PIPEWIRE_REMOTE"), QStringLiteral("DISPLAY")}) {
            environment.remove(name);
        }
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/state"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + folder + QStringLiteral("/runtime/bus"));
        environment.insert(
            QStringLiteral("PULSE_SERVER"),
            QStringLiteral("unix:") + folder + QStringLiteral("/runtime/pulse/native"));
        return environment;
    }

    // Starts `program` with its messages in its log file and, when `appears` is given, waits
    // up to 5 s for that file (its socket) to appear. Empty on success, else why not.
    QString startAndWaitFor(QProcess &process, const QString &program, const QStringList &arguments,
                            const QString &appears) {
        process.setProgram(program);
        process.setArguments(arguments);
        process.setStandardOutputFile(logPath(program), QIODevice::Append);
        process.setStandardErrorFile(logPath(program), QIODevice::Append);
        process.start();
        if (!process.waitForStarted(3000)) return QStringLiteral("%1 did not start").arg(program);
        QElapsedTimer clock;
        clock.start();
        while (!appears.isEmpty() && !QFileInfo::exists(appears)) {
            if (ended(process) || clock.hasExpired(5000)) {
                return QStringLiteral("%1 made no %2: %3")
                    .arg(program, appears, lastWords(program));
            }
            QThread::msleep(20);
        }
        return QString();
    }

    // Without an event loop a QProcess learns that its process ended only when asked.
    static bool ended(QProcess &process) {
        return process.waitForFinished(0) || process.state() == QProcess::NotRunning;
    }

    bool sinkRuns() const {
        QProcess list;
        list.setProcessEnvironment(m_environment);
        list.start(QStringLiteral("pactl"),
                   {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
        if (!list.waitForFinished(3000)) return false;
        for (const QByteArray &line : list.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() >= 5 && fields[1] == "zones" && fields.last() == "RUNNING") {
                return true;
            }
        }
        return false;
    }

    QString m_folder;
    QProcessEnvironment m_environment;
    QProcess m_bus;
    QProcess m_daemon;
    QProcess m_pulseService;
    QProcess m_sessionManager;
    QProcess m_keepAlive;
    SinkRecording m_recording;
};
