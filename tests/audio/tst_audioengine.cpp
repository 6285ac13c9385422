#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "audio/audioengine.h"
#include "audio/pcmclip.h"
#include "audio/pcmsource.h"
#include "tonefile.h"

using namespace Qt::Literals::StringLiterals;
using State = AudioEngine::PlayerState;

Q_DECLARE_METATYPE(GainMatrix)
Q_DECLARE_METATYPE(FileProblem::Kind)

namespace {

constexpr int kRate = 48000;
constexpr int kBuffer = 480;  // 10 ms, the size of one device buffer in these tests

// Rendered output, interleaved stereo, with the two sides as a listener would hear them.
struct Output {
    std::vector<float> samples;
    int frames() const { return int(samples.size() / 2); }
    float left(int i) const { return samples[2 * std::size_t(i)]; }
    float right(int i) const { return samples[2 * std::size_t(i) + 1]; }
    void append(const Output &more) {
        samples.insert(samples.end(), more.samples.begin(), more.samples.end());
    }
};

Output render(AudioEngine &engine, int frames, int buffer = kBuffer) {
    Output out;
    out.samples.resize(2 * std::size_t(frames));
    for (int done = 0; done < frames; done += buffer) {
        engine.render(out.samples.data() + 2 * done, std::min(buffer, frames - done));
    }
    return out;
}

// Renders player 0's play as a real-time device would, pausing between buffers, until it ends
// (at most five seconds).
Output renderUntilEnd(AudioEngine &engine, std::chrono::milliseconds pause) {
    Output out;
    QElapsedTimer clock;
    clock.start();
    while (engine.isPlaying(0) && !clock.hasExpired(5000)) {
        out.append(render(engine, kBuffer));
        std::this_thread::sleep_for(pause);
    }
    return out;
}

// When engine frame `frame` is heard on the engine's own timeline (render() told no time).
std::int64_t heardAt(std::int64_t frame) { return frame * 1'000'000'000 / kRate; }

// The first frame in [from, to) that is not `left` on the left and `right` on the right; -1
// when all are.
int firstFrameOtherThan(const Output &out, int from, int to, float left, float right) {
    for (int i = from; i < to; ++i) {
        if (out.left(i) != left || out.right(i) != right) return i;
    }
    return -1;
}

AudioEngine::Options offline() {
    AudioEngine::Options options;
    options.offline = true;
    options.sampleRate = kRate;
    return options;
}

AudioEngine::Options realTime() {
    AudioEngine::Options options;
    options.sampleRate = kRate;
    return options;
}

// Pushed PCM whose reads the test can hold up, as a share that stops answering holds up the
// player's worker in the middle of a read.
class HeldPcmSource : public PcmSource {
public:
    using PcmSource::PcmSource;

    ReadResult read(float *out, int maxFrames) override {
        ++waiting;
        std::lock_guard lock(gate);
        --waiting;
        return PcmSource::read(out, maxFrames);
    }

    std::mutex gate;              // held by the test to keep reads waiting
    std::atomic<int> waiting{0};  // reads waiting at the gate
};

// A network share that went away: opening a file named "hung…" waits until the share comes
// back, then finds nothing; other files open as the engine opens them. Shared with the opener
// threads, which may outlive the engine and the test.
class DeadShare {
public:
    AudioEngine::Options options(AudioEngine::Options options) const {
        options.openFile = [state = m_state](const QString &path, int plays,
                                             FileProblem *problem) -> std::unique_ptr<PlaySource> {
            if (!QFileInfo(path).fileName().startsWith(u"hung"_s))
                return FileSource::open(path, plays, problem);
            std::unique_lock lock(state->mutex);
            state->cameBack.wait(lock, [&state] { return state->back; });
            *problem = FileProblem::of(FileProblem::Kind::Missing);
            return nullptr;
        };
        return options;
    }
    void comeBack() {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->back = true;
        }
        m_state->cameBack.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cameBack;
        bool back = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// First and last frame whose left or right side is louder than `threshold`; {-1, -1} if none.
std::pair<int, int> audibleSpan(const Output &out, float threshold = 1e-3f) {
    int first = -1;
    int last = -1;
    for (int i = 0; i < out.frames(); ++i) {
        if (std::abs(out.left(i)) > threshold || std::abs(out.right(i)) > threshold) {
            if (first < 0) first = i;
            last = i;
        }
    }
    return {first, last};
}

// Rising zero crossings of the left side per second, between frames `from` and `to`.
double leftFrequency(const Output &out, int from, int to) {
    int crossings = 0;
    int firstCrossing = -1;
    int lastCrossing = -1;
    for (int i = from + 1; i < to; ++i) {
        if (out.left(i - 1) < 0 && out.left(i) >= 0) {
            if (firstCrossing < 0) firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return double(crossings - 1) * kRate / (lastCrossing - firstCrossing);
}

// The largest stretch of frames, between `from` and `to`, in which the left side never rises
// above `threshold`.
int longestQuietLeft(const Output &out, int from, int to, float threshold) {
    int longest = 0;
    int run = 0;
    for (int i = from; i < to; ++i) {
        run = std::abs(out.left(i)) > threshold ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace

class TestAudioEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString &name, const Tone &tone) {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path) && !tone.writeTo(path)) return QString();
        return path;
    }

    // A constant level per channel, 48 kHz float WAV: it reaches the output unchanged, so
    // sample values can be compared exactly.
    QString level(float left, float right, double seconds = 1.0, int channels = 2) {
        Tone tone;
        tone.channels = channels;
        tone.seconds = seconds;
        tone.levels[0] = left;
        tone.levels[1] = right;
        return write(u"level_%1_%2_%3_%4.wav"_s.arg(left).arg(right).arg(seconds).arg(channels),
                     tone);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // What reaches each side for each zone: a stereo file's mono mix on the chosen side only,
    // exact zeros on the other; a mono file as two equal channels.
    void placesFileOnItsSides_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<GainMatrix>("gains");
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::newRow("stereo, both") << 2 << GainMatrix::asRecorded() << 0.25f << 0.5f;
        QTest::newRow("stereo, left") << 2 << GainMatrix::leftOnly() << 0.375f << 0.0f;
        QTest::newRow("stereo, right") << 2 << GainMatrix::rightOnly() << 0.0f << 0.375f;
        QTest::newRow("stereo, silence") << 2 << GainMatrix::silence() << 0.0f << 0.0f;
        QTest::newRow("mono, both") << 1 << GainMatrix::asRecorded() << 0.25f << 0.25f;
        QTest::newRow("mono, left") << 1 << GainMatrix::leftOnly() << 0.25f << 0.0f;
        QTest::newRow("mono, right") << 1 << GainMatrix::rightOnly() << 0.0f << 0.25f;
    }
    void placesFileOnItsSides() {
        QFETCH(int, channels);
        QFETCH(GainMatrix, gains);
        QFETCH(float, left);
        QFETCH(float, right);
        AudioEngine engine(offline());
        engine.play(0, level(0.25f, 0.5f, 0.1, channels), gains);
        const Output out = render(engine, 4800);
        for (int i = 0; i < out.frames(); ++i) {
            QCOMPARE(out.left(i), left);
            QCOMPARE(out.right(i), right);
        }
        QVERIFY(!engine.failure(0));
    }

    // A compressed, resampled stereo file with different tones on each channel, left only:
    // the right loudspeakers get exact zeros all the way through, the left ones the music.
    void resampledLeftOnlyLeavesRightSilent() {
        Tone tone;
        tone.sampleRate = 44100;
        tone.seconds = 0.3;
        tone.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        tone.frequency = 440;
        tone.levels[1] = 0.25f;
        const QString path = write(u"two_tones.mp3"_s, tone);
        QVERIFY(!path.isEmpty());
        AudioEngine engine(offline());
        engine.play(0, path, GainMatrix::leftOnly());
        const Output out = render(engine, kRate / 2);
        QVERIFY(audibleSpan(out).second > kRate / 4);
        for (int i = 0; i < out.frames(); ++i) QCOMPARE(out.right(i), 0.0f);
    }

    // Two players at once are summed on each side, and the sum is limited at full scale.
    void twoPlayersSumAndLimit() {
        AudioEngine engine(offline());
        engine.play(0, level(0.75f, 0.75f), GainMatrix::leftOnly());
        engine.play(1, level(0.5f, -0.25f), GainMatrix::asRecorded());
        const Output out = render(engine, 960);
        for (int i = 0; i < out.frames(); ++i) {
            QCOMPARE(out.left(i), 1.0f);  // 0.75 + 0.5, limited
            QCOMPARE(out.right(i), -0.25f);
        }
        engine.stop(1);
        QCOMPARE(render(engine, kBuffer).left(0), 0.75f);
    }

    // A new play on a playing player replaces the old file from the very next frame.
    void playReplacesAtOnce() {
        AudioEngine engine(offline());
        engine.play(0, level(0.25f, 0.25f), GainMatrix::asRecorded());
        QCOMPARE(render(engine, 1000).left(999), 0.25f);
        engine.play(0, level(0.5f, 0.5f), GainMatrix::asRecorded());
        const Output out = render(engine, kBuffer);
        for (int i = 0; i < out.frames(); ++i) QCOMPARE(out.left(i), 0.5f);
        QVERIFY(engine.isPlaying(0));
    }

    // Stop silences the player from the next buffer on and reports it stopped at once.
    void stopIsImmediate() {
        AudioEngine engine(offline());
        engine.play(0, level(0.25f, 0.25f), GainMatrix::asRecorded());
        render(engine, 1000);
        engine.stop(0);
        QVERIFY(!engine.isPlaying(0));
        const Output out = render(engine, kBuffer);
        QCOMPARE(audibleSpan(out, 0.0f).first, -1);
    }

    // New gains apply from the next buffer on, to the play in progress.
    void gainsChangeAtNextBuffer() {
        AudioEngine engine(offline());
        engine.play(0, level(0.25f, 0.5f), GainMatrix::asRecorded());
        QCOMPARE(render(engine, kBuffer).right(kBuffer - 1), 0.5f);
        engine.setGains(0, GainMatrix::leftOnly());
        const Output out = render(engine, kBuffer);
        QCOMPARE(out.left(0), 0.375f);
        QCOMPARE(out.right(0), 0.0f);
    }

    // `plays` plays follow each other with no gap: every frame of every play sounds, then
    // silence, and the player reports stopped right after its last frame. The play says how
    // long it sounds in all, for the time left the window shows.
    void playsBackToBack_data() {
        QTest::addColumn<int>("plays");
        QTest::addColumn<int>("expectedPlays");
        QTest::newRow("once") << 1 << 1;
        QTest::newRow("three times") << 3 << 3;
        QTest::newRow("zero counts as once") << 0 << 1;
        QTest::newRow("negative counts as once") << -5 << 1;
    }
    void playsBackToBack() {
        QFETCH(int, plays);
        QFETCH(int, expectedPlays);
        const int framesPerPlay = 4800;
        AudioEngine engine(offline());
        const AudioEngine::PlayId play =
            engine.play(0, level(0.25f, 0.25f, 0.1), GainMatrix::asRecorded(), plays);
        const int sounding = expectedPlays * framesPerPlay;
        const Output out = render(engine, sounding - 1);
        QVERIFY(engine.isPlaying(0));
        QCOMPARE(engine.outcome(0, play).lengthNs, expectedPlays * 100'000'000LL);
        for (int i = 0; i < out.frames(); ++i) QCOMPARE(out.left(i), 0.25f);
        const Output tail = render(engine, kBuffer);
        QCOMPARE(tail.left(0), 0.25f);  // the very last frame
        QCOMPARE(audibleSpan(tail, 0.0f).second, 0);
        QVERIFY(!engine.isPlaying(0));
    }

    void endlessPlaysUntilStopped() {
        AudioEngine engine(offline());
        const AudioEngine::PlayId play =
            engine.play(0, level(0.25f, 0.25f, 0.1), GainMatrix::asRecorded(), -1);
        const Output out = render(engine, 20 * 4800 + 7);
        QCOMPARE(engine.outcome(0, play).lengthNs, AudioEngine::PlayOutcome::kEndless);
        for (int i = 0; i < out.frames(); ++i) QCOMPARE(out.left(i), 0.25f);
        QVERIFY(engine.isPlaying(0));
        engine.stop(0);
        QVERIFY(!engine.isPlaying(0));
    }

    // A clip in memory plays as a file does, sample for sample: `plays` times back to back,
    // the last frame of one play followed at once by the first of the next, then silence;
    // endless until stopped. Its length is known as soon as it is played.
    void clipPlaysBackToBack_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("plays");
        QTest::addColumn<int>("expectedPlays");  // 0: endless
        QTest::newRow("mono once") << 1 << 1 << 1;
        QTest::newRow("mono three times") << 1 << 3 << 3;
        QTest::newRow("stereo twice") << 2 << 2 << 2;
        QTest::newRow("zero counts as once") << 2 << 0 << 1;
        QTest::newRow("endless") << 1 << -1 << 0;
    }
    void clipPlaysBackToBack() {
        QFETCH(int, channels);
        QFETCH(int, plays);
        QFETCH(int, expectedPlays);
        // 1000 frames, every one different, so that a frame lost or repeated at a join shows;
        // not a multiple of the 480-frame buffers nor of the engine's blocks.
        const int clipFrames = 1000;
        auto clip = std::make_shared<PcmClip>();
        clip->sampleRate = kRate;
        clip->channels = channels;
        for (int k = 0; k < clipFrames; ++k) {
            clip->samples.push_back(float(k + 1) / 2048);
            if (channels == 2) clip->samples.push_back(-float(k + 1) / 2048);
        }
        AudioEngine engine(offline());
        render(engine, 100);
        const AudioEngine::PlayId play = engine.playClip(0, clip, GainMatrix::asRecorded(), plays);
        QCOMPARE(engine.outcome(0, play).lengthNs, expectedPlays
                                                       ? expectedPlays * heardAt(clipFrames)
                                                       : AudioEngine::PlayOutcome::kEndless);
        const int sounding = expectedPlays ? expectedPlays * clipFrames : 7 * clipFrames + 3;
        const Output out = render(engine, sounding + kBuffer);
        QCOMPARE(engine.outcome(0, play).firstHeardNs, heardAt(100));
        for (int i = 0; i < sounding; ++i) {
            const float value = float(i % clipFrames + 1) / 2048;
            QCOMPARE(out.left(i), value);
            QCOMPARE(out.right(i), channels == 1 ? value : -value);
        }
        if (expectedPlays) {
            QCOMPARE(audibleSpan(out, 0.0f).second, sounding - 1);
            QVERIFY(!engine.isPlaying(0));
            QCOMPARE(engine.outcome(0, play).ending, AudioEngine::PlayOutcome::Ending::Finished);
        } else {
            QVERIFY(engine.isPlaying(0));
            engine.stop(0);
            render(engine, kBuffer);
            QCOMPARE(engine.outcome(0, play).ending, AudioEngine::PlayOutcome::Ending::Stopped);
        }
    }

    // A clip at another rate is converted as a file is: it lasts as long, at the same pitch,
    // and its repeats join without a gap.
    void clipAtAnotherRateIsConverted() {
        auto clip = std::make_shared<PcmClip>();
        clip->sampleRate = 22050;
        clip->channels = 1;
        for (int k = 0; k < 11025; ++k) {  // 0.5 s of 441 Hz: whole periods, so it loops
            clip->samples.push_back(0.5f * float(std::sin(2 * std::numbers::pi * 441 * k / 22050)));
        }
        AudioEngine engine(offline());
        const AudioEngine::PlayId play = engine.playClip(0, clip, GainMatrix::leftOnly(), 2);
        QCOMPARE(engine.outcome(0, play).lengthNs, 1'000'000'000LL);
        const Output out = render(engine, 2 * kRate);
        const auto [first, last] = audibleSpan(out);
        QVERIFY2(std::abs((last - first + 1) - kRate) <= kRate / 100,
                 qPrintable(u"%1 frames"_s.arg(last - first + 1)));
        const double frequency = leftFrequency(out, first, last);
        QVERIFY2(std::abs(frequency - 441) < 1.5, qPrintable(QString::number(frequency)));
        QCOMPARE_LT(longestQuietLeft(out, first, last, 0.05f), 20);
        for (int i = 0; i < out.frames(); ++i) QCOMPARE(out.right(i), 0.0f);
        QVERIFY(!engine.isPlaying(0));
    }

    // A clip that holds no sound fails as an empty or unreadable file does, at once, and
    // leaves the other players alone; no clip at all stops the player.
    void clipWithoutSoundFails_data() {
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::addColumn<FileProblem::Kind>("problem");
        QTest::newRow("no frames") << kRate << 1 << 0 << FileProblem::Kind::Empty;
        QTest::newRow("no rate") << 0 << 1 << 100 << FileProblem::Kind::NotAudio;
        QTest::newRow("three channels") << kRate << 3 << 100 << FileProblem::Kind::NotAudio;
    }
    void clipWithoutSoundFails() {
        QFETCH(int, sampleRate);
        QFETCH(int, channels);
        QFETCH(int, frames);
        QFETCH(FileProblem::Kind, problem);
        auto clip = std::make_shared<PcmClip>();
        clip->sampleRate = sampleRate;
        clip->channels = channels;
        clip->samples.assign(std::size_t(frames) * channels, 0.5f);
        AudioEngine engine(offline());
        engine.play(1, level(0.25f, 0.25f), GainMatrix::rightOnly());
        const AudioEngine::PlayId play = engine.playClip(0, clip, GainMatrix::leftOnly());
        const Output out = render(engine, kBuffer);
        QCOMPARE(engine.state(0), State::Stopped);
        QCOMPARE(engine.outcome(0, play).ending, AudioEngine::PlayOutcome::Ending::Failed);
        QCOMPARE(engine.failure(0).value().kind, problem);
        QCOMPARE(firstFrameOtherThan(out, 0, out.frames(), 0.0f, 0.25f), -1);

        engine.playClip(0, clip, GainMatrix::leftOnly(), -1);
        QCOMPARE(engine.playClip(0, nullptr, GainMatrix::leftOnly()), AudioEngine::PlayId(0));
        QCOMPARE(engine.state(0), State::Stopped);
        QVERIFY(engine.isPlaying(1));
    }

    // Repeats of a compressed file at another rate also join without a gap.
    void repeatedMp3HasNoGap() {
        Tone tone;
        tone.sampleRate = 44100;
        tone.seconds = 0.25;
        tone.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        tone.frequency = 440;
        const QString path = write(u"repeat.mp3"_s, tone);
        QVERIFY(!path.isEmpty());
        AudioEngine engine(offline());
        engine.play(0, path, GainMatrix::asRecorded(), 3);
        const Output out = render(engine, kRate);
        const auto [first, last] = audibleSpan(out);
        QVERIFY2(std::abs((last - first + 1) - 3 * kRate / 4) <= kRate / 50,
                 qPrintable(u"%1 frames"_s.arg(last - first + 1)));
        // A 440 Hz tone is never quiet for more than a few frames; a gap would be.
        QCOMPARE_LT(longestQuietLeft(out, first, last, 0.05f), 20);
        QVERIFY(!engine.isPlaying(0));
    }

    // Whatever is wrong with a file, its player stops once the engine tried it, makes no
    // sound, and the other player plays on untouched.
    void unplayableFileStopsOnlyItsPlayer_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<FileProblem::Kind>("problem");
        QByteArray garbage(30000, '\0');
        std::mt19937 random(7);
        for (char &c : garbage) c = char(random());
        QByteArray wavHeaderOnly = "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0"_ba;
        wavHeaderOnly += "\x80\xbb\0\0\0\xee\x02\0\x04\0\x10\0data\0\0\0\0"_ba;
        using Kind = FileProblem::Kind;
        QTest::newRow("missing") << u"missing.mp3"_s << QByteArray() << Kind::Missing;
        QTest::newRow("garbage named mp3") << u"garbage.mp3"_s << garbage << Kind::NotAudio;
        QTest::newRow("garbage named wav") << u"garbage.wav"_s << garbage << Kind::NotAudio;
        QTest::newRow("text") << u"notes.mp3"_s << QByteArray(2000, 'a') << Kind::NotAudio;
        QTest::newRow("empty") << u"empty.wav"_s << QByteArray("") << Kind::Empty;
        QTest::newRow("wav without frames") << u"noframes.wav"_s << wavHeaderOnly << Kind::NotAudio;
        QTest::newRow("folder") << u"."_s << QByteArray() << Kind::NotRegular;
    }
    void unplayableFileStopsOnlyItsPlayer() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(FileProblem::Kind, problem);
        const QString path = m_dir.filePath(u"bad/"_s + name);
        QDir().mkpath(m_dir.filePath(u"bad"_s));
        if (name != u"missing.mp3"_s && name != u"."_s) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        AudioEngine engine(offline());
        engine.play(1, level(0.25f, 0.25f), GainMatrix::rightOnly());
        render(engine, kBuffer);
        engine.play(0, path, GainMatrix::leftOnly());
        QCOMPARE(engine.state(0), State::Opening);
        QVERIFY(!engine.failure(0));
        const Output out = render(engine, 2 * kBuffer);
        QCOMPARE(engine.state(0), State::Stopped);
        // The reason the operator is shown, the same that a check gives beforehand.
        QCOMPARE(engine.failure(0).value().kind, problem);
        QCOMPARE(FileSource::check(path).value().kind, problem);
        for (int i = 0; i < out.frames(); ++i) {
            QCOMPARE(out.left(i), 0.0f);
            QCOMPARE(out.right(i), 0.25f);
        }
        QVERIFY(engine.isPlaying(1));
        // Nothing is left to keep the output from resting.
        engine.stop(1);
        render(engine, kBuffer);
        QVERIFY(!engine.hadActivePlay());
    }

    // The late failure of an earlier play never stops a newer one, and the reverse.
    void onlyTheLatestPlayCounts() {
        const QString good = level(0.25f, 0.25f);
        const QString bad = m_dir.filePath(u"nowhere.wav"_s);
        AudioEngine engine(offline());
        engine.play(0, bad, GainMatrix::asRecorded());
        engine.play(0, good, GainMatrix::asRecorded());
        QCOMPARE(render(engine, kBuffer).left(0), 0.25f);
        QCOMPARE(engine.state(0), State::Playing);
        engine.play(0, good, GainMatrix::asRecorded());
        engine.play(0, bad, GainMatrix::asRecorded());
        QCOMPARE(audibleSpan(render(engine, kBuffer), 0.0f).first, -1);
        QVERIFY(!engine.isPlaying(0));
    }

    // Each format, rate and sample width plays at the right duration (within 20 ms) and the
    // right pitch; the format is found from the content, not from the name.
    void playsEveryFormatInTime_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("vbr");
        QTest::addColumn<bool>("id3");
        const int wav = SF_FORMAT_WAV;
        const int mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        QTest::newRow("wav 8-bit 8 kHz mono")
            << u"a.wav"_s << (wav | SF_FORMAT_PCM_U8) << 8000 << 1 << false << false;
        QTest::newRow("wav 16-bit 22.05 kHz")
            << u"b.wav"_s << (wav | SF_FORMAT_PCM_16) << 22050 << 2 << false << false;
        QTest::newRow("wav 16-bit 44.1 kHz mono")
            << u"c.wav"_s << (wav | SF_FORMAT_PCM_16) << 44100 << 1 << false << false;
        QTest::newRow("wav 24-bit 96 kHz")
            << u"d.wav"_s << (wav | SF_FORMAT_PCM_24) << 96000 << 2 << false << false;
        QTest::newRow("wav 32-bit 192 kHz")
            << u"e.wav"_s << (wav | SF_FORMAT_PCM_32) << 192000 << 2 << false << false;
        QTest::newRow("wav float 32 kHz")
            << u"f.wav"_s << (wav | SF_FORMAT_FLOAT) << 32000 << 2 << false << false;
        QTest::newRow("wav double 11.025 kHz")
            << u"g.wav"_s << (wav | SF_FORMAT_DOUBLE) << 11025 << 1 << false << false;
        QTest::newRow("mp3 cbr 44.1 kHz") << u"h.mp3"_s << mp3 << 44100 << 2 << false << false;
        QTest::newRow("mp3 vbr 48 kHz") << u"i.mp3"_s << mp3 << 48000 << 2 << true << false;
        // (libsndfile's CBR mono at this rate has no room for the gapless tag; VBR has.)
        QTest::newRow("mp3 vbr 22.05 kHz mono") << u"j.mp3"_s << mp3 << 22050 << 1 << true << false;
        QTest::newRow("mp3 with id3 tag") << u"k.mp3"_s << mp3 << 44100 << 2 << false << true;
        QTest::newRow("mp3 named wav") << u"l.wav"_s << mp3 << 44100 << 2 << false << false;
        QTest::newRow("wav named mp3")
            << u"m.mp3"_s << (wav | SF_FORMAT_PCM_16) << 44100 << 2 << false << false;
        QTest::newRow("flac") << u"n.flac"_s << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << 44100 << 2
                              << false << false;
        QTest::newRow("ogg vorbis")
            << u"o.ogg"_s << (SF_FORMAT_OGG | SF_FORMAT_VORBIS) << 44100 << 2 << false << false;
    }
    void playsEveryFormatInTime() {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(bool, vbr);
        QFETCH(bool, id3);
        Tone tone;
        tone.format = format;
        tone.sampleRate = rate;
        tone.channels = channels;
        tone.seconds = 0.5;
        tone.frequency = 440;
        tone.variableBitRate = vbr;
        tone.id3Tag = id3;
        const QString path = m_dir.filePath(u"formats/"_s + name);
        QDir().mkpath(m_dir.filePath(u"formats"_s));
        QVERIFY2(tone.writeTo(path), "libsndfile cannot write this format here");

        AudioEngine engine(offline());
        engine.play(0, path, GainMatrix::asRecorded());
        const Output out = render(engine, kRate * 3 / 4);
        QVERIFY(!engine.isPlaying(0));
        const auto [first, last] = audibleSpan(out);
        QVERIFY2(first >= 0 && first < kRate / 50, qPrintable(u"starts at %1"_s.arg(first)));
        const int duration = last - first + 1;
        QVERIFY2(std::abs(duration - kRate / 2) <= kRate / 50,
                 qPrintable(u"lasts %1 frames, not %2"_s.arg(duration).arg(kRate / 2)));
        const double frequency = leftFrequency(out, first + kRate / 10, last - kRate / 10);
        QVERIFY2(std::abs(frequency - 440) < 4.4, qPrintable(u"%1 Hz"_s.arg(frequency)));
    }

