#include "alsaoutput.h"

#include <algorithm>

#include "audio/audioengine.h"

using namespace Qt::Literals::StringLiterals;

AlsaOutput::AlsaOutput(RenderShared &shared, std::unique_ptr<PcmDevice> device)
    : m_shared(shared),
      m_device(std::move(device)),
      m_pacer(shared.rate, m_device->bufferFrames(), m_device->periodFrames()),
      m_buffer(std::size_t(2 * m_device->periodFrames())),
      // A play begun before it was made, which no render has met, wakes it.
      m_playsWhenResting(shared.playsRendered()),
      // Taking over in the middle of a file, it starts at once.
      m_startAtOnce(shared.engine.hadActivePlay()) {}

QString AlsaOutput::stateText() const { return u"ALSA：default"_s; }

AlsaOutput::Clock::time_point AlsaOutput::service() {
    if (!m_device) return Clock::time_point::max();
    if (m_resting) {
        if (!m_startAtOnce && m_shared.engine.playsBegun() == m_playsWhenResting)
            return Clock::time_point::max();
        m_startAtOnce = false;
        m_resting = false;
        m_shared.resetIdle();
        m_pendingFrames = 0;
        bool resumed = false;
        if (!m_shared.outsideGate([&] { resumed = m_device->resume(); }))
            return Clock::time_point::max();
        if (!resumed) return fail();
        m_pacer.restart(RenderShared::nowNs());
    }
    // This thread renders: at its first render, it asks for real time.
    m_shared.askRealtime();
    return write();
}

AlsaOutput::Clock::time_point AlsaOutput::fail() {
    m_device.reset();
    return Clock::time_point::max();
}

// Writes what the pacer allows, rendering a period at a time; max() once resting, failed, or
// closed during a device call (then nothing more is touched).
AlsaOutput::Clock::time_point AlsaOutput::write() {
    const int period = m_device->periodFrames();
    for (;;) {
        std::int64_t room = 0;
        if (!m_shared.outsideGate([&] { room = m_device->roomFrames(); }))
            return Clock::time_point::max();
        if (room < 0) return fail();
        const std::int64_t now = RenderShared::nowNs();
        std::int64_t allowed = m_pacer.framesToWrite(room, now);
        if (allowed == 0)
            return Clock::time_point(std::chrono::nanoseconds(m_pacer.nextLookNs(room, now)));
        while (allowed > 0) {
            if (m_pendingFrames == 0) {
                std::int64_t queued = 0;
                if (!m_shared.outsideGate([&] { queued = m_device->delayFrames(); }))
                    return Clock::time_point::max();
                // The frames still queued in the device are heard first.
                const std::int64_t heardAtNs =
                    RenderShared::nowNs() + queued * 1'000'000'000 / m_shared.rate;
                const std::uint64_t playsBefore = m_shared.engine.playsBegun();
                m_shared.engine.setReachingDevice(true);
                m_shared.engine.render(m_buffer.data(), period, heardAtNs);
                m_pendingFrames = period;
                m_pendingOffset = 0;
                if (m_shared.restDue(playsBefore, period)) {
                    // This period goes to the device; then it stops until a play begins.
                    m_restAfterWrite = true;
                    m_playsWhenResting = playsBefore;
                }
            }
            const int count = int(std::min<std::int64_t>(allowed, m_pendingFrames));
            int written = 0;
            if (!m_shared.outsideGate([&] {
                    written = m_device->write(m_buffer.data() + 2 * m_pendingOffset, count);
                }))
                return Clock::time_point::max();
            if (written < 0) return fail();
            m_pacer.wrote(written);
            countUnderruns();
            m_pendingOffset += written;
            m_pendingFrames -= written;
            allowed -= written;
            if (written < count) {
                // The device took less than it said it had room for: looked at again after a
                // period, the rest of the period still to write.
                return Clock::now() + std::chrono::nanoseconds(std::int64_t(period) *
                                                               1'000'000'000 / m_shared.rate);
            }
            if (m_restAfterWrite && m_pendingFrames == 0) {
                // Its tail has played out in the idle time before; the next play resumes it.
                m_restAfterWrite = false;
                m_resting = true;
                m_shared.outsideGate([&] { m_device->pause(); });
                return Clock::time_point::max();
            }
        }
    }
}

void AlsaOutput::countUnderruns() {
    const std::uint64_t underruns = m_device->underruns();
    if (underruns == m_underrunsCounted) return;
    // The device does not say how long it went without.
    m_shared.lastUnderrunMs.store(-1, std::memory_order_relaxed);
    m_shared.underrunCount.fetch_add(underruns - m_underrunsCounted, std::memory_order_relaxed);
    m_underrunsCounted = underruns;
}
