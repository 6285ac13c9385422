#include "audioengine.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/audiolog.h"
#include "audio/blockring.h"
#include "audio/filesource.h"
#include "audio/mixer.h"
#include "audio/pcmclip.h"
#include "audio/pcmsource.h"
#include "audio/resampler.h"
#include "audio/spscqueue.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The mix is done in chunks of this many frames, whatever the device asks for, so the per
// player buffers can be allocated once.
constexpr int kMixFrames = 1024;
// Room in each ring beyond the decode-ahead, so a new play can be decoded into it while the
// blocks of the play it replaces still wait to be skipped by the audio thread.
constexpr int kStartSlackBlocks = 16;
// Each player decodes into two rings (decks). A playAt() is decoded ahead into the deck that
// the playing file does not use, while that file goes on filling its own: one ring could not
// hold both, as the playing file needs decoding for as long as it sounds before the due frame
// (a second, or more). At the due frame the audio thread just takes its blocks from the other
// deck. A play() uses either: all it replaces is skipped at once.
constexpr int kDecks = 2;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::size_t kCommandCapacity = 1024;
// How long closing the engine waits, in all, for the players' workers to end: under a
// second, so closing the program stays quick whatever a worker is stuck in.
constexpr std::chrono::milliseconds kCloseWait{800};

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Control thread to audio thread.
struct Command {
    enum class Kind : std::uint8_t { Play, PlayAt, Stop, StopAt, CancelTimed, SetGains };
    Kind kind = Kind::Stop;
    int player = 0;
    // The play (or stop); for CancelTimed the waiting playAt() to stop, 0 for none.
    std::uint64_t generation = 0;
    GainMatrix gains;
    std::int64_t dueNs = 0;  // PlayAt and StopAt: when the frame is heard
};

// Audio thread to control thread: what became of a play, on the frame it happened.
struct PlayNews {
    enum class Kind : std::uint8_t { Began, Finished, Stopped, Replaced, Dropped };
    Kind kind = Kind::Began;
    int player = 0;
    std::uint64_t generation = 0;
    std::int64_t heardNs = 0;  // when that frame is heard
    std::int64_t mixedNs = 0;  // Began: when it was mixed
    bool nowhere = false;      // Began: while no device took the sound
};
// A render tells at most two pieces of news per player and chunk; the control thread collects
// them at every call, so this holds many seconds of them.
constexpr std::size_t kNewsCapacity = 1024;
constexpr std::size_t kPlaysRemembered = 32;

// Control thread to a player's worker: a file to open, a pushed source or a clip to play.
struct Request {
    std::uint64_t generation = 0;
    QString path;
    int plays = 1;
    std::shared_ptr<StereoSource> source;
    std::int64_t calledAtNs = 0;  // when play() was called
    std::shared_ptr<const PcmClip> clip;
};

// Owned by the control thread.
struct ControlPlay {
    std::uint64_t generation = 0;
    bool playing = false;
    bool file = false;  // the play is of a file, not of pushed PCM
    QString path;
    std::int64_t calledAtNs = 0;
    std::optional<std::int64_t> dueNs;   // playAt()
    std::optional<FileProblem> givenUp;  // the file was too slow to open: the player stopped
};

// One play as the control thread remembers it, for outcome().
struct PlayRecord {
    std::uint64_t generation = 0;
    std::int64_t calledAtNs = 0;
    std::optional<std::int64_t> dueNs;
    AudioEngine::PlayOutcome outcome;
};

struct ControlPlayer {
    std::uint64_t generation = 0;  // the newest given out
    ControlPlay play;              // the last play or stop, which state() tells about
    ControlPlay before;            // while `play` waits for its frame: what sounds until then
    std::deque<PlayRecord> plays;  // the last kPlaysRemembered plays, oldest first
};

// Owned by the audio thread.
struct AudioPlayer {
    std::uint64_t generation = 0;
    bool active = false;   // a play is running and its last frame has not been mixed
    bool started = false;  // its first frame has been mixed
    bool timed = false;    // it was a playAt(): startLatency() counts from its due time
    GainMatrix gains;
    int offset = 0;             // frames of the front block already mixed
    std::uint64_t drained = 0;  // the newest generation of a command taken

    // A playAt() waiting for its frame.
    bool cued = false;
    std::uint64_t cueGeneration = 0;
    GainMatrix cueGains;
    std::int64_t cueDueNs = 0;
    // A stopAt() waiting for its frame.
    bool stopping = false;
    std::int64_t stopDueNs = 0;

    bool wakeWorker = false;  // something its worker waits for changed
};

void nameThread(const char *name) { pthread_setname_np(pthread_self(), name); }

// What a player's worker waits on: anyone with work for it bumps the counter.
struct WakeCounter {
    void bump() {
        // Release pairs with the worker's acquire load of the counter: whatever was done before
        // the bump is visible once it sees the new value. notify_one() is a futex wake: the
        // audio thread may call it without blocking.
        value.fetch_add(1, std::memory_order_release);
        value.notify_one();
    }

    std::atomic<std::uint32_t> value{0};
};

// One file opened on a short-lived thread of its own, so that an opening that hangs (a FIFO, a
// dead network share) holds up nothing but that thread: the worker goes on serving newer plays
// and stops meanwhile. The opener holds only this job; the worker lets go of it when a newer
// play or a stop replaces it, and whichever of the two lets go last closes the file.
struct OpenJob {
    OpenJob(const Request &request, std::shared_ptr<WakeCounter> workerWake,
            decltype(AudioEngine::Options::openFile) opener)
        : open(std::move(opener)),
          generation(request.generation),
          path(request.path),
          plays(request.plays),
          calledAtNs(request.calledAtNs),
          wake(std::move(workerWake)) {}

    void run() {
        file = open(path, plays, &problem);
        // Release publishes `file` and `problem` to the worker's acquire load of `done`.
        done.store(true, std::memory_order_release);
        wake->bump();
    }

    const decltype(AudioEngine::Options::openFile) open;
    const std::uint64_t generation;
    const QString path;
    const int plays;
    const std::int64_t calledAtNs;
    const std::shared_ptr<WakeCounter> wake;  // the worker's

    // Written by the opener before `done`, then the worker's.
    std::unique_ptr<PlaySource> file;
    FileProblem problem;
    std::atomic<bool> done{false};
};

// One of a player's two decode-ahead rings, and the play its worker last decoded into it.
struct Deck {
    explicit Deck(int capacity) : ring(capacity) {}

    BlockRing ring;
    // Owned by the worker.
    std::uint64_t generation = 0;       // the play last decoded into the ring; 0 for none
    std::unique_ptr<Resampler> reader;  // while that play has frames left to decode
    std::uint64_t firstBlock = 0;       // ring index of its first block
};