    // A playAt() is heard from the very frame its due time falls on, wherever that frame is in
    // the device's buffer and in the engine's 1024-frame mix chunks. On a player that was idle
    // the frames before it are silent; on one that was playing another file, that file sounds
    // up to the frame before, without a gap.
    void timedPlayStartsOnItsFrame_data() {
        QTest::addColumn<int>("due");
        QTest::addColumn<int>("buffer");
        QTest::addColumn<bool>("busy");
        QTest::newRow("idle, on a buffer's first frame") << 4800 << kBuffer << false;
        QTest::newRow("idle, inside a buffer") << 5000 << kBuffer << false;
        QTest::newRow("idle, inside a mix chunk") << 2348 << 8192 << false;
        QTest::newRow("busy, inside a buffer") << 5000 << kBuffer << true;
        QTest::newRow("busy, inside a mix chunk") << 2348 << 8192 << true;
        QTest::newRow("busy, on a mix chunk's first frame") << 3072 << 8192 << true;
    }
    void timedPlayStartsOnItsFrame() {
        QFETCH(int, due);
        QFETCH(int, buffer);
        QFETCH(bool, busy);
        AudioEngine engine(offline());
        if (busy) engine.play(0, level(0.25f, 0.25f), GainMatrix::asRecorded(), -1);
        engine.playAt(0, level(0.5f, -0.5f, 0.2), GainMatrix::asRecorded(), 1, heardAt(due));
        QCOMPARE(engine.state(0), State::Opening);
        const Output out = render(engine, due + 9600 + kBuffer, buffer);
        const float before = busy ? 0.25f : 0.0f;
        QCOMPARE(firstFrameOtherThan(out, 0, due, before, before), -1);
        QCOMPARE(firstFrameOtherThan(out, due, due + 9600, 0.5f, -0.5f), -1);
        QCOMPARE(firstFrameOtherThan(out, due + 9600, out.frames(), 0.0f, 0.0f), -1);
        QCOMPARE(engine.underflowFrames(), 0u);
        QVERIFY(!engine.isPlaying(0));
        QCOMPARE(engine.startLatency(0), std::chrono::nanoseconds(0));
    }

