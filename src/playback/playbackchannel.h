#pragma once

#include <QString>
#include <cstdint>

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
    /// lowering the counter each time.
    void PollReplay();

    int32_t repeatsLeft() const { return m_repeatsLeft; }

private:
    MediaPlayer &m_player;
    int m_leftLevel;
    int m_rightLevel;
    int32_t m_repeatsLeft = 0;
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
    PlaybackChannel &ChannelFor(const QString &zonesText);

    /// The once-a-second poll: replays finished files on the both-zones, left and right
    /// channels, in that order.
    void ReplayTick();
    /// Halts all three channels.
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

/// A media player on one player of the audio engine.
class EnginePlayer : public MediaPlayer {
public:
    EnginePlayer(AudioEngine &engine, int player);

    void start(const QString &path) override;
    void replay() override;
    void stop() override;
    bool isStopped() const override;
    void setLevels(int left, int right) override;

private:
    AudioEngine &m_engine;
    const int m_player;
    QString m_path;
    GainMatrix m_gains = GainMatrix::asRecorded();
};

/// The compact player's stream on one player of the audio engine, heard on both sides.
class EngineMp3Playback : public Mp3Playback {
public:
    EngineMp3Playback(AudioEngine &engine, int player);

    void Play(int count, const QString &path) override;
    void Stop() override;

private:
    AudioEngine &m_engine;
    const int m_player;
};
