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
    PlayTicket StartFile(const QString &path);
    void SetRepeats(int32_t repeats) { m_repeatsLeft = repeats; }
    /// Clears the repeat counter and stops the player.
    void Halt();
    /// Once the player has stopped, plays its file again while the counter is positive,
    /// lowering the counter each time. The play when it played the file again, else kNoPlay.
    PlayTicket PollReplay();

    /// A scheduled start, heard from `at` on; the counter becomes `repeats` when the second
    /// comes (commitTimed()), so that until then the play under way keeps its own.
    PlayTicket StartFileAt(const QString &path, int32_t repeats, HeardAt at);
    /// A scheduled start that plays the file over and over without a gap until a halt, a stop
    /// or another start; the counter is cleared when the second comes, as nothing is replayed.
    PlayTicket loopFileAt(const QString &path, HeardAt at);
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
    /// The zones a text selects by the rule, as the Zones cell writes them: "左,", "右,",
    /// "左,右,". What the commands print and the check says where a row plays.
    static QString zonesPlayed(const QString &zonesText);
    /// Left, right and both zones.
    std::array<PlaybackChannel *, 3> all() { return {&m_left, &m_right, &m_both}; }
    std::array<const PlaybackChannel *, 3> all() const { return {&m_left, &m_right, &m_both}; }

    /// The once-a-second poll: replays finished files on the both-zones, left and right
    /// channels, in that order. Gives the plays of the channels (in the order of all()) that
    /// played again, kNoPlay for the others.
    std::array<PlayTicket, 3> ReplayTick();
    /// Halts all three channels at once; timed starts and halts still come.
    void StopAll();

private:
    PlaybackChannel m_left;
    PlaybackChannel m_right;
    PlaybackChannel m_both;
};

/// A media player on one player of the audio engine: a scheduled file begins on its very frame
/// while the file before plays on up to it (the engine decodes it ahead beside that file).
class EnginePlayer : public MediaPlayer {
public:
    EnginePlayer(AudioEngine &engine, int player);

    PlayTicket start(const QString &path, HeardAt at = kAtOnce, bool untilStopped = false) override;
    PlayTicket replay() override;
    void stop(HeardAt at = kAtOnce) override;
    void cancelTimed() override;
    bool isStopped() const override;
    void setLevels(int left, int right) override;
    PlayReport report(PlayTicket play) const override;

private:
    AudioEngine &m_engine;
    const int m_player;
    QString m_path;  // the file last started, which a replay plays again
    GainMatrix m_gains = GainMatrix::asRecorded();
};

/// The compact player's stream on one player of the audio engine, heard on both sides.
class EngineMp3Playback : public Mp3Playback {
public:
    EngineMp3Playback(AudioEngine &engine, int player);

    PlayTicket Play(int count, const QString &path, HeardAt at = kAtOnce) override;
    void Stop(HeardAt at = kAtOnce) override;
    void cancelTimed() override;
    PlayReport report(PlayTicket play) const override;
    bool isPlaying() const override;

private:
    AudioEngine &m_engine;
    const int m_player;
};

/// What the engine says of a play, as the players report it.
PlayReport reportOf(AudioEngine &engine, int player, PlayTicket play);