    // Given the time each buffer is heard, as an output gives it, the play starts on the frame
    // heard at its due time: when the output's latency changes before that frame, the play
    // moves with it, frame for frame.
    void timedPlayFollowsTheTimeItIsHeard_data() {
        QTest::addColumn<int>("latencyChangeUs");
        QTest::addColumn<int>("expectedFrame");
        QTest::newRow("steady latency") << 0 << 5000;
        QTest::newRow("1 ms more latency") << 1000 << 5000 - 48;
        QTest::newRow("1 ms less latency") << -1000 << 5000 + 48;
    }
    void timedPlayFollowsTheTimeItIsHeard() {
        QFETCH(int, latencyChangeUs);
        QFETCH(int, expectedFrame);
        const std::int64_t firstHeardAt = 7'000'000'123;  // any time of the steady clock
        AudioEngine engine(offline());
        engine.playAt(0, level(0.5f, 0.5f), GainMatrix::asRecorded(), 1,
                      firstHeardAt + heardAt(5000));
        Output out;
        out.samples.resize(2 * 9600);
        for (int frame = 0; frame < 9600; frame += kBuffer) {
            const std::int64_t change = frame >= 2400 ? latencyChangeUs * 1000 : 0;
            engine.render(out.samples.data() + 2 * frame, kBuffer,
                          firstHeardAt + heardAt(frame) + change);
        }
        QCOMPARE(audibleSpan(out, 0.0f).first, expectedFrame);
        QCOMPARE(out.left(expectedFrame), 0.5f);
    }

