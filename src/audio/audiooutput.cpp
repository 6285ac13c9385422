#include "audiooutput.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QMutex>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/alsaplayback.h"
#include "audio/audioengine.h"

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcAudioOutput, "quillmere.audio.output")

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBytesPerFrame = 2 * sizeof(float);
// While nothing plays, silence is written this long before the stream rests: the tail of the
// last play still in the buffer is heard whole.
constexpr int kRestAfterMs = 300;
// Without a sound server, one is looked for this often: the sound is back within a second of
// the server answering again, whatever the outage's length.
constexpr int kRetryMs = 500;
// How long the first connection may take before the output starts on ALSA or the null output.
constexpr int kFirstConnectMs = 1000;
// A running stream the server has asked nothing of for this long, while something plays or
// waits for its frame, is a server that stopped (frozen, or hung): the output plays into the
// null output to keep time and connects again.
constexpr int kStalledAfterMs = 2000;
constexpr int kStallCheckMs = 250;
// The null output and ALSA render in steps of this much, and never further ahead of the
// clock than kAheadOfClockMs (ALSA's file and null devices take data as fast as it comes).
constexpr int kStepMs = 10;
constexpr int kAheadOfClockMs = 100;
// While rendering, the server's timing is asked for this often; libpulse interpolates between.
constexpr int kTimingUpdateMs = 100;
// How long RealtimeKit is given to answer.
constexpr int kRealtimeKitTimeoutMs = 1000;
// Real-time priority asked for the threads that render: low, as audio threads of desktop
// programs ask for.
constexpr int kRealtimePriority = 5;
// RealtimeKit's condition: a thread that spins at real-time priority is stopped after this
// much CPU time without sleeping (200 ms).
constexpr rlim_t kRealtimeCpuLimitUs = 200000;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// The operations are not waited for: their results come through the stream's callbacks.
void unrefOperation(pa_operation *operation) {
    if (operation) pa_operation_unref(operation);
}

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
    call << quint64(threadId) << quint32(kRealtimePriority);
    return bus.call(call, QDBus::Block, kRealtimeKitTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

// Asks for round-robin real-time scheduling for the calling thread; true when granted.
bool requestRealtime() {
    sched_param parameters{};
    parameters.sched_priority = kRealtimePriority;
    return pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0;
}

}  // namespace

struct AudioOutput::Private {
    enum class Mode { Starting, Pulse, Alsa, Null };

    Private(AudioOutput &output, AudioEngine &e) : q(output), engine(e), rate(e.sampleRate()) {}

    // Output thread.
    void run();
    void connectPulse();
    bool pulseReady();
    void startStream();
    void dropPulse();
    void useAlsa();
    void useNull();
    bool renderAhead();
    void logChanges();
    void setState(Mode mode, const QString &text);

    // libpulse's thread, with the main loop locked.
    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWrite(pa_stream *stream, std::size_t bytes, void *self);
    static void onUnderflow(pa_stream *stream, void *self);
    static void onStarted(pa_stream *stream, void *self);
    static void onMoved(pa_stream *stream, void *self);
    static void onSinkInfo(pa_context *context, const pa_sink_info *info, int eol, void *self);
    void renderToPulse(pa_stream *stream, std::size_t bytes);
    // With the main loop locked.
    void setCorked(bool cork);
    bool stalled() const;
    void askRealtime();
    void askSinkDescription();

    // Any thread.
    void setStateText(const QString &text);
    void wakeOutputThread();
    // After a render: true once nothing has played for kRestAfterMs.
    bool restDue(std::uint64_t playsBefore, int frames);

    AudioOutput &q;
    AudioEngine &engine;
    const int rate;

    std::thread thread;
    std::mutex mutex;  // the output thread's wake-ups; never held while rendering
    std::condition_variable woken;
    bool wakeRequested = false;
    bool quitting = false;

    Mode mode = Mode::Starting;  // written by the output thread
    std::atomic<bool> usingDevice{false};
    mutable QMutex stateMutex;  // the state text, for any thread
    QString state;

    // libpulse: the main loop lives as long as the output; contexts come and go.
    pa_threaded_mainloop *mainloop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    std::atomic<bool> pulseLost{false};  // the context or the stream failed
    Clock::time_point nextRetry;
    bool corked = false;  // wanted, with the main loop locked; see setCorked()
    // The stall watch: whether the stream should be running, and when the server last asked
    // for sound (or the stream was set running), on the monotonic clock.
    std::atomic<bool> streamRunning{false};
    std::atomic<std::int64_t> lastAskedNs{0};
    // After a loss, the retries that fail the same way are not logged again; a stream that
    // plays says so once.
    bool retryingQuietly = false;
    std::int64_t streamStartedNs = 0;

