#include "outputbackend.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "audio/audioengine.h"

RenderShared::RenderShared(AudioEngine &e, std::function<void()> wakeOutputThread)
    : engine(e), rate(e.sampleRate()), m_wake(std::move(wakeOutputThread)) {}

std::int64_t RenderShared::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

bool RenderShared::playPending() const {
    return engine.hadActivePlay() || engine.playsBegun() != playsRendered();
}

bool RenderShared::restDue(std::uint64_t playsBefore, int frames) {
    m_playsRendered.store(playsBefore, std::memory_order_relaxed);
    if (engine.hadActivePlay() || engine.playsBegun() != playsBefore) {
        m_idleFrames = 0;
        return false;
    }
    m_idleFrames += frames;
    return m_idleFrames >= std::int64_t(rate) * kRestAfterMs / 1000;
}

void RenderShared::askRealtime() {
    // Once per thread: after a switch from ALSA to the server, another thread renders.
    thread_local bool asked = false;
    if (asked) return;
    asked = true;
    sched_param parameters{};
    parameters.sched_priority = kRealtimePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0) {
        realtime.store(Realtime::Granted, std::memory_order_relaxed);
        return;
    }
    renderThreadId.store(int(::gettid()), std::memory_order_relaxed);
    // Release: the output thread that sees the request sees the thread's id. It finds it at its
    // next wake (within PulseOutput::kStallCheckMs while a stream runs; at once for ALSA, which
    // it renders itself).
    realtime.store(Realtime::AskRealtimeKit, std::memory_order_release);
}
