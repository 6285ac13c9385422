/*
 * Buffers PCM pushed by a producer thread as floats and hands it to the engine's reader as stereo
 * frames, with both sides taking one mutex. 16-bit samples are scaled by 1/32768 and mono is
 * duplicated. The end is reported only after finish() and a full drain.
 */
#include "pcmsource.h"

#include <algorithm>

PcmSource::PcmSource(int sampleRate, int channels)
    : m_sampleRate(sampleRate), m_channels(std::clamp(channels, 1, 2)) {}

void PcmSource::pushSamples(const std::int16_t *samples, int frames) {
    // A negative frame count pushes nothing.
    const std::size_t count = static_cast<std::size_t>(std::max(frames, 0)) * m_channels;
    std::lock_guard lock(m_mutex);
    m_samples.reserve(m_samples.size() + count);
    for (std::size_t i = 0; i < count; ++i) m_samples.push_back(samples[i] / 32768.0f);
}

void PcmSource::pushSamples(const float *samples, int frames) {
    const std::size_t count = static_cast<std::size_t>(std::max(frames, 0)) * m_channels;
    std::lock_guard lock(m_mutex);
    m_samples.insert(m_samples.end(), samples, samples + count);
}

void PcmSource::finish() {
    std::lock_guard lock(m_mutex);
    m_finished = true;
}

StereoSource::ReadResult PcmSource::read(float *out, int maxFrames) {
    std::lock_guard lock(m_mutex);
    const std::size_t available = (m_samples.size() - m_readPos) / m_channels;
    const int frames = static_cast<int>(std::min<std::size_t>(available, std::max(maxFrames, 0)));
    const float *in = m_samples.data() + m_readPos;
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = in[i * m_channels];
        // m_channels - 1 is index 0 for mono and 1 for stereo, so mono feeds both sides.
        out[2 * i + 1] = in[i * m_channels + m_channels - 1];
    }
    m_readPos += static_cast<std::size_t>(frames) * m_channels;
    // Drop what was read once it is the larger part, so a long utterance does not keep it all.
    if (m_readPos > 4096 && m_readPos * 2 > m_samples.size()) {
        m_samples.erase(m_samples.begin(),
                        m_samples.begin() + static_cast<std::ptrdiff_t>(m_readPos));
        m_readPos = 0;
    }
    const bool drained = m_readPos == m_samples.size();
    // Drained before finish() reports NoDataYet, so the engine waits instead of ending the play.
    if (drained && m_finished) return {frames, Status::Ended};
    return {frames, drained ? Status::NoDataYet : Status::Data};
}