    // The thread that renders: the idle count, and whether real time was granted.
    std::int64_t idleFrames = 0;
    std::int64_t lastTimingUpdateNs = 0;
    // Asked by each thread that renders (the output thread for ALSA, libpulse's for the server)
    // at its first render; RealtimeKit is asked by the output thread, since a D-Bus call may
    // wait.
    enum class Realtime { NotAsked, Refused, Granted, AskRealtimeKit, GrantedByRealtimeKit };
    std::atomic<Realtime> realtime{Realtime::NotAsked};
    std::atomic<pid_t> renderThreadId{0};
    Realtime realtimeLogged = Realtime::NotAsked;

    // Null output and ALSA, on the output thread.
    std::unique_ptr<AlsaPlayback> alsa;
    std::vector<float> buffer;
    Clock::time_point clockStart;
    std::int64_t framesSinceClockStart = 0;
    bool resting = true;
    std::uint64_t playsWhenResting = 0;

    // Underruns: counted where they happen, logged by the output thread.
    std::atomic<std::uint64_t> underrunCount{0};
    std::atomic<std::int64_t> underrunStartNs{0};
    std::atomic<std::int64_t> lastUnderrunMs{0};
    std::uint64_t underrunsLogged = 0;
};

// ---- Output thread ---------------------------------------------------------------------------

void AudioOutput::Private::run() {
    pthread_setname_np(pthread_self(), "quill-output");
    buffer.resize(std::size_t(2 * rate * kStepMs / 1000 * 4));
    connectPulse();
    // The context's state callback wakes this thread when it is ready or has failed.
    const auto firstDeadline = Clock::now() + std::chrono::milliseconds(kFirstConnectMs);
    while (!pulseReady() && !pulseLost.load(std::memory_order_acquire) &&
           Clock::now() < firstDeadline) {
        std::unique_lock lock(mutex);
        woken.wait_until(lock, firstDeadline, [this] { return wakeRequested; });
        wakeRequested = false;
    }
    if (pulseReady()) {
        startStream();
    } else {
        dropPulse();
        useAlsa();
        if (!alsa) useNull();
    }

    std::unique_lock lock(mutex);
    while (!quitting) {
        lock.unlock();
        logChanges();
        if (mode == Mode::Pulse && pulseLost.load(std::memory_order_acquire)) {
            if (!retryingQuietly && pulseReady()) {
                // A volume control or the server's policy ended the stream; the server is
                // there.
                qCWarning(lcAudioOutput,
                          "The sound server ended the stream; playing into a null output until "
                          "it is made anew");
            } else if (!retryingQuietly) {
                qCWarning(lcAudioOutput, "The sound server is gone; playing into a null output");
            }
            retryingQuietly = true;
            dropPulse();
            useNull();
        } else if (mode == Mode::Pulse && stalled()) {
            qCWarning(lcAudioOutput,
                      "The sound server has asked for no sound for %d ms while something plays; "
                      "playing into a null output and connecting again",
                      kStalledAfterMs);
            retryingQuietly = true;
            dropPulse();
            useNull();
        } else if (mode == Mode::Pulse && retryingQuietly &&
                   lastAskedNs.load(std::memory_order_relaxed) > streamStartedNs) {
            retryingQuietly = false;
            qCInfo(lcAudioOutput, "Playing on the sound server again");
        }
        if (mode != Mode::Pulse) {
            if (!context && Clock::now() >= nextRetry) connectPulse();
            if (pulseReady()) {
                // The server answers: ALSA is closed first, then the stream takes over.
                alsa.reset();
                startStream();
            } else if (context && pulseLost.load(std::memory_order_acquire)) {
                dropPulse();
            }
        }
        bool caughtUp = true;
        if (mode == Mode::Null || mode == Mode::Alsa) caughtUp = renderAhead();
        lock.lock();
        if (quitting) break;
        // Rendering: at once while behind the clock, else the next step. Without a server: the
        // next try (a connection under way wakes this thread when it is ready or has failed).
        // Resting: until a play or the server wakes this thread.
        auto until = Clock::time_point::max();
        if ((mode == Mode::Null || mode == Mode::Alsa) && !resting) {
            until = Clock::now() + std::chrono::milliseconds(caughtUp ? kStepMs : 0);
        }
        if (mode != Mode::Pulse) {
            until = std::min(
                until, context ? Clock::now() + std::chrono::milliseconds(kRetryMs) : nextRetry);
        }
        if (mode == Mode::Pulse &&
            (streamRunning.load(std::memory_order_relaxed) || retryingQuietly)) {
            until = std::min(until, Clock::now() + std::chrono::milliseconds(kStallCheckMs));
        }
        if (until == Clock::time_point::max()) {
            woken.wait(lock, [this] { return wakeRequested || quitting; });
        } else {
            woken.wait_until(lock, until, [this] { return wakeRequested || quitting; });
        }
        wakeRequested = false;
    }
    lock.unlock();
    dropPulse();
    alsa.reset();
}

