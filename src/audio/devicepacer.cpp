/*
 * Runs a token bucket of frames on the system clock alongside the room the device reports.
 * restart() fills the bucket to a whole buffer. framesToWrite() refills it for the time passed, at
 * the rate plus the margin, and allows the lesser of room and tokens. wrote() spends tokens, and
 * nextLookNs() predicts when both a period of room and a period of tokens are there.
 */
#include "devicepacer.h"

#include <algorithm>
#include <cmath>

// The buffer is raised to at least the given period, and the period to at least one frame.
DevicePacer::DevicePacer(int rate, int bufferFrames, int periodFrames)
    : m_rate(rate),
      m_bufferFrames(std::max(bufferFrames, periodFrames)),
      m_periodFrames(std::max(periodFrames, 1)) {}

void DevicePacer::restart(std::int64_t nowNs) {
    m_tokens = m_bufferFrames;
    m_tokensAtNs = nowNs;
}

void DevicePacer::refill(std::int64_t nowNs) {
    // A time that does not move forward earns nothing and keeps the older stamp.
    if (nowNs <= m_tokensAtNs) return;
    const double earned = double(nowNs - m_tokensAtNs) * m_rate * (1 + kRateMargin) / 1e9;
    // Never more than a buffer saved up: a device that takes everything gets no burst.
    m_tokens = std::min<double>(m_bufferFrames, m_tokens + earned);
    m_tokensAtNs = nowNs;
}

std::int64_t DevicePacer::framesToWrite(std::int64_t roomFrames, std::int64_t nowNs) {
    refill(nowNs);
    const std::int64_t allowed = std::min(roomFrames, std::int64_t(m_tokens));
    // Example: with period 256, room 300 and tokens 1000 gives 300 frames; room 200 gives 0,
    // waiting for a whole period.
    return allowed >= m_periodFrames ? allowed : 0;
}

// Writing more than was allowed leaves the bucket empty, never negative.
void DevicePacer::wrote(std::int64_t frames) { m_tokens = std::max(0.0, m_tokens - frames); }

std::int64_t DevicePacer::nextLookNs(std::int64_t roomFrames, std::int64_t nowNs) const {
    const auto framesToNs = [](double frames, double rate) {
        return frames <= 0 ? std::int64_t(0) : std::int64_t(std::ceil(frames * 1e9 / rate));
    };
    // Tokens as of now, without changing the state.
    const double tokens = std::min<double>(
        m_bufferFrames, m_tokens + double(std::max<std::int64_t>(0, nowNs - m_tokensAtNs)) *
                                       m_rate * (1 + kRateMargin) / 1e9);
    // Example at 48000 Hz with period 480 and room 240: the room needs 5,000,000 ns, and empty
    // tokens need ceil(480e9/48480) = 9,900,991 ns. The later of the two wins.
    return nowNs + std::max(framesToNs(double(m_periodFrames - roomFrames), m_rate),
                            framesToNs(m_periodFrames - tokens, m_rate * (1 + kRateMargin)));
}
