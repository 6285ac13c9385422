#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class AudioEngine;

/// Plays an AudioEngine on the sound system, in this order of preference: a PulseAudio (or
/// PipeWire) server through libpulse, found the way every client finds it; ALSA's default
/// device where no server answers at start; a null output that keeps the engine's time
/// otherwise. A server that goes away is looked for again until it answers, and one that
/// appears later takes over from ALSA or the null output. While nothing plays the stream
/// rests (corked), so the program costs nothing between bells.
class AudioOutput : public QObject {
    Q_OBJECT

public:
    /// The buffer the sound system is asked to keep: room for the render thread being held up
    /// for a few scheduler slices on a busy machine, short enough that a sudden play (a
    /// preview, speech) is heard at once.
    static constexpr int kTargetLatencyMs = 40;
    /// The state text while no sound system plays.
    static QString silentStateText();

    /// `engine` must outlive this object; nothing else may call its render().
    explicit AudioOutput(AudioEngine &engine, QObject *parent = nullptr);
    /// Closes the stream and stops the output's threads.
    ~AudioOutput() override;

    /// Starts the output thread, which connects to the sound system.
    void start();

    /// Where the sound goes, for the operator: the device's description, "ALSA：default", or
    /// silentStateText(). Any thread.
    QString stateText() const;
    /// True while a sound server or ALSA plays the engine.
    bool isUsingDevice() const;

Q_SIGNALS:
    /// stateText() changed.
    void stateChanged(const QString &text);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
