#pragma once

#include <memory>
#include <vector>

#include "audio/stereosource.h"

struct soxr;

/// Presents a stereo source at the output rate, converted by libsoxr, so that any rate plays at
/// the right pitch and duration. When the rates match, frames pass through untouched. The
/// converter's state carries across the plays of a file, so repeats join without a gap.
class Resampler : public StereoSource {
public:
    Resampler(std::shared_ptr<StereoSource> source, int outputRate);
    ~Resampler() override;
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    int sampleRate() const override { return m_outputRate; }
    ReadResult read(float *out, int maxFrames) override;

private:
    static constexpr int kInputFrames = 4096;

    std::shared_ptr<StereoSource> m_source;
    const int m_outputRate;
    soxr *m_soxr = nullptr;  // null when the rates match
    std::vector<float> m_input;
    int m_inputFrames = 0;
    int m_inputPos = 0;
    bool m_sourceEnded = false;
};
