#pragma once

#include <span>

#include "audio/gainmatrix.h"

/// One stream's part of a mix: interleaved stereo frames, at least as many as the mix has,
/// and the gains that place it on the loudspeakers.
struct MixInput {
    const float *frames = nullptr;
    GainMatrix gains;
    /// Null, or a gain per frame and side (interleaved left, right, as many frames as the mix)
    /// applied to what this stream puts on each side: music lowered under speech.
    const float *sideGains = nullptr;
};

/// Sums every input into `out` (interleaved stereo, `frames` frames) through its gain matrix,
/// then limits every sample to full scale [-1, 1], so a loud sum clips instead of wrapping.
/// A side whose gains are both zero gets nothing from that stream, not even a NaN. An input
/// without side gains is summed exactly as it always was, bit for bit.
/// Runs on the audio thread: it neither allocates nor blocks.
void mixStreams(std::span<const MixInput> inputs, float *out, int frames);
