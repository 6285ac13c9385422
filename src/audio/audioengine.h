#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/filesource.h"
#include "audio/gainmatrix.h"

class PcmSource;
struct PcmClip;

/// Plays sound files and pushed PCM on a fixed set of players, mixed into one stereo stream at
/// one rate that the audio device pulls through render(), or that tests and benchmarks render
/// offline.
///
/// Three kinds of callers, one thread each:
/// - the control thread (the GUI thread) calls play(), playSource(), playClip(), stop(),
///   setGains() and the state queries; none of them waits on the disk, the device or the audio
///   thread;
/// - the audio thread calls render(); it never waits, allocates, locks or touches the disk;
/// - in real-time mode each player has a worker thread of its own, started by its first play,
///   that decodes its files ahead of the device (half a second by default), so a slow disk
///   holds up only that player. Each file is opened on a short-lived thread of its own, so one
///   that hangs on opening holds up no later play. In offline mode there are no such threads:
///   render() opens and decodes synchronously before it mixes, so the result is exact and
///   repeatable.
///
/// playAt() and stopAt() act on the engine frame heard at a given time on the steady clock
/// (std::chrono::steady_clock, ns), told to render() by the output. render() without a time
/// keeps the engine's own timeline: frame k (counted from the engine's first rendered frame)
/// is heard at k * 1e9 / sampleRate ns, so an offline test places frame k with a due time of
/// k * 1'000'000'000 / sampleRate (rounded down).
class AudioEngine {
public:
    struct Options {
        int sampleRate = 48000;  ///< output frames per second
        int players = 8;         ///< players, numbered 0 to players - 1
        int aheadMs = 500;       ///< how far each player is decoded ahead of the device
        bool offline = false;    ///< no threads: render() opens and decodes itself
        /// Players whose plays are speech. While a play of one of them sounds (from its first
        /// mixed frame to its end, a pause waiting for more of it included) every other player
        /// is lowered by kDuckDb on each side that play reaches, so the words are understood
        /// over the music; a side it does not reach is left as it is.
        std::vector<int> voicePlayers = {};
        /// A file still opening this long after its play() counts as failed (real time only).
        int openTimeoutMs = 5000;
        /// How a file is opened, on its opener thread: FileSource::open. Tests put in one that
        /// hangs as a dead network share does; a program reads some files its own way (a text
        /// read aloud).
        std::function<std::unique_ptr<PlaySource>(const QString &path, int plays,
                                                  FileProblem *problem)>
            openFile = [](const QString &path, int plays, FileProblem *problem) {
                return std::unique_ptr<PlaySource>(FileSource::open(path, plays, problem));
            };
    };

    /// How far the other players are lowered under speech, and how long the way down and the
    /// way back up take, in even steps of decibels from frame to frame.
    static constexpr double kDuckDb = -12.0;
    static constexpr int kDuckRampMs = 200;

    /// Names one play of a player: what play(), playAt(), playSource() and playClip() return. 0
    /// names none.
    using PlayId = std::uint64_t;

    /// What became of one play, as far as the engine knows now (see outcome()).
    struct PlayOutcome {
        enum class Stage {
            Waiting,   ///< no frame mixed yet: opening, decoding, or a playAt() before its frame
            Sounding,  ///< its first frame was mixed, its last not yet
            Over,      ///< see `ending`
        };
        enum class Ending {
            None,      ///< not over
            Finished,  ///< its last frame was mixed
            Stopped,   ///< silenced by stop(), stopAt() or a cancelTimed() after its frame
            Replaced,  ///< a newer play of the player took over while it sounded
            Dropped,   ///< replaced, stopped or cancelled before any frame of it was mixed
            Failed,    ///< could not be played, or was too slow to open: see `failure`
        };
        Stage stage = Stage::Waiting;
        Ending ending = Ending::None;
        /// Once its first frame was mixed: when that frame is heard (steady clock, ns), and how
        /// late: from its due time for a playAt(), from the call for a play() (as
        /// startLatency()).
        std::optional<std::int64_t> firstHeardNs;
        std::int64_t lateNs = 0;
        /// Its first frame was rendered while no device took the sound (the output played
        /// into nothing, keeping time): nobody heard it begin.
        bool heardNowhere = false;
        /// Over after it sounded: when the first frame without it is heard.
        std::optional<std::int64_t> endHeardNs;
        std::optional<FileProblem> failure;
        /// Once its file is open: how long the play sounds, all its plays back to back (ns);
        /// kEndless for a play repeated until stopped.
        std::optional<std::int64_t> lengthNs;
        static constexpr std::int64_t kEndless = -1;
    };

    enum class PlayerState {
        Stopped,  ///< nothing to play: never started, stopped, ended, failed or too slow to open
        Opening,  ///< play() was called; no frame of that play has been mixed yet
        Playing,  ///< frames of the current play are being mixed
    };

    /// A real-time engine with the default options.
    AudioEngine();
    explicit AudioEngine(const Options &options);
    /// Stops the engine's threads, waiting for them less than a second in all. A worker stuck in
    /// a call that does not return (a file on a network share that went away) is left behind:
    /// it holds what it uses itself and ends once the call returns. The device must no longer
    /// call render().
    ~AudioEngine();
    AudioEngine(const AudioEngine &) = delete;
    AudioEngine &operator=(const AudioEngine &) = delete;

    // Control thread.