    // A due time that has passed by the time the engine renders starts the play at once, and
    // the start latency tells by how much it came late.
    void timedPlayPastDueStartsAtOnce() {
        AudioEngine engine(offline());
        render(engine, 4800);
        engine.playAt(0, level(0.5f, 0.5f), GainMatrix::asRecorded(), 1, heardAt(100));
        const Output out = render(engine, kBuffer);
        QCOMPARE(firstFrameOtherThan(out, 0, kBuffer, 0.5f, 0.5f), -1);
        QCOMPARE(engine.state(0), State::Playing);
        QCOMPARE(engine.startLatency(0), std::chrono::nanoseconds(heardAt(4800) - heardAt(100)));
    }

    // stopAt() silences the player from its frame on, whatever plays then, and the play counts
    // as ended; a stopAt() whose frame passed while the player was idle is spent and cuts no
    // later play.
    void stopAtCutsOnItsFrame_data() {
        QTest::addColumn<int>("setup");
        QTest::addColumn<int>("soundFrom");
        QTest::addColumn<int>("cutAt");  // 6000: not cut
        QTest::newRow("the play that sounds") << 0 << 0 << 3000;
        QTest::newRow("a play started after the stopAt() call") << 1 << kBuffer << 3000;
        QTest::newRow("a later stopAt() replaces an earlier one") << 2 << 0 << 3000;
        QTest::newRow("a playAt() due before it") << 3 << 1000 << 3000;
        QTest::newRow("a due time already past stops at once") << 4 << 0 << kBuffer;
        QTest::newRow("its frame passed while idle") << 5 << 4000 << 6000;
    }
    void stopAtCutsOnItsFrame() {
        QFETCH(int, setup);
        QFETCH(int, soundFrom);
        QFETCH(int, cutAt);
        const QString path = level(0.25f, 0.25f);
        AudioEngine engine(offline());
        Output out;
        switch (setup) {
            case 0:
                engine.play(0, path, GainMatrix::asRecorded(), -1);
                engine.stopAt(0, heardAt(3000));
                break;
            case 1:
                engine.stopAt(0, heardAt(3000));
                out = render(engine, kBuffer);
                engine.play(0, path, GainMatrix::asRecorded(), -1);
                break;
            case 2:
                engine.play(0, path, GainMatrix::asRecorded(), -1);
                engine.stopAt(0, heardAt(1500));
                engine.stopAt(0, heardAt(3000));
                break;
            case 3:
                engine.playAt(0, path, GainMatrix::asRecorded(), -1, heardAt(1000));
                engine.stopAt(0, heardAt(3000));
                break;
            case 4:
                engine.play(0, path, GainMatrix::asRecorded(), -1);
                out = render(engine, kBuffer);
                engine.stopAt(0, heardAt(100));
                break;
            case 5:
                engine.stopAt(0, heardAt(1000));
                out = render(engine, 4000);
                engine.play(0, path, GainMatrix::asRecorded(), -1);
                break;
        }
        out.append(render(engine, 6000 - out.frames()));
        QCOMPARE(firstFrameOtherThan(out, 0, soundFrom, 0.0f, 0.0f), -1);
        QCOMPARE(firstFrameOtherThan(out, soundFrom, cutAt, 0.25f, 0.25f), -1);
        QCOMPARE(firstFrameOtherThan(out, cutAt, 6000, 0.0f, 0.0f), -1);
        QCOMPARE(engine.state(0), cutAt < 6000 ? State::Stopped : State::Playing);
        QCOMPARE(engine.underflowFrames(), 0u);
    }

