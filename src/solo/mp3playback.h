#pragma once

#include <QString>

/// The compact player's one playback stream: it plays a file a given number of times back to
/// back, by itself. Whatever starts a file ends the one playing.
class Mp3Playback {
public:
    virtual ~Mp3Playback() = default;

    /// Plays the file from its beginning `count` times in a row without a gap; -1 plays it
    /// until stopped, and 0 or any other count below 1 plays it once. Ends what was playing.
    virtual void Play(int count, const QString &path) = 0;
    /// Ends the playback at once; with nothing playing it does nothing.
    virtual void Stop() = 0;
};
