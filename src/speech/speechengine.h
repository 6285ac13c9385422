#pragma once

#include <QList>
#include <QString>

#include "speech/voices.h"

/// The text-to-speech engine behind the speech panel. Every call returns at once; the speech
/// itself is synthesised and played in the background, mixed with the music.
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;

    /// True when voices can be listed and text can be read.
    virtual bool IsReady() const = 0;
    /// The voices, in the order the panel lists them.
    virtual QList<Voices::Voice> ListVoices() const = 0;
    /// Uses the voice of this engine name (`Voices::Voice::engineName`) for the next reading;
    /// an unknown or empty name changes nothing.
    virtual void SelectVoice(const QString &engineName) = 0;
    /// The rate of the next reading, 0 (normal) to 10 (fastest).
    virtual void SetRate(int rate) = 0;
    /// Starts reading the text as it stands and returns at once. A reading still going on is
    /// cut off: the new text is read at once.
    virtual void Speak(const QString &text) = 0;
    /// Ends the reading at once; with nothing being read it does nothing.
    virtual void Stop() = 0;
};