// All that one player's worker touches: its rings, the atomics it shares with the other
// threads, its requests, its own decoding state and the constants it reads. The engine and
// the worker's thread own it together, so that a worker stuck in a call that does not return
// (a read from a network share that went away) can be left behind when the engine is
// destroyed: once the call returns, the worker still finds all it touches here, sees `quit`
// and ends, and whichever of the two lets go last frees it. Offline, render() does the
// worker's jobs itself.
struct PlayerCore {
    PlayerCore(int playerNumber, const AudioEngine::Options &options, int blocksAhead)
        : player(playerNumber),
          sampleRate(options.sampleRate),
          aheadBlocks(blocksAhead),
          offline(options.offline),
          openTimeoutNs(std::int64_t(options.openTimeoutMs) * 1'000'000),
          opener(options.openFile),
          decks{Deck(blocksAhead + kStartSlackBlocks), Deck(blocksAhead + kStartSlackBlocks)} {}

    // Any thread.
    void wakeWorker() { wake->bump(); }

    // Control thread.
    void post(Request request);

    // The worker (offline: the audio thread).
    void workerLoop();
    void serve();
    void takeRequests();
    void openFile(const Request &request);
    void startClip(const Request &request);
    void finishOpening(OpenJob &job);
    void fail(std::uint64_t failedGeneration, const QString &path, const FileProblem &problem);
    void rememberLength(std::uint64_t playGeneration, qint64 framesPerPlay, int rate, int plays);
    void start(std::shared_ptr<StereoSource> source, std::uint64_t newGeneration);
    void placeWaiting();
    bool isOver(std::uint64_t playGeneration) const;
    bool fillOne(Deck &deck);

    // Constants.
    const int player;
    const int sampleRate;
    const int aheadBlocks;
    const bool offline;
    const std::int64_t openTimeoutNs;
    const decltype(AudioEngine::Options::openFile) opener;  // how files are opened

    std::array<Deck, kDecks> decks;

    // Each play(), playAt(), playSource() and stop() of a player gets the next generation
    // number. Every result carries the generation it belongs to, so the late answer of an older
    // play never changes the state of a newer one. Each atomic has one writer.
    struct Shared {
        // Written by the control thread at each play(), playSource() and stop(): every older
        // play is replaced, the one sounding included.
        std::atomic<std::uint64_t> replaced{0};
        // Written by the worker when a file of that generation cannot be played.
        std::atomic<std::uint64_t> failed{0};
        // Written by the worker once the file or source of that generation is ready to play.
        std::atomic<std::uint64_t> opened{0};
        // Written by the audio thread once the last frame of that generation was mixed, or it
        // was stopped at its stopAt() frame.
        std::atomic<std::uint64_t> finished{0};
        // Written by the audio thread when the first frame of that generation was mixed,
        // with the time it happened (for a playAt(): the time that frame is heard).
        std::atomic<std::uint64_t> firstMixed{0};
        std::atomic<std::int64_t> firstMixedAtNs{0};
        // Written by the audio thread, which plays `current`, keeps `cued` (a playAt(), 0 for
        // none) waiting for its frame, and has taken the commands up to `drained`: any other
        // generation up to `drained` will never be mixed, so its worker drops it. It stores
        // `current` before it clears `cued`, and both before `drained` (release); the worker
        // loads them in the reverse order (acquire), so it never misses the play that sounds.
        std::atomic<std::uint64_t> current{0};
        std::atomic<std::uint64_t> cued{0};
        std::atomic<std::uint64_t> drained{0};
    } shared;

    // Why the last plays that failed failed, newest last: written by the worker, read by the
    // control thread.
    std::mutex failureMutex;
    std::deque<std::pair<std::uint64_t, FileProblem>> failures;
    // How long the last plays whose file opened sound, newest last; under failureMutex too.
    // Written by the worker for a file, by the control thread for a clip.
    std::deque<std::pair<std::uint64_t, std::int64_t>> lengths;

    std::mutex mutex;  // held only to queue and take requests, never while opening
    std::deque<Request> requests;
    // Set with release after a request was queued, so the worker's acquire load sees it.
    std::atomic<bool> requestsPending{false};
    // Also held by the openers, which bump it once their file is open.
    const std::shared_ptr<WakeCounter> wake = std::make_shared<WakeCounter>();
    // Set by the engine's destructor. It carries no data, so relaxed loads and stores do;
    // the bump of `wake` that follows it ends the worker's wait.
    std::atomic<bool> quit{false};

    // The worker says here that it has ended, so the destructor can wait for it with a limit.
    std::mutex exitMutex;
    std::condition_variable exitCondition;
    bool exited = false;

    // Owned by the worker.
    // The files of the plays that may still be heard (the one sounding, a playAt() waiting for
    // its frame, newer ones) while they open, and those opened that found no free deck (see
    // start()), oldest first.
    std::vector<std::shared_ptr<OpenJob>> openings;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<StereoSource>>> waiting;
};

}  // namespace

struct AudioEngine::Private {
    explicit Private(const Options &o);

    // Control thread.
    bool startWorker(int player);
    std::uint64_t beginPlay(int player, GainMatrix gains, const QString *path,
                            std::optional<std::int64_t> dueNs = std::nullopt);
    bool waitsForItsFrame(int player) const;
    void stopPlayer(int player);
    bool giveUpHungOpening(int player);
    void sendCommand(const Command &command);
    void flushBacklog();
    bool validPlayer(int player) const;
    void collectNews();
    PlayRecord *recordOf(int player, std::uint64_t generation);
    std::optional<FileProblem> failureOf(int player, std::uint64_t generation);
    std::optional<std::int64_t> lengthOf(int player, std::uint64_t generation);

    // Audio thread.
    void renderOn(float *out, int frames, std::uint64_t timelineFrame, std::int64_t timelineNs);
    void drainCommands();
    std::int64_t framesUntil(std::int64_t ns) const;
    std::int64_t heardAt(std::int64_t frameInRender) const;
    void renderChunk(float *out, int chunkStart, int frames);
    std::pair<int, int> mixPlay(int player, float *dst, int chunkStart, int from, int to);
    bool duck(const int speechFrom[2], const int speechTo[2], bool othersMixed, int frames);
    BlockRing *ringWithFront(int player);
    void takeCue(int player, std::int64_t heardNs);
    void endPlay(int player, std::int64_t heardNs);
    void tell(PlayNews::Kind kind, int player, std::uint64_t generation, std::int64_t heardNs,
              std::int64_t mixedNs = 0);

    const Options options;
    std::vector<std::shared_ptr<PlayerCore>> cores;
    // Started on a player's first play, so that a program using few players has few threads.
    std::vector<std::thread> workers;
    std::vector<ControlPlayer> control;
    std::vector<AudioPlayer> audio;
    // kMixFrames stereo frames per player, twice: a playAt() that begins inside a chunk is
    // mixed with its own gains beside the play it replaces.
    std::vector<float> scratch;
    std::vector<MixInput> mixInputs;

    // Ducking, owned by the audio thread: which players are voices, the gain of every other
    // player on each side now (1 when nothing is lowered), the factor from one frame to the
    // next on the way down, and the gains of the chunk being mixed, per frame and side.
    std::vector<char> voice;
    double duckGain[2] = {1.0, 1.0};
    double duckStep = 1.0;
    double duckFloor = 1.0;
    std::vector<float> duckGains;

