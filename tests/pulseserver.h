#pragma once

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cmath>
#include <limits>
#include <vector>

// A private PulseAudio server with one null sink named "zones", started and ended by the test,
// in a runtime folder of its own so that it meets no other server; the test process and the
// programs it starts reach it through the environment. A silent stream keeps the sink awake
// (an idle null sink holds new streams for up to 2 s), and parec records what reaches the sink.
class PulseServer {
public:
    explicit PulseServer(const QString &runtimeDir) : m_runtimeDir(runtimeDir) {
        QDir().mkpath(runtimeDir + QStringLiteral("/pulse"));
        QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
        qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(runtimeDir + QStringLiteral("/pulse")));
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket()));
    }
    ~PulseServer() { stop(); }

    QString socket() const { return m_runtimeDir + QStringLiteral("/pulse/native"); }

    // Empty on success, else why the server could not be started.
    QString start() {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
            return QStringLiteral("pulseaudio is not installed");
        }
        m_server.setProgram(QStringLiteral("pulseaudio"));
        m_server.setArguments(
            {QStringLiteral("--system=false"), QStringLiteral("-n"),
             QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
             QStringLiteral("--log-level=error"), QStringLiteral("--enable-memfd=no"),
             QStringLiteral("-L"),
             QStringLiteral("module-null-sink sink_name=zones rate=48000 channels=2"),
             QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix")});
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start();
        if (!m_server.waitForStarted(3000)) return QStringLiteral("pulseaudio did not start");
        QElapsedTimer clock;
        clock.start();
        while (pactl({QStringLiteral("info")}) != 0) {
            if (m_server.state() != QProcess::Running) {
                return QStringLiteral("pulseaudio exited at once");
            }
            if (clock.hasExpired(5000)) return QStringLiteral("pulseaudio did not answer in 5 s");
            QThread::msleep(50);
        }
        pactl({QStringLiteral("set-default-sink"), QStringLiteral("zones")});
        m_keepAlive.setProgram(QStringLiteral("pacat"));
        m_keepAlive.setArguments(rawFormat());
        m_keepAlive.setStandardInputFile(QStringLiteral("/dev/zero"));
        m_keepAlive.start();
        if (!m_keepAlive.waitForStarted(3000)) return QStringLiteral("pacat did not start");
        return QString();
    }

    bool startRecording(const QString &path) {
        m_recordingPath = path;
        m_growth.clear();
        m_recorder.setProgram(QStringLiteral("parec"));
        m_recorder.setArguments(rawFormat() +
                                QStringList{QStringLiteral("-d"), QStringLiteral("zones.monitor")});
        m_recorder.setStandardOutputFile(path);
        m_recorder.start();
        return m_recorder.waitForStarted(3000);
    }

    // Notes how far the recording has grown by now. Called every few milliseconds, it lets
    // recordedAt() place recorded frames on the wall clock.
    void noteRecordingGrowth() {
        m_growth.push_back(
            {QDateTime::currentMSecsSinceEpoch(), QFileInfo(m_recordingPath).size()});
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

    void stopRecording() { end(m_recorder); }
    // Ends the server alone, as a crash of the sound server would.
    void stopServer() { end(m_server); }

    // Ends the processes this server started, newest first.
    void stop() {
        end(m_recorder);
        end(m_keepAlive);
        end(m_server);
    }

private:
    static QStringList rawFormat() {
        return {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
                QStringLiteral("--latency-msec=20")};
    }

    static int pactl(const QStringList &arguments) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(3000)) return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    static void end(QProcess &process) {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    QString m_runtimeDir;
    QProcess m_server;
    QProcess m_keepAlive;
    QProcess m_recorder;
    QString m_recordingPath;
    std::vector<std::pair<qint64, qint64>> m_growth;
};
