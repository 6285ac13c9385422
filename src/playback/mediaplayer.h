#pragma once

#include <QString>

/// One media player as the playback channels use it: it holds one file and plays it in the
/// background. Implemented over the audio engine, and by fakes in tests.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    /// Opens the file and plays it from its beginning, replacing whatever the player held.
    virtual void start(const QString &path) = 0;
    /// Plays the file the player holds again from its beginning.
    virtual void replay() = 0;
    /// Ends playback at once.
    virtual void stop() = 0;
    /// True once the file has played to its end, has been stopped, or could not be played.
    virtual bool isStopped() const = 0;
    /// Levels of the left and right output, each 0 (silent) or 100 (full).
    virtual void setLevels(int left, int right) = 0;
};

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
