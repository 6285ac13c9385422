#pragma once

#include <QMutex>
#include <atomic>

#include "audio/outputbackend.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_sink_info;

/// A stream on a PulseAudio (or PipeWire) server, found the way every client finds it, on a
/// libpulse main loop that outlives it. The server's thread renders the engine as it asks for
/// sound; while nothing plays the stream rests (corked) and costs nothing.
class PulseOutput final : public OutputBackend {
public:
    /// The buffer the server is asked to keep.
    static constexpr int kTargetLatencyMs = 40;
    /// A running stream the server has asked nothing of for this long, while something plays
    /// or waits for its frame, is a server that stopped (frozen, or hung).
    static constexpr int kStalledAfterMs = 2000;
    /// While the stream runs, the output thread looks this often for a stall.
    static constexpr int kStallCheckMs = 250;

    enum class Connection { Connecting, Ready, Failed };

    /// Starts connecting; the output thread is woken when the connection is ready or failed.
    PulseOutput(RenderShared &shared, pa_threaded_mainloop *mainloop);
    /// Closes the stream and the connection; no callback runs after.
    ~PulseOutput() override;
    PulseOutput(const PulseOutput &) = delete;
    PulseOutput &operator=(const PulseOutput &) = delete;

    Connection connection() const;
    /// Makes the stream on a ready connection, running once ready when something plays
    /// already (the server came back in the middle of a file). False when refused at once.
    bool startStream();
    /// True once the server has asked this stream for sound.
    bool hasPlayed() const { return m_asked.load(std::memory_order_relaxed); }

    Clock::time_point service() override;
    void playBegun() override;
    Loss loss() const override;
    /// Once the stream is ready, on a sink other than the stand-in a server makes when it has
    /// no device (module-always-sink's "Dummy Output").
    bool reachesDevice() const override;
    QString stateText() const override;

private:
    // libpulse's thread, with the main loop locked.
    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWrite(pa_stream *stream, std::size_t bytes, void *self);
    static void onUnderflow(pa_stream *stream, void *self);
    static void onStarted(pa_stream *stream, void *self);
    static void onMoved(pa_stream *stream, void *self);
    static void onSinkEvent(pa_context *context, unsigned type, std::uint32_t index, void *self);
    static void onSinkInfo(pa_context *context, const pa_sink_info *info, int eol, void *self);
    void render(pa_stream *stream, std::size_t bytes);
    // With the main loop locked.
    void setCorked(bool cork);
    void askSinkDescription();
    bool stalled() const;

    RenderShared &m_shared;
    pa_threaded_mainloop *const m_mainloop;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    bool m_corked = true;  // wanted, with the main loop locked; see setCorked()
    std::int64_t m_lastTimingUpdateNs = 0;
    // The stall watch: whether the stream should be running, and when the server last asked
    // for sound (or the stream was set running), on the monotonic clock.
    std::atomic<bool> m_running{false};
    std::atomic<std::int64_t> m_lastAskedNs{0};
    std::atomic<bool> m_asked{false};
    std::atomic<std::int64_t> m_underrunStartNs{0};
    // Set on libpulse's thread, read by the output thread.
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_onStandInSink{false};
    // The server left the stream on no sink at all (PipeWire does when the last sink goes).
    std::atomic<bool> m_sinkless{false};
    mutable QMutex m_descriptionMutex;
    QString m_description;
};
