#include "audiooutput.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "audio/audioengine.h"

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcAudioOutput, "quillmere.audio.output")

namespace {

constexpr int kBytesPerFrame = 2 * sizeof(float);
// The null output renders what the clock says is due on each tick.
constexpr int kNullTickMs = 10;
// After the thread was held up, or a device stopped pulling, the null output renders what a
// working device would have played meanwhile (at most this much), so files end on time. It
// catches up at most this much faster than real time per tick, so the decoder, half a second
// ahead, keeps up.
constexpr int kNullMaxCatchUpMs = 1000;
constexpr int kNullCatchUpPerTickMs = 2 * kNullTickMs;
// Without a device, the default output is looked for again this often.
constexpr int kRetryMs = 2000;
// A device that takes nothing for this long is given up for the null output: after
// kServerGoneStallMs if the sound server no longer answers (Qt 6.4 does not always report a
// lost PulseAudio server), after kStallMs anyway. A working PulseAudio sink may hold a stream
// for up to 2 s while it wakes from idle.
constexpr int kServerGoneStallMs = 300;
constexpr int kStallMs = 2500;
constexpr int kWatchdogMs = 100;
// A device that failed this many times in a row without playing for a minute in between is
// left alone for a while, unless the list of devices changes, so a bad device does not stall
// the sound again every few seconds.
constexpr int kFailuresBeforeRest = 3;
constexpr int kFailedDeviceRestMs = 30000;
constexpr int kGoodRunMs = 60000;

// The QIODevice the sink pulls from: every read renders the engine straight into the sink's
// buffer. Opened Unbuffered, so QIODevice adds no read-ahead (and no hidden latency).
class EnginePullDevice : public QIODevice {
public:
    EnginePullDevice(AudioEngine &engine, QObject *parent) : QIODevice(parent), m_engine(engine) {}

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        // Always enough: silence is rendered where nothing plays.
        return std::numeric_limits<qint32>::max() + QIODevice::bytesAvailable();
    }

protected:
    // Runs on the output thread for every period the device takes: no allocation, no locks.
    qint64 readData(char *data, qint64 maxSize) override {
        const int frames = static_cast<int>(std::min<qint64>(maxSize / kBytesPerFrame, 1 << 20));
        if (frames <= 0) return 0;
        if (reinterpret_cast<quintptr>(data) % alignof(float) == 0) {
            m_engine.render(reinterpret_cast<float *>(data), frames);
        } else {
            // Never seen in practice; render through an aligned buffer in pieces.
            float buffer[2 * 512];
            for (int done = 0; done < frames;) {
                const int n = std::min(frames - done, 512);
                m_engine.render(buffer, n);
                std::memcpy(data + qint64(done) * kBytesPerFrame, buffer, n * kBytesPerFrame);
                done += n;
            }
        }
        return qint64(frames) * kBytesPerFrame;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    AudioEngine &m_engine;
};

// True when a connection to `path`, a Unix socket, is accepted.
bool socketAnswers(const QByteArray &path) {
    sockaddr_un address{};
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answered =
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// Qt 6.4's PulseAudio backend connects once, when Qt Multimedia is first used, and never tries
// again if no server answered then. So Qt Multimedia is left untouched until a sound server's
// socket accepts a connection. A server this cannot locate (over TCP, say) is left to Qt.
bool soundServerAnswers() {
    const QByteArray server = qgetenv("PULSE_SERVER");
    if (!server.isEmpty()) {
        if (server.startsWith("unix:")) return socketAnswers(server.mid(5));
        if (server.startsWith('/')) return socketAnswers(server);
        return true;
    }
    QByteArrayList candidates;
    if (qEnvironmentVariableIsSet("PULSE_RUNTIME_PATH")) {
        candidates << qgetenv("PULSE_RUNTIME_PATH") + "/native";
    }
    const QByteArray runtime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                                   ? qgetenv("XDG_RUNTIME_DIR")
                                   : "/run/user/" + QByteArray::number(::getuid());
    candidates << runtime + "/pulse/native"
               << "/run/pulse/native"
               << "/var/run/pulse/native";
    return std::any_of(candidates.cbegin(), candidates.cend(), socketAnswers);
}

}  // namespace

// Lives on the output thread: owns the sink, the null output's timer and the watch on devices.
class OutputWorker : public QObject {
    Q_OBJECT

public:
    OutputWorker(AudioEngine &engine, AudioOutput &output) : m_engine(engine), m_output(output) {}

