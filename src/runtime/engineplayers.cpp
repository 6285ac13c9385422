/*
 * Adapts the audio engine to the media-player and compact-player interfaces: each object drives
 * one numbered engine player. Levels become a gain matrix, which is applied at once and kept for
 * later starts.
 */
#include "engineplayers.h"

#include <algorithm>

#include "audio/audioengine.h"

// Example: levels 50 and 0 give leftGain 0.5, so the left-only mono matrix is taken and both of
// its left entries are halved. Levels below 0 clamp to 0 and count as down; levels above 100 act
// as 100.
GainMatrix GainsForLevels(int left, int right) {
    const float leftGain = std::clamp(left, 0, 100) / 100.0f;
    const float rightGain = std::clamp(right, 0, 100) / 100.0f;
    if (leftGain > 0 && rightGain > 0) return {leftGain, 0, 0, rightGain};
    if (leftGain > 0) {
        const GainMatrix mono = GainMatrix::leftOnly();
        return {mono.leftFromLeft * leftGain, mono.leftFromRight * leftGain, 0, 0};
    }
    if (rightGain > 0) {
        const GainMatrix mono = GainMatrix::rightOnly();
        return {0, 0, mono.rightFromLeft * rightGain, mono.rightFromRight * rightGain};
    }
    return GainMatrix::silence();
}

EnginePlayer::EnginePlayer(AudioEngine &engine, int player) : m_engine(engine), m_player(player) {}

void EnginePlayer::Start(const QString &path) {
    m_path = path;
    m_engine.play(m_player, path, m_gains);
}

// Plays the path remembered by the last Start with the current gains; before any Start that path
// is empty.
void EnginePlayer::Replay() { m_engine.play(m_player, m_path, m_gains); }

void EnginePlayer::Stop() { m_engine.stop(m_player); }

bool EnginePlayer::IsStopped() const { return !m_engine.isPlaying(m_player); }

void EnginePlayer::SetLevels(int left, int right) {
    m_gains = GainsForLevels(left, right);
    m_engine.setGains(m_player, m_gains);
}

EngineMp3Playback::EngineMp3Playback(AudioEngine &engine, int player)
    : m_engine(engine), m_player(player) {}

void EngineMp3Playback::Play(int count, const QString &path) {
    m_engine.play(m_player, path, GainMatrix::asRecorded(), count);
}

void EngineMp3Playback::Stop() { m_engine.stop(m_player); }
