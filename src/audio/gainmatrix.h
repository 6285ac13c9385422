#pragma once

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

    bool operator==(const GainMatrix &) const = default;
};
