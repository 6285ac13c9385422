// Benchmarks of the audio engine: decode + resample + mix speed, against mpg123 as a
// yardstick, peak memory with hour-long files, the time from play() and playClip() to the
// first mixed frame, the making of the alert tones and the cost of lowering music under
// speech. Figures and how to rerun: docs/PERFORMANCE.md.

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/audioengine.h"
#include "audio/pcmclip.h"
#include "audio/tones.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kRate = 48000;
constexpr int kDeviceFrames = 960;  // what PulseAudio pulls every 20 ms at 48 kHz

// Writes `seconds` of music-like sound (a wandering chord and a little noise) as a 128 kbit/s
// 44.1 kHz stereo MP3, a second at a time, unless the file is already there. Kept between runs
// in the temporary folder, since an hour takes half a minute to encode.
QString musicMp3(int seconds, int variant) {
    const QString dir = QDir::temp().filePath(u"quillmere-bench"_s);
    QDir().mkpath(dir);
    const QString path = dir + u"/music_%1s_%2.mp3"_s.arg(seconds).arg(variant);
    if (QFile::exists(path)) return path;
    const QString partial = path + u".part"_s;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE *file = sf_open(QFile::encodeName(partial).constData(), SFM_WRITE, &info);
    if (!file) return QString();
    int mode = SF_BITRATE_MODE_CONSTANT;
    sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    double compression = 0.5;  // 128 kbit/s
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof compression);
    std::mt19937 random(variant);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    std::vector<float> second(2 * 44100);
    const double base = 220.0 * (1 + 0.1 * variant);
    for (int s = 0; s < seconds; ++s) {
        const double root = base * std::pow(2.0, (s % 12) / 12.0);
        for (int i = 0; i < 44100; ++i) {
            const double t = (double(s) * 44100 + i) / 44100;
            const double chord = std::sin(2 * std::numbers::pi * root * t) +
                                 0.6 * std::sin(2 * std::numbers::pi * root * 1.25 * t) +
                                 0.4 * std::sin(2 * std::numbers::pi * root * 1.5 * t);
            second[2 * i] = float(0.25 * chord) + noise(random);
            second[2 * i + 1] = float(0.25 * chord * std::cos(t)) + noise(random);
        }
        sf_writef_float(file, second.data(), 44100);
    }
    sf_close(file);
    QFile::rename(partial, path);
    return path;
}