    void begin();
    void end();

private:
    void followDefaultDevice();
    void watchDevices();
    void openDevice(const QAudioDevice &device);
    void closeDevice();
    void useNullOutput(const QString &why, qint64 catchUpMs = 0);
    void deviceFailed(const QString &why, qint64 catchUpMs = 0);
    void renderNull();
    void watchDevice();

    AudioEngine &m_engine;
    AudioOutput &m_output;
    EnginePullDevice *m_pull = nullptr;
    QMediaDevices *m_devices = nullptr;
    QAudioSink *m_sink = nullptr;
    QByteArray m_deviceId;
    QTimer *m_nullTimer = nullptr;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_watchdog = nullptr;
    QElapsedTimer m_nullClock;
    qint64 m_nullFrames = 0;
    std::vector<float> m_nullBuffer;
    std::uint64_t m_lastRendered = 0;
    QElapsedTimer m_sinceLastPull;
    QElapsedTimer m_sinceOpened;
    int m_failures = 0;  // of the current device, in a row
    QByteArray m_failedDeviceId;
    QDeadlineTimer m_failedDeviceRest;
};

void OutputWorker::begin() {
    m_pull = new EnginePullDevice(m_engine, this);
    m_pull->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_nullBuffer.resize(2 * 1024);

    m_nullTimer = new QTimer(this);
    m_nullTimer->setTimerType(Qt::PreciseTimer);
    m_nullTimer->setInterval(kNullTickMs);
    connect(m_nullTimer, &QTimer::timeout, this, &OutputWorker::renderNull);

    m_retryTimer = new QTimer(this);
    m_retryTimer->setInterval(kRetryMs);
    connect(m_retryTimer, &QTimer::timeout, this, &OutputWorker::followDefaultDevice);

    m_watchdog = new QTimer(this);
    m_watchdog->setInterval(kWatchdogMs);
    connect(m_watchdog, &QTimer::timeout, this, &OutputWorker::watchDevice);

    followDefaultDevice();
}

void OutputWorker::watchDevices() {
    m_devices = new QMediaDevices(this);
    connect(m_devices, &QMediaDevices::audioOutputsChanged, this, [this] {
        m_failedDeviceId.clear();  // a change of devices deserves a new try of every one
        followDefaultDevice();
    });
}

void OutputWorker::end() {
    m_nullTimer->stop();
    m_retryTimer->stop();
    m_watchdog->stop();
    closeDevice();
}

void OutputWorker::followDefaultDevice() {
    if (!m_devices) {
        if (!soundServerAnswers()) {
            if (!m_nullTimer->isActive()) useNullOutput(u"no sound server"_s);
            return;
        }
        watchDevices();
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        if (m_sink || !m_nullTimer->isActive()) useNullOutput(u"no audio output device"_s);
        return;
    }
    if (m_sink && device.id() == m_deviceId) return;
    if (device.id() == m_failedDeviceId && !m_failedDeviceRest.hasExpired()) return;
    openDevice(device);
}

void OutputWorker::openDevice(const QAudioDevice &device) {
    closeDevice();
    QAudioFormat format;
    format.setSampleRate(m_engine.sampleRate());
    format.setChannelCount(2);
    format.setChannelConfig(QAudioFormat::ChannelConfigStereo);
    format.setSampleFormat(QAudioFormat::Float);

    m_sink = new QAudioSink(device, format, this);
    m_sink->setBufferSize(qsizetype(m_engine.sampleRate()) * AudioOutput::kBufferMs / 1000 *
                          kBytesPerFrame);
    connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_sink && m_sink->error() != QAudio::NoError) {
            // Not from within the sink's own signal: the sink is deleted on the way.
            QMetaObject::invokeMethod(
                this, [this] { deviceFailed(u"the device stopped with an error"_s); },
                Qt::QueuedConnection);
        }
    });
    m_deviceId = device.id();
    m_sinceOpened.start();
    if (m_nullTimer->isActive()) renderNull();  // up to now, so no time is lost in the move
    m_sink->start(m_pull);
    if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
        deviceFailed(u"the device could not be opened"_s);
        return;
    }
    m_nullTimer->stop();
    m_retryTimer->stop();
    m_lastRendered = m_engine.renderedFrames();
    m_sinceLastPull.start();
    m_watchdog->start();
    qCInfo(lcAudioOutput).noquote() << "Playing on" << device.description() << "with a"
                                    << AudioOutput::kBufferMs << "ms buffer";
    m_output.setOutput(true, device.description());
}

