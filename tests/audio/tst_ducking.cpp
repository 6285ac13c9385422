#include <QTest>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/audioengine.h"
#include "audio/pcmclip.h"
#include "audio/pcmsource.h"

Q_DECLARE_METATYPE(GainMatrix)

namespace {

constexpr int kRate = 48000;
constexpr int kBuffer = 480;  // 10 ms, one device buffer
constexpr int kMusicPlayer = 1;
constexpr int kSpeechPlayer = 0;
constexpr int kSpokenRowPlayer = 4;  // a voice too

// A sine of whole periods, so that it loops without a seam: the music.
std::shared_ptr<const PcmClip> sine(double frequency, float amplitude, int frames) {
    auto clip = std::make_shared<PcmClip>();
    clip->sampleRate = kRate;
    for (int k = 0; k < frames; ++k) {
        clip->samples.push_back(amplitude *
                                float(std::sin(2 * std::numbers::pi * frequency * k / kRate)));
    }
    return clip;
}

// The speech: noise-like, never silent, at the engine's rate so its samples reach the output
// unchanged and can be taken away again to leave the music.
std::vector<float> speechSamples(int frames) {
    std::vector<float> samples;
    std::uint32_t state = 12345;
    for (int k = 0; k < frames; ++k) {
        state = state * 1664525u + 1013904223u;
        samples.push_back(0.05f + 0.2f * float(state >> 8) / float(1u << 24));
    }
    return samples;
}

std::vector<float> render(AudioEngine &engine, int frames) {
    std::vector<float> out(2 * std::size_t(frames));
    for (int done = 0; done < frames; done += kBuffer) {
        engine.render(out.data() + 2 * done, std::min(kBuffer, frames - done));
    }
    return out;
}

AudioEngine::Options options() {
    AudioEngine::Options o;
    o.offline = true;
    o.sampleRate = kRate;
    o.voicePlayers = {kSpeechPlayer, kSpokenRowPlayer, 8};
    return o;
}

// The level of `side` of `what` against `reference` over frames [from, from + frames), dB.
double levelDb(const std::vector<float> &what, const std::vector<float> &reference, int side,
               int from, int frames) {
    double power = 0;
    double referencePower = 0;
    for (int i = from; i < from + frames; ++i) {
        power += double(what[2 * std::size_t(i) + side]) * what[2 * std::size_t(i) + side];
        referencePower +=
            double(reference[2 * std::size_t(i) + side]) * reference[2 * std::size_t(i) + side];
    }
    return 10 * std::log10(power / referencePower);
}

// The first frame in [from, to) where `side` of `a` and `b` differ at all; -1 when none does.
int firstDifference(const std::vector<float> &a, const std::vector<float> &b, int side, int from,
                    int to) {
    for (int i = from; i < to; ++i) {
        if (a[2 * std::size_t(i) + side] != b[2 * std::size_t(i) + side]) return i;
    }
    return -1;
}

// The first frame from `from` on after which `side` of `a` and `b` are the same, bit for bit,
// to the end; -1 when they differ at the very end.
int sameFrom(const std::vector<float> &a, const std::vector<float> &b, int side, int from) {
    const int frames = int(a.size() / 2);
    int same = frames;
    for (int i = frames - 1; i >= from; --i) {
        if (a[2 * std::size_t(i) + side] != b[2 * std::size_t(i) + side]) break;
        same = i;
    }
    return same == frames ? -1 : same;
}

}  // namespace

