#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "audio/pcmdevice.h"

class AudioEngine;

/// Plays an AudioEngine on the sound system, in this order of preference: a PulseAudio (or
/// PipeWire) server through libpulse, found the way every client finds it; ALSA's default
/// device where no server answers at start; a null output that keeps the engine's time
/// otherwise. A server that goes away, ends the stream or stops asking for sound is looked for
/// again until it answers, and one that appears later takes over from ALSA or the null output.
/// While nothing plays the output rests, so the program costs nothing between bells.
class AudioOutput : public QObject {
    Q_OBJECT

public:
    /// The buffer the sound system is asked to keep: room for the render thread being held up
    /// for a few scheduler slices on a busy machine, short enough that a sudden play (a
    /// preview, speech) is heard at once.
    static constexpr int kTargetLatencyMs = 40;
    /// The state text while no sound system plays.
    static QString silentStateText();

    /// What the output may play on.
    struct Devices {
        /// Whether a sound server is looked for.
        bool soundServer = true;
        /// Opens the PCM device used where no server answers: ALSA's default unless replaced.
        /// Returns nullptr, with the reason, when there is none.
        std::function<std::unique_ptr<PcmDevice>(int rate, int latencyMs, QString *error)> openPcm;
    };

    /// `engine` must outlive this object; nothing else may call its render().
    explicit AudioOutput(AudioEngine &engine, QObject *parent = nullptr);
    AudioOutput(AudioEngine &engine, Devices devices, QObject *parent = nullptr);
    /// Closes the stream and stops the output's thread, waiting for it less than a second: a
    /// thread stuck in a device that does not answer is left behind, touching neither this
    /// object nor the engine again.
    ~AudioOutput() override;

    /// Starts the output thread, which connects to the sound system.
    void start();

    /// Where the sound goes, for the operator: the device's description, "ALSA：default", or
    /// silentStateText(). Any thread.
    QString stateText() const;
    /// True while a sound server or ALSA plays the engine.
    bool isUsingDevice() const;
    /// How often a sound server has been looked for since start(): once at start, then every
    /// quarter or half second while none plays. Each look after the first is made by a pass of
    /// the output thread that also serves the output in use. Any thread.
    int serverLooks() const;

Q_SIGNALS:
    /// stateText() changed.
    void stateChanged(const QString &text);

private:
    struct Private;
    std::shared_ptr<Private> d;
};