void AudioOutput::Private::connectPulse() {
    pulseLost.store(false, std::memory_order_relaxed);
    pa_threaded_mainloop_lock(mainloop);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quillmere");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "quillmere");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop), "Quillmere",
                                           properties);
    pa_proplist_free(properties);
    pa_context_set_state_callback(context, &Private::onContextState, this);
    // No server name: the environment, client.conf and the runtime folders decide, as for
    // every other client.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        pulseLost.store(true, std::memory_order_relaxed);
    }
    pa_threaded_mainloop_unlock(mainloop);
    nextRetry = Clock::now() + std::chrono::milliseconds(kRetryMs);
}

bool AudioOutput::Private::pulseReady() {
    if (!context) return false;
    pa_threaded_mainloop_lock(mainloop);
    const bool ready = pa_context_get_state(context) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(mainloop);
    return ready;
}

void AudioOutput::Private::startStream() {
    // Before the stream is connected: its sink's description, once known, replaces this.
    setState(Mode::Pulse, u"声音服务器"_s);
    pa_threaded_mainloop_lock(mainloop);
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, std::uint32_t(rate), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    stream = pa_stream_new(context, "Quillmere", &format, &map);
    if (!stream) {
        pa_threaded_mainloop_unlock(mainloop);
        dropPulse();
        useNull();
        return;
    }
    pa_stream_set_state_callback(stream, &Private::onStreamState, this);
    pa_stream_set_write_callback(stream, &Private::onWrite, this);
    pa_stream_set_underflow_callback(stream, &Private::onUnderflow, this);
    pa_stream_set_started_callback(stream, &Private::onStarted, this);
    pa_stream_set_moved_callback(stream, &Private::onMoved, this);
    const std::uint32_t target = std::uint32_t(pa_usec_to_bytes(kTargetLatencyMs * 1000, &format));
    pa_buffer_attr attributes{};
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = target;
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = target / 4;
    attributes.fragsize = std::uint32_t(-1);
    // No device named: the server plays on its default sink and moves the stream when the
    // default changes. Starts corked: it plays once something does. The timing is asked for
    // while rendering only (libpulse's automatic updates would wake it every 2 s all day).
    const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                         PA_STREAM_START_CORKED);
    corked = true;
    idleFrames = 0;
    const bool connected =
        pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) == 0;
    // Something plays already (the server came back in the middle of a file): uncorked as soon
    // as the stream is ready.
    if (connected && engine.hadActivePlay()) setCorked(false);
    pa_threaded_mainloop_unlock(mainloop);
    if (!connected) {
        dropPulse();
        useNull();
        return;
    }
    streamStartedNs = nowNs();
    // After a loss, said once the server asks for sound (run()): a server without a sink fails
    // at once, each try.
    if (!retryingQuietly) {
        qCInfo(lcAudioOutput) << "Playing on the sound server with a" << kTargetLatencyMs
                              << "ms buffer";
    }
}

