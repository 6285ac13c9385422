#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <functional>
#include <vector>

#include "audio/audioengine.h"
#include "playback/clock.h"

// Rendering the offline engine in tests, on a timeline the test's clock shares.

constexpr int kRate = 48000;
constexpr int kBlock = 480;  // 10 ms

inline AudioEngine::Options offline() {
    AudioEngine::Options options;
    options.offline = true;
    return options;
}

/// Rendered stereo, and where it was loud.
struct Rendered {
    std::vector<float> samples;
    float left(int frame) const { return samples[2 * std::size_t(frame)]; }
    float right(int frame) const { return samples[2 * std::size_t(frame) + 1]; }
    int frames() const { return int(samples.size() / 2); }
    /// {first frame, frame count} of each stretch in which either side is not silent.
    QList<QPair<int, int>> soundingStretches() const {
        QList<QPair<int, int>> stretches;
        int start = -1;
        for (int i = 0; i <= frames(); ++i) {
            const bool sounding = i < frames() && (left(i) != 0 || right(i) != 0);
            if (sounding && start < 0) start = i;
            if (!sounding && start >= 0) {
                stretches.append({start, i - start});
                start = -1;
            }
        }
        return stretches;
    }
};

/// Renders in 10 ms blocks, calling `everySecond` after each rendered second, as the replay
/// timer would.
inline Rendered render(AudioEngine &engine, double seconds,
                       const std::function<void()> &everySecond = {}) {
    Rendered out;
    const int frames = int(seconds * kRate);
    out.samples.resize(2 * std::size_t(frames));
    for (int done = 0; done < frames; done += kBlock) {
        engine.render(out.samples.data() + 2 * std::size_t(done), std::min(kBlock, frames - done));
        if (everySecond && (done + kBlock) % kRate == 0) everySecond();
    }
    return out;
}

/// A wall clock the test sets, whose steady clock is the offline engine's own timeline: engine
/// frame 0 is heard at `origin`.
class EngineTimelineClock : public Clock {
public:
    explicit EngineTimelineClock(const QDateTime &start) : origin(start), now(start) {}
    qint64 currentMSecsSinceEpoch() const override { return now.toMSecsSinceEpoch(); }
    std::int64_t steadyNs() const override { return origin.msecsTo(now) * 1'000'000; }

    QDateTime origin;
    QDateTime now;
};
