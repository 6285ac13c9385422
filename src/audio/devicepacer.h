#pragma once

#include <cstdint>

/// How much to write to a device that plays at its own clock's pace, and when to look again.
/// The device is the master: its buffer is kept full from the room it reports, so a card whose
/// clock runs fast or slow against the system's is followed, never drained or overfilled. A
/// device that takes everything at once (ALSA's file plugin, a null device) is held to the
/// nominal rate plus kRateMargin by a token bucket on the system clock, a limit that a real
/// card, at most a few hundred ppm off, never meets.
class DevicePacer {
public:
    /// A card's clock is within 0.1 % of its nominal rate; this is ten times that.
    static constexpr double kRateMargin = 0.01;

    DevicePacer(int rate, int bufferFrames, int periodFrames);

    /// The device starts (again) empty: its whole buffer may be written at once.
    void restart(std::int64_t nowNs);
    /// Frames to write now, given the device's free room: 0 until a period fits, else all the
    /// room the rate limit allows.
    std::int64_t framesToWrite(std::int64_t roomFrames, std::int64_t nowNs);
    /// After writing what framesToWrite() allowed, or part of it.
    void wrote(std::int64_t frames);
    /// When a period fits next: by the device's nominal pace for the room it lacks, or by the
    /// rate limit. The caller looks at the device again then.
    std::int64_t nextLookNs(std::int64_t roomFrames, std::int64_t nowNs) const;

    int periodFrames() const { return m_periodFrames; }

private:
    void refill(std::int64_t nowNs);

    const int m_rate;
    const int m_bufferFrames;
    const int m_periodFrames;
    double m_tokens = 0;
    std::int64_t m_tokensAtNs = 0;
};