void AudioOutput::Private::dropPulse() {
    pa_threaded_mainloop_lock(mainloop);
    if (stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_set_started_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
    streamRunning.store(false, std::memory_order_relaxed);
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_threaded_mainloop_unlock(mainloop);
    pulseLost.store(false, std::memory_order_relaxed);
}

void AudioOutput::Private::useAlsa() {
    QString error;
    alsa = AlsaPlayback::open(rate, kTargetLatencyMs, &error);
    if (!alsa) {
        qCInfo(lcAudioOutput).noquote() << "No sound server, and ALSA's default device:" << error;
        return;
    }
    askRealtime();
    clockStart = Clock::now();
    framesSinceClockStart = 0;
    resting = !engine.hadActivePlay();
    playsWhenResting = engine.playsBegun();
    if (resting) alsa->pause();
    qCInfo(lcAudioOutput, "No sound server; playing on ALSA's default device");
    setState(Mode::Alsa, u"ALSA：default"_s);
}

void AudioOutput::Private::useNull() {
    alsa.reset();
    clockStart = Clock::now();
    framesSinceClockStart = 0;
    resting = !engine.hadActivePlay();
    playsWhenResting = engine.playsBegun();
    if (mode != Mode::Null && !retryingQuietly) {
        qCWarning(lcAudioOutput, "No sound output; playing into a null output at real-time pace");
    }
    setState(Mode::Null, silentStateText());
}

// The null output and ALSA: renders what the clock says is due, a few steps at a time (ALSA
// also waits for room in the device), and rests once nothing has played for a while. True
// when it has caught up with the clock.
bool AudioOutput::Private::renderAhead() {
    if (resting) {
        if (engine.playsBegun() == playsWhenResting) return true;
        resting = false;
        idleFrames = 0;
        clockStart = Clock::now();
        framesSinceClockStart = 0;
        if (alsa && !alsa->resume()) {
            alsa.reset();
            useNull();
        }
    }
    const std::int64_t stepLimit = framesSinceClockStart + 2 * std::int64_t(rate) * kStepMs / 1000;
    const std::int64_t elapsedFrames =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - clockStart).count() *
        rate / 1000000;
    const std::int64_t due = elapsedFrames + (alsa ? rate * kAheadOfClockMs / 1000 : 0);
    const int maxStep = int(buffer.size() / 2);
    while (framesSinceClockStart < std::min(due, stepLimit) && !resting) {
        const int frames = int(std::min<std::int64_t>(due - framesSinceClockStart,
                                                      alsa ? alsa->periodFrames() : maxStep));
        const int step = std::min(frames, maxStep);
        const std::uint64_t playsBefore = engine.playsBegun();
        std::int64_t delay = 0;
        if (alsa) delay = alsa->delayFrames();
        const std::int64_t now = nowNs();
        // ALSA: the frames still queued in the device are heard first. The null output: the
        // step is heard when its pacing clock says it is due.
        const std::int64_t heardAtNs = alsa ? now + delay * 1000000000 / rate
                                            : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  clockStart.time_since_epoch())
                                                      .count() +
                                                  framesSinceClockStart * 1000000000 / rate;
        engine.render(buffer.data(), step, heardAtNs);
        if (alsa && !alsa->write(buffer.data(), step)) {
            qCWarning(lcAudioOutput, "ALSA's default device failed");
            alsa.reset();
            useNull();
            return true;
        }
        framesSinceClockStart += step;
        if (restDue(playsBefore, step)) {
            resting = true;
            playsWhenResting = playsBefore;
            if (alsa) alsa->pause();
        }
    }
    return resting || framesSinceClockStart >= due;
}

void AudioOutput::Private::logChanges() {
    Realtime granted = realtime.load(std::memory_order_acquire);
    if (granted == Realtime::AskRealtimeKit) {
        granted = askRealtimeKit(renderThreadId.load(std::memory_order_relaxed))
                      ? Realtime::GrantedByRealtimeKit
                      : Realtime::Refused;
        realtime.store(granted, std::memory_order_relaxed);
    }
    if (granted != Realtime::NotAsked && granted != realtimeLogged) {
        realtimeLogged = granted;
        if (granted == Realtime::Granted) {
            qCInfo(lcAudioOutput, "The render thread runs with real-time priority");
        } else if (granted == Realtime::GrantedByRealtimeKit) {
            qCInfo(lcAudioOutput,
                   "The render thread runs with real-time priority from "
                   "RealtimeKit");
        } else {
            qCInfo(lcAudioOutput,
                   "Real-time priority was not granted (by the system or "
                   "RealtimeKit); rendering at normal priority");
        }
    }
    const std::uint64_t underruns =
        underrunCount.load(std::memory_order_relaxed) + (alsa ? alsa->underruns() : 0);
    if (underruns != underrunsLogged) {
        underrunsLogged = underruns;
        qCWarning(lcAudioOutput,
                  "The device ran out of sound (%llu times so far; the last for "
                  "%lld ms)",
                  static_cast<unsigned long long>(underruns),
                  static_cast<long long>(lastUnderrunMs.load(std::memory_order_relaxed)));
    }
}

