#include <QTest>
#include <memory>
#include <vector>

#include "audio/pcmclip.h"

namespace {

// A clip whose every sample differs: frame k of channel c is (k + 1) / 256, negated on the
// second channel, so a frame out of place or a swapped channel shows.
std::shared_ptr<const PcmClip> countingClip(int frames, int channels, int sampleRate = 48000) {
    auto clip = std::make_shared<PcmClip>();
    clip->sampleRate = sampleRate;
    clip->channels = channels;
    for (int k = 0; k < frames; ++k) {
        for (int c = 0; c < channels; ++c)
            clip->samples.push_back((c ? -1.0f : 1.0f) * (k + 1) / 256);
    }
    return clip;
}

struct Read {
    std::vector<float> samples;  // interleaved stereo, everything read
    bool ended = false;
    int reads = 0;
};

// Reads the source in blocks of `block` frames until it ends or `maxFrames` were read.
Read readAll(ClipSource &source, int block, int maxFrames) {
    Read read;
    std::vector<float> buffer(2 * std::size_t(block), 99.0f);
    while (!read.ended && int(read.samples.size() / 2) < maxFrames) {
        const StereoSource::ReadResult got = source.read(buffer.data(), block);
        ++read.reads;
        read.samples.insert(read.samples.end(), buffer.begin(), buffer.begin() + 2 * got.frames);
        read.ended = got.status == StereoSource::Status::Ended;
        if (!read.ended && got.frames < block) break;  // a clip never holds back data
    }
    return read;
}

}  // namespace

class TestPcmClip : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every play, back to back in blocks that straddle the joins: each frame of the clip once
    // per play, in order, nothing missing or doubled at a join, then the end.
    void playsTheClipBackToBack_data() {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("plays");
        QTest::addColumn<int>("expectedPlays");
        QTest::addColumn<int>("block");
        QTest::newRow("mono once") << 1 << 1 << 1 << 64;
        QTest::newRow("mono three times, blocks across the joins") << 1 << 3 << 3 << 7;
        QTest::newRow("stereo twice, one block a play") << 2 << 2 << 2 << 100;
        QTest::newRow("stereo twice, blocks larger than the clip") << 2 << 2 << 2 << 333;
        QTest::newRow("zero counts as once") << 2 << 0 << 1 << 64;
        QTest::newRow("negative counts as once") << 1 << -3 << 1 << 64;
    }
    void playsTheClipBackToBack() {
        QFETCH(int, channels);
        QFETCH(int, plays);
        QFETCH(int, expectedPlays);
        QFETCH(int, block);
        const int frames = 100;
        ClipSource source(countingClip(frames, channels, 22050), plays);
        QCOMPARE(source.sampleRate(), 22050);
        QCOMPARE(source.channels(), channels);
        QCOMPARE(source.framesPerPlay(), qint64(frames));
        const Read read = readAll(source, block, 10 * frames);
        QVERIFY(read.ended);
        QCOMPARE(int(read.samples.size() / 2), expectedPlays * frames);
        for (int i = 0; i < expectedPlays * frames; ++i) {
            const float value = float(i % frames + 1) / 256;
            // A mono clip is heard as two equal channels.
            const float right = channels == 1 ? value : -value;
            QCOMPARE(read.samples[2 * std::size_t(i)], value);
            QCOMPARE(read.samples[2 * std::size_t(i) + 1], right);
        }
        // Once ended it stays ended, with nothing more.
        float more[4];
        const StereoSource::ReadResult after = source.read(more, 2);
        QCOMPARE(after.frames, 0);
        QCOMPARE(after.status, StereoSource::Status::Ended);
    }

    // Played until stopped: every read is full, the clip goes round and round.
    void endlessNeverEnds() {
        ClipSource source(countingClip(100, 1), -1);
        const Read read = readAll(source, 37, 10'000);
        QVERIFY(!read.ended);
        QCOMPARE_GE(int(read.samples.size() / 2), 10'000);
        for (int i = 0; i < 10'000; ++i)
            QCOMPARE(read.samples[2 * std::size_t(i)], float(i % 100 + 1) / 256);
    }

    // A clip without frames ends at the first read, however often it was to be played.
    void emptyClipEndsAtOnce_data() {
        QTest::addColumn<int>("plays");
        QTest::newRow("once") << 1;
        QTest::newRow("endless") << -1;
    }
    void emptyClipEndsAtOnce() {
        QFETCH(int, plays);
        ClipSource source(countingClip(0, 2), plays);
        QCOMPARE(source.framesPerPlay(), qint64(0));
        float out[8];
        const StereoSource::ReadResult got = source.read(out, 4);
        QCOMPARE(got.frames, 0);
        QCOMPARE(got.status, StereoSource::Status::Ended);
    }
};

QTEST_GUILESS_MAIN(TestPcmClip)
#include "tst_pcmclip.moc"
