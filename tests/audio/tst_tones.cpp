#include <QTest>
#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/pcmclip.h"
#include "audio/tones.h"

Q_DECLARE_METATYPE(Tone)

namespace {

float peakOf(const std::vector<float> &samples, std::size_t from, std::size_t to) {
    float peak = 0;
    for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

// The largest step from one sample to the next inside the clip.
float largestStep(const std::vector<float> &samples) {
    float step = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        step = std::max(step, std::abs(samples[i] - samples[i - 1]));
    }
    return step;
}

// Rising zero crossings per second in [from, to).
double frequencyOf(const PcmClip &clip, std::size_t from, std::size_t to) {
    int crossings = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (clip.samples[i - 1] < 0 && clip.samples[i] >= 0) {
            if (crossings++ == 0) first = i;
            last = i;
        }
    }
    return crossings < 2 ? 0 : double(crossings - 1) * clip.sampleRate / double(last - first);
}

}  // namespace

class TestTones : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rates_data() {
        QTest::addColumn<int>("rate");
        QTest::newRow("22050 Hz") << 22050;
        QTest::newRow("44100 Hz") << 44100;
        QTest::newRow("48000 Hz") << 48000;
    }

    // The alarm: one second, loud without clipping, the two tones a listener knows from an
    // evacuation alarm, and a loop with no seam: its end joins its start with no larger step
    // than any inside it, and there is no DC to thump when it starts and stops.
    void alarmLoopsWithoutASeam_data() { rates_data(); }
    void alarmLoopsWithoutASeam() {
        QFETCH(int, rate);
        const auto alarm = renderTone(Tone::Alarm, rate);
        QVERIFY(alarm);
        QCOMPARE(alarm->sampleRate, rate);
        QCOMPARE(alarm->channels, 1);
        const std::vector<float> &s = alarm->samples;
        QVERIFY2(std::abs(int(s.size()) - rate) <= 1, qPrintable(QString::number(s.size())));
        const float peak = peakOf(s, 0, s.size());
        QVERIFY2(peak >= 0.78f && peak <= 0.8f, qPrintable(QString::number(peak)));

        const float join = std::abs(s.front() - s.back());
        QVERIFY2(
            join <= largestStep(s),
            qPrintable(QStringLiteral("%1 at the join, %2 inside").arg(join).arg(largestStep(s))));
        // The join is a rising zero crossing, as the wave makes hundreds of times inside.
        QVERIFY2(s.back() < 0 && std::abs(s.front()) < 1e-3f && s[1] > 0,
                 qPrintable(QStringLiteral("%1, %2, %3").arg(s.back()).arg(s.front()).arg(s[1])));
        double sum = 0;
        for (float sample : s) sum += sample;
        QVERIFY2(std::abs(sum / double(s.size())) < 1e-4,
                 qPrintable(QString::number(sum / s.size())));

        // High then low, half a second each, near 970 and 800 Hz.
        const std::size_t half = s.size() / 2;
        const double high = frequencyOf(*alarm, 0, half);
        const double low = frequencyOf(*alarm, half, s.size());
        QVERIFY2(std::abs(high - 970) < 5 && std::abs(low - 800) < 5,
                 qPrintable(QStringLiteral("%1 Hz, then %2 Hz").arg(high).arg(low)));
        QVERIFY(peakOf(s, 0, half) > 0.7f && peakOf(s, half, s.size()) > 0.7f);
    }

    // The all-clear: about two seconds of notes that begin softly, die away, and end in
    // silence rather than being cut off; quieter than the alarm.
    void allClearRingsOutOnce_data() { rates_data(); }
    void allClearRingsOutOnce() {
        QFETCH(int, rate);
        const auto chime = renderTone(Tone::AllClear, rate);
        QVERIFY(chime);
        QCOMPARE(chime->sampleRate, rate);
        QCOMPARE(chime->channels, 1);
        const std::vector<float> &s = chime->samples;
        const double seconds = double(s.size()) / rate;
        QVERIFY2(seconds >= 1.5 && seconds <= 3, qPrintable(QString::number(seconds)));
        const float peak = peakOf(s, 0, s.size());
        QVERIFY2(peak >= 0.4f && peak <= 0.8f, qPrintable(QString::number(peak)));
        QCOMPARE_LT(std::abs(s.front()), 0.01f);
        QCOMPARE_LT(std::abs(s.back()), 0.001f);
        QCOMPARE_LT(largestStep(s), 0.25f);
        // Three notes struck: the level rises again at the second and the third.
        const std::size_t note = std::size_t(0.4 * rate);
        const float end = peakOf(s, s.size() - std::size_t(0.3 * rate), s.size());
        QCOMPARE_LT(end, 0.25f * peak);
        QCOMPARE_GT(peakOf(s, note, note + note / 4), peakOf(s, note - note / 4, note));
        QCOMPARE_GT(peakOf(s, 2 * note, 2 * note + note / 4),
                    peakOf(s, 2 * note - note / 4, 2 * note));
    }

    // The two sounds cannot be mistaken for each other.
    void alarmAndAllClearDiffer() {
        const auto alarm = renderTone(Tone::Alarm, 48000);
        const auto chime = renderTone(Tone::AllClear, 48000);
        QVERIFY(alarm->samples.size() != chime->samples.size());
        QCOMPARE_GT(peakOf(alarm->samples, 0, alarm->samples.size()),
                    peakOf(chime->samples, 0, chime->samples.size()));
    }

    void unusableRateGivesNothing() {
        QVERIFY(!renderTone(Tone::Alarm, 0));
        QVERIFY(!renderTone(Tone::AllClear, -48000));
        QVERIFY(!renderTone(Tone::Alarm, 100));
    }
};

QTEST_GUILESS_MAIN(TestTones)
#include "tst_tones.moc"