void AudioOutput::Private::setState(Mode newMode, const QString &text) {
    mode = newMode;
    const bool device = newMode == Mode::Pulse || newMode == Mode::Alsa;
    usingDevice.store(device, std::memory_order_release);
    engine.setReachingDevice(device);
    setStateText(text);
}

void AudioOutput::Private::setStateText(const QString &text) {
    {
        QMutexLocker lock(&stateMutex);
        if (state == text) return;
        state = text;
    }
    Q_EMIT q.stateChanged(text);
}

// ---- libpulse's thread -----------------------------------------------------------------------

void AudioOutput::Private::onContextState(pa_context *context, void *self) {
    auto *d = static_cast<Private *>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        d->pulseLost.store(true, std::memory_order_release);
    }
    if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) d->wakeOutputThread();
}

void AudioOutput::Private::onStreamState(pa_stream *stream, void *self) {
    auto *d = static_cast<Private *>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        d->askSinkDescription();
        // Made corked; a play that came while it was being made wants it running.
        if (!d->corked) unrefOperation(pa_stream_cork(stream, 0, nullptr, nullptr));
    }
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        d->pulseLost.store(true, std::memory_order_release);
        d->wakeOutputThread();
    }
}

// Output thread: the stream should run, and the server has asked for nothing for long.
bool AudioOutput::Private::stalled() const {
    return streamRunning.load(std::memory_order_relaxed) &&
           nowNs() - lastAskedNs.load(std::memory_order_relaxed) >
               std::int64_t(kStalledAfterMs) * 1'000'000;
}

void AudioOutput::Private::setCorked(bool cork) {
    // What the stream should be; a stream still being made (the server just found again, or
    // a stream the server ended made anew) refuses a cork, and is given it once it is ready
    // (onStreamState). Believing a refused uncork would leave the stream corked for good.
    corked = cork;
    // From now on the server is to ask for sound: the stall watch counts from here.
    if (!cork) lastAskedNs.store(nowNs(), std::memory_order_relaxed);
    streamRunning.store(!cork, std::memory_order_relaxed);
    if (stream && pa_stream_get_state(stream) == PA_STREAM_READY)
        unrefOperation(pa_stream_cork(stream, cork ? 1 : 0, nullptr, nullptr));
}

void AudioOutput::Private::onMoved(pa_stream *, void *self) {
    static_cast<Private *>(self)->askSinkDescription();
}

void AudioOutput::Private::askSinkDescription() {
    unrefOperation(pa_context_get_sink_info_by_index(context, pa_stream_get_device_index(stream),
                                                     &Private::onSinkInfo, this));
}

void AudioOutput::Private::onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *self) {
    if (eol != 0 || !info) return;
    static_cast<Private *>(self)->setStateText(
        QString::fromUtf8(info->description ? info->description : info->name));
}

void AudioOutput::Private::onWrite(pa_stream *stream, std::size_t bytes, void *self) {
    static_cast<Private *>(self)->renderToPulse(stream, bytes);
}

// Runs for every period the server asks for: no allocation, no lock but the main loop's own,
// no logging. The locks the render path may meet: the main loop's, which libpulse holds around
// this callback (the control thread's play-begun handler takes it to uncork, and waits for a
// render to end, never the other way round), and the engine's lock-free queues. It takes no
// std::mutex: the output thread's wake mutex is taken by the control thread and the output
// thread only.
void AudioOutput::Private::renderToPulse(pa_stream *s, std::size_t bytes) {
    lastAskedNs.store(nowNs(), std::memory_order_relaxed);
    askRealtime();
    // Also while corked: what the server asks for then (once, to fill the buffer) is silence,
    // and a request left unanswered would not be repeated after the uncork.
    while (bytes >= std::size_t(kBytesPerFrame)) {
        void *data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(s, &data, &size) < 0 || !data) return;
        const int frames = int(std::min(size, bytes) / kBytesPerFrame);
        if (frames == 0) {
            pa_stream_cancel_write(s);
            return;
        }
        const std::int64_t now = nowNs();
        if (now - lastTimingUpdateNs > kTimingUpdateMs * 1000000) {
            lastTimingUpdateNs = now;
            unrefOperation(pa_stream_update_timing_info(s, nullptr, nullptr));
        }
        pa_usec_t latency = 0;
        int negative = 0;
        // Until the server has told the latency, the frames are taken as heard now.
        std::int64_t heardAtNs = now;
        if (pa_stream_get_latency(s, &latency, &negative) == 0) {
            heardAtNs = now + (negative ? 0 : std::int64_t(latency) * 1000);
        }
        const std::uint64_t playsBefore = engine.playsBegun();
        engine.render(static_cast<float *>(data), frames, heardAtNs);
        pa_stream_write(s, data, std::size_t(frames) * kBytesPerFrame, nullptr, 0,
                        PA_SEEK_RELATIVE);
        bytes -= std::size_t(frames) * kBytesPerFrame;
        if (!corked && restDue(playsBefore, frames)) {
            // The server stops asking; this thread sleeps until a play wakes the stream.
            setCorked(true);
            return;
        }
    }
}

