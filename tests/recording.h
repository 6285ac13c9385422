#pragma once

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// Reading what a private sound server recorded: 16-bit stereo at 48 kHz, judged over 10 ms
// windows.
inline constexpr qint64 kWindowFrames = 480;

// The RMS of one side (0 left, 1 right) in each whole window, from 0 to 1.
inline std::vector<double> windowRms(const QByteArray &raw, int side) {
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    const qint64 frames = raw.size() / 4;
    std::vector<double> rms;
    for (qint64 at = 0; at + kWindowFrames <= frames; at += kWindowFrames) {
        double sum = 0;
        for (qint64 i = at; i < at + kWindowFrames; ++i) {
            const double s = samples[2 * i + side] / 32768.0;
            sum += s * s;
        }
        rms.push_back(std::sqrt(sum / kWindowFrames));
    }
    return rms;
}

// The stretches in which one side is louder than a threshold: {first frame, frame count}.
// Found over windows, each then begins at its first frame that is not nearly silent, so that
// when a sound begins is known to the frame.
inline std::vector<std::pair<qint64, qint64>> loudStretches(const QByteArray &raw, int side,
                                                            double threshold = 0.05) {
    const std::vector<double> rms = windowRms(raw, side);
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    const auto firstSounding = [&](qint64 from, qint64 to) {
        for (qint64 frame = std::max<qint64>(from, 0); frame < to; ++frame) {
            if (std::abs(samples[2 * frame + side] / 32768.0) > threshold / 4) return frame;
        }
        return to;
    };
    std::vector<std::pair<qint64, qint64>> stretches;
    qint64 start = -1;
    for (qint64 window = 0; window <= qint64(rms.size()); ++window) {
        const bool loud = window < qint64(rms.size()) && rms[std::size_t(window)] > threshold;
        if (loud && start < 0) start = window;
        if (!loud && start >= 0) {
            const qint64 first =
                firstSounding((start - 1) * kWindowFrames, (start + 1) * kWindowFrames);
            stretches.push_back({first, window * kWindowFrames - first});
            start = -1;
        }
    }
    return stretches;
}