long procStatusKb(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

AudioEngine::Options offlineOptions() {
    AudioEngine::Options options;
    options.offline = true;
    options.sampleRate = kRate;
    return options;
}

// Plays `paths` on one player each and renders them to their end, device-sized buffer by
// buffer. Returns the frames rendered.
long renderToEnd(const std::vector<QString> &paths) {
    AudioEngine engine(offlineOptions());
    for (int i = 0; i < int(paths.size()); ++i) {
        engine.play(i, paths[i], GainMatrix::asRecorded());
    }
    std::vector<float> buffer(2 * kDeviceFrames);
    long frames = 0;
    auto anyPlaying = [&] {
        for (int i = 0; i < int(paths.size()); ++i) {
            if (engine.isPlaying(i)) return true;
        }
        return false;
    };
    while (anyPlaying()) {
        engine.render(buffer.data(), kDeviceFrames);
        frames += kDeviceFrames;
    }
    benchmark::DoNotOptimize(buffer.data());
    return frames;
}

// Peak memory of the process while three one-hour MP3 files play to their end, against the
// same process idle with the engine built. Offline, so the hour takes seconds; the buffers
// are the same as in real time. Run it alone (see docs/PERFORMANCE.md) so that memory freed by
// other benchmarks does not hide growth.
void BM_PeakMemoryThreeHourLongFiles(benchmark::State &state) {
    const QString hour = musicMp3(3600, 9);
    if (hour.isEmpty()) {
        state.SkipWithError("cannot write the MP3 file");
        return;
    }
    for (auto _ : state) {
        AudioEngine engine(offlineOptions());
        std::vector<float> buffer(2 * kDeviceFrames);
        engine.render(buffer.data(), kDeviceFrames);
        const long idleKb = procStatusKb("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak (VmHWM) from now
        for (int i = 0; i < 3; ++i) engine.play(i, hour, GainMatrix::asRecorded());
        long frames = 0;
        while (engine.isPlaying(0) || engine.isPlaying(1) || engine.isPlaying(2)) {
            engine.render(buffer.data(), kDeviceFrames);
            frames += kDeviceFrames;
        }
        const long peakKb = procStatusKb("VmHWM:");
        state.counters["idle_MB"] = idleKb / 1024.0;
        state.counters["peak_MB"] = peakKb / 1024.0;
        state.counters["growth_MB"] = (peakKb - idleKb) / 1024.0;
        state.counters["hours_played"] = double(frames) / kRate / 3600;
    }
}
BENCHMARK(BM_PeakMemoryThreeHourLongFiles)->Iterations(1)->Unit(benchmark::kSecond);

// Three two-minute 44.1 kHz MP3 streams decoded, resampled to 48 kHz and mixed, on the
// calling thread only. x_realtime: seconds of mixed output per second of work.
void BM_MixThreeMp3Streams(benchmark::State &state) {
    const std::vector<QString> paths = {musicMp3(120, 0), musicMp3(120, 1), musicMp3(120, 2)};
    long frames = 0;
    for (auto _ : state) frames = renderToEnd(paths);
    state.counters["x_realtime"] =
        benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MixThreeMp3Streams)->Unit(benchmark::kMillisecond)->UseRealTime();

// One stream through the whole engine, to compare with mpg123 decoding the same file.
void BM_OneMp3Stream(benchmark::State &state) {
    const std::vector<QString> paths = {musicMp3(120, 0)};
    long frames = 0;
    for (auto _ : state) frames = renderToEnd(paths);
    state.counters["x_realtime"] =
        benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OneMp3Stream)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: `mpg123 -q -w /dev/null` on the same file, process start included.
void BM_Mpg123Decode(benchmark::State &state) {
    const QString path = musicMp3(120, 0);
    if (QStandardPaths::findExecutable(u"mpg123"_s).isEmpty()) {
        state.SkipWithError("mpg123 is not installed");
        return;
    }
    for (auto _ : state) {
        if (QProcess::execute(u"mpg123"_s, {u"-q"_s, u"-w"_s, u"/dev/null"_s, path}) != 0) {
            state.SkipWithError("mpg123 failed");
            return;
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(120.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Mpg123Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pulls `periodFrames` frames from the real-time engine every period on a thread of its own,
// as a sound device does, while each iteration starts a play at a random moment of the period
// (`start`) and waits for its first frame to be mixed on `player`. Reports startLatency() as the
// iteration time, with its mean and maximum and the engine's underflow.
void measureStarts(benchmark::State &state, AudioEngine &engine, int player, int periodFrames,
                   unsigned seed, const std::function<void()> &start) {
    const auto period = std::chrono::microseconds(std::int64_t(periodFrames) * 1'000'000 / kRate);
    std::atomic<bool> running{true};
    std::thread device([&] {
        std::vector<float> buffer(2 * std::size_t(periodFrames));
        auto next = std::chrono::steady_clock::now();
        while (running.load()) {
            engine.render(buffer.data(), periodFrames);
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int64_t> phase(0, period.count() - 1);
    double sumMs = 0;
    double maxMs = 0;
    long count = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
        start();
        while (!engine.startLatency(player))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double ms =
            std::chrono::duration<double, std::milli>(*engine.startLatency(player)).count();
        state.SetIterationTime(ms / 1000);
        sumMs += ms;
        maxMs = std::max(maxMs, ms);
        ++count;
    }
    running.store(false);
    device.join();
    state.counters["mean_ms"] = sumMs / double(std::max(count, 1L));
    state.counters["max_ms"] = maxMs;
    state.counters["underflow_frames"] = double(engine.underflowFrames());
}

// Time from play() to the first frame of that file mixed, with the real-time engine pulled
// by a simulated device: 960 frames every 20 ms, as PulseAudio does with QAudioSink. Each
// play comes at a random moment of the device period, while two other players play music.
void BM_StartLatency(benchmark::State &state) {
    const QString bell = musicMp3(3, 5);
    const QString music = musicMp3(120, 1);
    AudioEngine::Options options;
    options.sampleRate = kRate;
    AudioEngine engine(options);
    engine.play(1, music, GainMatrix::leftOnly(), -1);
    engine.play(2, music, GainMatrix::rightOnly(), -1);
    measureStarts(state, engine, 0, kDeviceFrames, 1,
                  [&] { engine.play(0, bell, GainMatrix::asRecorded()); });
}
BENCHMARK(BM_StartLatency)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kPeriodFrames = 480;  // a 10 ms device period

// A clip of music-like sound at `rate`: a chord, `seconds` long, looped by the tests.
std::shared_ptr<const PcmClip> chordClip(int rate, double seconds) {
    auto clip = std::make_shared<PcmClip>();
    clip->sampleRate = rate;
    clip->channels = 2;
    const int frames = int(seconds * rate);
    for (int k = 0; k < frames; ++k) {
        const double t = double(k) / rate;
        const double chord = std::sin(2 * std::numbers::pi * 220 * t) +
                             0.6 * std::sin(2 * std::numbers::pi * 275 * t) +
                             0.4 * std::sin(2 * std::numbers::pi * 330 * t);
        clip->samples.push_back(float(0.2 * chord));
        clip->samples.push_back(float(0.2 * chord * std::cos(t)));
    }
    return clip;
}

// Offline, 10 ms buffers, music on two players: playClip() of an alert, then buffers rendered
// until its first frame has been mixed. Offline, the worker's job (the resampler made, the
// first blocks decoded) runs inside the render, so `buffers` is how many device periods the
// clip waits and `first_buffer_us` what that buffer costs. Arg: the clip's rate.
void BM_ClipFirstFrameOffline(benchmark::State &state) {
    const int rate = int(state.range(0));
    const auto alarm = renderTone(Tone::Alarm, rate);
    const auto music = chordClip(44100, 2);
    AudioEngine::Options options = offlineOptions();
    options.players = 9;  // the spoken alert's player is the ninth
    options.voicePlayers = {0, 4, 5, 6, 8};
    AudioEngine engine(options);
    engine.playClip(1, music, GainMatrix::leftOnly(), -1);
    engine.playClip(2, music, GainMatrix::rightOnly(), -1);
    std::vector<float> buffer(2 * kPeriodFrames);
    engine.render(buffer.data(), kPeriodFrames);
    double buffers = 0;
    double firstBufferUs = 0;
    long plays = 0;
    for (auto _ : state) {
        const AudioEngine::PlayId play = engine.playClip(8, alarm, GainMatrix::asRecorded(), -1);
        int count = 0;
        std::chrono::steady_clock::duration took{};
        do {
            const auto start = std::chrono::steady_clock::now();
            engine.render(buffer.data(), kPeriodFrames);
            took = std::chrono::steady_clock::now() - start;
            ++count;
        } while (engine.outcome(8, play).stage == AudioEngine::PlayOutcome::Stage::Waiting);
        buffers += count;
        firstBufferUs += std::chrono::duration<double, std::micro>(took).count();
        ++plays;
    }
    state.counters["buffers"] = buffers / double(std::max(plays, 1L));
    state.counters["first_buffer_us"] = firstBufferUs / double(std::max(plays, 1L));
}
BENCHMARK(BM_ClipFirstFrameOffline)->Arg(48000)->Arg(22050)->Unit(benchmark::kMicrosecond);

// The same in real time: a simulated device pulls 480 frames every 10 ms while two players
// play music, and each playClip() comes at a random moment of the period. The figure is
// startLatency(): from the call to the first frame of the clip mixed, the worker's wake-up,
// the resampler and the wait for the next period included. Arg: the clip's rate.
void BM_ClipStartLatency(benchmark::State &state) {
    const int rate = int(state.range(0));
    const auto alarm = renderTone(Tone::Alarm, rate);
    const auto music = chordClip(44100, 2);
    AudioEngine::Options options;
    options.sampleRate = kRate;
    options.players = 9;
    options.voicePlayers = {0, 4, 5, 6, 8};
    AudioEngine engine(options);
    engine.playClip(1, music, GainMatrix::leftOnly(), -1);
    engine.playClip(2, music, GainMatrix::rightOnly(), -1);
    measureStarts(state, engine, 8, kPeriodFrames, 2,
                  [&] { engine.playClip(8, alarm, GainMatrix::asRecorded()); });
}
BENCHMARK(BM_ClipStartLatency)
    ->Arg(48000)
    ->Arg(22050)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Making each alert sound at the engine's rate.
void BM_RenderTone(benchmark::State &state) {
    const Tone tone = state.range(0) == 0 ? Tone::Alarm : Tone::AllClear;
    for (auto _ : state) benchmark::DoNotOptimize(renderTone(tone, kRate));
    state.SetLabel(tone == Tone::Alarm ? "alarm" : "all-clear");
}
BENCHMARK(BM_RenderTone)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One 10 ms buffer of three music players and a voice on the left, offline, the clips at the
// engine's rate so that only the mix is measured: with the voice a voice player (the music on
// the left lowered, one gain per frame and side) and without (the plain mix). Arg: 1 ducks.
void BM_MixBuffer(benchmark::State &state) {
    const bool ducking = state.range(0) == 1;
    const auto music = chordClip(kRate, 2);
    auto speech = std::make_shared<PcmClip>(*chordClip(kRate, 1));
    AudioEngine::Options options = offlineOptions();
    if (ducking) options.voicePlayers = {0};
    AudioEngine engine(options);
    for (int player = 1; player <= 3; ++player) {
        engine.playClip(player, music, GainMatrix::asRecorded(), -1);
    }
    engine.playClip(0, speech, GainMatrix::leftOnly(), -1);
    std::vector<float> buffer(2 * kPeriodFrames);
    for (int i = 0; i < 100; ++i) engine.render(buffer.data(), kPeriodFrames);  // past the ramp
    for (auto _ : state) {
        engine.render(buffer.data(), kPeriodFrames);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetLabel(ducking ? "music lowered under speech" : "plain mix");
}
BENCHMARK(BM_MixBuffer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    // The engine logs each file it opens; thousands of opens would bury the figures.
    QLoggingCategory::setFilterRules(u"quillmere.audio.debug=false"_s);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
