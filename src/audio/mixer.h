#pragma once

#include <span>

#include "audio/gainmatrix.h"

/// One stream's part of a mix: interleaved stereo frames, at least as many as the mix has,
/// and the gains that place it on the loudspeakers.
struct MixInput {
    const float *frames = nullptr;
    GainMatrix gains;
};

/// Sums every input into `out` (interleaved stereo, `frames` frames) through its gain matrix,
/// then limits every sample to full scale [-1, 1], so a loud sum clips instead of wrapping.
/// A side whose gains are both zero gets nothing from that stream, not even a NaN.
/// Runs on the audio thread: it neither allocates nor blocks.
void mixStreams(std::span<const MixInput> inputs, float *out, int frames);
