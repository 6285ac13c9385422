#pragma once

#include <memory>

struct PcmClip;

/// The sounds the program makes itself rather than reads from a file, so they are there on
/// any machine: the evacuation alarm and the all-clear after it.
enum class Tone {
    /// Two tones, 970 Hz and 800 Hz, half a second each, hard-edged (odd harmonics) so it cuts
    /// through a noisy hall. One second that loops without a seam: play it with plays = -1.
    Alarm,
    /// Three bell-like notes falling E5, C5, G4 and dying away, about two seconds: played once.
    AllClear,
};

/// The tone as a mono clip at `sampleRate` (8000 Hz or more; nullptr below), peaking at 0.8 of
/// full scale for the alarm (whose whole periods leave no DC), 0.6 for the chime. Takes a few
/// milliseconds for the alarm, some 20 for the chime: make each once and keep it.
std::shared_ptr<const PcmClip> renderTone(Tone tone, int sampleRate);
