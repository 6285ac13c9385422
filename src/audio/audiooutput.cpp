#include "audiooutput.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QMutex>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio/alsaoutput.h"
#include "audio/alsaplayback.h"
#include "audio/audioengine.h"
#include "audio/nulloutput.h"
#include "audio/pulseoutput.h"

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcAudioOutput, "quillmere.audio.output")

namespace {

using Clock = std::chrono::steady_clock;

// Without a sound server, one is looked for this often for a while after it was lost (or at
// start), so that the sound is back within a third of a second of a restarted server answering
// and a bell half a second after its return is heard; then twice a second, which costs a box
// that has no server at all (ALSA alone) about a quarter of a percent of a core.
constexpr int kQuickRetryMs = 250;
constexpr int kRetryMs = 500;
constexpr std::chrono::seconds kQuickRetriesFor{10};
// How long the first connection may take before the output starts on ALSA or the null output.
constexpr int kFirstConnectMs = 1000;
// How long closing waits for the output thread before leaving it behind.
constexpr std::chrono::milliseconds kCloseWait{800};
// How long RealtimeKit is given to answer.
constexpr int kRealtimeKitTimeoutMs = 1000;
// RealtimeKit's condition: a thread that spins at real-time priority is stopped after this
// much CPU time without sleeping (200 ms).
constexpr rlim_t kRealtimeCpuLimitUs = 200000;

// Asks RealtimeKit, over the system bus, for real-time scheduling of one of this process's
// threads. It grants only threads with a limit on their real-time CPU time.
bool askRealtimeKit(pid_t threadId) {
    if (threadId == 0) return false;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_max == RLIM_INFINITY) {
        limit.rlim_cur = limit.rlim_max = kRealtimeCpuLimitUs;
        setrlimit(RLIMIT_RTTIME, &limit);
    }
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    // One call, answered within a second or given up: no introspection first (a proxy object
    // would ask the service about itself, and wait up to 25 s for that), so that closing the
    // program never waits long on the bus.
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.RealtimeKit1"_s, u"/org/freedesktop/RealtimeKit1"_s,
        u"org.freedesktop.RealtimeKit1"_s, u"MakeThreadRealtime"_s);
    call << quint64(threadId) << quint32(RenderShared::kRealtimePriority);
    return bus.call(call, QDBus::Block, kRealtimeKitTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

// ---- The output thread ------------------------------------------------------------------------

// The output thread switches between the backends: the server's stream while a server answers,
// else ALSA where it opened at start, else the null output; it connects again while no server
// plays, and leaves one that is lost (gone, stream ended, stalled) for the null output.
struct AudioOutput::Private {
    Private(AudioOutput &output, AudioEngine &engine, Devices d)
        : q(&output), shared(engine, [this] { wakeOutputThread(); }), devices(std::move(d)) {
        if (!devices.openPcm) devices.openPcm = &AlsaPlayback::open;
        mainloop = pa_threaded_mainloop_new();
    }
    ~Private() {
        if (mainloop) {
            pa_threaded_mainloop_stop(mainloop);
            pa_threaded_mainloop_free(mainloop);
        }
    }

    void run();
    void follow();
    void connectToServer();
    void useServer();
    void useAlsaOrNull();
    void useNull();
    void publish();
    void logChanges();
    void wakeOutputThread();

    AudioOutput *q;
    RenderShared shared;
    Devices devices;
    pa_threaded_mainloop *mainloop = nullptr;

    // The output thread's: what plays now, and a connection under way while it is not the
    // server.
    std::unique_ptr<OutputBackend> current;
    PulseOutput *server = nullptr;  // current, while it is the server's stream
    std::unique_ptr<PulseOutput> connecting;
    Clock::time_point nextTry;
    Clock::time_point lostAt = Clock::now();  // the server, or the start
    // After a loss, the retries that fail the same way are not logged again; a stream that
    // plays says so once.
    bool retryingQuietly = false;
    RenderShared::Realtime realtimeLogged = RenderShared::Realtime::NotAsked;
    std::uint64_t underrunsLogged = 0;

    std::thread thread;
    std::mutex mutex;  // the output thread's wake-ups; never held while rendering
    std::condition_variable woken;
    bool wakeRequested = false;
    bool playBegun = false;
    bool quitting = false;
    bool exited = false;

    std::atomic<bool> usingDevice{false};
    std::atomic<int> serverLooks{0};
    mutable QMutex stateMutex;  // the state text, for any thread
    QString state;
};

void AudioOutput::Private::run() {
    pthread_setname_np(pthread_self(), "quill-output");
    std::unique_lock gate(shared.gate);
    if (devices.soundServer) {
        connectToServer();
        // The connection's state callback wakes this thread when it is ready or has failed.
        const auto deadline = Clock::now() + std::chrono::milliseconds(kFirstConnectMs);
        bool quit = false;
        while (!quit && connecting->connection() == PulseOutput::Connection::Connecting &&
               Clock::now() < deadline) {
            gate.unlock();
            {
                std::unique_lock lock(mutex);
                woken.wait_until(lock, deadline, [this] { return wakeRequested || quitting; });
                wakeRequested = false;
                quit = quitting;
            }
            gate.lock();
        }
    }
    if (connecting && connecting->connection() == PulseOutput::Connection::Ready) {
        useServer();
    } else {
        connecting.reset();
        useAlsaOrNull();
    }

    for (;;) {
        bool begun = false;
        {
            std::lock_guard lock(mutex);
            if (quitting) break;
            begun = std::exchange(playBegun, false);
        }
        gate.unlock();
        logChanges();  // may wait on the bus
        gate.lock();
        if (shared.abandoned) break;
        follow();
        if (begun) current->playBegun();
        auto until = current->service();
        if (shared.abandoned) break;
        publish();
        if (!server && devices.soundServer) {
            until =
                std::min(until, connecting ? Clock::now() + std::chrono::milliseconds(kQuickRetryMs)
                                           : nextTry);
        } else if (server && retryingQuietly) {
            // Looks for the first sound asked of the stream made anew, to say it is back.
            until = std::min(until,
                             Clock::now() + std::chrono::milliseconds(PulseOutput::kStallCheckMs));
        }
        gate.unlock();
        {
            std::unique_lock lock(mutex);
            const auto woke = [this] { return wakeRequested || playBegun || quitting; };
            if (until == Clock::time_point::max()) {
                woken.wait(lock, woke);
            } else {
                woken.wait_until(lock, until, woke);
            }
            wakeRequested = false;
        }
        gate.lock();
        if (shared.abandoned) break;
    }
    // The backends' destructors touch neither the engine nor the output.
    server = nullptr;
    current.reset();
    connecting.reset();
}

// Leaves a server that was lost, and takes one that answers again.
void AudioOutput::Private::follow() {
    if (server) {
        const OutputBackend::Loss loss = server->loss();
        if (loss == OutputBackend::Loss::None) {
            if (retryingQuietly && server->hasPlayed()) {
                retryingQuietly = false;
                qCInfo(lcAudioOutput, "Playing on the sound server again");
            }
            return;
        }
        if (loss == OutputBackend::Loss::Stalled) {
            qCWarning(lcAudioOutput,
                      "The sound server has asked for no sound for %d ms while something plays; "
                      "playing into a null output and connecting again",
                      PulseOutput::kStalledAfterMs);
        } else if (!retryingQuietly && loss == OutputBackend::Loss::NoSink) {
            qCWarning(lcAudioOutput,
                      "The sound server has no sink left for the stream; playing into a null "
                      "output until it has one");
        } else if (!retryingQuietly && loss == OutputBackend::Loss::StreamEnded) {
            qCWarning(lcAudioOutput,
                      "The sound server ended the stream; playing into a null output until it is "
                      "made anew");
        } else if (!retryingQuietly) {
            qCWarning(lcAudioOutput, "The sound server is gone; playing into a null output");
        }
        retryingQuietly = true;
        lostAt = Clock::now();
        useNull();
        return;
    }
    if (current->loss() == OutputBackend::Loss::DeviceFailed) {
        qCWarning(lcAudioOutput, "ALSA's default device failed");
        useNull();
    }
    if (!devices.soundServer) return;
    if (!connecting && Clock::now() >= nextTry) connectToServer();
    if (!connecting) return;
    switch (connecting->connection()) {
        case PulseOutput::Connection::Ready:
            useServer();
            break;
        case PulseOutput::Connection::Failed:
            connecting.reset();
            break;
        case PulseOutput::Connection::Connecting:
            break;
    }
}

void AudioOutput::Private::connectToServer() {
    connecting = std::make_unique<PulseOutput>(shared, mainloop);
    // Release: whoever counts this look sees what the passes before it did and published.
    serverLooks.fetch_add(1, std::memory_order_release);
    const auto now = Clock::now();
    nextTry =
        now + std::chrono::milliseconds(now - lostAt < kQuickRetriesFor ? kQuickRetryMs : kRetryMs);
}

void AudioOutput::Private::useServer() {
    // ALSA is closed first, then the stream takes over.
    server = nullptr;
    current.reset();
    PulseOutput *stream = connecting.get();
    current = std::move(connecting);
    if (!stream->startStream()) {
        useNull();
        return;
    }
    server = stream;
    // After a loss, said once the server asks for sound (follow()): a server without a sink
    // fails at once, each try.
    if (!retryingQuietly) {
        qCInfo(lcAudioOutput) << "Playing on the sound server with a"
                              << PulseOutput::kTargetLatencyMs << "ms buffer";
    }
}

void AudioOutput::Private::useAlsaOrNull() {
    QString error;
    std::unique_ptr<PcmDevice> device;
    if (!shared.outsideGate(
            [&] { device = devices.openPcm(shared.rate, kTargetLatencyMs, &error); }))
        return;
    if (!device) {
        qCInfo(lcAudioOutput).noquote() << "No sound server, and ALSA's default device:" << error;
        useNull();
        return;
    }
    current = std::make_unique<AlsaOutput>(shared, std::move(device));
    qCInfo(lcAudioOutput, "No sound server; playing on ALSA's default device");
}

void AudioOutput::Private::useNull() {
    const bool wasNull = current && !current->reachesDevice();
    server = nullptr;
    current.reset();
    current = std::make_unique<NullOutput>(shared);
    if (!wasNull && !retryingQuietly) {
        qCWarning(lcAudioOutput, "No sound output; playing into a null output at real-time pace");
    }
}

void AudioOutput::Private::publish() {
    const bool device = current->reachesDevice();
    usingDevice.store(device, std::memory_order_release);
    const QString text = current->stateText();
    {
        QMutexLocker lock(&stateMutex);
        if (state == text) return;
        state = text;
    }
    Q_EMIT q->stateChanged(text);
}

void AudioOutput::Private::logChanges() {
    using Realtime = RenderShared::Realtime;
    Realtime granted = shared.realtime.load(std::memory_order_acquire);
    if (granted == Realtime::AskRealtimeKit) {
        granted = askRealtimeKit(pid_t(shared.renderThreadId.load(std::memory_order_relaxed)))
                      ? Realtime::GrantedByRealtimeKit
                      : Realtime::Refused;
        shared.realtime.store(granted, std::memory_order_relaxed);
    }
    if (granted != Realtime::NotAsked && granted != realtimeLogged) {
        realtimeLogged = granted;
        if (granted == Realtime::Granted) {
            qCInfo(lcAudioOutput, "The render thread runs with real-time priority");
        } else if (granted == Realtime::GrantedByRealtimeKit) {
            qCInfo(lcAudioOutput,
                   "The render thread runs with real-time priority from RealtimeKit");
        } else {
            qCInfo(lcAudioOutput,
                   "Real-time priority was not granted (by the system or RealtimeKit); rendering "
                   "at normal priority");
        }
    }
    const std::uint64_t underruns = shared.underrunCount.load(std::memory_order_relaxed);
    if (underruns != underrunsLogged) {
        underrunsLogged = underruns;
        const std::int64_t lastMs = shared.lastUnderrunMs.load(std::memory_order_relaxed);
        if (lastMs >= 0) {
            qCWarning(lcAudioOutput,
                      "The device ran out of sound (%llu times so far; the last for %lld ms)",
                      static_cast<unsigned long long>(underruns), static_cast<long long>(lastMs));
        } else {
            qCWarning(lcAudioOutput, "The device ran out of sound (%llu times so far)",
                      static_cast<unsigned long long>(underruns));
        }
    }
}

void AudioOutput::Private::wakeOutputThread() {
    {
        std::lock_guard lock(mutex);
        wakeRequested = true;
    }
    woken.notify_one();
}

// ---- AudioOutput ------------------------------------------------------------------------------

QString AudioOutput::silentStateText() { return NullOutput::text(); }

AudioOutput::AudioOutput(AudioEngine &engine, QObject *parent)
    : AudioOutput(engine, Devices{}, parent) {}

AudioOutput::AudioOutput(AudioEngine &engine, Devices devices, QObject *parent)
    : QObject(parent), d(std::make_shared<Private>(*this, engine, std::move(devices))) {
    d->state = silentStateText();
    // A play wakes whatever rests: the output thread passes it to the backend.
    engine.setPlayBegunHandler([p = d.get()] {
        {
            std::lock_guard lock(p->mutex);
            p->playBegun = true;
        }
        p->woken.notify_one();
    });
}

AudioOutput::~AudioOutput() {
    d->shared.engine.setPlayBegunHandler({});
    if (!d->thread.joinable()) return;
    std::unique_lock lock(d->mutex);
    d->quitting = true;
    d->woken.notify_all();
    if (d->woken.wait_for(lock, kCloseWait, [this] { return d->exited; })) {
        lock.unlock();
        d->thread.join();
        return;
    }
    lock.unlock();
    // Stuck in a device call, outside the gate: from the moment the gate is held here, the
    // thread touches nothing but its own (it keeps `d` alive), and the server's thread renders
    // no more.
    {
        std::lock_guard gate(d->shared.gate);
        d->shared.abandoned = true;
    }
    if (d->mainloop) pa_threaded_mainloop_stop(d->mainloop);
    qCWarning(lcAudioOutput, "The sound device does not answer; closing without waiting for it");
    d->thread.detach();
}

void AudioOutput::start() {
    if (d->thread.joinable() || !d->mainloop) return;
    pa_threaded_mainloop_start(d->mainloop);
    d->thread = std::thread([p = d] {
        p->run();
        {
            std::lock_guard lock(p->mutex);
            p->exited = true;
        }
        p->woken.notify_all();
    });
}

QString AudioOutput::stateText() const {
    QMutexLocker lock(&d->stateMutex);
    return d->state;
}

bool AudioOutput::isUsingDevice() const { return d->usingDevice.load(std::memory_order_acquire); }

int AudioOutput::serverLooks() const { return d->serverLooks.load(std::memory_order_acquire); }
