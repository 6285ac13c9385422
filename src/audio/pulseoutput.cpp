#include "pulseoutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>

#include "audio/audioengine.h"
#include "audio/nulloutput.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kBytesPerFrame = 2 * sizeof(float);
// While rendering, the server's timing is asked for this often; libpulse interpolates between.
constexpr int kTimingUpdateMs = 100;

// The operations are not waited for: their results come through the stream's callbacks.
void unrefOperation(pa_operation *operation) {
    if (operation) pa_operation_unref(operation);
}

// Holds the main loop's lock for a scope.
class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop *mainloop) : m_mainloop(mainloop) {
        pa_threaded_mainloop_lock(m_mainloop);
    }
    ~MainloopLock() { pa_threaded_mainloop_unlock(m_mainloop); }
    MainloopLock(const MainloopLock &) = delete;
    MainloopLock &operator=(const MainloopLock &) = delete;

private:
    pa_threaded_mainloop *m_mainloop;
};

}  // namespace

PulseOutput::PulseOutput(RenderShared &shared, pa_threaded_mainloop *mainloop)
    : m_shared(shared), m_mainloop(mainloop) {
    MainloopLock lock(m_mainloop);
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Quillmere");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "quillmere");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_mainloop), "Quillmere",
                                             properties);
    pa_proplist_free(properties);
    if (!m_context) return;
    pa_context_set_state_callback(m_context, &PulseOutput::onContextState, this);
    // No server name: the environment, client.conf and the runtime folders decide, as for
    // every other client. A refusal here shows as a failed context.
    pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
}

PulseOutput::~PulseOutput() {
    MainloopLock lock(m_mainloop);
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
        pa_stream_set_started_callback(m_stream, nullptr, nullptr);
        pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
}

PulseOutput::Connection PulseOutput::connection() const {
    if (!m_context) return Connection::Failed;
    MainloopLock lock(m_mainloop);
    const pa_context_state_t state = pa_context_get_state(m_context);
    if (state == PA_CONTEXT_READY) return Connection::Ready;
    return PA_CONTEXT_IS_GOOD(state) ? Connection::Connecting : Connection::Failed;
}

bool PulseOutput::startStream() {
    MainloopLock lock(m_mainloop);
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, std::uint32_t(m_shared.rate), 2};
    pa_channel_map map;
    pa_channel_map_init_stereo(&map);
    m_stream = pa_stream_new(m_context, "Quillmere", &format, &map);
    if (!m_stream) return false;
    pa_stream_set_state_callback(m_stream, &PulseOutput::onStreamState, this);
    pa_stream_set_write_callback(m_stream, &PulseOutput::onWrite, this);
    pa_stream_set_underflow_callback(m_stream, &PulseOutput::onUnderflow, this);
    pa_stream_set_started_callback(m_stream, &PulseOutput::onStarted, this);
    pa_stream_set_moved_callback(m_stream, &PulseOutput::onMoved, this);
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
    m_corked = true;
    m_shared.resetIdle();
    // The removal of the stream's sink: PipeWire, left with no sink, keeps the stream on none,
    // asking for nothing, and says nothing else of it.
    pa_context_set_subscribe_callback(
        m_context,
        [](pa_context *context, pa_subscription_event_type_t type, std::uint32_t index,
           void *self) { onSinkEvent(context, unsigned(type), index, self); },
        this);
    unrefOperation(pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
    if (pa_stream_connect_playback(m_stream, nullptr, &attributes, flags, nullptr, nullptr) != 0)
        return false;
    if (m_shared.playPending()) setCorked(false);
    return true;
}

PulseOutput::Clock::time_point PulseOutput::service() {
    // Nothing to render here: the server's thread does. While the stream runs, a stall is
    // looked for; the output thread finds it through loss().
    return m_running.load(std::memory_order_relaxed)
               ? Clock::now() + std::chrono::milliseconds(kStallCheckMs)
               : Clock::time_point::max();
}

void PulseOutput::playBegun() {
    MainloopLock lock(m_mainloop);
    if (!m_stream || !m_corked) return;
    // What was left in the buffer is silence: dropped, so the play is heard sooner.
    if (pa_stream_get_state(m_stream) == PA_STREAM_READY)
        unrefOperation(pa_stream_flush(m_stream, nullptr, nullptr));
    setCorked(false);
    m_shared.resetIdle();
}