    // cancelTimed() drops the stopAt() and the playAt() still waiting: what played before
    // plays on, and the player tells about it again.
    void cancelTimedKeepsWhatPlays_data() {
        QTest::addColumn<bool>("busy");
        QTest::newRow("busy player") << true;
        QTest::newRow("idle player") << false;
    }
    void cancelTimedKeepsWhatPlays() {
        QFETCH(bool, busy);
        AudioEngine engine(offline());
        if (busy) engine.play(0, level(0.25f, 0.25f), GainMatrix::asRecorded(), -1);
        engine.playAt(0, level(0.5f, 0.5f), GainMatrix::asRecorded(), 1, heardAt(2000));
        engine.stopAt(0, heardAt(3000));
        Output out = render(engine, kBuffer);
        engine.cancelTimed(0);
        QCOMPARE(engine.state(0), busy ? State::Playing : State::Stopped);
        out.append(render(engine, 6000 - kBuffer));
        const float sound = busy ? 0.25f : 0.0f;
        QCOMPARE(firstFrameOtherThan(out, 0, out.frames(), sound, sound), -1);
        QCOMPARE(engine.isPlaying(0), busy);
    }

    // The handover the schedule makes on a second: on one frame a zone's playing file stops
    // and two players start, one on each zone, while another plays on untouched.
    void playersChangeOnOneFrame_data() {
        QTest::addColumn<int>("due");
        QTest::addColumn<int>("buffer");
        QTest::newRow("on a buffer's first frame") << 4800 << kBuffer;
        QTest::newRow("inside a buffer") << 5000 << kBuffer;
        QTest::newRow("inside a mix chunk") << 2348 << 8192;
    }
    void playersChangeOnOneFrame() {
        QFETCH(int, due);
        QFETCH(int, buffer);
        AudioEngine engine(offline());
        engine.play(0, level(0.25f, 0.25f), GainMatrix::leftOnly(), -1);
        engine.play(3, level(0.25f, 0.25f), GainMatrix::rightOnly(), -1);
        engine.stopAt(0, heardAt(due));
        engine.playAt(1, level(0.5f, 0.5f), GainMatrix::leftOnly(), -1, heardAt(due));
        engine.playAt(2, level(0.125f, 0.125f), GainMatrix::rightOnly(), -1, heardAt(due));
        const Output out = render(engine, due + 4800, buffer);
        QCOMPARE(firstFrameOtherThan(out, 0, due, 0.25f, 0.25f), -1);
        QCOMPARE(firstFrameOtherThan(out, due, out.frames(), 0.5f, 0.375f), -1);
        QCOMPARE(engine.state(0), State::Stopped);
        QCOMPARE(engine.state(1), State::Playing);
        QCOMPARE(engine.underflowFrames(), 0u);
    }