    // The render in progress: its first engine frame, and the frame (with the time it is heard)
    // that the times of playAt() and stopAt() are measured from.
    std::uint64_t renderFirstFrame = 0;
    std::uint64_t timelineFrame = 0;
    std::int64_t timelineNs = 0;

    SpscQueue<Command, kCommandCapacity> commands;
    SpscQueue<PlayNews, kNewsCapacity> news;
    // News that found the queue full; the plays they were about stay as last told.
    std::atomic<std::uint64_t> newsLost{0};
    std::atomic<bool> reachingDevice{true};
    std::uint64_t newsLostSaid = 0;  // control thread: how many of them it has logged
    // Commands that found the queue full (only when nothing renders for a long time); sent
    // first at the next control call, state() included.
    std::deque<Command> backlog;

    std::atomic<std::uint64_t> underflow{0};
    std::atomic<std::uint64_t> rendered{0};
    // Written by the audio thread after each render: a play was running, or a playAt() was
    // waiting, at its end.
    std::atomic<bool> active{false};
    std::atomic<std::uint64_t> playsBegun{0};
    std::function<void()> playBegunHandler;  // control thread
};

AudioEngine::Private::Private(const Options &o)
    : options(o),
      workers(static_cast<std::size_t>(o.players)),
      control(static_cast<std::size_t>(o.players)),
      audio(static_cast<std::size_t>(o.players)),
      scratch(static_cast<std::size_t>(o.players) * 2 * 2 * kMixFrames),
      mixInputs(static_cast<std::size_t>(o.players) * 2),
      voice(static_cast<std::size_t>(o.players), 0),
      duckStep(std::pow(10.0, AudioEngine::kDuckDb / 20.0 /
                                  std::max(1.0, AudioEngine::kDuckRampMs * o.sampleRate / 1000.0))),
      duckFloor(std::pow(10.0, AudioEngine::kDuckDb / 20.0)),
      duckGains(2 * kMixFrames) {
    for (int player : o.voicePlayers) {
        if (player >= 0 && player < o.players) voice[player] = 1;
    }
    const int aheadBlocks =
        std::max(2, static_cast<int>((static_cast<std::int64_t>(o.aheadMs) * o.sampleRate / 1000 +
                                      AudioBlock::kFrames - 1) /
                                     AudioBlock::kFrames));
    for (int player = 0; player < o.players; ++player) {
        cores.push_back(std::make_shared<PlayerCore>(player, o, aheadBlocks));
    }
}

AudioEngine::AudioEngine() : AudioEngine(Options()) {}

AudioEngine::AudioEngine(const Options &options) : d(std::make_unique<Private>(options)) {}

AudioEngine::~AudioEngine() {
    for (const std::shared_ptr<PlayerCore> &core : d->cores) {
        core->quit.store(true, std::memory_order_relaxed);
        core->wakeWorker();
    }
    // A worker stuck in a call that never returns must not keep the program from closing:
    // each gets what is left of kCloseWait, then is left behind with its core.
    const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
    for (int player = 0; player < d->options.players; ++player) {
        std::thread &thread = d->workers[player];
        if (!thread.joinable()) continue;
        PlayerCore &core = *d->cores[player];
        std::unique_lock lock(core.exitMutex);
        const bool ended =
            core.exitCondition.wait_until(lock, deadline, [&] { return core.exited; });
        lock.unlock();
        if (ended) {
            thread.join();
        } else {
            qCWarning(lcAudio, "Player %d is stuck on its file; closing without waiting for it",
                      player);
            thread.detach();
        }
    }
}

int AudioEngine::sampleRate() const { return d->options.sampleRate; }

void AudioEngine::setPlayBegunHandler(std::function<void()> handler) {
    d->playBegunHandler = std::move(handler);
}

std::uint64_t AudioEngine::playsBegun() const {
    return d->playsBegun.load(std::memory_order_acquire);
}

bool AudioEngine::hadActivePlay() const { return d->active.load(std::memory_order_relaxed); }

void AudioEngine::setReachingDevice(bool reaching) {
    d->reachingDevice.store(reaching, std::memory_order_relaxed);
}

std::uint64_t AudioEngine::underflowFrames() const {
    return d->underflow.load(std::memory_order_relaxed);
}

std::uint64_t AudioEngine::renderedFrames() const {
    return d->rendered.load(std::memory_order_relaxed);
}

// ---- Control thread -------------------------------------------------------------------------

bool AudioEngine::Private::validPlayer(int player) const {
    if (player >= 0 && player < options.players) return true;
    qCWarning(lcAudio, "No player %d (the engine has %d)", player, options.players);
    return false;
}

bool AudioEngine::Private::startWorker(int player) {
    if (options.offline || workers[player].joinable()) return true;
    try {
        // The thread holds the core itself, so the core outlives the engine if need be.
        workers[player] = std::thread([core = cores[player]] {
            nameThread("quill-player");
            core->workerLoop();
        });
    } catch (const std::system_error &error) {
        qCWarning(lcAudio, "Cannot start player %d: %s", player, error.what());
        return false;
    }
    return true;
}

void PlayerCore::post(Request request) {
    {
        std::lock_guard lock(mutex);
        requests.push_back(std::move(request));
    }
    requestsPending.store(true, std::memory_order_release);
    wakeWorker();
}

void AudioEngine::Private::flushBacklog() {
    while (!backlog.empty() && commands.push(backlog.front())) backlog.pop_front();
}

void AudioEngine::Private::sendCommand(const Command &command) {
    flushBacklog();
    if (backlog.empty() && commands.push(command)) return;
    if (backlog.empty()) qCWarning(lcAudio, "Audio commands pile up: nothing is rendering");
    backlog.push_back(command);
}

// `path` is that of the file to play, null for pushed PCM; `dueNs` that of a playAt().
std::uint64_t AudioEngine::Private::beginPlay(int player, GainMatrix gains, const QString *path,
                                              std::optional<std::int64_t> dueNs) {
    ControlPlayer &c = control[player];
    if (dueNs && !waitsForItsFrame(player)) c.before = c.play;
    ++c.generation;
    c.play = {c.generation, true,  path != nullptr, path ? *path : QString(),
              nowNs(),      dueNs, std::nullopt};
    collectNews();
    c.plays.push_back({c.generation, c.play.calledAtNs, dueNs, {}});
    if (c.plays.size() > kPlaysRemembered) c.plays.pop_front();
    // Release: the worker that sees this generation drops all older plays (a playAt() replaces
    // them only at its frame, which the audio thread tells).
    if (!dueNs) cores[player]->shared.replaced.store(c.generation, std::memory_order_release);
    sendCommand({dueNs ? Command::Kind::PlayAt : Command::Kind::Play, player, c.generation, gains,
                 dueNs.value_or(0)});
    // Release: whoever sees the new count sees the command queued before it.
    playsBegun.fetch_add(1, std::memory_order_release);
    if (playBegunHandler) playBegunHandler();
    return c.generation;
}