PulseOutput::Loss PulseOutput::loss() const {
    if (!m_context) return Loss::ServerGone;
    MainloopLock lock(m_mainloop);
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY) return Loss::ServerGone;
    // A volume control or the server's policy ended the stream; the server is still there.
    if (!m_stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) return Loss::StreamEnded;
    if (m_sinkless.load(std::memory_order_relaxed)) return Loss::NoSink;
    return stalled() ? Loss::Stalled : Loss::None;
}

bool PulseOutput::reachesDevice() const {
    return m_ready.load(std::memory_order_relaxed) &&
           !m_onStandInSink.load(std::memory_order_relaxed);
}

QString PulseOutput::stateText() const {
    // A stream being made plays nowhere yet (and one made on a server without a sink fails at
    // once: nothing changes for the operator at each such try).
    if (!m_ready.load(std::memory_order_relaxed)) return NullOutput::text();
    QMutexLocker lock(&m_descriptionMutex);
    // Until the stream's sink is known.
    return m_description.isEmpty() ? u"声音服务器"_s : m_description;
}

bool PulseOutput::stalled() const {
    return m_running.load(std::memory_order_relaxed) &&
           RenderShared::nowNs() - m_lastAskedNs.load(std::memory_order_relaxed) >
               std::int64_t(kStalledAfterMs) * 1'000'000;
}

void PulseOutput::setCorked(bool cork) {
    // What the stream should be; a stream still being made refuses a cork, and is given it
    // once it is ready (onStreamState). Believing a refused uncork would leave the stream
    // corked for good.
    m_corked = cork;
    // From now on the server is to ask for sound: the stall watch counts from here.
    if (!cork) m_lastAskedNs.store(RenderShared::nowNs(), std::memory_order_relaxed);
    m_running.store(!cork, std::memory_order_relaxed);
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        unrefOperation(pa_stream_cork(m_stream, cork ? 1 : 0, nullptr, nullptr));
}

// ---- libpulse's thread -----------------------------------------------------------------------

void PulseOutput::onContextState(pa_context *context, void *self) {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
        static_cast<PulseOutput *>(self)->m_shared.wakeOutputThread();
}

void PulseOutput::onStreamState(pa_stream *stream, void *self) {
    auto *d = static_cast<PulseOutput *>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        d->m_ready.store(true, std::memory_order_relaxed);
        if (pa_stream_get_device_index(stream) == PA_INVALID_INDEX) {
            d->m_sinkless.store(true, std::memory_order_relaxed);
        } else {
            d->askSinkDescription();
        }
        // Made corked; a play that came while it was being made wants it running.
        if (!d->m_corked) unrefOperation(pa_stream_cork(stream, 0, nullptr, nullptr));
    }
    if (state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state)) d->m_shared.wakeOutputThread();
}

void PulseOutput::onMoved(pa_stream *stream, void *self) {
    auto *d = static_cast<PulseOutput *>(self);
    if (pa_stream_get_device_index(stream) == PA_INVALID_INDEX) {
        d->m_sinkless.store(true, std::memory_order_relaxed);
        d->m_shared.wakeOutputThread();
        return;
    }
    d->askSinkDescription();
}

void PulseOutput::onSinkEvent(pa_context *, unsigned type, std::uint32_t index, void *self) {
    auto *d = static_cast<PulseOutput *>(self);
    // A server that moves its streams off a sink it removes (PulseAudio) has told the stream
    // of its new sink before this event comes.
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE || !d->m_stream ||
        index != pa_stream_get_device_index(d->m_stream))
        return;
    d->m_sinkless.store(true, std::memory_order_relaxed);
    d->m_shared.wakeOutputThread();
}

void PulseOutput::askSinkDescription() {
    unrefOperation(pa_context_get_sink_info_by_index(
        m_context, pa_stream_get_device_index(m_stream), &PulseOutput::onSinkInfo, this));
}

