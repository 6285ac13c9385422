#pragma once

#include <cstdint>

/// A playback device taking interleaved float stereo at the engine's rate, at its own clock's
/// pace: ALSA's default device, or a test's stand-in. Used from the output thread only; no
/// call waits for the device.
class PcmDevice {
public:
    virtual ~PcmDevice() = default;

    /// Frames the device's buffer holds, and the part it is best given at a time.
    virtual int bufferFrames() const = 0;
    virtual int periodFrames() const = 0;
    /// Frames that can be written now; -1 when the device failed for good. An underrun is
    /// recovered from (and counted) here or in write().
    virtual std::int64_t roomFrames() = 0;
    /// Writes up to `count` frames; the number written, or -1 when the device failed for good.
    virtual int write(const float *frames, int count) = 0;
    /// Frames written but not yet heard; 0 when unknown.
    virtual std::int64_t delayFrames() = 0;
    /// Drops what is queued and stops the device until resume(), so nothing runs while idle.
    virtual void pause() = 0;
    virtual bool resume() = 0;
    virtual std::uint64_t underruns() const = 0;
};
