#pragma once

#include <QString>
#include <cstdint>

/// When a start or a stop is to be heard: a time on the audio output's monotonic clock
/// (std::chrono::steady_clock, ns), or kAtOnce.
using HeardAt = std::int64_t;
inline constexpr HeardAt kAtOnce = 0;

/// Names one play of a player: what a start returns, so that the play can be asked about after
/// a newer one replaced it. kNoPlay names none.
using PlayTicket = std::uint64_t;
inline constexpr PlayTicket kNoPlay = 0;

/// What became of one play: still waiting for its first sample, heard (and how late), failed
/// (and why), or dropped before it was heard; once heard, how it ended.
struct PlayReport {
    enum class State {
        Waiting,  ///< not heard yet: opening, or a timed start before its time
        Heard,    ///< its first sample was heard; see `ending`
        Failed,   ///< could not be played: see `missing` and `problem`
        Dropped,  ///< replaced, stopped or cancelled before its first sample
    };
    /// How a heard play ended; None while it sounds.
    enum class Ending {
        None,
        Finished,  ///< played to its end
        Stopped,   ///< a stop, at once or timed, silenced it
        Replaced,  ///< a newer play of the player took over
    };
    State state = State::Waiting;
    /// Heard: from the time it was due to its first sample.
    std::int64_t lateNs = 0;
    /// Heard: when its first sample was heard (the output's monotonic clock, ns), when known.
    std::int64_t heardAtNs = 0;
    /// Heard: its first sample went to no device (there was no sound output): nobody heard it.
    bool nowhere = false;
    /// Failed: the file is not there at all, rather than not playable.
    bool missing = false;
    /// Failed: why, in the operator's words.
    QString problem;
    Ending ending = Ending::None;
    /// Heard: how long it sounds in all, its plays back to back (ns); 0 when not known,
    /// kEndless when it repeats until stopped.
    std::int64_t lengthNs = 0;
    static constexpr std::int64_t kEndless = -1;
    /// Ended: when its sound stopped (the output's monotonic clock, ns), when known.
    std::int64_t endedAtNs = 0;

    static PlayReport heard(std::int64_t lateNs = 0) {
        PlayReport report;
        report.state = State::Heard;
        report.lateNs = lateNs;
        return report;
    }
    static PlayReport failed(bool missing, const QString &problem) {
        PlayReport report;
        report.state = State::Failed;
        report.missing = missing;
        report.problem = problem;
        return report;
    }
};

/// One media player as the playback channels use it: it holds one file and plays it in the
/// background. Implemented over the audio engine, and by fakes in tests.
///
/// A timed start or stop waits for its time while what plays goes on; starts and stops at
/// once (a preview, the stop button, a replay) leave a timed one standing, as they would
/// have come before it.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    /// Opens the file and plays it from its beginning, replacing whatever the player holds
    /// then; `untilStopped`, over and over without a gap until it is stopped or replaced.
    virtual PlayTicket start(const QString &path, HeardAt at = kAtOnce,
                             bool untilStopped = false) = 0;
    /// Plays the file the player holds again from its beginning, at once.
    virtual PlayTicket replay() = 0;
    /// Ends playback.
    virtual void stop(HeardAt at = kAtOnce) = 0;
    /// Drops a timed start or stop that has not come yet.
    virtual void cancelTimed() = 0;
    /// True once the file has played to its end, has been stopped, or could not be played;
    /// false while a timed start waits.
    virtual bool isStopped() const = 0;
    /// Levels of the left and right output, each 0 (silent) or 100 (full).
    virtual void setLevels(int left, int right) = 0;
    /// What became of one of its plays; a timed one waits until its time has come.
    virtual PlayReport report(PlayTicket play) const = 0;
};

/// The compact player's one playback stream: it plays a file a given number of times back to
/// back, by itself. Whatever starts a file ends the one playing.
class Mp3Playback {
public:
    virtual ~Mp3Playback() = default;

    /// Plays the file from its beginning `count` times in a row without a gap; -1 plays it
    /// until stopped, and 0 or any other count below 1 plays it once. Ends what was playing.
    virtual PlayTicket Play(int count, const QString &path, HeardAt at = kAtOnce) = 0;
    /// Ends the playback; with nothing playing it does nothing.
    virtual void Stop(HeardAt at = kAtOnce) = 0;
    /// Drops a timed play or stop that has not come yet.
    virtual void cancelTimed() = 0;
    /// What became of one of its plays; a timed one waits until its time has come.
    virtual PlayReport report(PlayTicket play) const = 0;
    /// True while a play sounds or waits for its time.
    virtual bool isPlaying() const = 0;
};
