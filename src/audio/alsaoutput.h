#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "audio/devicepacer.h"
#include "audio/outputbackend.h"
#include "audio/pcmdevice.h"

/// Plays the engine on a PCM device (ALSA's default where no sound server answers), rendered
/// on the output thread and paced by the device's own clock (see DevicePacer). Rests, the
/// device stopped, while nothing plays.
class AlsaOutput final : public OutputBackend {
public:
    /// Plays on `device`, just opened.
    AlsaOutput(RenderShared &shared, std::unique_ptr<PcmDevice> device);

    Clock::time_point service() override;
    void playBegun() override {}
    Loss loss() const override { return m_device ? Loss::None : Loss::DeviceFailed; }
    bool reachesDevice() const override { return true; }
    QString stateText() const override;

private:
    Clock::time_point write();
    Clock::time_point fail();
    void countUnderruns();

    RenderShared &m_shared;
    std::unique_ptr<PcmDevice> m_device;  // null once it failed
    DevicePacer m_pacer;
    std::vector<float> m_buffer;  // one period, interleaved
    int m_pendingFrames = 0;      // rendered into m_buffer, not yet taken by the device
    int m_pendingOffset = 0;
    bool m_resting = true;
    bool m_restAfterWrite = false;  // the period being written is the last before resting
    std::uint64_t m_playsWhenResting;
    bool m_startAtOnce;
    std::uint64_t m_underrunsCounted = 0;
};