// True while the player's last play is a playAt() of which no frame has been mixed: what
// played before still sounds (or would, had it not ended).
bool AudioEngine::Private::waitsForItsFrame(int player) const {
    const ControlPlay &play = control[player].play;
    // Acquire pairs with the audio thread's release store of firstMixed.
    return play.dueNs && play.playing &&
           cores[player]->shared.firstMixed.load(std::memory_order_acquire) < play.generation;
}

AudioEngine::PlayId AudioEngine::play(int player, const QString &path, GainMatrix gains,
                                      int plays) {
    if (!d->validPlayer(player) || !d->startWorker(player)) return 0;
    const std::uint64_t generation = d->beginPlay(player, gains, &path);
    d->cores[player]->post(
        {generation, path, plays, nullptr, d->control[player].play.calledAtNs, nullptr});
    return generation;
}

AudioEngine::PlayId AudioEngine::playAt(int player, const QString &path, GainMatrix gains,
                                        int plays, std::int64_t dueNs) {
    if (!d->validPlayer(player) || !d->startWorker(player)) return 0;
    const std::uint64_t generation = d->beginPlay(player, gains, &path, dueNs);
    d->cores[player]->post(
        {generation, path, plays, nullptr, d->control[player].play.calledAtNs, nullptr});
    return generation;
}

AudioEngine::PlayId AudioEngine::playSource(int player, std::shared_ptr<PcmSource> source,
                                            GainMatrix gains) {
    if (!d->validPlayer(player)) return 0;
    if (!source) {
        stop(player);
        return 0;
    }
    if (!d->startWorker(player)) return 0;
    const std::uint64_t generation = d->beginPlay(player, gains, nullptr);
    d->cores[player]->post({generation, QString(), 1, std::move(source), 0, nullptr});
    return generation;
}

AudioEngine::PlayId AudioEngine::playClip(int player, std::shared_ptr<const PcmClip> clip,
                                          GainMatrix gains, int plays) {
    if (!d->validPlayer(player)) return 0;
    if (!clip) {
        stop(player);
        return 0;
    }
    if (!d->startWorker(player)) return 0;
    const std::uint64_t generation = d->beginPlay(player, gains, nullptr);
    // Known at once, so outcome() tells it before the worker has even seen the clip.
    d->cores[player]->rememberLength(generation, clip->frames(), clip->sampleRate, plays);
    d->cores[player]->post({generation, QString(), plays, nullptr, 0, std::move(clip)});
    return generation;
}

void AudioEngine::stop(int player) {
    if (d->validPlayer(player)) d->stopPlayer(player);
}

void AudioEngine::stopAt(int player, std::int64_t dueNs) {
    if (!d->validPlayer(player)) return;
    d->sendCommand({Command::Kind::StopAt, player, 0, GainMatrix::silence(), dueNs});
}

void AudioEngine::cancelTimed(int player) {
    if (!d->validPlayer(player)) return;
    ControlPlayer &c = d->control[player];
    std::uint64_t waiting = 0;
    if (d->waitsForItsFrame(player)) {
        waiting = c.play.generation;
        c.play = c.before;
    }
    d->sendCommand({Command::Kind::CancelTimed, player, waiting, GainMatrix::silence()});
    d->cores[player]->wakeWorker();  // so it lets go of the dropped play's file
}

void AudioEngine::Private::stopPlayer(int player) {
    ControlPlayer &c = control[player];
    ++c.generation;
    c.play = {c.generation, false, false, QString(), nowNs(), std::nullopt, std::nullopt};
    cores[player]->shared.replaced.store(c.generation, std::memory_order_release);
    sendCommand({Command::Kind::Stop, player, c.generation, GainMatrix::silence()});
    cores[player]->wakeWorker();  // so it closes the file, or lets go of its opening, now
}

// Decided here, from the time of play(), so that the answer does not wait for the opening
// that hangs. The player is stopped for real, so what state() answers stays true: a file that
// opens later is dropped, not heard late.
bool AudioEngine::Private::giveUpHungOpening(int player) {
    const ControlPlay &play = control[player].play;
    if (options.offline || !play.file) return false;
    // Acquire pairs with the worker's release store once the file is open.
    if (cores[player]->shared.opened.load(std::memory_order_acquire) >= play.generation) {
        return false;
    }
    const std::int64_t waitedNs = nowNs() - play.calledAtNs;
    if (waitedNs <= cores[player]->openTimeoutNs) return false;
    qCWarning(lcAudio).noquote() << "Cannot play" << play.path << "on player" << player
                                 << "- still opening after" << waitedNs / 1'000'000 << "ms";
    const std::uint64_t generation = play.generation;
    stopPlayer(player);
    control[player].play.givenUp = FileProblem::of(FileProblem::Kind::TooSlow);
    if (PlayRecord *record = recordOf(player, generation)) {
        record->outcome.stage = PlayOutcome::Stage::Over;
        record->outcome.ending = PlayOutcome::Ending::Failed;
        record->outcome.failure = control[player].play.givenUp;
    }
    return true;
}

void AudioEngine::setGains(int player, GainMatrix gains) {
    if (!d->validPlayer(player)) return;
    d->sendCommand({Command::Kind::SetGains, player, d->control[player].generation, gains});
}

AudioEngine::PlayerState AudioEngine::state(int player) {
    if (!d->validPlayer(player)) return PlayerState::Stopped;
    d->flushBacklog();
    const ControlPlay &play = d->control[player].play;
    if (!play.playing) return PlayerState::Stopped;
    const PlayerCore::Shared &s = d->cores[player]->shared;
    // Acquire loads pair with the release stores of the worker and the audio thread.
    if (s.failed.load(std::memory_order_acquire) >= play.generation) return PlayerState::Stopped;
    if (s.finished.load(std::memory_order_acquire) >= play.generation) {
        return PlayerState::Stopped;
    }
    if (s.firstMixed.load(std::memory_order_acquire) >= play.generation) {
        return PlayerState::Playing;
    }
    if (d->giveUpHungOpening(player)) return PlayerState::Stopped;
    return PlayerState::Opening;
}

std::optional<FileProblem> AudioEngine::failure(int player) {
    if (!d->validPlayer(player)) return std::nullopt;
    state(player);  // gives up an opening that takes too long
    const ControlPlay &play = d->control[player].play;
    if (play.givenUp) return play.givenUp;
    if (!play.playing) return std::nullopt;
    return d->failureOf(player, play.generation);
}

std::optional<std::int64_t> AudioEngine::Private::lengthOf(int player, std::uint64_t generation) {
    PlayerCore &core = *cores[player];
    std::lock_guard lock(core.failureMutex);
    for (const auto &[opened, length] : core.lengths) {
        if (opened == generation) return length;
    }
    return std::nullopt;
}

std::optional<FileProblem> AudioEngine::Private::failureOf(int player, std::uint64_t generation) {
    PlayerCore &core = *cores[player];
    std::lock_guard lock(core.failureMutex);
    for (const auto &[failed, problem] : core.failures) {
        if (failed == generation) return problem;
    }
    return std::nullopt;
}

