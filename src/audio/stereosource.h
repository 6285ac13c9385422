#pragma once

/// A stream of interleaved stereo float frames at its own rate, read by the engine's decoder
/// thread (never by the audio thread, so a read may take locks or touch the disk).
class StereoSource {
public:
    enum class Status {
        Data,       ///< more will follow
        NoDataYet,  ///< nothing more for now; ask again later
        Ended,      ///< the frames returned with this status are the last
    };
    struct ReadResult {
        int frames = 0;
        Status status = Status::Data;
    };

    virtual ~StereoSource() = default;
    /// Frames per second of what read() returns.
    virtual int sampleRate() const = 0;
    /// Reads up to `maxFrames` frames into `out`.
    virtual ReadResult read(float *out, int maxFrames) = 0;
};