    // PCM pushed from another thread, as speech comes: 16-bit mono 22050 Hz in pieces with
    // pauses. It plays whole, waits while no data has come, and ends once finished.
    void pushedPcmPlaysAndEnds() {
        AudioEngine engine(offline());
        auto source = std::make_shared<PcmSource>(22050, 1);
        engine.playSource(0, source, GainMatrix::leftOnly());
        QCOMPARE(audibleSpan(render(engine, 4800), 0.0f).first, -1);
        QVERIFY(engine.isPlaying(0));  // no data yet is not the end

        const int total = 22050 / 2;  // half a second of a constant level
        std::thread producer([source, total] {
            std::vector<std::int16_t> piece(1000, 16384);
            for (int pushed = 0; pushed < total; pushed += 1000) {
                source->pushSamples(piece.data(), std::min(1000, total - pushed));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            source->finish();
        });
        Output out;
        QElapsedTimer clock;
        clock.start();
        while (engine.isPlaying(0) && !clock.hasExpired(5000)) out.append(render(engine, kBuffer));
        producer.join();
        QVERIFY(!engine.isPlaying(0));
        int loud = 0;
        for (int i = 0; i < out.frames(); ++i) {
            if (out.left(i) > 0.25f) ++loud;
            QCOMPARE(out.right(i), 0.0f);
        }
        QVERIFY2(std::abs(loud - kRate / 2) <= kRate / 50, qPrintable(QString::number(loud)));
    }

    // The real-time engine decodes on its own threads ahead of the device: a device pulling
    // 10 ms every 10 ms gets the whole file with no gap, and a bad file stops its player
    // without any render.
    void realTimeEngineDecodesAhead() {
        AudioEngine::Options options;
        options.sampleRate = kRate;
        AudioEngine engine(options);
        engine.play(0, m_dir.filePath(u"absent.wav"_s), GainMatrix::asRecorded());
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(0), 2000);

        engine.play(0, level(0.25f, 0.25f, 0.2), GainMatrix::asRecorded());
        const Output out = renderUntilEnd(engine, std::chrono::milliseconds(10));
        QVERIFY(!engine.isPlaying(0));
        QVERIFY(engine.startLatency(0).has_value());
        const auto [first, last] = audibleSpan(out, 0.0f);
        QCOMPARE(last - first + 1, 9600);
        for (int i = first; i <= last; ++i) QCOMPARE(out.left(i), 0.25f);
        QCOMPARE(engine.underflowFrames(), 0u);
    }

