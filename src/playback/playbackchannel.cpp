#include "playbackchannel.h"

#include "mediaplayer.h"

using namespace Qt::Literals::StringLiterals;

PlaybackChannel::PlaybackChannel(MediaPlayer &player, int leftLevel, int rightLevel)
    : m_player(player), m_leftLevel(leftLevel), m_rightLevel(rightLevel) {}

void PlaybackChannel::StartFile(const QString &path) {
    // Levels first, so that not one buffer of the new file reaches the wrong side.
    m_player.SetLevels(m_leftLevel, m_rightLevel);
    m_player.Start(path);
}

void PlaybackChannel::Halt() {
    m_repeatsLeft = 0;
    m_player.Stop();
}

void PlaybackChannel::PollReplay() {
    if (m_repeatsLeft <= 0 || !m_player.IsStopped()) return;
    m_player.Replay();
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