    /// Replaces whatever `player` plays, at once, by the file at `path`, played from its start
    /// `plays` times back to back without a gap; -1 plays it until stopped, and any other
    /// count below 1 plays it once. The file is opened on another thread; one that is missing,
    /// holds no audio or is still opening after Options::openTimeoutMs stops the player, is
    /// logged, and touches no other player nor a later play of this one.
    PlayId play(int player, const QString &path, GainMatrix gains, int plays = 1);
    /// Replaces whatever `player` plays by PCM pushed from another thread. The play ends once
    /// the source is finished and drained; a source with no data yet keeps it waiting.
    PlayId playSource(int player, std::shared_ptr<PcmSource> source, GainMatrix gains);
    /// Replaces whatever `player` plays by sound held in memory (a tone the program makes, a
    /// text read aloud), played as a file is: from its start `plays` times back to back without
    /// a gap, -1 until stopped, resampled to the engine's rate. Nothing is opened, so it waits
    /// for no other thread; its length is known to outcome() at once. A clip without frames
    /// fails as an empty file does; a null one stops the player.
    PlayId playClip(int player, std::shared_ptr<const PcmClip> clip, GainMatrix gains,
                    int plays = 1);
    /// Like play(), but the file's first frame is heard at `dueNs` (steady clock, ns): it is
    /// opened and decoded now and mixed from the engine frame heard at that time, sample-exact.
    /// A due time already past when the frame is rendered starts it at once. Until then the
    /// player is Opening (isPlaying() is true) and what it played before goes on; a later
    /// play(), playSource(), stop() or playAt() of the same player replaces it, like any play.
    PlayId playAt(int player, const QString &path, GainMatrix gains, int plays, std::int64_t dueNs);
    /// Silences `player` from the engine frame heard at `dueNs` on, whatever it plays then (a
    /// play started after this call included); the play counts as ended then. Replaces an
    /// earlier stopAt() of the player that has not come yet. play() and stop() leave it
    /// standing. A playAt() due on that same frame or later is not cut: it starts after the
    /// stop. Nor is a play() that reaches the audio thread only after the frame has passed
    /// (the output was resting then).
    void stopAt(int player, std::int64_t dueNs);
    /// Drops the player's stopAt() that has not come yet, and stops a playAt() that has not
    /// begun: what the player played before it goes on, and state() tells about that again.
    void cancelTimed(int player);
    /// Silences `player` from the next rendered buffer on.
    void stop(int player);
    /// Changes where the current and later plays of `player` are heard.
    void setGains(int player, GainMatrix gains);
    /// Where the last play() or playSource() of `player` stands. Not const: it also sends the
    /// commands that found the audio thread's queue full, and stops the player when its file
    /// is still opening after Options::openTimeoutMs.
    PlayerState state(int player);
    /// True from play() until the last frame of the last play has been rendered, or stop(),
    /// or the file proved unplayable or too slow to open. Does what state() does.
    bool isPlaying(int player) { return state(player) != PlayerState::Stopped; }
    /// Time from the last play() of `player` to the first frame of that play being mixed, once
    /// it has been. For a playAt(): from its due time to when its first frame is heard, 0 when
    /// it was placed on time, more when the file was not ready by then.
    std::optional<std::chrono::nanoseconds> startLatency(int player) const;
    /// Why the last play of `player` could not be played, once the worker knows it (or the
    /// file took too long to open); nothing while it opens, plays or played. Not const, as
    /// state().
    std::optional<FileProblem> failure(int player);
    /// What became of `play` of `player`: told by the audio thread as each play begins, ends,
    /// is replaced or dropped, so that a play replaced between two questions is still told
    /// about truly. The engine remembers the last 32 plays of each player; an older or unknown
    /// one is told as dropped. Not const, as state().
    PlayOutcome outcome(int player, PlayId play);

    // Audio thread.

    /// Mixes the next `frames` frames of every player into `interleavedStereo`. Players whose
    /// data is not ready contribute silence; silence in the middle of a play is counted as
    /// underflow. Timed plays and stops are placed on the engine's own timeline (see above).
    void render(float *interleavedStereo, int frames);
    /// As render(), told when the first of these frames is heard (steady clock, ns), which
    /// places the timed plays and stops.
    void render(float *interleavedStereo, int frames, std::int64_t firstFrameHeardAtNs);

    // Any thread.

    int sampleRate() const;
    /// Plays begun by play(), playAt() and playSource() since the start. An output that stops
    /// pulling while nothing plays compares it before and after deciding to, so as not to miss a
    /// play.
    std::uint64_t playsBegun() const;
    /// True when a play was running, or a playAt() was waiting for its frame, at the end of
    /// the last render(): false once every play has ended or was stopped, and nothing new was
    /// started in the meantime.
    bool hadActivePlay() const;
    /// Whether what is rendered from now on reaches a device: the output says so before each
    /// render, from the thread that renders. A play whose first frame is rendered while it
    /// does not is told as heard by nothing (PlayOutcome::heardNowhere). True until the output
    /// says otherwise.
    void setReachingDevice(bool reaching);

    // Control thread, before any play.

    /// Called on the control thread by each play(), playAt() and playSource(), after the play
    /// was queued: an output that rests while nothing plays wakes up here (ahead of a timed
    /// play, so it is running by its frame). Must not block.
    void setPlayBegunHandler(std::function<void()> handler);
    /// Frames of silence mixed in place of data that was not decoded in time, all players.
    std::uint64_t underflowFrames() const;
    /// Frames rendered since the start.
    std::uint64_t renderedFrames() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
