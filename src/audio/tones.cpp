#include "tones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/pcmclip.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr float kAlarmPeak = 0.8f;
constexpr float kChimePeak = 0.6f;

// Scales the clip so that its loudest sample is `peak`.
void normalise(PcmClip &clip, float peak) {
    float loudest = 0;
    for (float sample : clip.samples) loudest = std::max(loudest, std::abs(sample));
    if (loudest <= 0) return;
    for (float &sample : clip.samples) sample *= peak / loudest;
}

// Each half second holds a whole number of periods of its tone (the frequency is moved by a
// fraction of a hertz where the rate asks for it), so every half begins and ends on a zero
// crossing at phase 0: the switch from one tone to the other and the loop's end to its start
// join without a step. Whole periods of sines also leave no DC.
void renderAlarm(PcmClip &clip) {
    const int rate = clip.sampleRate;
    const int half = rate / 2;
    for (const double frequency : {970.0, 800.0}) {
        const double periods = std::max(1.0, std::round(frequency * half / rate));
        for (int k = 0; k < half; ++k) {
            const double phase = kTwoPi * periods * k / half;
            double sample = 0;
            // Odd harmonics, as a square wave has them, below the rate's limit.
            for (int harmonic = 1; harmonic <= 5; harmonic += 2) {
                if (frequency * harmonic < rate / 2.0)
                    sample += std::sin(harmonic * phase) / harmonic;
            }
            clip.samples.push_back(float(sample));
        }
    }
    normalise(clip, kAlarmPeak);
}

// A struck bell: a few partials, the higher ones slightly out of tune and fading faster.
struct Partial {
    double ratio;
    double level;
    double decaySeconds;
};
constexpr Partial kBell[] = {
    {1.0, 1.0, 0.8}, {2.0, 0.3, 0.45}, {2.76, 0.2, 0.3}, {5.4, 0.06, 0.15}};

void renderChime(PcmClip &clip) {
    const int rate = clip.sampleRate;
    const double lengthSeconds = 2.2;
    const int frames = int(lengthSeconds * rate);
    clip.samples.assign(std::size_t(frames), 0.0f);
    // E5, C5, G4: a falling major chord, "all is well" rather than "alarm".
    const double notes[] = {659.26, 523.25, 392.0};
    const double noteGapSeconds = 0.4;
    const double attackSeconds = 0.004;  // a soft strike: no click at each note's start
    for (int n = 0; n < 3; ++n) {
        const int start = int(n * noteGapSeconds * rate);
        for (int k = start; k < frames; ++k) {
            const double t = double(k - start) / rate;
            const double attack =
                t < attackSeconds ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / attackSeconds) : 1;
            double sample = 0;
            for (const Partial &partial : kBell) {
                const double frequency = notes[n] * partial.ratio;
                if (frequency >= rate / 2.0) continue;
                sample += partial.level * std::exp(-t / partial.decaySeconds) *
                          std::sin(kTwoPi * frequency * t);
            }
            clip.samples[std::size_t(k)] += float(attack * sample);
        }
    }
    // The last 0.3 s fade to nothing, so the end is silent, not cut.
    const int fade = int(0.3 * rate);
    for (int k = frames - fade; k < frames; ++k) {
        const double left = double(frames - 1 - k) / fade;
        clip.samples[std::size_t(k)] *= float(0.5 - 0.5 * std::cos(std::numbers::pi * left));
    }
    normalise(clip, kChimePeak);
}

}  // namespace

std::shared_ptr<const PcmClip> renderTone(Tone tone, int sampleRate) {
    if (sampleRate < 8000) return nullptr;
    auto clip = std::make_shared<PcmClip>();
    clip->sampleRate = sampleRate;
    clip->channels = 1;
    switch (tone) {
        case Tone::Alarm:
            renderAlarm(*clip);
            break;
        case Tone::AllClear:
            renderChime(*clip);
            break;
    }
    return clip;
}
