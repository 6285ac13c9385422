#include <QTest>

#include "audio/audioengine.h"
#include "audio/pcmclip.h"
#include "audio/textvoice.h"
#include "offlinerender.h"
#include "playback/enginealertsound.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kSound = 0;
constexpr int kVoice = 1;

// Reads every text as a quarter of a second of a steady level.
class SteadyVoice : public TextVoice {
public:
    std::shared_ptr<const PcmClip> render(const QString &text, const QString &, int,
                                          QString *problem) override {
        if (text.isEmpty()) {
            *problem = u"文本是空的"_s;
            return nullptr;
        }
        auto clip = std::make_shared<PcmClip>();
        clip->sampleRate = 48000;
        clip->samples.assign(12000, 0.25f);
        return clip;
    }
};

AlertKind kindOf(AlertKind::Sound sound, const QString &what, const QString &zones, int plays) {
    return {u"k"_s, sound, what, zones, plays};
}

}  // namespace

// An alert's sound on the engine: on its zones at once, repeated until stopped or played its
// count; a kind that cannot sound says why.
class TestEngineAlertSound : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The alarm sounds on the left alone, without a gap, until stopped.
    void alarmOnItsZoneUntilStopped() {
        AudioEngine engine(offline());
        EngineAlertSound sound(engine, kSound, kVoice, nullptr);
        sound.start(kindOf(AlertKind::Sound::Tone, AlertKind::alarmTone(), u"左,"_s, -1));
        const Rendered heard = render(engine, 3);
        QCOMPARE(sound.state(), AlertSound::State::Sounding);
        float rightPeak = 0;
        for (int frame = 0; frame < heard.frames(); ++frame) {
            rightPeak = std::max(rightPeak, std::abs(heard.right(frame)));
        }
        QCOMPARE(rightPeak, 0.0f);
        // No 10 ms block of the three seconds is silent on the left.
        for (int block = 0; block + 480 <= heard.frames(); block += 480) {
            float peak = 0;
            for (int frame = block; frame < block + 480; ++frame) {
                peak = std::max(peak, std::abs(heard.left(frame)));
            }
            QVERIFY2(peak > 0.1f, qPrintable(u"silent at frame %1"_s.arg(block)));
        }
        sound.stop();
        render(engine, 0.1);
        QCOMPARE(sound.state(), AlertSound::State::Silent);
    }

    // The chime played once finishes; so does a text read a set number of times.
    void countedKindsFinish_data() {
        QTest::addColumn<int>("sound");
        QTest::addColumn<QString>("what");
        QTest::newRow("chime") << int(AlertKind::Sound::Tone) << AlertKind::chimeTone();
        QTest::newRow("text") << int(AlertKind::Sound::Text) << u"请离开教学楼"_s;
    }
    void countedKindsFinish() {
        QFETCH(int, sound);
        QFETCH(QString, what);
        AudioEngine engine(offline());
        EngineAlertSound alert(engine, kSound, kVoice, std::make_shared<SteadyVoice>());
        alert.start(kindOf(AlertKind::Sound(sound), what, u"左,右,"_s, 2));
        QTRY_VERIFY(render(engine, 0.05).soundingStretches().size() > 0);
        QCOMPARE(alert.state(), AlertSound::State::Sounding);
        render(engine, 6);
        QCOMPARE(alert.state(), AlertSound::State::Finished);
    }

    // What cannot sound fails with why: a missing file, a text without a voice (the compact
    // player), a text the voice cannot read.
    void failuresSayWhy_data() {
        QTest::addColumn<int>("sound");
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("withVoice");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing file")
            << int(AlertKind::Sound::File) << u"/gone/drill.mp3"_s << true << u"找不到文件"_s;
        QTest::newRow("no voice") << int(AlertKind::Sound::Text) << u"请离开"_s << false
                                  << u"这个版本不能朗读文字"_s;
        QTest::newRow("unreadable text")
            << int(AlertKind::Sound::Text) << QString() << true << u"文本是空的"_s;
    }
    void failuresSayWhy() {
        QFETCH(int, sound);
        QFETCH(QString, what);
        QFETCH(bool, withVoice);
        QFETCH(QString, why);
        AudioEngine engine(offline());
        EngineAlertSound alert(engine, kSound, withVoice ? kVoice : -1,
                               std::make_shared<SteadyVoice>());
        alert.start(kindOf(AlertKind::Sound(sound), what, u"左,右,"_s, -1));
        QTRY_COMPARE((render(engine, 0.02), alert.state()), AlertSound::State::Failed);
        QCOMPARE(alert.failure(), why);
        alert.stop();
        QCOMPARE(alert.state(), AlertSound::State::Silent);
    }
};

QTEST_GUILESS_MAIN(TestEngineAlertSound)
#include "tst_enginealertsound.moc"
