#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/stereosource.h"

/// PCM pushed by a thread of its own (the speech synthesiser delivers 16-bit mono 22050 Hz on
/// its thread), played by AudioEngine::playSource. The producer pushes as data comes and calls
/// finish() at the end; until then an empty source means "no data yet", not "finished".
/// Thread-safe: the producer and the engine's decoder thread share a short mutex, which neither
/// the audio thread nor the control thread ever takes.
class PcmSource : public StereoSource {
public:
    /// `channels` is 1 (played as two equal channels) or 2 (interleaved).
    PcmSource(int sampleRate, int channels);

    /// Appends 16-bit interleaved frames. Any thread.
    void pushSamples(const std::int16_t *samples, int frames);
    /// Appends float interleaved frames. Any thread.
    void pushSamples(const float *samples, int frames);
    /// No more data will be pushed; the stream ends once what was pushed has been played.
    void finish();

    int sampleRate() const override { return m_sampleRate; }
    int channels() const { return m_channels; }
    /// Engine side: reads stereo frames, or tells that none are there yet or that the end came.
    ReadResult read(float *out, int maxFrames) override;

private:
    const int m_sampleRate;
    const int m_channels;
    std::mutex m_mutex;
    std::vector<float> m_samples;  // pushed, not yet read; read from m_readPos on
    std::size_t m_readPos = 0;
    bool m_finished = false;
};
