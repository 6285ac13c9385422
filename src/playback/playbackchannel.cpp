#include "playbackchannel.h"

#include "audio/audioengine.h"
#include "playback/clock.h"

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

bool PlaybackChannel::PollReplay() {
    if (m_repeatsLeft <= 0 || !m_player.isStopped()) return false;
    m_player.replay();
    --m_repeatsLeft;
    return true;
}

PlaybackChannels::PlaybackChannels(MediaPlayer &leftPlayer, MediaPlayer &rightPlayer,
                                   MediaPlayer &bothPlayer)
    : m_left(leftPlayer, 100, 0), m_right(rightPlayer, 0, 100), m_both(bothPlayer, 100, 100) {}

int PlaybackChannels::indexFor(const QString &zonesText) {
    if (!zonesText.contains(u'左')) return 1;
    return zonesText.contains(u'右') ? 2 : 0;
}

void PlaybackChannel::StartFileAt(const QString &path, int32_t repeats, HeardAt at) {
    m_player.setLevels(m_leftLevel, m_rightLevel);
    m_player.start(path, at);
    m_timedRepeats = repeats;
}

void PlaybackChannel::HaltAt(HeardAt at) {
    m_player.stop(at);
    m_timedRepeats = 0;
}

void PlaybackChannel::commitTimed() {
    if (m_timedRepeats) m_repeatsLeft = *std::exchange(m_timedRepeats, std::nullopt);
}

void PlaybackChannel::cancelTimed() {
    m_player.cancelTimed();
    m_timedRepeats.reset();
}

std::array<bool, 3> PlaybackChannels::ReplayTick() {
    const bool both = m_both.PollReplay();
    const bool left = m_left.PollReplay();
    const bool right = m_right.PollReplay();
    return {left, right, both};
}

void PlaybackChannels::StopAll() {
    m_both.Halt();
    m_left.Halt();
    m_right.Halt();
}

EnginePlayerPair::EnginePlayerPair(AudioEngine &engine, int firstPlayer, int secondPlayer)
    : m_engine(engine), m_players{firstPlayer, secondPlayer} {}

int EnginePlayerPair::current() {
    if (m_timedAt != kAtOnce && SystemClock().steadyNs() >= m_timedAt) {
        m_current = 1 - m_current;
        m_timedAt = kAtOnce;
    }
    return m_current;
}

void EnginePlayerPair::play(const QString &path, GainMatrix gains, int plays, HeardAt at) {
    const int now = current();
    if (at == kAtOnce) {
        m_engine.play(m_players[now], path, gains, plays);
        return;
    }
    m_engine.playAt(m_players[1 - now], path, gains, plays, at);
    m_engine.stopAt(m_players[now], at);
    m_timedAt = at;
}

void EnginePlayerPair::stop(HeardAt at) {
    const int now = current();
    if (at == kAtOnce) {
        m_engine.stop(m_players[now]);
        return;
    }
    // Only the player sounding then: when a timed play comes first, the other one has its
    // own stop at that play's frame, which must stand even if the output has not reached it.
    const int then = m_timedAt != kAtOnce && m_timedAt <= at ? 1 - now : now;
    m_engine.stopAt(m_players[then], at);
}

void EnginePlayerPair::cancelTimed() {
    for (const int player : m_players) m_engine.cancelTimed(player);
    m_timedAt = kAtOnce;
}

bool EnginePlayerPair::timedPending() {
    current();
    return m_timedAt != kAtOnce;
}

bool EnginePlayerPair::isPlaying() { return m_engine.isPlaying(m_players[current()]); }

StartReport EnginePlayerPair::startReport() {
    if (timedPending()) return {};
    const int player = m_players[current()];
    if (const auto failure = m_engine.failure(player)) {
        return StartReport::failed(failure->kind == FileProblem::Kind::Missing, failure->text);
    }
    if (const auto late = m_engine.startLatency(player)) return StartReport::heard(late->count());
    return {};
}

void EnginePlayerPair::setGains(GainMatrix gains) {
    for (const int player : m_players) m_engine.setGains(player, gains);
}

EnginePlayer::EnginePlayer(AudioEngine &engine, int firstPlayer, int secondPlayer)
    : m_pair(engine, firstPlayer, secondPlayer) {}

void EnginePlayer::start(const QString &path, HeardAt at) {
    const int now = m_pair.current();
    m_paths[at == kAtOnce ? now : 1 - now] = path;
    m_pair.play(path, m_gains, 1, at);
}

void EnginePlayer::replay() { m_pair.play(m_paths[m_pair.current()], m_gains, 1, kAtOnce); }

void EnginePlayer::stop(HeardAt at) { m_pair.stop(at); }

void EnginePlayer::cancelTimed() { m_pair.cancelTimed(); }

bool EnginePlayer::isStopped() const { return !m_pair.timedPending() && !m_pair.isPlaying(); }

StartReport EnginePlayer::startReport() const { return m_pair.startReport(); }

void EnginePlayer::setLevels(int left, int right) {
    m_gains = GainMatrix::forLevels(left, right);
    m_pair.setGains(m_gains);
}

EngineMp3Playback::EngineMp3Playback(AudioEngine &engine, int firstPlayer, int secondPlayer)
    : m_pair(engine, firstPlayer, secondPlayer) {}

void EngineMp3Playback::Play(int count, const QString &path, HeardAt at) {
    m_pair.play(path, GainMatrix::asRecorded(), count, at);
}

void EngineMp3Playback::Stop(HeardAt at) { m_pair.stop(at); }

void EngineMp3Playback::cancelTimed() { m_pair.cancelTimed(); }

StartReport EngineMp3Playback::startReport() const { return m_pair.startReport(); }

bool EngineMp3Playback::isPlaying() const { return m_pair.timedPending() || m_pair.isPlaying(); }