PlayRecord *AudioEngine::Private::recordOf(int player, std::uint64_t generation) {
    for (PlayRecord &record : control[player].plays) {
        if (record.generation == generation) return &record;
    }
    return nullptr;
}

void AudioEngine::Private::collectNews() {
    const std::uint64_t lost = newsLost.load(std::memory_order_relaxed);
    if (lost != newsLostSaid) {
        qCWarning(lcAudio, "%llu pieces of news about plays were lost: nobody asked for minutes",
                  static_cast<unsigned long long>(lost - newsLostSaid));
        newsLostSaid = lost;
    }
    PlayNews item;
    while (news.pop(item)) {
        PlayRecord *record = recordOf(item.player, item.generation);
        if (!record) continue;
        PlayOutcome &outcome = record->outcome;
        switch (item.kind) {
            case PlayNews::Kind::Began:
                outcome.stage = PlayOutcome::Stage::Sounding;
                outcome.firstHeardNs = item.heardNs;
                outcome.heardNowhere = item.nowhere;
                outcome.lateNs = record->dueNs ? item.heardNs - *record->dueNs
                                               : item.mixedNs - record->calledAtNs;
                break;
            case PlayNews::Kind::Finished:
            case PlayNews::Kind::Stopped:
            case PlayNews::Kind::Replaced:
                outcome.stage = PlayOutcome::Stage::Over;
                outcome.ending =
                    item.kind == PlayNews::Kind::Finished  ? PlayOutcome::Ending::Finished
                    : item.kind == PlayNews::Kind::Stopped ? PlayOutcome::Ending::Stopped
                                                           : PlayOutcome::Ending::Replaced;
                outcome.endHeardNs = item.heardNs;
                break;
            case PlayNews::Kind::Dropped:
                outcome.stage = PlayOutcome::Stage::Over;
                outcome.ending = PlayOutcome::Ending::Dropped;
                break;
        }
    }
}

AudioEngine::PlayOutcome AudioEngine::outcome(int player, PlayId play) {
    PlayOutcome dropped;
    dropped.stage = PlayOutcome::Stage::Over;
    dropped.ending = PlayOutcome::Ending::Dropped;
    if (!d->validPlayer(player) || play == 0) return dropped;
    state(player);  // sends what waits, and gives up an opening that takes too long
    d->collectNews();
    const PlayRecord *record = d->recordOf(player, play);
    if (!record) return dropped;
    PlayOutcome outcome = record->outcome;
    outcome.lengthNs = d->lengthOf(player, play);
    // A file that never sounded because it could not be played failed, whatever replaced it.
    if (!outcome.firstHeardNs && outcome.ending != PlayOutcome::Ending::Failed) {
        if (auto problem = d->failureOf(player, play)) {
            outcome.stage = PlayOutcome::Stage::Over;
            outcome.ending = PlayOutcome::Ending::Failed;
            outcome.failure = std::move(problem);
        }
    }
    return outcome;
}

std::optional<std::chrono::nanoseconds> AudioEngine::startLatency(int player) const {
    if (!d->validPlayer(player)) return std::nullopt;
    const ControlPlay &play = d->control[player].play;
    const PlayerCore::Shared &s = d->cores[player]->shared;
    // Acquire pairs with the audio thread's release store of firstMixed, made after it wrote
    // the time; and only this thread starts newer generations, so the time is that of ours.
    if (!play.playing || s.firstMixed.load(std::memory_order_acquire) != play.generation) {
        return std::nullopt;
    }
    return std::chrono::nanoseconds(s.firstMixedAtNs.load(std::memory_order_relaxed) -
                                    play.dueNs.value_or(play.calledAtNs));
}

// ---- Player workers -------------------------------------------------------------------------
// Only the core is touched from here on: the engine may be gone.

void PlayerCore::workerLoop() {
    while (!quit.load(std::memory_order_relaxed)) {
        const std::uint32_t seen = wake->value.load(std::memory_order_acquire);
        serve();
        // Sleeps until the counter moves: a request, a stop, a file opened, the audio thread
        // having consumed blocks or taken commands, or the engine closing. A bump made after
        // `seen` was read makes wait() return at once.
        wake->value.wait(seen, std::memory_order_acquire);
    }
    // Closes the files here, not on the thread that destroys the engine.
    for (Deck &deck : decks) deck.reader.reset();
    waiting.clear();
    openings.clear();
    {
        std::lock_guard lock(exitMutex);
        exited = true;
    }
    exitCondition.notify_all();
}

void PlayerCore::serve() {
    if (requestsPending.load(std::memory_order_acquire)) takeRequests();
    // Openings of plays replaced, stopped or given up are let go of: their openers close them.
    std::erase_if(openings, [this](const std::shared_ptr<OpenJob> &job) {
        if (isOver(job->generation)) return true;
        // Acquire pairs with the opener's release store of `done`.
        if (!job->done.load(std::memory_order_acquire)) return false;
        finishOpening(*job);
        return true;
    });
    placeWaiting();
    // The deck of the older play first: that is the one sounding, and a playAt() decoded ahead
    // must never starve it.
    Deck &older = decks[0].generation <= decks[1].generation ? decks[0] : decks[1];
    Deck &newer = &older == &decks[0] ? decks[1] : decks[0];
    while (!quit.load(std::memory_order_relaxed) && (fillOne(older) || fillOne(newer))) {
        if (requestsPending.load(std::memory_order_acquire)) takeRequests();
    }
}

void PlayerCore::takeRequests() {
    std::deque<Request> batch;
    {
        std::lock_guard lock(mutex);
        requestsPending.store(false, std::memory_order_relaxed);
        batch.swap(requests);
    }
    // A play() replaced the older requests before they started; a playAt() did not yet.
    for (Request &request : batch) {
        if (isOver(request.generation)) continue;
        if (request.source) {
            start(std::move(request.source), request.generation);
        } else if (request.clip) {
            startClip(request);
        } else {
            openFile(request);
        }
    }
}

void PlayerCore::openFile(const Request &request) {
    auto job = std::make_shared<OpenJob>(request, wake, opener);
    if (offline) {
        // Opened right here, so that offline renders stay exact and repeatable.
        job->run();
        finishOpening(*job);
        return;
    }
    try {
        std::thread([job] {
            nameThread("quill-open");
            job->run();
        }).detach();
    } catch (const std::system_error &error) {
        fail(request.generation, request.path,
             FileProblem::of(FileProblem::Kind::Unreadable, QString::fromLocal8Bit(error.what())));
        return;
    }
    openings.push_back(std::move(job));
}

