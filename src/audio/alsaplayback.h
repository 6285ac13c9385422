#pragma once

#include <QString>
#include <cstdint>
#include <memory>

struct _snd_pcm;

/// ALSA's "default" playback device, for systems without a sound server: float stereo at the
/// engine's rate, written in blocking periods from the output thread.
class AlsaPlayback {
public:
    /// Opens the device with a buffer of about `latencyMs`; nullptr with `error` set when it
    /// cannot be opened (no card, or a default that needs a sound server that is not there).
    static std::unique_ptr<AlsaPlayback> open(int sampleRate, int latencyMs, QString *error);
    ~AlsaPlayback();
    AlsaPlayback(const AlsaPlayback &) = delete;
    AlsaPlayback &operator=(const AlsaPlayback &) = delete;

    /// Frames in one period: what write() is best given at a time.
    int periodFrames() const { return m_periodFrames; }
    /// Writes interleaved stereo frames, waiting while the device buffer is full. An underrun
    /// is recovered from and counted. False when the device failed for good.
    bool write(const float *frames, int count);
    /// Frames written but not yet heard; 0 when unknown.
    std::int64_t delayFrames();
    /// Drops what is queued and stops the device until resume(), so nothing runs while idle.
    void pause();
    bool resume();
    std::uint64_t underruns() const { return m_underruns; }

private:
    AlsaPlayback(_snd_pcm *pcm, int periodFrames) : m_pcm(pcm), m_periodFrames(periodFrames) {}

    _snd_pcm *m_pcm;
    int m_periodFrames;
    std::uint64_t m_underruns = 0;
};
