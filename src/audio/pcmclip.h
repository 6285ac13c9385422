#pragma once

#include <QtGlobal>
#include <memory>
#include <vector>

#include "audio/playsource.h"

/// Sound held in memory: interleaved float samples at their own rate, 1 or 2 channels. A tone
/// the program makes itself or a text read aloud; shared, never changed once made.
struct PcmClip {
    int sampleRate = 0;
    int channels = 1;
    std::vector<float> samples;

    qint64 frames() const { return channels > 0 ? qint64(samples.size()) / channels : 0; }
};

/// Plays a clip `plays` times back to back without a gap (-1: until stopped; below 1: once).
class ClipSource : public PlaySource {
public:
    ClipSource(std::shared_ptr<const PcmClip> clip, int plays);

    int sampleRate() const override { return m_clip->sampleRate; }
    int channels() const override { return m_clip->channels; }
    qint64 framesPerPlay() const override { return m_clip->frames(); }
    ReadResult read(float *out, int maxFrames) override;

private:
    const std::shared_ptr<const PcmClip> m_clip;
    int m_playsLeft;  // including the current one; -1 for endless
    qint64 m_position = 0;
};
