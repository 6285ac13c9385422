/*
 * Mixes several interleaved stereo streams into one output buffer. The buffer is zeroed first.
 * Each input is then added through its gain matrix, scaled per frame and side when it carries side
 * gains. Once all are summed, every sample is limited to [-1, 1], with NaN turned to zero.
 */
#include "mixer.h"

#include <algorithm>

namespace {

// NaN compares false both ways and would pass a plain clamp; it becomes silence instead.
inline float limitToFullScale(float sample) {
    if (sample > 1.0f) return 1.0f;
    if (sample < -1.0f) return -1.0f;
    return sample == sample ? sample : 0.0f;
}

}  // namespace

void mixStreams(std::span<const MixInput> inputs, float *out, int frames) {
    // Inputs are added with +=, so the buffer must start at zero; with no inputs the output is
    // plain silence.
    std::fill(out, out + 2 * frames, 0.0f);
    for (const MixInput &input : inputs) {
        const GainMatrix g = input.gains;
        const float *__restrict in = input.frames;
        float *__restrict to = out;
        // Skipping a silent side keeps it exactly zero whatever the source holds.
        const bool toLeft = g.leftFromLeft != 0.0f || g.leftFromRight != 0.0f;
        const bool toRight = g.rightFromLeft != 0.0f || g.rightFromRight != 0.0f;
        if (const float *__restrict side = input.sideGains) {
            for (int i = 0; i < frames; ++i) {
                const float l = in[2 * i];
                const float r = in[2 * i + 1];
                if (toLeft) to[2 * i] += side[2 * i] * (g.leftFromLeft * l + g.leftFromRight * r);
                if (toRight) {
                    to[2 * i + 1] += side[2 * i + 1] * (g.rightFromLeft * l + g.rightFromRight * r);
                }
            }
        } else if (toLeft && toRight) {
            for (int i = 0; i < frames; ++i) {
                const float l = in[2 * i];
                const float r = in[2 * i + 1];
                to[2 * i] += g.leftFromLeft * l + g.leftFromRight * r;
                to[2 * i + 1] += g.rightFromLeft * l + g.rightFromRight * r;
            }
        } else if (toLeft) {
            for (int i = 0; i < frames; ++i) {
                // With leftOnly gains {0.5, 0.5, 0, 0}, a frame L=0.4, R=0.2 adds 0.3 to the left
                // sample and leaves the right one untouched.
                to[2 * i] += g.leftFromLeft * in[2 * i] + g.leftFromRight * in[2 * i + 1];
            }
        } else if (toRight) {
            for (int i = 0; i < frames; ++i) {
                to[2 * i + 1] += g.rightFromLeft * in[2 * i] + g.rightFromRight * in[2 * i + 1];
            }
        }
    }
    // Limiting comes after every input is summed, so two inputs of 0.8 on one side give 1.6,
    // stored as 1.0.
    for (int i = 0; i < 2 * frames; ++i) out[i] = limitToFullScale(out[i]);
}
