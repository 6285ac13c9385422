#pragma once

#include <algorithm>

/// How much of each source channel reaches each side of the output:
/// left = leftFromLeft * L + leftFromRight * R, right = rightFromLeft * L + rightFromRight * R.
/// A mono source reaches the mixer as two equal channels.
struct GainMatrix {
    float leftFromLeft = 1.0f;
    float leftFromRight = 0.0f;
    float rightFromLeft = 0.0f;
    float rightFromRight = 1.0f;

    /// Both sides, each channel of the source on its own side.
    static constexpr GainMatrix asRecorded() { return {1.0f, 0.0f, 0.0f, 1.0f}; }
    /// The left loudspeakers only, playing the mono mix of the source; the right side gets
    /// exact zeros from this stream.
    static constexpr GainMatrix leftOnly() { return {0.5f, 0.5f, 0.0f, 0.0f}; }
    /// The right loudspeakers only, playing the mono mix of the source; the left side gets
    /// exact zeros from this stream.
    static constexpr GainMatrix rightOnly() { return {0.0f, 0.0f, 0.5f, 0.5f}; }
    /// Neither side.
    static constexpr GainMatrix silence() { return {0.0f, 0.0f, 0.0f, 0.0f}; }

    /// Where a player with these levels (0 to 100 each) is heard. Both levels up: as recorded;
    /// one level up: the whole piece on that side as the mono mix of its channels, so no part
    /// of the recording is lost to a zone; both down: silence. Levels between scale the gains.
    static constexpr GainMatrix forLevels(int left, int right) {
        const float leftGain = std::clamp(left, 0, 100) / 100.0f;
        const float rightGain = std::clamp(right, 0, 100) / 100.0f;
        if (leftGain > 0 && rightGain > 0) return {leftGain, 0.0f, 0.0f, rightGain};
        if (leftGain > 0) return {0.5f * leftGain, 0.5f * leftGain, 0.0f, 0.0f};
        if (rightGain > 0) return {0.0f, 0.0f, 0.5f * rightGain, 0.5f * rightGain};
        return silence();
    }

    bool operator==(const GainMatrix &) const = default;
};
