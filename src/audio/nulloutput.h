#pragma once

#include <QString>
#include <vector>

#include "audio/outputbackend.h"

/// Plays the engine into nothing at real-time pace, on the output thread, so that plays begin
/// and end on time while no device takes the sound. Rests while nothing plays.
class NullOutput final : public OutputBackend {
public:
    /// Its state text, for the operator.
    static QString text();

    explicit NullOutput(RenderShared &shared);

    Clock::time_point service() override;
    void playBegun() override {}
    Loss loss() const override { return Loss::None; }
    bool reachesDevice() const override { return false; }
    QString stateText() const override;

private:
    RenderShared &m_shared;
    std::vector<float> m_buffer;
    Clock::time_point m_clockStart;
    std::int64_t m_framesRendered = 0;
    bool m_resting;
    std::uint64_t m_playsWhenResting;
};