void PlayerCore::finishOpening(OpenJob &job) {
    // A newer play or a stop may have come while the file was opening.
    if (isOver(job.generation)) return;
    if (!job.file) {
        fail(job.generation, job.path, job.problem);
        return;
    }
    // The control thread gives up on it then too, if it is asked; this makes sure that a file
    // opened too late is never heard, asked or not.
    const std::int64_t tookNs = nowNs() - job.calledAtNs;
    if (!offline && tookNs > openTimeoutNs) {
        fail(job.generation, job.path,
             FileProblem::of(FileProblem::Kind::TooSlow,
                             u"it took %1 ms to open"_s.arg(tookNs / 1'000'000)));
        return;
    }
    qCDebug(lcAudio).noquote() << "Playing" << job.path << "on player" << player
                               << job.file->sampleRate() << "Hz" << job.file->channels()
                               << "channels" << job.file->framesPerPlay() << "frames," << job.plays
                               << "plays";
    rememberLength(job.generation, job.file->framesPerPlay(), job.file->sampleRate(), job.plays);
    start(std::move(job.file), job.generation);
}

// Any thread.
void PlayerCore::rememberLength(std::uint64_t playGeneration, qint64 framesPerPlay, int rate,
                                int plays) {
    const std::int64_t onePlayNs = framesPerPlay * 1'000'000'000 / std::max(1, rate);
    std::lock_guard lock(failureMutex);
    lengths.emplace_back(playGeneration, plays == -1 ? AudioEngine::PlayOutcome::kEndless
                                                     : onePlayNs * std::max(1, plays));
    if (lengths.size() > kPlaysRemembered) lengths.pop_front();
}

// A clip is in memory already: it needs no opener, only a check that it holds sound.
void PlayerCore::startClip(const Request &request) {
    const PcmClip &clip = *request.clip;
    const bool formatOk = clip.sampleRate > 0 && (clip.channels == 1 || clip.channels == 2);
    if (!formatOk || clip.frames() == 0) {
        fail(request.generation, u"(sound in memory)"_s,
             FileProblem::of(formatOk ? FileProblem::Kind::Empty : FileProblem::Kind::NotAudio));
        return;
    }
    start(std::make_shared<ClipSource>(request.clip, request.plays), request.generation);
}

void PlayerCore::fail(std::uint64_t failedGeneration, const QString &path,
                      const FileProblem &problem) {
    qCWarning(lcAudio).noquote() << "Cannot play" << path << "on player" << player << "-"
                                 << problem.text << problem.detail;
    {
        std::lock_guard lock(failureMutex);
        failures.emplace_back(failedGeneration, problem);
        if (failures.size() > kPlaysRemembered) failures.pop_front();
    }
    // Release pairs with the control thread's acquire load in state(). Only the worker writes
    // `failed`, in the order of the requests, so it only grows.
    shared.failed.store(failedGeneration, std::memory_order_release);
}

// A play() replaced every older play, so it finds a deck at once. A playAt() finds one too
// unless both are taken: by the play sounding and by an older playAt() that the audio thread
// may yet start. It then waits until the audio thread has taken its command.
void PlayerCore::start(std::shared_ptr<StereoSource> source, std::uint64_t newGeneration) {
    // Release pairs with the control thread's acquire load: an open file is not given up.
    shared.opened.store(newGeneration, std::memory_order_release);
    waiting.emplace_back(newGeneration, std::move(source));
    placeWaiting();
}

// Puts the waiting plays, oldest first, into decks that no play to be heard uses any more, the
// one of the older play when both are free (it holds fewer blocks still waiting to be skipped).
void PlayerCore::placeWaiting() {
    std::erase_if(waiting, [this](const auto &play) { return isOver(play.first); });
    while (!waiting.empty()) {
        Deck *free = nullptr;
        for (Deck &deck : decks) {
            if (isOver(deck.generation) && (!free || deck.generation < free->generation)) {
                free = &deck;
            }
        }
        if (!free) return;
        free->reader = std::make_unique<Resampler>(std::move(waiting.front().second), sampleRate);
        free->generation = waiting.front().first;
        free->firstBlock = free->ring.writeIndex();
        waiting.erase(waiting.begin());
    }
}

// True once no frame of that play can be mixed any more.
bool PlayerCore::isOver(std::uint64_t playGeneration) const {
    if (playGeneration == 0) return true;
    if (playGeneration < shared.replaced.load(std::memory_order_acquire)) return true;
    // The reverse of the audio thread's order of stores: see Shared.
    if (playGeneration > shared.drained.load(std::memory_order_acquire)) return false;
    if (playGeneration == shared.cued.load(std::memory_order_acquire)) return false;
    if (playGeneration != shared.current.load(std::memory_order_acquire)) return true;
    return shared.finished.load(std::memory_order_acquire) >= playGeneration;
}

bool PlayerCore::fillOne(Deck &deck) {
    if (!deck.reader) return false;
    if (isOver(deck.generation)) {
        deck.reader.reset();  // replaced or stopped: close the file here, off the audio thread
        return false;
    }
    BlockRing &ring = deck.ring;
    const std::uint64_t read = ring.readIndexForProducer();
    // Only blocks of this play count towards the decode-ahead; skipped ones just take room.
    if (ring.writeIndex() - std::max(read, deck.firstBlock) >= std::uint64_t(aheadBlocks)) {
        return false;
    }
    AudioBlock *block = ring.slotToFill();
    if (!block) return false;
    const StereoSource::ReadResult got = deck.reader->read(block->samples, AudioBlock::kFrames);
    if (got.frames == 0 && got.status == StereoSource::Status::NoDataYet) return false;
    block->generation = deck.generation;
    block->frames = got.frames;
    block->last = got.status == StereoSource::Status::Ended;
    ring.publish();
    if (block->last) deck.reader.reset();
    return true;
}

// ---- Audio thread ---------------------------------------------------------------------------

// Never waits: news that find the queue full are counted and lost, and the play stays as last
// told (the control thread collects at every call, so this takes minutes of nobody asking).
void AudioEngine::Private::tell(PlayNews::Kind kind, int player, std::uint64_t generation,
                                std::int64_t heardNs, std::int64_t mixedNs) {
    const bool nowhere =
        kind == PlayNews::Kind::Began && !reachingDevice.load(std::memory_order_relaxed);
    if (!news.push({kind, player, generation, heardNs, mixedNs, nowhere})) {
        newsLost.fetch_add(1, std::memory_order_relaxed);
    }
}

