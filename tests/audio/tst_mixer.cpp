#include <QTest>
#include <limits>
#include <vector>

#include "audio/mixer.h"

using Frames = std::vector<float>;  // interleaved stereo

Q_DECLARE_METATYPE(GainMatrix)

namespace {

struct Stream {
    Frames frames;
    GainMatrix gains;
};

Frames mix(const std::vector<Stream> &streams, int frames) {
    std::vector<MixInput> inputs;
    for (const Stream &s : streams) inputs.push_back({s.frames.data(), s.gains, nullptr});
    Frames out(2 * frames, 123.0f);  // garbage the mixer must overwrite
    mixStreams(inputs, out.data(), frames);
    return out;
}

}  // namespace

class TestMixer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One stereo frame (L = 0.25, R = -0.5) through each gain matrix: exact sample values.
    void placesOneStream_data() {
        QTest::addColumn<GainMatrix>("gains");
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::newRow("as recorded") << GainMatrix::asRecorded() << 0.25f << -0.5f;
        QTest::newRow("left only: mono mix") << GainMatrix::leftOnly() << -0.125f << 0.0f;
        QTest::newRow("right only: mono mix") << GainMatrix::rightOnly() << 0.0f << -0.125f;
        QTest::newRow("silence") << GainMatrix::silence() << 0.0f << 0.0f;
        QTest::newRow("swapped") << GainMatrix{0, 1, 1, 0} << -0.5f << 0.25f;
    }
    void placesOneStream() {
        QFETCH(GainMatrix, gains);
        QFETCH(float, left);
        QFETCH(float, right);
        const Frames out = mix({{{0.25f, -0.5f, 0.25f, -0.5f}, gains}}, 2);
        QCOMPARE(out, (Frames{left, right, left, right}));
    }

    // Streams add up; a sum beyond full scale is limited to it, never wrapped.
    void sumsAndLimits_data() {
        QTest::addColumn<float>("a");
        QTest::addColumn<float>("b");
        QTest::addColumn<float>("sum");
        QTest::newRow("within") << 0.25f << 0.5f << 0.75f;
        QTest::newRow("exactly full") << 0.5f << 0.5f << 1.0f;
        QTest::newRow("over") << 0.75f << 0.75f << 1.0f;
        QTest::newRow("far over") << 1.0f << 1.0f << 1.0f;
        QTest::newRow("under") << -0.75f << -0.5f << -1.0f;
        QTest::newRow("cancel") << 0.75f << -0.75f << 0.0f;
    }
    void sumsAndLimits() {
        QFETCH(float, a);
        QFETCH(float, b);
        QFETCH(float, sum);
        const Frames out =
            mix({{{a, a}, GainMatrix::asRecorded()}, {{b, b}, GainMatrix::asRecorded()}}, 1);
        QCOMPARE(out, (Frames{sum, sum}));
    }

    // Two zones at once: a left-only and a right-only stream do not leak into each other, and
    // the silenced side stays exactly zero even when the source holds a NaN or infinity.
    void zonesStayApart() {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const Frames out = mix({{{0.5f, 0.25f, nan, inf}, GainMatrix::leftOnly()},
                                {{-0.5f, -0.25f, 0.125f, 0.125f}, GainMatrix::rightOnly()}},
                               2);
        QCOMPARE(out[0], 0.375f);
        QCOMPARE(out[1], -0.375f);
        QCOMPARE(out[3], 0.125f);
        // A NaN on its own side is made silent. (QCOMPARE would accept anything near zero.)
        QVERIFY2(out[2] == 0.0f, qPrintable(QString::number(out[2])));
    }

    // Side gains scale what a stream puts on each side, frame by frame, and nothing else: a
    // stream without them is summed unchanged, and a side the stream does not reach stays
    // exactly zero whatever the gain there.
    void sideGainsScaleEachSide() {
        const Frames music = {0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f};
        const Frames speech = {0.125f, 0.125f, 0.125f, 0.125f, 0.125f, 0.125f};
        const Frames duck = {1.0f, 1.0f, 0.5f, 1.0f, 0.25f, 0.0f};
        Frames out(6, 123.0f);
        const MixInput inputs[] = {{music.data(), GainMatrix::asRecorded(), duck.data()},
                                   {speech.data(), GainMatrix::asRecorded(), nullptr}};
        mixStreams(inputs, out.data(), 3);
        QCOMPARE(out, (Frames{0.625f, 0.375f, 0.375f, 0.375f, 0.25f, 0.125f}));

        const Frames nan(6, std::numeric_limits<float>::quiet_NaN());
        const MixInput leftOnly[] = {{music.data(), GainMatrix::leftOnly(), nan.data()}};
        mixStreams(leftOnly, out.data(), 3);
        QVERIFY2(out[1] == 0.0f && out[3] == 0.0f && out[5] == 0.0f, "the right side was touched");
    }

    void emptyMixIsSilence() { QCOMPARE(mix({}, 3), Frames(6, 0.0f)); }
};

QTEST_GUILESS_MAIN(TestMixer)
#include "tst_mixer.moc"
