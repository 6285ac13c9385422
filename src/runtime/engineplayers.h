#pragma once

#include "audio/gainmatrix.h"
#include "playback/mediaplayer.h"
#include "solo/mp3playback.h"

class AudioEngine;

/// Where a player's levels put its sound. Both levels up: the file as recorded; one level up:
/// the whole piece on that side as the mono mix of its channels, so no part of the recording
/// is lost to a zone; both down: silence. Levels between 0 and 100 scale the gains.
GainMatrix GainsForLevels(int left, int right);

/// A media player on one player of the audio engine.
class EnginePlayer : public MediaPlayer {
public:
    EnginePlayer(AudioEngine &engine, int player);

    void Start(const QString &path) override;
    void Replay() override;
    void Stop() override;
    bool IsStopped() const override;
    void SetLevels(int left, int right) override;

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