void PulseOutput::onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *self) {
    if (eol != 0 || !info) return;
    auto *d = static_cast<PulseOutput *>(self);
    {
        QMutexLocker lock(&d->m_descriptionMutex);
        d->m_description = QString::fromUtf8(info->description ? info->description : info->name);
    }
    // What PulseAudio and PipeWire make when no sink is left (module-always-sink), so that
    // streams have somewhere to go: nothing is heard there.
    d->m_onStandInSink.store(qstrcmp(info->name, "auto_null") == 0, std::memory_order_relaxed);
    // The output thread tells the operator.
    d->m_shared.wakeOutputThread();
}

void PulseOutput::onWrite(pa_stream *stream, std::size_t bytes, void *self) {
    static_cast<PulseOutput *>(self)->render(stream, bytes);
}

// Runs for every period the server asks for: no allocation, no lock but the main loop's own,
// no logging. The locks the render path may meet: the main loop's, which libpulse holds around
// this callback (the output thread takes it to cork, uncork and look at the stream, for a
// moment and never while waiting on anything else), and the engine's lock-free queues. It
// takes no std::mutex: the output thread's wake mutex and gate are the output thread's own.
void PulseOutput::render(pa_stream *stream, std::size_t bytes) {
    m_lastAskedNs.store(RenderShared::nowNs(), std::memory_order_relaxed);
    m_asked.store(true, std::memory_order_relaxed);
    m_shared.askRealtime();
    // Also while corked: what the server asks for then (to fill the buffer, or before it has
    // seen a cork) is answered with silence, and the engine is left where it is. A request left
    // unanswered would not be repeated after the uncork; a play mixed into a corked buffer
    // would lose its beginning to the flush at the uncork.
    while (bytes >= std::size_t(kBytesPerFrame)) {
        void *data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
        const int frames = int(std::min(size, bytes) / kBytesPerFrame);
        if (frames == 0) {
            pa_stream_cancel_write(stream);
            return;
        }
        const std::int64_t now = RenderShared::nowNs();
        if (now - m_lastTimingUpdateNs > kTimingUpdateMs * 1000000) {
            m_lastTimingUpdateNs = now;
            unrefOperation(pa_stream_update_timing_info(stream, nullptr, nullptr));
        }
        pa_usec_t latency = 0;
        int negative = 0;
        // Until the server has told the latency, the frames are taken as heard now.
        std::int64_t heardAtNs = now;
        if (pa_stream_get_latency(stream, &latency, &negative) == 0) {
            heardAtNs = now + (negative ? 0 : std::int64_t(latency) * 1000);
        }
        const std::uint64_t playsBefore = m_shared.engine.playsBegun();
        if (m_corked) {
            std::fill_n(static_cast<float *>(data), 2 * frames, 0.0f);
        } else {
            // Rendering, the stream is ready: heard unless its sink is the stand-in.
            m_shared.engine.setReachingDevice(!m_onStandInSink.load(std::memory_order_relaxed));
            m_shared.engine.render(static_cast<float *>(data), frames, heardAtNs);
        }
        pa_stream_write(stream, data, std::size_t(frames) * kBytesPerFrame, nullptr, 0,
                        PA_SEEK_RELATIVE);
        bytes -= std::size_t(frames) * kBytesPerFrame;
        if (!m_corked && m_shared.restDue(playsBefore, frames)) {
            // The server stops asking; this thread sleeps until a play wakes the stream.
            setCorked(true);
            return;
        }
    }
}

void PulseOutput::onUnderflow(pa_stream *, void *self) {
    auto *d = static_cast<PulseOutput *>(self);
    if (d->m_corked) return;
    d->m_underrunStartNs.store(RenderShared::nowNs(), std::memory_order_relaxed);
}

void PulseOutput::onStarted(pa_stream *, void *self) {
    auto *d = static_cast<PulseOutput *>(self);
    const std::int64_t started = d->m_underrunStartNs.exchange(0, std::memory_order_relaxed);
    if (started == 0) return;
    d->m_shared.lastUnderrunMs.store((RenderShared::nowNs() - started) / 1000000,
                                     std::memory_order_relaxed);
    d->m_shared.underrunCount.fetch_add(1, std::memory_order_relaxed);
    d->m_shared.wakeOutputThread();
}