void AudioEngine::Private::drainCommands() {
    Command command;
    while (commands.pop(command)) {
        AudioPlayer &a = audio[command.player];
        PlayerCore::Shared &s = cores[command.player]->shared;
        a.wakeWorker = true;
        switch (command.kind) {
            case Command::Kind::Play:
            case Command::Kind::Stop:
                // A stopAt() whose frame came before this play's first (the output rested
                // then) is spent: the play begins after it.
                if (a.stopping && framesUntil(a.stopDueNs) <= 0) a.stopping = false;
                if (a.active) {
                    tell(!a.started                            ? PlayNews::Kind::Dropped
                         : command.kind == Command::Kind::Play ? PlayNews::Kind::Replaced
                                                               : PlayNews::Kind::Stopped,
                         command.player, a.generation, heardAt(0));
                }
                if (a.cued) tell(PlayNews::Kind::Dropped, command.player, a.cueGeneration, 0);
                a.generation = command.generation;
                a.active = command.kind == Command::Kind::Play;
                a.started = false;
                a.timed = false;
                a.gains = command.gains;
                a.offset = 0;
                a.cued = false;  // a waiting playAt() is replaced too
                s.current.store(a.generation, std::memory_order_release);
                s.cued.store(0, std::memory_order_release);
                break;
            case Command::Kind::PlayAt:
                if (a.cued) tell(PlayNews::Kind::Dropped, command.player, a.cueGeneration, 0);
                a.cued = true;
                a.cueGeneration = command.generation;
                a.cueGains = command.gains;
                a.cueDueNs = command.dueNs;
                s.cued.store(a.cueGeneration, std::memory_order_release);
                break;
            case Command::Kind::StopAt:
                a.stopping = true;
                a.stopDueNs = command.dueNs;
                break;
            case Command::Kind::CancelTimed:
                a.stopping = false;
                if (command.generation == 0) break;
                if (a.cued && a.cueGeneration == command.generation) {
                    a.cued = false;
                    s.cued.store(0, std::memory_order_release);
                    tell(PlayNews::Kind::Dropped, command.player, a.cueGeneration, 0);
                } else if (a.generation == command.generation) {
                    // Its frame came before the cancel did.
                    endPlay(command.player, heardAt(0));
                }
                break;
            case Command::Kind::SetGains:
                a.gains = command.gains;
                a.cueGains = command.gains;
                break;
        }
        a.drained = std::max(a.drained, command.generation);
        // Release: the worker that sees this sees `current` and `cued` as stored above.
        s.drained.store(a.drained, std::memory_order_release);
    }
}

// Frames from the first frame of this render to the first frame heard at or after `ns`: 0 or
// less when that frame has come already. Exact: frame k of the timeline is heard at
// timelineNs + (k - timelineFrame) * 1e9 / rate, a fraction of a nanosecond included.
std::int64_t AudioEngine::Private::framesUntil(std::int64_t ns) const {
    const std::int64_t sinceTimeline = ns <= timelineNs ? 0 : ns - timelineNs;
    // Split in whole seconds, so that no product overflows for any time.
    const std::int64_t rate = options.sampleRate;
    const std::int64_t frames =
        sinceTimeline / kNsPerSecond * rate +
        (sinceTimeline % kNsPerSecond * rate + kNsPerSecond - 1) / kNsPerSecond;
    return std::int64_t(timelineFrame - renderFirstFrame) + frames;
}

// When the frame `frameInRender` frames after the first of this render is heard.
std::int64_t AudioEngine::Private::heardAt(std::int64_t frameInRender) const {
    const std::int64_t frames = std::int64_t(renderFirstFrame - timelineFrame) + frameInRender;
    const std::int64_t rate = options.sampleRate;
    return timelineNs + frames / rate * kNsPerSecond + frames % rate * kNsPerSecond / rate;
}

void AudioEngine::render(float *interleavedStereo, int frames) {
    d->renderOn(interleavedStereo, frames, 0, 0);
}

void AudioEngine::render(float *interleavedStereo, int frames, std::int64_t firstFrameHeardAtNs) {
    d->renderOn(interleavedStereo, frames, d->rendered.load(std::memory_order_relaxed),
                firstFrameHeardAtNs);
}

void AudioEngine::Private::renderOn(float *out, int frames, std::uint64_t frame,
                                    std::int64_t frameHeardAtNs) {
    renderFirstFrame = rendered.load(std::memory_order_relaxed);
    timelineFrame = frame;
    timelineNs = frameHeardAtNs;
    drainCommands();
    for (int done = 0; done < frames;) {
        const int chunk = std::min(frames - done, kMixFrames);
        renderChunk(out + 2 * done, done, chunk);
        done += chunk;
    }
    rendered.fetch_add(static_cast<std::uint64_t>(std::max(frames, 0)), std::memory_order_relaxed);
    bool anyActive = false;
    for (const AudioPlayer &a : audio) anyActive |= a.active || a.cued;
    active.store(anyActive, std::memory_order_relaxed);
    // Room was made in the rings of the players that play, or what their workers wait for
    // changed: they may decode on.
    for (int player = 0; player < options.players; ++player) {
        AudioPlayer &a = audio[player];
        if (!options.offline && (a.active || a.cued || a.wakeWorker)) cores[player]->wakeWorker();
        a.wakeWorker = false;
    }
}

// Pops the blocks at the front of the player's rings that will never be mixed (of plays that
// were replaced, stopped or cancelled, or of the play that ended), and returns the ring whose
// front block is of the play being mixed. Blocks of a waiting playAt() stay; so do those of a
// command not taken yet. This is the only place that consumes blocks.
BlockRing *AudioEngine::Private::ringWithFront(int player) {
    const AudioPlayer &a = audio[player];
    BlockRing *found = nullptr;
    for (Deck &deck : cores[player]->decks) {
        BlockRing &ring = deck.ring;
        for (const AudioBlock *b = ring.front(); b; b = ring.front()) {
            const bool mixed = b->generation == a.generation && a.active;
            const bool waits = a.cued && b->generation == a.cueGeneration;
            if (mixed) found = &ring;
            if (mixed || waits || b->generation > a.drained) break;
            ring.pop();
        }
    }
    return found;
}

// The waiting playAt() replaces the play at its frame, heard at `heardNs`.
void AudioEngine::Private::takeCue(int player, std::int64_t heardNs) {
    AudioPlayer &a = audio[player];
    PlayerCore::Shared &s = cores[player]->shared;
    if (a.active) {
        tell(a.started ? PlayNews::Kind::Replaced : PlayNews::Kind::Dropped, player, a.generation,
             heardNs);
    }
    a.generation = a.cueGeneration;
    a.active = true;
    a.started = false;
    a.timed = true;
    a.gains = a.cueGains;
    a.offset = 0;
    a.cued = false;
    a.wakeWorker = true;
    // This order: see PlayerCore::Shared.
    s.current.store(a.generation, std::memory_order_release);
    s.cued.store(0, std::memory_order_release);
}

// The play counts as ended here, on the frame heard at `heardNs`: by its stopAt(), or by a
// cancel that came after its frame.
void AudioEngine::Private::endPlay(int player, std::int64_t heardNs) {
    AudioPlayer &a = audio[player];
    a.wakeWorker = true;
    if (!a.active) return;
    a.active = false;
    tell(a.started ? PlayNews::Kind::Stopped : PlayNews::Kind::Dropped, player, a.generation,
         heardNs);
    // Release pairs with the control thread's acquire load in state().
    cores[player]->shared.finished.store(a.generation, std::memory_order_release);
}

