/*
 * Drives sound through the audio engine at two layers. PlaybackChannel wraps a MediaPlayer with
 * fixed side levels and a repeat counter: timed starts and halts park their count in
 * m_timedRepeats until commitTimed() moves it into m_repeatsLeft, and PollReplay() spends it one
 * replay at a time once the player is found stopped. PlaybackChannels holds the left, right and
 * both-zones channels and the zone rule. EnginePlayer and EngineMp3Playback forward to one engine
 * player, and reportOf() turns the engine's outcome into a PlayReport for both.
 */
#include "playbackchannel.h"

#include "audio/audioengine.h"
#include "playback/clock.h"
#include "schedule/celltexts.h"

using namespace Qt::Literals::StringLiterals;

PlaybackChannel::PlaybackChannel(MediaPlayer &player, int leftLevel, int rightLevel)
    : m_player(player), m_leftLevel(leftLevel), m_rightLevel(rightLevel) {}

PlayTicket PlaybackChannel::StartFile(const QString &path) {
    // Levels first, so that not one buffer of the new file reaches the wrong side.
    m_player.setLevels(m_leftLevel, m_rightLevel);
    return m_player.start(path);
}

void PlaybackChannel::Halt() {
    // The counter is cleared before the stop so that the next poll, which finds the player
    // stopped, plays nothing again.
    m_repeatsLeft = 0;
    m_player.stop();
}

PlayTicket PlaybackChannel::PollReplay() {
    // With a counter of 2, the first two polls after the file ends each replay it, and polls while
    // it still plays give kNoPlay.
    if (m_repeatsLeft <= 0 || !m_player.isStopped()) return kNoPlay;
    --m_repeatsLeft;
    return m_player.replay();
}

PlaybackChannels::PlaybackChannels(MediaPlayer &leftPlayer, MediaPlayer &rightPlayer,
                                   MediaPlayer &bothPlayer)
    : m_left(leftPlayer, 100, 0), m_right(rightPlayer, 0, 100), m_both(bothPlayer, 100, 100) {}

// "左,右," gives 2, "左," gives 0, and "右," or any text without "左" gives 1.
int PlaybackChannels::indexFor(const QString &zonesText) {
    const CellText::ZoneMarks zones = CellText::playedZones(zonesText);
    if (zones.left && zones.right) return 2;
    return zones.left ? 0 : 1;
}

QString PlaybackChannels::zonesPlayed(const QString &zonesText) {
    const int index = indexFor(zonesText);
    // Index 0 marks left only, 1 right only, 2 both, so any text comes back in the canonical cell
    // form.
    return CellText::zonesText({.left = index != 1, .right = index != 0});
}

PlayTicket PlaybackChannel::StartFileAt(const QString &path, int32_t repeats, HeardAt at) {
    m_player.setLevels(m_leftLevel, m_rightLevel);
    // The count waits in m_timedRepeats; the replays owed by the play under way stay in
    // m_repeatsLeft until commitTimed().
    m_timedRepeats = repeats;
    return m_player.start(path, at);
}

PlayTicket PlaybackChannel::loopFileAt(const QString &path, HeardAt at) {
    m_player.setLevels(m_leftLevel, m_rightLevel);
    // A pending count of 0 means that once the second comes, the loop never gets a replay laid
    // over it.
    m_timedRepeats = 0;
    return m_player.start(path, at, true);
}

void PlaybackChannel::HaltAt(HeardAt at) {
    m_player.stop(at);
    m_timedRepeats = 0;
}

void PlaybackChannel::commitTimed() {
    // Only a pending count moves, and exchange leaves none behind, so a second commit changes
    // nothing.
    if (m_timedRepeats) m_repeatsLeft = *std::exchange(m_timedRepeats, std::nullopt);
}

void PlaybackChannel::cancelTimed() {
    m_player.cancelTimed();
    // The pending count is dropped with the engine's timed action; m_repeatsLeft keeps the current
    // play's replays.
    m_timedRepeats.reset();
}

std::array<PlayTicket, 3> PlaybackChannels::ReplayTick() {
    const PlayTicket both = m_both.PollReplay();
    const PlayTicket left = m_left.PollReplay();
    const PlayTicket right = m_right.PollReplay();
    // The polls run both-zones first, but the result is reordered to match all().
    return {left, right, both};
}