    // In real time, a playAt() on a busy player is decoded ahead on the player's other deck
    // while the file playing goes on being decoded: that file sounds to the frame before the
    // due one without a gap, and the new one from that frame on, whole.
    void timedPlayReplacesInRealTime() {
        AudioEngine engine(realTime());
        engine.play(0, level(0.25f, 0.25f, 0.2), GainMatrix::asRecorded(), -1);
        Output out;
        QElapsedTimer clock;
        clock.start();
        while (audibleSpan(out, 0.0f).first < 0 && !clock.hasExpired(5000)) {
            out.append(render(engine, kBuffer));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const int sounding = audibleSpan(out, 0.0f).first;
        QVERIFY(sounding >= 0);
        // Farther ahead than the decode-ahead: the file playing is decoded on meanwhile.
        const int due = out.frames() + kRate * 3 / 4 + 123;
        engine.playAt(0, level(0.5f, 0.5f, 0.2), GainMatrix::asRecorded(), 1, heardAt(due));
        QCOMPARE(engine.state(0), State::Opening);
        out.append(renderUntilEnd(engine, std::chrono::milliseconds(10)));
        QVERIFY(!engine.isPlaying(0));
        QCOMPARE(firstFrameOtherThan(out, sounding, due, 0.25f, 0.25f), -1);
        QCOMPARE(firstFrameOtherThan(out, due, due + 9600, 0.5f, 0.5f), -1);
        QCOMPARE(firstFrameOtherThan(out, due + 9600, out.frames(), 0.0f, 0.0f), -1);
        QCOMPARE(engine.underflowFrames(), 0u);
    }

    // A music file that cannot be played fails at once with its true reason, before libsndfile
    // sees it (a pipe would block it, and it calls all of these "not a regular file"); a bell
    // on the other player rings in full meanwhile, and the player's next file plays.
    void unplayableFileFailsAtOnceWithItsReason_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<FileProblem::Kind>("problem");
        QTest::addColumn<QString>("said");
        QTest::newRow("pipe") << u"pipe"_s << FileProblem::Kind::NotRegular << u"不是普通文件"_s;
        QTest::newRow("device") << u"device"_s << FileProblem::Kind::NotRegular
                                << u"不是普通文件"_s;
        QTest::newRow("folder") << u"folder"_s << FileProblem::Kind::NotRegular
                                << u"不是普通文件"_s;
        QTest::newRow("empty") << u"empty"_s << FileProblem::Kind::Empty << u"文件是空的"_s;
        QTest::newRow("missing") << u"missing"_s << FileProblem::Kind::Missing << u"找不到文件"_s;
        QTest::newRow("random bytes")
            << u"garbage"_s << FileProblem::Kind::NotAudio << u"不是可播放的音频文件"_s;
    }
    void unplayableFileFailsAtOnceWithItsReason() {
        QFETCH(QString, kind);
        QFETCH(FileProblem::Kind, problem);
        QFETCH(QString, said);
        const QString path = m_dir.filePath(u"bad_%1.mp3"_s.arg(kind));
        const QByteArray name = QFile::encodeName(path);
        if (kind == u"pipe") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == u"device") {
            QVERIFY(QFile::link(u"/dev/zero"_s, path));
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind != u"missing") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            std::mt19937 random(7);
            for (int i = 0; kind == u"garbage" && i < 4096; ++i) file.putChar(char(random()));
        }
        QCOMPARE(FileSource::check(path).value().kind, problem);

        AudioEngine engine(realTime());
        QElapsedTimer took;
        took.start();
        engine.play(0, path, GainMatrix::leftOnly());
        engine.play(1, level(0.25f, 0.25f, 0.2), GainMatrix::rightOnly());
        Output out;
        while ((engine.isPlaying(0) || engine.isPlaying(1)) && !took.hasExpired(5000)) {
            out.append(render(engine, kBuffer));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        QCOMPARE(engine.state(0), State::Stopped);
        const std::optional<FileProblem> failure = engine.failure(0);
        QVERIFY(failure);
        QCOMPARE(failure->kind, problem);
        QCOMPARE(failure->text, said);
        QCOMPARE_LT(took.elapsed(), 1000);
        int heard = 0;
        for (int i = 0; i < out.frames(); ++i) heard += out.right(i) == 0.25f ? 1 : 0;
        QCOMPARE(heard, 9600);

        engine.play(0, level(0.5f, 0.5f, 0.2), GainMatrix::leftOnly());
        out = renderUntilEnd(engine, std::chrono::milliseconds(10));
        heard = 0;
        for (int i = 0; i < out.frames(); ++i) heard += out.left(i) == 0.5f ? 1 : 0;
        QCOMPARE(heard, 9600);
        QVERIFY(!engine.failure(0));
    }

    // A file that hangs on opening (a dead network share) holds up only its own player: a
    // bell on another player rings in full and on time.
    void hungFileHoldsUpOnlyItsPlayer() {
        const QString hungFile = m_dir.filePath(u"hung.mp3"_s);
        DeadShare share;
        AudioEngine engine(share.options(realTime()));
        engine.play(0, hungFile, GainMatrix::leftOnly());
        engine.play(1, level(0.25f, 0.25f, 0.2), GainMatrix::rightOnly());
        Output out;
        QElapsedTimer clock;
        clock.start();
        while (engine.isPlaying(1) && !clock.hasExpired(5000)) {
            out.append(render(engine, kBuffer));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        QVERIFY(!engine.isPlaying(1));
        QCOMPARE(engine.state(0), State::Opening);
        int heard = 0;
        for (int i = 0; i < out.frames(); ++i) heard += out.right(i) == 0.25f ? 1 : 0;
        QCOMPARE(heard, 9600);
        // The share comes back without the file: the hung player gives up, and the engine can
        // end.
        share.comeBack();
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(0), 2000);
    }

    // A player whose source delivers late, as a slow share would, is starved while the device
    // pulls on: the silence it then sounds in the middle of the play is counted as underflow,
    // frame for frame, and the silence before its first frame and after its last is not.
    void starvedPlayerCountsUnderflowMidPlay() {
        auto source = std::make_shared<HeldPcmSource>(kRate, 1);
        AudioEngine engine(realTime());
        engine.playSource(0, source, GainMatrix::asRecorded());
        Output out = render(engine, 10 * kBuffer);  // nothing pushed yet
        QCOMPARE(engine.underflowFrames(), 0u);

        const int piece = 2000;  // not a whole number of buffers: the end falls inside one
        const std::vector<float> level(piece, 0.5f);
        source->pushSamples(level.data(), piece);
        QElapsedTimer clock;
        clock.start();
        while (audibleSpan(out, 0.0f).first < 0 && !clock.hasExpired(5000)) {
            out.append(render(engine, kBuffer));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        {
            // The worker waits in its read while the device pulls 9600 frames, far more than
            // the first piece holds; the last piece and the end then come in one go.
            std::lock_guard gate(source->gate);
            out.append(render(engine, 20 * kBuffer));
            source->pushSamples(level.data(), piece);
            source->finish();
        }
        out.append(renderUntilEnd(engine, std::chrono::milliseconds(1)));
        QVERIFY(!engine.isPlaying(0));
        const std::uint64_t underflow = engine.underflowFrames();
        out.append(render(engine, 10 * kBuffer));
        QCOMPARE(engine.underflowFrames(), underflow);

        const auto [first, last] = audibleSpan(out, 0.0f);
        int heard = 0;
        int silentMidPlay = 0;
        for (int i = first; i <= last; ++i) {
            heard += out.left(i) == 0.5f ? 1 : 0;
            silentMidPlay += out.left(i) == 0.0f ? 1 : 0;
        }
        QCOMPARE(heard, 2 * piece);
        QCOMPARE(heard + silentMidPlay, last - first + 1);
        QCOMPARE_GE(silentMidPlay, 20 * kBuffer - piece);
        QCOMPARE(underflow, std::uint64_t(silentMidPlay));
    }

    // A file that hangs on opening counts as failed once the open timeout has passed, and is
    // logged; it holds up no later play of its player: a replay, made after the engine gave up
    // or before, plays in full and at once while the first file is still opening.
    void hungOpeningHoldsUpNoLaterPlay_data() {
        QTest::addColumn<bool>("waitForGiveUp");
        QTest::newRow("replay after giving up") << true;
        QTest::newRow("replay while still opening") << false;
    }
    void hungOpeningHoldsUpNoLaterPlay() {
        QFETCH(bool, waitForGiveUp);
        const int timeoutMs = 300;
        const QString hungFile = m_dir.filePath(u"hung_%1.mp3"_s.arg(waitForGiveUp));
        DeadShare share;
        AudioEngine::Options options = share.options(realTime());
        options.openTimeoutMs = timeoutMs;
        AudioEngine engine(options);
        QElapsedTimer sincePlay;
        sincePlay.start();
        engine.play(0, hungFile, GainMatrix::asRecorded());
        QCOMPARE(engine.state(0), State::Opening);
        if (waitForGiveUp) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"still opening after"_s));
            QTRY_COMPARE_WITH_TIMEOUT(engine.state(0), State::Stopped, 5000);
            QCOMPARE_GE(sincePlay.elapsed(), timeoutMs);
            QCOMPARE(engine.failure(0).value().kind, FileProblem::Kind::TooSlow);
        }

        engine.play(0, level(0.25f, 0.25f, 0.2), GainMatrix::asRecorded());
        const Output out = renderUntilEnd(engine, std::chrono::milliseconds(10));
        QVERIFY(!engine.isPlaying(0));
        int heard = 0;
        for (int i = 0; i < out.frames(); ++i) heard += out.left(i) == 0.25f ? 1 : 0;
        QCOMPARE(heard, 9600);
        QCOMPARE_LT(engine.startLatency(0).value(), std::chrono::milliseconds(timeoutMs));

        // The share comes back, so the first opening ends too.
        share.comeBack();
    }

    // Closing the program does not wait long for players that hang: one whose file hangs on
    // opening (a dead share) and one whose source hangs in a read. The engine is
    // gone in under a second, and the hung player ends by itself once its read returns.
    void closesWhilePlayersHang() {
        const QString hungFile = m_dir.filePath(u"hung_at_close.mp3"_s);
        DeadShare share;
        auto source = std::make_shared<HeldPcmSource>(kRate, 1);
        std::unique_lock gate(source->gate);
        auto engine = std::make_unique<AudioEngine>(share.options(realTime()));
        engine->play(0, hungFile, GainMatrix::asRecorded());
        engine->playSource(1, source, GainMatrix::asRecorded());
        QTRY_COMPARE(source->waiting.load(), 1);
        // Time for the opening to reach the share.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Player 1 is stuck"_s));

        QElapsedTimer clock;
        clock.start();
        engine.reset();
        QCOMPARE_LT(clock.elapsed(), 1000);

        // The share comes back, so the opening fails; the read goes on and finds no data.
        share.comeBack();
        gate.unlock();
        QTRY_COMPARE(source.use_count(), 1);  // the left-behind worker ended and let go of it
    }
};

QTEST_GUILESS_MAIN(TestAudioEngine)
#include "tst_audioengine.moc"
