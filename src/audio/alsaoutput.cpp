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
        if (!resumed) {
            m_device.reset();
            return Clock::time_point::max();
        }
        m_pacer.restart(RenderShared::nowNs());
    }
    // This thread renders: at its first render, it asks for real time.
    m_shared.askRealtime();
    Clock::time_point next = Clock::time_point::max();
    write(&next);
    return next;
}

bool AlsaOutput::write(Clock::time_point *next) {
    const int period = m_device->periodFrames();
    for (;;) {
        std::int64_t room = 0;
        if (!m_shared.outsideGate([&] { room = m_device->roomFrames(); })) return false;
        if (room < 0) {
            m_device.reset();
            return true;
        }
        const std::int64_t now = RenderShared::nowNs();
        std::int64_t allowed = m_pacer.framesToWrite(room, now);
        if (allowed == 0) {
            *next = Clock::time_point(std::chrono::nanoseconds(m_pacer.nextLookNs(room, now)));
            return true;
        }
        while (allowed > 0) {
            if (m_pendingFrames == 0) {
                std::int64_t queued = 0;
                if (!m_shared.outsideGate([&] { queued = m_device->delayFrames(); })) return false;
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
                    m_resting = true;
                    m_playsWhenResting = playsBefore;
                }
            }
            const int count = int(std::min<std::int64_t>(allowed, m_pendingFrames));
            int written = 0;
            if (!m_shared.outsideGate([&] {
                    written = m_device->write(m_buffer.data() + 2 * m_pendingOffset, count);
                }))
                return false;
            if (written < 0) {
                m_device.reset();
                return true;
            }
            m_pacer.wrote(written);
            if (const std::uint64_t underruns = m_device->underruns();
                underruns != m_underrunsCounted) {
                m_shared.lastUnderrunMs.store(-1, std::memory_order_relaxed);
                m_shared.underrunCount.fetch_add(underruns - m_underrunsCounted,
                                                 std::memory_order_relaxed);
                m_underrunsCounted = underruns;
            }
            m_pendingOffset += written;
            m_pendingFrames -= written;
            allowed -= written;
            if (written < count) {
                // The device took less than it said it had room for: looked at again after a
                // period.
                *next = Clock::now() + std::chrono::nanoseconds(std::int64_t(period) *
                                                                1'000'000'000 / m_shared.rate);
                return true;
            }
            if (m_resting && m_pendingFrames == 0) {
                // Its tail plays out as the device drains; the next play resumes it.
                return m_shared.outsideGate([&] { m_device->pause(); });
            }
        }
    }
}
