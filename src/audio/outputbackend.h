#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

class AudioEngine;

/// What the output's backends share with the output that switches between them: the engine
/// they render, when nothing has played for long enough to rest, the render thread's request
/// for real-time priority, the count of underruns, and a way to wake the output thread.
class RenderShared {
public:
    using Clock = std::chrono::steady_clock;

    /// While nothing plays, silence is rendered this long before the output rests: the tail of
    /// the last play still in the buffer is heard whole.
    static constexpr int kRestAfterMs = 300;
    /// Real-time priority asked for the threads that render: low, as audio threads of desktop
    /// programs ask for.
    static constexpr int kRealtimePriority = 5;

    RenderShared(AudioEngine &engine, std::function<void()> wakeOutputThread);

    AudioEngine &engine;
    const int rate;

    static std::int64_t nowNs();

    /// Wakes the output thread. Any thread; takes the output thread's wake mutex for a moment.
    void wakeOutputThread() const { m_wake(); }

    /// The render thread, after rendering `frames` that began with `playsBefore` plays begun:
    /// true once nothing has played for kRestAfterMs.
    bool restDue(std::uint64_t playsBefore, int frames);
    /// The render thread, when it starts rendering after a rest.
    void resetIdle() { m_idleFrames = 0; }
    /// Plays begun before the last render began, by any backend: a backend made later wakes
    /// for any play begun since, which no render has met yet.
    std::uint64_t playsRendered() const { return m_playsRendered.load(std::memory_order_relaxed); }
    /// True when a play is running or waiting, or has begun and no render has met it.
    bool playPending() const;

    /// Each thread that renders, before its first render. Takes no lock: real-time scheduling
    /// asked of the kernel; failing that, the thread's id is left for the output thread, which
    /// asks RealtimeKit (a D-Bus call may wait).
    void askRealtime();
    enum class Realtime { NotAsked, Refused, Granted, AskRealtimeKit, GrantedByRealtimeKit };
    std::atomic<Realtime> realtime{Realtime::NotAsked};
    std::atomic<int> renderThreadId{0};

    /// Underruns of the device, counted by the render thread, logged by the output thread;
    /// how long the last lasted, or -1 when the device does not say.
    std::atomic<std::uint64_t> underrunCount{0};
    std::atomic<std::int64_t> lastUnderrunMs{-1};

    /// Held by the output thread while it may use the engine or the output, and taken by the
    /// output's destructor to leave behind a thread that does not end (see AudioOutput).
    std::mutex gate;
    /// Under `gate`: the output is gone; the thread touches neither it nor the engine again.
    bool abandoned = false;
    /// The output thread, holding `gate`, around a call into a device that might not return
    /// (a wedged driver): closing the output does not wait for it. False when the output was
    /// closed meanwhile: the caller returns at once, touching neither engine nor output.
    template <typename Call>
    bool outsideGate(Call call) {
        gate.unlock();
        call();
        gate.lock();
        return !abandoned;
    }

private:
    std::function<void()> m_wake;
    std::int64_t m_idleFrames = 0;
    std::atomic<std::uint64_t> m_playsRendered{0};
};

/// One way of playing the engine: a sound server's stream, an ALSA device, or nothing at all.
/// Made, served and destroyed on the output thread, which switches between them (see
/// AudioOutput); none touches the engine or the output once destroyed. Each tells the engine,
/// as it renders, whether what it renders reaches a device.
class OutputBackend {
public:
    using Clock = RenderShared::Clock;

    /// Why a backend plays no more.
    enum class Loss {
        None,
        ServerGone,    ///< the connection to the sound server failed or was closed
        StreamEnded,   ///< the server ended the stream and is still there
        NoSink,        ///< the server keeps the stream on no sink at all
        Stalled,       ///< the server takes the stream and asks for nothing
        DeviceFailed,  ///< the device failed for good
    };

    virtual ~OutputBackend() = default;

    /// Plays what is due, and says when the output thread should call again (max(): only when
    /// woken, by a play or the backend itself).
    virtual Clock::time_point service() = 0;
    /// A play has begun: the output, resting, wakes. Output thread.
    virtual void playBegun() = 0;
    virtual Loss loss() const = 0;
    /// True when the sound reaches a device (as opposed to the null output).
    virtual bool reachesDevice() const = 0;
    /// Where the sound goes, for the operator; may change while it plays (a sound server's
    /// sink is known a moment after the stream is made, and moves).
    virtual QString stateText() const = 0;
};