class TestDucking : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Music plays on both sides; after half a second a voice speaks for a second, placed by
    // its gains. On each side the speech reaches, the music goes down 12 dB within 200 ms of
    // the first word, stays there while it speaks, and is back at full, sample for sample as
    // it would be without the speech, 300 ms after the last; a side the speech does not reach
    // is the music alone, bit for bit, all the time. Music on a voice player is never lowered.
    void musicGoesDownUnderSpeech_data() {
        QTest::addColumn<int>("musicPlayer");
        QTest::addColumn<GainMatrix>("speechGains");
        QTest::addColumn<bool>("leftLowered");
        QTest::addColumn<bool>("rightLowered");
        QTest::newRow("speech on the left")
            << kMusicPlayer << GainMatrix::leftOnly() << true << false;
        QTest::newRow("speech on the right")
            << kMusicPlayer << GainMatrix::rightOnly() << false << true;
        QTest::newRow("speech on both") << kMusicPlayer << GainMatrix::asRecorded() << true << true;
        QTest::newRow("speech heard nowhere")
            << kMusicPlayer << GainMatrix::silence() << false << false;
        QTest::newRow("a spoken row under speech")
            << kSpokenRowPlayer << GainMatrix::asRecorded() << false << false;
    }
    void musicGoesDownUnderSpeech() {
        QFETCH(int, musicPlayer);
        QFETCH(GainMatrix, speechGains);
        QFETCH(bool, leftLowered);
        QFETCH(bool, rightLowered);
        const int before = kRate / 2;
        const int speaking = kRate;
        const int total = before + speaking + kRate / 2;
        const auto music = sine(1000, 0.25f, 4800);  // a 1 kHz sine of 100 periods, looped

        AudioEngine alone(options());
        alone.playClip(musicPlayer, music, GainMatrix::asRecorded(), -1);
        const std::vector<float> reference = render(alone, total);

        AudioEngine engine(options());
        engine.playClip(musicPlayer, music, GainMatrix::asRecorded(), -1);
        std::vector<float> out = render(engine, before);
        auto speech = std::make_shared<PcmClip>();
        speech->sampleRate = kRate;
        speech->samples = speechSamples(speaking);
        const AudioEngine::PlayId spoken = engine.playClip(kSpeechPlayer, speech, speechGains);
        const std::vector<float> rest = render(engine, total - before);
        out.insert(out.end(), rest.begin(), rest.end());
        QCOMPARE(engine.outcome(kSpeechPlayer, spoken).firstHeardNs,
                 std::int64_t(before) * 1'000'000'000 / kRate);
        QVERIFY(!engine.isPlaying(kSpeechPlayer));

        // What the music alone makes of the output: the speech taken away again.
        std::vector<float> musicHeard = out;
        const float toSide[2] = {speechGains.leftFromLeft + speechGains.leftFromRight,
                                 speechGains.rightFromLeft + speechGains.rightFromRight};
        for (int i = 0; i < speaking; ++i) {
            for (int side = 0; side < 2; ++side) {
                musicHeard[2 * std::size_t(before + i) + side] -= toSide[side] * speech->samples[i];
            }
        }
        const bool lowered[2] = {leftLowered, rightLowered};
        for (int side = 0; side < 2; ++side) {
            const char *name = side ? "right" : "left";
            // Nothing changes before the first word.
            QCOMPARE(firstDifference(out, reference, side, 0, before), -1);
            if (!lowered[side]) {
                if (toSide[side] == 0) {
                    QCOMPARE(firstDifference(musicHeard, reference, side, before, total), -1);
                    continue;
                }
                // The speech summed in and taken out again leaves a rounding error at most.
                for (int i = before; i < total; ++i) {
                    const std::size_t at = 2 * std::size_t(i) + side;
                    QVERIFY2(std::abs(musicHeard[at] - reference[at]) < 1e-6f,
                             qPrintable(QStringLiteral("%1 side, frame %2")
                                            .arg(QLatin1StringView(name))
                                            .arg(i)));
                }
                continue;
            }
            // On the way down, 10 ms at a time: never up, never a step larger than the ramp
            // makes in 10 ms (0.6 dB), so no click; down by 12 dB (± 1) once 200 ms are past.
            double last = 0;
            for (int at = before; at < before + speaking; at += kBuffer) {
                const double db = levelDb(musicHeard, reference, side, at, kBuffer);
                const double ms = (at - before) * 1000.0 / kRate;
                QVERIFY2(db <= last + 0.05 && db >= last - 0.7,
                         qPrintable(QStringLiteral("%1: %2 dB after %3 dB at %4 ms")
                                        .arg(QLatin1StringView(name))
                                        .arg(db)
                                        .arg(last)
                                        .arg(ms)));
                if (ms >= AudioEngine::kDuckRampMs) {
                    QVERIFY2(std::abs(db - AudioEngine::kDuckDb) <= 1.0,
                             qPrintable(QStringLiteral("%1: %2 dB at %3 ms")
                                            .arg(QLatin1StringView(name))
                                            .arg(db)
                                            .arg(ms)));
                }
                last = db;
            }
            // On the way up: the music alone again, bit for bit, within 300 ms.
            const int back = sameFrom(musicHeard, reference, side, before + speaking);
            QVERIFY2(back >= 0 && back <= before + speaking + 300 * kRate / 1000,
                     qPrintable(QStringLiteral("%1 side back at full %2 ms after the speech")
                                    .arg(QLatin1StringView(name))
                                    .arg((back - before - speaking) * 1000 / kRate)));
            QCOMPARE_GT(back, before + speaking + 100 * kRate / 1000);  // it ramps, no jump
        }
    }

    // Music that begins after the speech, in a pause of everything, begins at full: the
    // gains come back up at once while nothing else sounds, so the output may rest between.
    void musicAfterSpeechBeginsAtFull() {
        const auto music = sine(1000, 0.25f, 4800);
        auto speech = std::make_shared<PcmClip>();
        speech->sampleRate = kRate;
        speech->samples = speechSamples(kRate / 5);
        AudioEngine alone(options());
        alone.playClip(kMusicPlayer, music, GainMatrix::asRecorded());
        const std::vector<float> reference = render(alone, kRate / 2);

        AudioEngine engine(options());
        engine.playClip(kSpeechPlayer, speech, GainMatrix::asRecorded());
        render(engine, kRate / 5 + kBuffer);  // the speech, and 10 ms of nothing
        QVERIFY(!engine.isPlaying(kSpeechPlayer));
        engine.playClip(kMusicPlayer, music, GainMatrix::asRecorded());
        const std::vector<float> out = render(engine, kRate / 2);
        QCOMPARE(firstDifference(out, reference, 0, 0, kRate / 2), -1);
        QCOMPARE(firstDifference(out, reference, 1, 0, kRate / 2), -1);
    }

    // Speech pushed as it is synthesised may pause for want of data in the middle of a text:
    // the music stays down through the pause, and goes up only after the end.
    void pauseInSpeechKeepsMusicDown() {
        const auto music = sine(1000, 0.25f, 4800);
        AudioEngine alone(options());
        alone.playClip(kMusicPlayer, music, GainMatrix::asRecorded(), -1);
        const std::vector<float> reference = render(alone, 2 * kRate);

        AudioEngine engine(options());
        engine.playClip(kMusicPlayer, music, GainMatrix::asRecorded(), -1);
        auto speech = std::make_shared<PcmSource>(kRate, 1);
        engine.playSource(kSpeechPlayer, speech, GainMatrix::leftOnly());
        std::vector<float> out = render(engine, kBuffer);  // waits for the first word: no change
        QCOMPARE(sameFrom(out, reference, 0, 0), 0);
        const std::vector<float> words = speechSamples(kRate / 2);
        speech->pushSamples(words.data(), kRate / 2);
        const auto append = [&out](const std::vector<float> &more) {
            out.insert(out.end(), more.begin(), more.end());
        };
        append(render(engine, kRate));  // half a second of words, half a second of waiting
        QVERIFY(engine.isPlaying(kSpeechPlayer));
        const int pauseStart = kBuffer + kRate / 2;
        const int pauseEnd = kBuffer + kRate;
        // No speech in the pause: the output is the music alone, still 12 dB down.
        for (int at = pauseStart; at < pauseEnd; at += kBuffer) {
            QVERIFY2(
                std::abs(levelDb(out, reference, 0, at, kBuffer) - AudioEngine::kDuckDb) <= 1,
                qPrintable(QStringLiteral("%1 ms into the pause").arg((at - pauseStart) / 48)));
        }
        speech->finish();
        append(render(engine, kRate - kBuffer));
        QVERIFY(!engine.isPlaying(kSpeechPlayer));
        const int back = sameFrom(out, reference, 0, pauseEnd);
        QVERIFY2(back >= pauseEnd && back <= pauseEnd + 300 * kRate / 1000,
                 qPrintable(QString::number(back - pauseEnd)));
        QCOMPARE(sameFrom(out, reference, 1, 0), 0);  // the right side heard no speech
    }
};

QTEST_GUILESS_MAIN(TestDucking)
#include "tst_ducking.moc"