void AudioOutput::Private::onUnderflow(pa_stream *, void *self) {
    auto *d = static_cast<Private *>(self);
    if (d->corked) return;
    d->underrunStartNs.store(nowNs(), std::memory_order_relaxed);
}

void AudioOutput::Private::onStarted(pa_stream *, void *self) {
    auto *d = static_cast<Private *>(self);
    const std::int64_t started = d->underrunStartNs.exchange(0, std::memory_order_relaxed);
    if (started == 0) return;
    d->lastUnderrunMs.store((nowNs() - started) / 1000000, std::memory_order_relaxed);
    d->underrunCount.fetch_add(1, std::memory_order_relaxed);
    d->wakeOutputThread();
}

// Each thread that renders, at its first render (after a switch from ALSA to the server, that
// is another thread): the kernel grants real-time scheduling to a privileged process; otherwise
// the output thread asks RealtimeKit, as desktop audio does. Takes no lock: the output thread
// finds the request at its next wake (within kStallCheckMs while the stream runs, at once for
// ALSA, which it renders itself).
void AudioOutput::Private::askRealtime() {
    thread_local bool asked = false;
    if (asked) return;
    asked = true;
    if (requestRealtime()) {
        realtime.store(Realtime::Granted, std::memory_order_relaxed);
        return;
    }
    renderThreadId.store(pid_t(::gettid()), std::memory_order_relaxed);
    // Release: the output thread that sees the request sees the thread's id.
    realtime.store(Realtime::AskRealtimeKit, std::memory_order_release);
}

// ---- Any thread -------------------------------------------------------------------------------

void AudioOutput::Private::wakeOutputThread() {
    {
        std::lock_guard lock(mutex);
        wakeRequested = true;
    }
    woken.notify_one();
}

bool AudioOutput::Private::restDue(std::uint64_t playsBefore, int frames) {
    if (engine.hadActivePlay() || engine.playsBegun() != playsBefore) {
        idleFrames = 0;
        return false;
    }
    idleFrames += frames;
    return idleFrames >= std::int64_t(rate) * kRestAfterMs / 1000;
}

// ---- AudioOutput ------------------------------------------------------------------------------

QString AudioOutput::silentStateText() { return u"无声音输出：静音运行"_s; }

AudioOutput::AudioOutput(AudioEngine &engine, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(*this, engine)) {
    d->mainloop = pa_threaded_mainloop_new();
    d->state = silentStateText();
    // A play wakes whatever rests: the stream on the server, or the output thread.
    engine.setPlayBegunHandler([this] {
        Private &p = *d;
        pa_threaded_mainloop_lock(p.mainloop);
        if (p.stream && p.corked) {
            // What was left in the buffer is silence: dropped, so the play is heard sooner.
            if (pa_stream_get_state(p.stream) == PA_STREAM_READY)
                unrefOperation(pa_stream_flush(p.stream, nullptr, nullptr));
            p.setCorked(false);
            p.idleFrames = 0;
        }
        pa_threaded_mainloop_unlock(p.mainloop);
        p.wakeOutputThread();
    });
}

AudioOutput::~AudioOutput() {
    d->engine.setPlayBegunHandler({});
    if (d->thread.joinable()) {
        {
            std::lock_guard lock(d->mutex);
            d->quitting = true;
        }
        d->woken.notify_one();
        d->thread.join();
    }
    if (d->mainloop) {
        pa_threaded_mainloop_stop(d->mainloop);
        pa_threaded_mainloop_free(d->mainloop);
    }
}

void AudioOutput::start() {
    if (d->thread.joinable() || !d->mainloop) return;
    pa_threaded_mainloop_start(d->mainloop);
    d->thread = std::thread([this] { d->run(); });
}

QString AudioOutput::stateText() const {
    QMutexLocker lock(&d->stateMutex);
    return d->state;
}

bool AudioOutput::isUsingDevice() const { return d->usingDevice.load(std::memory_order_acquire); }
