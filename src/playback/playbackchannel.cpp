#include "playbackchannel.h"

#include "audio/audioengine.h"

using namespace Qt::Literals::StringLiterals;

PlaybackChannel::PlaybackChannel(MediaPlayer &player, int leftLevel, int rightLevel)
    : m_player(player), m_leftLevel(leftLevel), m_rightLevel(rightLevel) {}

void PlaybackChannel::StartFile(const QString &path) {
    // Levels first, so that not one buffer of the new file reaches the wrong side.
    m_player.setLevels(m_leftLevel, m_rightLevel);
    m_player.start(path);
}

void PlaybackChannel::Halt() {
    m_repeatsLeft = 0;
    m_player.stop();
}

void PlaybackChannel::PollReplay() {
    if (m_repeatsLeft <= 0 || !m_player.isStopped()) return;
    m_player.replay();
    --m_repeatsLeft;
}

PlaybackChannels::PlaybackChannels(MediaPlayer &leftPlayer, MediaPlayer &rightPlayer,
                                   MediaPlayer &bothPlayer)
    : m_left(leftPlayer, 100, 0), m_right(rightPlayer, 0, 100), m_both(bothPlayer, 100, 100) {}

PlaybackChannel &PlaybackChannels::ChannelFor(const QString &zonesText) {
    if (!zonesText.contains(u'左')) return m_right;
    return zonesText.contains(u'右') ? m_both : m_left;
}

void PlaybackChannels::ReplayTick() {
    m_both.PollReplay();
    m_left.PollReplay();
    m_right.PollReplay();
}

void PlaybackChannels::StopAll() {
    m_both.Halt();
    m_left.Halt();
    m_right.Halt();
}

EnginePlayer::EnginePlayer(AudioEngine &engine, int player) : m_engine(engine), m_player(player) {}

void EnginePlayer::start(const QString &path) {
    m_path = path;
    m_engine.play(m_player, path, m_gains);
}

void EnginePlayer::replay() { m_engine.play(m_player, m_path, m_gains); }

void EnginePlayer::stop() { m_engine.stop(m_player); }

bool EnginePlayer::isStopped() const { return !m_engine.isPlaying(m_player); }

void EnginePlayer::setLevels(int left, int right) {
    m_gains = GainMatrix::forLevels(left, right);
    m_engine.setGains(m_player, m_gains);
}

EngineMp3Playback::EngineMp3Playback(AudioEngine &engine, int player)
    : m_engine(engine), m_player(player) {}

void EngineMp3Playback::Play(int count, const QString &path) {
    m_engine.play(m_player, path, GainMatrix::asRecorded(), count);
}

void EngineMp3Playback::Stop() { m_engine.stop(m_player); }
