#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "audio/pcmdevice.h"

struct _snd_pcm;

/// ALSA's "default" playback device, for systems without a sound server: float stereo at the
/// engine's rate. Opened non-blocking: nothing here waits for the device, which the output
/// paces by the room it reports.
class AlsaPlayback final : public PcmDevice {
public:
    /// Opens the device with a buffer of about `latencyMs`; nullptr with `error` set when it
    /// cannot be opened (no card, busy, or a default that needs a sound server that is not
    /// there).
    static std::unique_ptr<PcmDevice> open(int sampleRate, int latencyMs, QString *error);
    ~AlsaPlayback() override;
    AlsaPlayback(const AlsaPlayback &) = delete;
    AlsaPlayback &operator=(const AlsaPlayback &) = delete;

    int periodFrames() const override { return m_periodFrames; }
    int bufferFrames() const override { return m_bufferFrames; }
    std::int64_t roomFrames() override;
    int write(const float *frames, int count) override;
    std::int64_t delayFrames() override;
    void pause() override;
    bool resume() override;
    std::uint64_t underruns() const override { return m_underruns; }

private:
    AlsaPlayback(_snd_pcm *pcm, int bufferFrames, int periodFrames)
        : m_pcm(pcm), m_bufferFrames(bufferFrames), m_periodFrames(periodFrames) {}
    // After an error: true when the device runs again (an underrun or a suspend).
    bool recover(int error);

    _snd_pcm *m_pcm;
    int m_bufferFrames;
    int m_periodFrames;
    std::uint64_t m_underruns = 0;
};
