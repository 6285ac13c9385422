#include "audioengine.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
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
    enum class Kind : std::uint8_t { Play, Stop, SetGains };
    Kind kind = Kind::Stop;
    int player = 0;
    std::uint64_t generation = 0;
    GainMatrix gains;
};

// Control thread to a player's worker: a file to open, or a pushed source to play.
struct Request {
    std::uint64_t generation = 0;
    QString path;
    int plays = 1;
    std::shared_ptr<StereoSource> source;
    std::int64_t calledAtNs = 0;  // when play() was called
};

// Owned by the control thread.
struct ControlPlayer {
    std::uint64_t generation = 0;
    bool playing = false;
    bool file = false;  // the play is of a file, not of pushed PCM
    QString path;
    std::int64_t playCalledAtNs = 0;
};

// Owned by the audio thread.
struct AudioPlayer {
    std::uint64_t generation = 0;
    bool active = false;   // a play is running and its last frame has not been mixed
    bool started = false;  // its first frame has been mixed
    GainMatrix gains;
    int offset = 0;  // frames of the front block already mixed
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
    explicit OpenJob(const Request &request, std::shared_ptr<WakeCounter> workerWake)
        : generation(request.generation),
          path(request.path),
          plays(request.plays),
          calledAtNs(request.calledAtNs),
          wake(std::move(workerWake)) {}

    void run() {
        file = FileSource::open(path, plays, &error);
        // Release publishes `file` and `error` to the worker's acquire load of `done`.
        done.store(true, std::memory_order_release);
        wake->bump();
    }

    const std::uint64_t generation;
    const QString path;
    const int plays;
    const std::int64_t calledAtNs;
    const std::shared_ptr<WakeCounter> wake;  // the worker's

    // Written by the opener before `done`, then the worker's.
    std::unique_ptr<FileSource> file;
    QString error;
    std::atomic<bool> done{false};
};

// All that one player's worker touches: its ring, the atomics it shares with the other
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
          ring(blocksAhead + kStartSlackBlocks) {}

    // Any thread.
    void wakeWorker() { wake->bump(); }

    // Control thread.
    void post(Request request);

    // The worker (offline: the audio thread).
    void workerLoop();
    void serve();
    void takeRequests();
    void openFile(const Request &request);
    void finishOpening(OpenJob &job);
    void fail(std::uint64_t failedGeneration, const QString &path, const QString &error);
    void start(std::shared_ptr<StereoSource> source, std::uint64_t newGeneration);
    bool fillOne();

    // Constants.
    const int player;
    const int sampleRate;
    const int aheadBlocks;
    const bool offline;
    const std::int64_t openTimeoutNs;

    BlockRing ring;

    // Each play(), playSource() and stop() of a player gets the next generation number. Every
    // result carries the generation it belongs to, so the late answer of an older play never
    // changes the state of a newer one. Each atomic has one writer.
    struct Shared {
        // Written by the control thread, read by the worker to drop older work.
        std::atomic<std::uint64_t> requested{0};
        // Written by the worker when a file of that generation cannot be played.
        std::atomic<std::uint64_t> failed{0};
        // Written by the worker once the file or source of that generation is ready to play.
        std::atomic<std::uint64_t> opened{0};
        // Written by the audio thread once the last frame of that generation was mixed.
        std::atomic<std::uint64_t> finished{0};
        // Written by the audio thread when the first frame of that generation was mixed,
        // with the time it happened.
        std::atomic<std::uint64_t> firstMixed{0};
        std::atomic<std::int64_t> firstMixedAtNs{0};
    } shared;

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
    std::uint64_t generation = 0;
    std::unique_ptr<Resampler> reader;
    std::uint64_t firstBlock = 0;      // ring index of the first block of this generation
    std::shared_ptr<OpenJob> opening;  // the file of the newest play, while it opens
};

}  // namespace

struct AudioEngine::Private {
    explicit Private(const Options &o);

    // Control thread.
    bool startWorker(int player);
    std::uint64_t beginPlay(int player, GainMatrix gains, const QString *path);
    void stopPlayer(int player);
    bool giveUpHungOpening(int player);
    void sendCommand(const Command &command);
    void flushBacklog();
    bool validPlayer(int player) const;

    // Audio thread.
    void drainCommands();
    void renderChunk(float *out, int frames);

    const Options options;
    std::vector<std::shared_ptr<PlayerCore>> cores;
    // Started on a player's first play, so that a program using few players has few threads.
    std::vector<std::thread> workers;
    std::vector<ControlPlayer> control;
    std::vector<AudioPlayer> audio;
    std::vector<float> scratch;  // kMixFrames stereo frames per player
    std::vector<MixInput> mixInputs;