void OutputWorker::closeDevice() {
    m_watchdog->stop();
    if (!m_sink) return;
    QAudioSink *sink = m_sink;
    m_sink = nullptr;
    sink->disconnect(this);
    sink->stop();
    delete sink;  // never called from within the sink's own signals
    m_deviceId.clear();
}

void OutputWorker::deviceFailed(const QString &why, qint64 catchUpMs) {
    if (!m_sink) return;
    if (m_sinceOpened.hasExpired(kGoodRunMs)) m_failures = 0;
    if (++m_failures >= kFailuresBeforeRest) {
        m_failures = 0;
        m_failedDeviceId = m_deviceId;
        m_failedDeviceRest.setRemainingTime(kFailedDeviceRestMs);
    }
    useNullOutput(why, catchUpMs);
}

void OutputWorker::useNullOutput(const QString &why, qint64 catchUpMs) {
    closeDevice();
    m_retryTimer->start();
    if (m_nullTimer->isActive()) {
        // Already on the null output (a retry failed): its clock runs on undisturbed, and the
        // log is not filled with a line every few seconds.
        qCDebug(lcAudioOutput).noquote() << u"Still no audio device (%1)"_s.arg(why);
        return;
    }
    qCWarning(lcAudioOutput).noquote()
        << u"No audio device in use (%1); playing into a null output at real-time pace"_s.arg(why);
    // Starting in debt renders at the first tick what the device did not take while it stalled.
    m_nullFrames = -catchUpMs * m_engine.sampleRate() / 1000;
    m_nullClock.start();
    m_nullTimer->start();
    m_output.setOutput(false, QString());
}

void OutputWorker::renderNull() {
    const qint64 rate = m_engine.sampleRate();
    const qint64 due = m_nullClock.nsecsElapsed() * rate / 1000000000;
    if (due - m_nullFrames > rate * kNullMaxCatchUpMs / 1000) {
        m_nullFrames = due - rate * kNullMaxCatchUpMs / 1000;
    }
    const qint64 end =
        std::min(due, m_nullFrames + rate * (kNullTickMs + kNullCatchUpPerTickMs) / 1000);
    while (m_nullFrames < end) {
        const int frames = static_cast<int>(std::min<qint64>(end - m_nullFrames, 1024));
        m_engine.render(m_nullBuffer.data(), frames);
        m_nullFrames += frames;
    }
}

void OutputWorker::watchDevice() {
    // Also read here, not only on audioOutputsChanged, so that a change of the default
    // output the backend reports late or not at all is still followed.
    if (QMediaDevices::defaultAudioOutput().id() != m_deviceId) {
        followDefaultDevice();
        return;
    }
    const std::uint64_t rendered = m_engine.renderedFrames();
    if (rendered != m_lastRendered) {
        m_lastRendered = rendered;
        m_sinceLastPull.start();
        return;
    }
    const qint64 stalled = m_sinceLastPull.elapsed();
    if (stalled > kServerGoneStallMs && !soundServerAnswers()) {
        deviceFailed(u"the sound server is gone"_s, stalled);
    } else if (stalled > kStallMs) {
        deviceFailed(u"the device stopped taking sound"_s, stalled);
    }
}

AudioOutput::AudioOutput(AudioEngine &engine, QObject *parent)
    : QObject(parent), m_worker(new OutputWorker(engine, *this)) {
    m_thread.setObjectName(u"quill-output"_s);
    m_worker->moveToThread(&m_thread);
}

AudioOutput::~AudioOutput() {
    if (m_thread.isRunning()) {
        QMetaObject::invokeMethod(m_worker, &OutputWorker::end, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    delete m_worker;
}

void AudioOutput::start() {
    if (m_thread.isRunning()) return;
    // Normal priority: on Linux a thread of an ordinary user cannot be raised above it without
    // real-time scheduling, and the device buffer (kBufferMs) rides out the output thread
    // being held up for a while.
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, &OutputWorker::begin, Qt::QueuedConnection);
}

bool AudioOutput::isUsingDevice() const { return m_usingDevice.load(std::memory_order_acquire); }

QString AudioOutput::outputName() const {
    QMutexLocker lock(&m_nameMutex);
    return m_name;
}

void AudioOutput::setOutput(bool usingDevice, const QString &name) {
    {
        QMutexLocker lock(&m_nameMutex);
        m_name = name;
    }
    // Release pairs with the acquire in isUsingDevice(): the name is set before the flag.
    m_usingDevice.store(usingDevice, std::memory_order_release);
}

#include "audiooutput.moc"