// Mixes frames [from, to) of the player's play, of the `frames` of this chunk, into `dst`.
// Returns the frames [first, end) in which the play sounded: from its first mixed frame to its
// end, frames it waited for in the middle of it included; first >= end when it did not.
std::pair<int, int> AudioEngine::Private::mixPlay(int player, float *dst, int chunkStart, int from,
                                                  int to) {
    AudioPlayer &a = audio[player];
    PlayerCore::Shared &s = cores[player]->shared;
    // A file that could not be played never sends a block: its play is over, so that the
    // output may rest again. Acquire pairs with the worker's release store.
    if (a.active && !a.started && s.failed.load(std::memory_order_acquire) >= a.generation) {
        a.active = false;
    }
    int soundedFrom = a.active && a.started ? from : to;
    int filled = from;
    while (a.active && filled < to) {
        BlockRing *ring = ringWithFront(player);
        if (!ring) break;
        const AudioBlock *b = ring->front();
        const int take = std::min(to - filled, b->frames - a.offset);
        std::copy_n(b->samples + 2 * a.offset, 2 * take, dst + 2 * filled);
        if (take > 0 && !a.started) {
            a.started = true;
            soundedFrom = filled;
            const std::int64_t heardNs = heardAt(chunkStart + filled);
            const std::int64_t mixedNs = nowNs();
            s.firstMixedAtNs.store(a.timed ? heardNs : mixedNs, std::memory_order_relaxed);
            tell(PlayNews::Kind::Began, player, a.generation, heardNs, mixedNs);
            // Release publishes the time stored just above with the generation.
            s.firstMixed.store(a.generation, std::memory_order_release);
        }
        filled += take;
        a.offset += take;
        if (a.offset == b->frames) {
            const bool last = b->last;
            ring->pop();
            a.offset = 0;
            if (last) {
                a.active = false;
                tell(PlayNews::Kind::Finished, player, a.generation, heardAt(chunkStart + filled));
                // Release pairs with the control thread's acquire load in state().
                s.finished.store(a.generation, std::memory_order_release);
            }
        }
    }
    const int soundedTo = a.active ? to : filled;
    if (filled < to) {
        std::fill(dst + 2 * filled, dst + 2 * to, 0.0f);
        if (a.active && a.started) {
            underflow.fetch_add(static_cast<std::uint64_t>(to - filled), std::memory_order_relaxed);
        }
    }
    return {soundedFrom, soundedTo};
}

// Fills `duckGains` for the `frames` of this chunk: on each side, frames [speechFrom, speechTo)
// move the gain of the other players towards kDuckDb, the others back towards full, one even
// step of decibels per frame (a multiplication), so that neither way clicks. Returns false,
// and leaves the mix untouched, when nothing is lowered on either side in the whole chunk.
// With neither speech nor anything else in the chunk, the gains go straight back to full, as
// nobody hears them move: music that begins after a pause begins at full even if the output
// stops rendering for the pause.
bool AudioEngine::Private::duck(const int speechFrom[2], const int speechTo[2], bool othersMixed,
                                int frames) {
    const bool speech = speechFrom[0] < speechTo[0] || speechFrom[1] < speechTo[1];
    if (!speech && !othersMixed) duckGain[0] = duckGain[1] = 1.0;
    if (!speech && duckGain[0] == 1.0 && duckGain[1] == 1.0) return false;
    for (int side = 0; side < 2; ++side) {
        double gain = duckGain[side];
        for (int i = 0; i < frames; ++i) {
            const bool under = i >= speechFrom[side] && i < speechTo[side];
            gain = under ? std::max(gain * duckStep, duckFloor) : std::min(gain / duckStep, 1.0);
            duckGains[2 * std::size_t(i) + side] = float(gain);
        }
        duckGain[side] = gain;
    }
    return true;
}

void AudioEngine::Private::renderChunk(float *out, int chunkStart, int frames) {
    // Blocks that will never be mixed are skipped first, so the workers find room.
    for (int player = 0; player < options.players; ++player) ringWithFront(player);
    // Offline, the workers' jobs run here, before the mix.
    if (options.offline) {
        for (const std::shared_ptr<PlayerCore> &core : cores) core->serve();
    }

    // Where in this chunk a timed stop or play of a player comes; `frames` when not in it.
    const auto offsetOf = [&](std::int64_t dueNs) {
        return int(std::clamp<std::int64_t>(framesUntil(dueNs) - chunkStart, 0, frames));
    };
    int inputCount = 0;
    // Where speech sounds in this chunk, per side: [from, to), empty when from >= to.
    int speechFrom[2] = {frames, frames};
    int speechTo[2] = {0, 0};
    // The ducking's gains go to every player that is not a voice, once they are known.
    float *const ducked = duckGains.data();
    for (int player = 0; player < options.players; ++player) {
        AudioPlayer &a = audio[player];
        if (!a.active && !a.cued && !a.stopping) continue;
        float *dst = scratch.data() + static_cast<std::size_t>(player) * 4 * kMixFrames;
        float *const sideGains = voice[player] ? nullptr : ducked;
        bool used = false;  // `dst` holds frames of a play
        for (int at = 0;;) {
            const int stopAt = a.stopping ? offsetOf(a.stopDueNs) : frames;
            const int startAt = a.cued ? offsetOf(a.cueDueNs) : frames;
            const int next = std::min(stopAt, startAt);
            if (a.active) {
                const auto [from, to] = mixPlay(player, dst, chunkStart, at, next);
                used = true;
                const GainMatrix g = a.gains;
                const bool reaches[2] = {g.leftFromLeft != 0.0f || g.leftFromRight != 0.0f,
                                         g.rightFromLeft != 0.0f || g.rightFromRight != 0.0f};
                for (int side = 0; side < 2; ++side) {
                    if (!voice[player] || !reaches[side] || from >= to) continue;
                    speechFrom[side] = std::min(speechFrom[side], from);
                    speechTo[side] = std::max(speechTo[side], to);
                }
            } else {
                std::fill(dst + 2 * at, dst + 2 * next, 0.0f);
            }
            at = next;
            if (at == frames) break;
            // On one frame the stop comes first: it silences what played before, and a
            // playAt() due on that frame begins after it.
            if (stopAt == at) {
                a.stopping = false;
                endPlay(player, heardAt(chunkStart + at));
                continue;
            }
            if (used) {
                // The play taken over may have other gains: what came before goes to the mix
                // as an input of its own.
                std::fill(dst + 2 * at, dst + 2 * frames, 0.0f);
                mixInputs[inputCount++] = {dst, a.gains, sideGains};
                dst += 2 * kMixFrames;
                std::fill(dst, dst + 2 * at, 0.0f);
                used = false;
            }
            takeCue(player, heardAt(chunkStart + at));
        }
        if (used) mixInputs[inputCount++] = {dst, a.gains, sideGains};
    }
    // Where no speech sounds and nothing is lowered, the mix is what it was without ducking,
    // bit for bit.
    bool othersMixed = false;
    for (int input = 0; input < inputCount; ++input)
        othersMixed |= mixInputs[input].sideGains != nullptr;
    if (!duck(speechFrom, speechTo, othersMixed, frames)) {
        for (int input = 0; input < inputCount; ++input) mixInputs[input].sideGains = nullptr;
    }
    mixStreams(std::span<const MixInput>(mixInputs.data(), inputCount), out, frames);
}