    SpscQueue<Command, kCommandCapacity> commands;
    // Commands that found the queue full (only when nothing renders for a long time); sent
    // first at the next control call, state() included.
    std::deque<Command> backlog;

    std::atomic<std::uint64_t> underflow{0};
    std::atomic<std::uint64_t> rendered{0};
    // Written by the audio thread after each render: a play was running at its end.
    std::atomic<bool> active{false};
    std::atomic<std::uint64_t> playsBegun{0};
    std::function<void()> playBegunHandler;  // control thread
};

AudioEngine::Private::Private(const Options &o)
    : options(o),
      workers(static_cast<std::size_t>(o.players)),
      control(static_cast<std::size_t>(o.players)),
      audio(static_cast<std::size_t>(o.players)),
      scratch(static_cast<std::size_t>(o.players) * 2 * kMixFrames),
      mixInputs(static_cast<std::size_t>(o.players)) {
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

// `path` is that of the file to play, null for pushed PCM.
std::uint64_t AudioEngine::Private::beginPlay(int player, GainMatrix gains, const QString *path) {
    ControlPlayer &c = control[player];
    ++c.generation;
    c.playing = true;
    c.file = path != nullptr;
    c.path = path ? *path : QString();
    c.playCalledAtNs = nowNs();
    // Release: the worker that sees this generation drops all older work.
    cores[player]->shared.requested.store(c.generation, std::memory_order_release);
    sendCommand({Command::Kind::Play, player, c.generation, gains});
    // Release: whoever sees the new count sees the command queued before it.
    playsBegun.fetch_add(1, std::memory_order_release);
    if (playBegunHandler) playBegunHandler();
    return c.generation;
}

void AudioEngine::play(int player, const QString &path, GainMatrix gains, int plays) {
    if (!d->validPlayer(player) || !d->startWorker(player)) return;
    const std::uint64_t generation = d->beginPlay(player, gains, &path);
    d->cores[player]->post({generation, path, plays, nullptr, d->control[player].playCalledAtNs});
}

void AudioEngine::playSource(int player, std::shared_ptr<PcmSource> source, GainMatrix gains) {
    if (!d->validPlayer(player)) return;
    if (!source) {
        stop(player);
        return;
    }
    if (!d->startWorker(player)) return;
    const std::uint64_t generation = d->beginPlay(player, gains, nullptr);
    d->cores[player]->post({generation, QString(), 1, std::move(source), 0});
}

void AudioEngine::stop(int player) {
    if (d->validPlayer(player)) d->stopPlayer(player);
}

void AudioEngine::Private::stopPlayer(int player) {
    ControlPlayer &c = control[player];
    ++c.generation;
    c.playing = false;
    c.file = false;
    cores[player]->shared.requested.store(c.generation, std::memory_order_release);
    sendCommand({Command::Kind::Stop, player, c.generation, GainMatrix::silence()});
    cores[player]->wakeWorker();  // so it closes the file, or lets go of its opening, now
}

// Decided here, from the time of play(), so that the answer does not wait for the opening
// that hangs. The player is stopped for real, so what state() answers stays true: a file that
// opens later is dropped, not heard late.
bool AudioEngine::Private::giveUpHungOpening(int player) {
    const ControlPlayer &c = control[player];
    if (options.offline || !c.file) return false;
    // Acquire pairs with the worker's release store once the file is open.
    if (cores[player]->shared.opened.load(std::memory_order_acquire) >= c.generation) {
        return false;
    }
    const std::int64_t waitedNs = nowNs() - c.playCalledAtNs;
    if (waitedNs <= cores[player]->openTimeoutNs) return false;
    qCWarning(lcAudio).noquote() << "Cannot play" << c.path << "on player" << player
                                 << "- still opening after" << waitedNs / 1'000'000 << "ms";
    stopPlayer(player);
    return true;
}

void AudioEngine::setGains(int player, GainMatrix gains) {
    if (!d->validPlayer(player)) return;
    d->sendCommand({Command::Kind::SetGains, player, d->control[player].generation, gains});
}

AudioEngine::PlayerState AudioEngine::state(int player) {
    if (!d->validPlayer(player)) return PlayerState::Stopped;
    d->flushBacklog();
    const ControlPlayer &c = d->control[player];
    if (!c.playing) return PlayerState::Stopped;
    const PlayerCore::Shared &s = d->cores[player]->shared;
    // Acquire loads pair with the release stores of the worker and the audio thread.
    if (s.failed.load(std::memory_order_acquire) >= c.generation) return PlayerState::Stopped;
    if (s.finished.load(std::memory_order_acquire) >= c.generation) return PlayerState::Stopped;
    if (s.firstMixed.load(std::memory_order_acquire) >= c.generation) return PlayerState::Playing;
    if (d->giveUpHungOpening(player)) return PlayerState::Stopped;
    return PlayerState::Opening;
}

std::optional<std::chrono::nanoseconds> AudioEngine::startLatency(int player) const {
    if (!d->validPlayer(player)) return std::nullopt;
    const ControlPlayer &c = d->control[player];
    const PlayerCore::Shared &s = d->cores[player]->shared;
    // Acquire pairs with the audio thread's release store of firstMixed, made after it wrote
    // the time; and only this thread starts newer generations, so the time is that of ours.
    if (!c.playing || s.firstMixed.load(std::memory_order_acquire) != c.generation) {
        return std::nullopt;
    }
    return std::chrono::nanoseconds(s.firstMixedAtNs.load(std::memory_order_relaxed) -
                                    c.playCalledAtNs);
}

// ---- Player workers -------------------------------------------------------------------------
// Only the core is touched from here on: the engine may be gone.

void PlayerCore::workerLoop() {
    while (!quit.load(std::memory_order_relaxed)) {
        const std::uint32_t seen = wake->value.load(std::memory_order_acquire);
        serve();
        // Sleeps until the counter moves: a request, a stop, a file opened, the audio thread
        // having consumed blocks, or the engine closing. A bump made after `seen` was read
        // makes wait() return at once.
        wake->value.wait(seen, std::memory_order_acquire);
    }
    reader.reset();  // closes the file here, not on the thread that destroys the engine
    opening.reset();
    {
        std::lock_guard lock(exitMutex);
        exited = true;
    }
    exitCondition.notify_all();
}

void PlayerCore::serve() {
    if (requestsPending.load(std::memory_order_acquire)) takeRequests();
    if (opening) {
        // Acquire pairs with the release stores of `requested` and `done`.
        if (opening->generation < shared.requested.load(std::memory_order_acquire)) {
            opening.reset();  // stopped or given up while opening
        } else if (opening->done.load(std::memory_order_acquire)) {
            const std::shared_ptr<OpenJob> job = std::move(opening);
            finishOpening(*job);
        }
    }
    while (!quit.load(std::memory_order_relaxed) && fillOne()) {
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
    // Only the newest request can still matter; older ones were replaced before they started.
    if (batch.empty()) return;
    Request &request = batch.back();
    if (request.generation < shared.requested.load(std::memory_order_acquire)) return;
    opening.reset();  // an older file still opening is replaced: its opener closes it
    if (request.source) {
        start(std::move(request.source), request.generation);
    } else {
        openFile(request);
    }
}

void PlayerCore::openFile(const Request &request) {
    auto job = std::make_shared<OpenJob>(request, wake);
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
        fail(request.generation, request.path, QString::fromLocal8Bit(error.what()));
        return;
    }
    opening = std::move(job);
}

void PlayerCore::finishOpening(OpenJob &job) {
    // A newer play or a stop may have come while the file was opening.
    if (job.generation < shared.requested.load(std::memory_order_acquire)) return;
    if (!job.file) {
        fail(job.generation, job.path, job.error);
        return;
    }
    // The control thread gives up on it then too, if it is asked; this makes sure that a file
    // opened too late is never heard, asked or not.
    const std::int64_t tookNs = nowNs() - job.calledAtNs;
    if (!offline && tookNs > openTimeoutNs) {
        fail(job.generation, job.path, u"it took %1 ms to open"_s.arg(tookNs / 1'000'000));
        return;
    }
    qCDebug(lcAudio).noquote() << "Playing" << job.path << "on player" << player
                               << job.file->sampleRate() << "Hz" << job.file->channels()
                               << "channels" << job.file->framesPerPlay() << "frames," << job.plays
                               << "plays";
    start(std::move(job.file), job.generation);
}

void PlayerCore::fail(std::uint64_t failedGeneration, const QString &path, const QString &error) {
    qCWarning(lcAudio).noquote() << "Cannot play" << path << "on player" << player << "-" << error;
    // Release pairs with the control thread's acquire load in state(). Only the worker writes
    // `failed`, in the order of the requests, so it only grows.
    shared.failed.store(failedGeneration, std::memory_order_release);
}

void PlayerCore::start(std::shared_ptr<StereoSource> source, std::uint64_t newGeneration) {
    generation = newGeneration;
    reader = std::make_unique<Resampler>(std::move(source), sampleRate);
    firstBlock = ring.writeIndex();
    // Release pairs with the control thread's acquire load: an open file is not given up.
    shared.opened.store(newGeneration, std::memory_order_release);
}

bool PlayerCore::fillOne() {
    if (!reader) return false;
    if (generation < shared.requested.load(std::memory_order_acquire)) {
        reader.reset();  // replaced or stopped: close the file here, off the audio thread
        return false;
    }
    const std::uint64_t read = ring.readIndexForProducer();
    // Only blocks of this play count towards the decode-ahead; skipped ones just take room.
    if (ring.writeIndex() - std::max(read, firstBlock) >= std::uint64_t(aheadBlocks)) {
        return false;
    }
    AudioBlock *block = ring.slotToFill();
    if (!block) return false;
    const StereoSource::ReadResult got = reader->read(block->samples, AudioBlock::kFrames);
    if (got.frames == 0 && got.status == StereoSource::Status::NoDataYet) return false;
    block->generation = generation;
    block->frames = got.frames;
    block->last = got.status == StereoSource::Status::Ended;
    ring.publish();
    if (block->last) reader.reset();
    return true;
}

// ---- Audio thread ---------------------------------------------------------------------------

void AudioEngine::Private::drainCommands() {
    Command command;
    while (commands.pop(command)) {
        AudioPlayer &a = audio[command.player];
        switch (command.kind) {
            case Command::Kind::Play:
                a.generation = command.generation;
                a.active = true;
                a.started = false;
                a.gains = command.gains;
                a.offset = 0;
                break;
            case Command::Kind::Stop:
                a.generation = command.generation;
                a.active = false;
                a.offset = 0;
                break;
            case Command::Kind::SetGains:
                a.gains = command.gains;
                break;
        }
    }
}

void AudioEngine::render(float *interleavedStereo, int frames) {
    Private &p = *d;
    p.drainCommands();
    for (int done = 0; done < frames;) {
        const int chunk = std::min(frames - done, kMixFrames);
        p.renderChunk(interleavedStereo + 2 * done, chunk);
        done += chunk;
    }
    p.rendered.fetch_add(static_cast<std::uint64_t>(std::max(frames, 0)),
                         std::memory_order_relaxed);
    bool anyActive = false;
    for (const AudioPlayer &a : p.audio) anyActive |= a.active;
    p.active.store(anyActive, std::memory_order_relaxed);
    if (p.options.offline) return;
    // Room was made in the rings of the players that play: their workers may decode on.
    for (int player = 0; player < p.options.players; ++player) {
        if (p.audio[player].active) p.cores[player]->wakeWorker();
    }
}

void AudioEngine::Private::renderChunk(float *out, int frames) {
    // Blocks of older generations (replaced or stopped plays) are skipped here, the only
    // place that may consume them.
    for (int player = 0; player < options.players; ++player) {
        BlockRing &ring = cores[player]->ring;
        const AudioPlayer &a = audio[player];
        for (const AudioBlock *b = ring.front(); b && b->generation < a.generation;
             b = ring.front()) {
            ring.pop();
        }
    }
    // Offline, the workers' jobs run here, before the mix.
    if (options.offline) {
        for (const std::shared_ptr<PlayerCore> &core : cores) core->serve();
    }

    int inputCount = 0;
    for (int player = 0; player < options.players; ++player) {
        AudioPlayer &a = audio[player];
        if (!a.active) continue;
        BlockRing &ring = cores[player]->ring;
        PlayerCore::Shared &s = cores[player]->shared;
        float *dst = scratch.data() + static_cast<std::size_t>(player) * 2 * kMixFrames;
        int filled = 0;
        while (filled < frames) {
            const AudioBlock *b = ring.front();
            if (!b || b->generation != a.generation) break;
            const int take = std::min(frames - filled, b->frames - a.offset);
            std::copy_n(b->samples + 2 * a.offset, 2 * take, dst + 2 * filled);
            if (take > 0 && !a.started) {
                a.started = true;
                s.firstMixedAtNs.store(nowNs(), std::memory_order_relaxed);
                // Release publishes the time stored just above with the generation.
                s.firstMixed.store(a.generation, std::memory_order_release);
            }
            filled += take;
            a.offset += take;
            if (a.offset == b->frames) {
                const bool last = b->last;
                ring.pop();
                a.offset = 0;
                if (last) {
                    a.active = false;
                    // Release pairs with the control thread's acquire load in state().
                    s.finished.store(a.generation, std::memory_order_release);
                    break;
                }
            }
        }
        if (filled < frames) {
            std::fill(dst + 2 * filled, dst + 2 * frames, 0.0f);
            if (a.active && a.started) {
                underflow.fetch_add(static_cast<std::uint64_t>(frames - filled),
                                    std::memory_order_relaxed);
            }
        }
        mixInputs[inputCount++] = {dst, a.gains};
    }
    mixStreams(std::span<const MixInput>(mixInputs.data(), inputCount), out, frames);
}

// TEMPORARY until the timed engine lands.
void AudioEngine::playAt(int player, const QString &path, GainMatrix gains, int plays, std::int64_t) {
    play(player, path, gains, plays);
}
void AudioEngine::stopAt(int player, std::int64_t) { stop(player); }
void AudioEngine::cancelTimed(int) {}