void PlaybackChannels::StopAll() {
    m_both.Halt();
    m_left.Halt();
    m_right.Halt();
}

PlayReport reportOf(AudioEngine &engine, int player, PlayTicket play) {
    using Outcome = AudioEngine::PlayOutcome;
    const Outcome outcome = engine.outcome(player, play);
    // A failure without a stated problem reports a default FileProblem; only Kind::Missing marks
    // the file as missing.
    if (outcome.ending == Outcome::Ending::Failed) {
        const FileProblem problem = outcome.failure.value_or(FileProblem{});
        return PlayReport::failed(problem.kind == FileProblem::Kind::Missing, problem.text);
    }
    // Never heard: the report stays at its defaults, and becomes Dropped only once the engine has
    // finished with the play.
    if (!outcome.firstHeardNs) {
        PlayReport report;
        if (outcome.stage == Outcome::Stage::Over) report.state = PlayReport::State::Dropped;
        return report;
    }
    PlayReport report = PlayReport::heard(outcome.lateNs);
    report.heardAtNs = *outcome.firstHeardNs;
    report.nowhere = outcome.heardNowhere;
    report.lengthNs = outcome.lengthNs.value_or(0);
    switch (outcome.ending) {
        case Outcome::Ending::Finished:
            report.ending = PlayReport::Ending::Finished;
            break;
        case Outcome::Ending::Stopped:
            report.ending = PlayReport::Ending::Stopped;
            break;
        case Outcome::Ending::Replaced:
            report.ending = PlayReport::Ending::Replaced;
            break;
        // None, Dropped and Failed leave the report's ending at its default.
        case Outcome::Ending::None:
        case Outcome::Ending::Dropped:
        case Outcome::Ending::Failed:
            break;
    }
    report.endedAtNs = outcome.endHeardNs.value_or(0);
    return report;
}

EnginePlayer::EnginePlayer(AudioEngine &engine, int player) : m_engine(engine), m_player(player) {}

PlayTicket EnginePlayer::start(const QString &path, HeardAt at, bool untilStopped) {
    m_path = path;
    // A play until stopped passes a count of -1 to the engine, every other start 1; m_path is kept
    // for replay().
    const int plays = untilStopped ? -1 : 1;
    // A timed play waits for its frame beside what plays, which the engine stops on that frame.
    return at == kAtOnce ? m_engine.play(m_player, path, m_gains, plays)
                         : m_engine.playAt(m_player, path, m_gains, plays, at);
}

// Plays the last started file once more with the gains last set.
PlayTicket EnginePlayer::replay() { return m_engine.play(m_player, m_path, m_gains, 1); }

void EnginePlayer::stop(HeardAt at) {
    if (at == kAtOnce) {
        m_engine.stop(m_player);
    } else {
        m_engine.stopAt(m_player, at);
    }
}

void EnginePlayer::cancelTimed() { m_engine.cancelTimed(m_player); }

// A timed play that waits for its frame counts as playing.
bool EnginePlayer::isStopped() const { return !m_engine.isPlaying(m_player); }

PlayReport EnginePlayer::report(PlayTicket play) const {
    return reportOf(m_engine, m_player, play);
}

void EnginePlayer::setLevels(int left, int right) {
    // Stored so that later starts and replays carry the levels, and set on the engine player at
    // once for what plays now.
    m_gains = GainMatrix::forLevels(left, right);
    m_engine.setGains(m_player, m_gains);
}

EngineMp3Playback::EngineMp3Playback(AudioEngine &engine, int player)
    : m_engine(engine), m_player(player) {}

PlayTicket EngineMp3Playback::Play(int count, const QString &path, HeardAt at) {
    // The count goes to the engine as given, at the gains as recorded.
    return at == kAtOnce ? m_engine.play(m_player, path, GainMatrix::asRecorded(), count)
                         : m_engine.playAt(m_player, path, GainMatrix::asRecorded(), count, at);
}

void EngineMp3Playback::Stop(HeardAt at) {
    if (at == kAtOnce) {
        m_engine.stop(m_player);
    } else {
        m_engine.stopAt(m_player, at);
    }
}

void EngineMp3Playback::cancelTimed() { m_engine.cancelTimed(m_player); }

PlayReport EngineMp3Playback::report(PlayTicket play) const {
    return reportOf(m_engine, m_player, play);
}

bool EngineMp3Playback::isPlaying() const { return m_engine.isPlaying(m_player); }
