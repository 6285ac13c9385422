#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "audio/gainmatrix.h"
#include "playback/mediaplayer.h"

class AudioEngine;

/// A media player with fixed levels and a repeat counter: the counter says how often the
/// file the player holds is played again after it ends.
class PlaybackChannel {
public:
    PlaybackChannel(MediaPlayer &player, int leftLevel, int rightLevel);

    /// Plays the file from its beginning at the channel's levels, replacing what played;
    /// the repeat counter is left as it is.
    void StartFile(const QString &path);
    void SetRepeats(int32_t repeats) { m_repeatsLeft = repeats; }
    /// Clears the repeat counter and stops the player.
    void Halt();
    /// Once the player has stopped, plays its file again while the counter is positive,
    /// lowering the counter each time. True when it played the file again.
    bool PollReplay();

    /// A scheduled start, heard from `at` on; the counter becomes `repeats` when the second
    /// comes (commitTimed()), so that until then the play under way keeps its own.
    void StartFileAt(const QString &path, int32_t repeats, HeardAt at);
    /// A scheduled halt, heard from `at` on; the counter is cleared when the second comes.
    void HaltAt(HeardAt at);
    /// The second of the timed start or halt has come: its counter takes effect.
    void commitTimed();
    /// Drops a timed start or halt that has not come yet.
    void cancelTimed();

    int32_t repeatsLeft() const { return m_repeatsLeft; }
    const MediaPlayer &player() const { return m_player; }

private:
    MediaPlayer &m_player;
    int m_leftLevel;
    int m_rightLevel;
    int32_t m_repeatsLeft = 0;
    std::optional<int32_t> m_timedRepeats;
};

/// The three channels: the left zone, the right zone and both zones of the stereo output.
class PlaybackChannels {
public:
    PlaybackChannels(MediaPlayer &leftPlayer, MediaPlayer &rightPlayer, MediaPlayer &bothPlayer);

    PlaybackChannel &left() { return m_left; }
    PlaybackChannel &right() { return m_right; }
    PlaybackChannel &both() { return m_both; }

    /// The zone rule: a text holding both "左" and "右" selects both zones, one holding "左"
    /// alone the left zone, and every other text (the empty one too) the right zone.
    PlaybackChannel &ChannelFor(const QString &zonesText) { return *all()[indexFor(zonesText)]; }
    /// The same rule as an index into all().
    static int indexFor(const QString &zonesText);
    /// Left, right and both zones.
    std::array<PlaybackChannel *, 3> all() { return {&m_left, &m_right, &m_both}; }

    /// The once-a-second poll: replays finished files on the both-zones, left and right
    /// channels, in that order. Says which channels (in the order of all()) played again.
    std::array<bool, 3> ReplayTick();
    /// Halts all three channels at once; timed starts and halts still come.
    void StopAll();
    /// Whether a channel's counter still asks for a replay.
    bool replaysOwed() const {
        return m_left.repeatsLeft() > 0 || m_right.repeatsLeft() > 0 || m_both.repeatsLeft() > 0;
    }

private:
    PlaybackChannel m_left;
    PlaybackChannel m_right;
    PlaybackChannel m_both;
};

/// Two players of the audio engine taking turns: a timed play goes to the one that rests and
/// is decoded ahead there, while the other plays on until the very frame the new one begins.
class EnginePlayerPair {
public:
    EnginePlayerPair(AudioEngine &engine, int firstPlayer, int secondPlayer);

    /// Which of the two (0 or 1) plays now: a timed play whose time has come has taken over.
    int current();
    /// Plays the file at once on the current player, or from `at` on the resting one.
    void play(const QString &path, GainMatrix gains, int plays, HeardAt at);
    void stop(HeardAt at);
    void cancelTimed();
    /// A timed play waits for its time.
    bool timedPending();
    bool isPlaying();
    /// How the last play went, on the player that has it.
    StartReport startReport();
    void setGains(GainMatrix gains);

private:
    AudioEngine &m_engine;
    const std::array<int, 2> m_players;
    int m_current = 0;
    HeardAt m_timedAt = kAtOnce;  // of a timed play not yet come
};

/// A media player on a pair of engine players, so that a scheduled file begins on its very
/// frame while the file before plays on up to it.
class EnginePlayer : public MediaPlayer {
public:
    EnginePlayer(AudioEngine &engine, int firstPlayer, int secondPlayer);

    void start(const QString &path, HeardAt at = kAtOnce) override;
    void replay() override;
    void stop(HeardAt at = kAtOnce) override;
    void cancelTimed() override;
    bool isStopped() const override;
    void setLevels(int left, int right) override;
    StartReport startReport() const override;

private:
    mutable EnginePlayerPair m_pair;  // asking it may let a timed start take over
    std::array<QString, 2> m_paths;   // the file each of the pair holds
    GainMatrix m_gains = GainMatrix::asRecorded();
};

/// The compact player's stream on a pair of engine players, heard on both sides.
class EngineMp3Playback : public Mp3Playback {
public:
    EngineMp3Playback(AudioEngine &engine, int firstPlayer, int secondPlayer);

    void Play(int count, const QString &path, HeardAt at = kAtOnce) override;
    void Stop(HeardAt at = kAtOnce) override;
    void cancelTimed() override;
    StartReport startReport() const override;
    bool isPlaying() const override;

private:
    mutable EnginePlayerPair m_pair;
};
