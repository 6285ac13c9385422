#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <vector>

#include "audio/audioengine.h"
#include "audio/tonefile.h"
#include "playback/playbackchannel.h"
#include "speech/espeakspeech.h"
#include "speech/voices.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kBlock = 480;

}  // namespace

// espeak-ng keeps one synthesiser per process, so one engine serves every case here.
class TestEspeakSpeech : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        AudioEngine::Options options;
        options.offline = true;
        m_engine.emplace(options);
        m_speech.emplace(*m_engine, 3);
        if (!m_speech->IsReady()) QSKIP("espeak-ng has no voice data here");
    }
    // Each case starts in silence: what an earlier one left playing is stopped.
    void init() { m_engine->stop(0); }

    void voicesStartWithMandarin() {
        const QList<Voices::Voice> voices = m_speech->ListVoices();
        QVERIFY(voices.size() > 10);
        QStringList shown;
        for (const Voices::Voice &voice : voices) shown.append(Voices::shownName(voice));
        QCOMPARE(shown[0], u"普通话"_s);
        QCOMPARE(shown.removeDuplicates(), 0);
        // Every voice espeak-ng has here is named in Chinese.
        static const QRegularExpression kLatin(u"[A-Za-z]"_s);
        const QStringList latin = shown.filter(kLatin);
        QVERIFY2(latin.isEmpty(), qPrintable(latin.join(u'\n')));
        QVERIFY2(shown.contains(u"英语（美国）"_s), qPrintable(shown.join(u'\n')));
    }

    // Nothing to read, nothing to stop, an unknown voice: no harm done, nothing plays.
    void harmlessCalls() {
        m_speech->SelectVoice(u"no such voice"_s);
        m_speech->SelectVoice(QString());
        m_speech->Speak(QString());
        m_speech->Speak(u"   "_s);
        m_speech->Stop();
        QVERIFY(!m_engine->isPlaying(3));
    }

    // A Chinese sentence read while a left-zone piece plays: the speech reaches both sides,
    // mixed with the music on the left.
    void speechMixesWithMusic() {
        QTemporaryDir dir;
        Tone music;
        music.seconds = 10;
        music.levels[0] = music.levels[1] = 0.25f;
        QVERIFY(music.writeTo(dir.filePath(u"music.wav"_s)));
        EnginePlayer leftZone(*m_engine, 0);
        leftZone.setLevels(100, 0);
        leftZone.start(dir.filePath(u"music.wav"_s));

        m_speech->SelectVoice(m_speech->ListVoices().first().engineName);
        m_speech->SetRate(2);
        m_speech->Speak(u"上课时间到了"_s);
        QVERIFY(m_engine->isPlaying(3));

        // Synthesis runs on espeak-ng's thread; render as it delivers, for at most 10 s.
        std::vector<float> block(2 * kBlock);
        int speechOnRight = 0, speechOnLeft = 0, rendered = 0;
        QElapsedTimer wall;
        wall.start();
        while (m_engine->isPlaying(3) && !wall.hasExpired(10000)) {
            m_engine->render(block.data(), kBlock);
            rendered += kBlock;
            for (int i = 0; i < kBlock; ++i) {
                if (block[2 * i + 1] != 0) ++speechOnRight;
                if (block[2 * i] != 0.25f) ++speechOnLeft;
            }
            if (rendered % 48000 == 0) QThread::msleep(1);
        }
        QVERIFY(!m_engine->isPlaying(3));
        QVERIFY2(speechOnRight > 48000 / 2, qPrintable(QString::number(speechOnRight)));
        QVERIFY(speechOnLeft > 48000 / 2);
        QVERIFY(!leftZone.isStopped());
    }

    // Stopped in the middle of a sentence: not one more sample of it is heard, although
    // espeak-ng may still be synthesising the rest.
    void stopEndsReading() {
        m_speech->Speak(u"第一节课开始了，请同学们回到教室。"_s);
        std::vector<float> block(2 * kBlock);
        const auto sounding = [&block] {
            return std::any_of(block.begin(), block.end(), [](float s) { return s != 0; });
        };
        QElapsedTimer wall;
        wall.start();
        do {
            m_engine->render(block.data(), kBlock);
        } while (!sounding() && !wall.hasExpired(10000));
        QVERIFY2(sounding(), "the reading was never heard");

        m_speech->Stop();
        QVERIFY(!m_engine->isPlaying(3));
        for (int rendered = 0; rendered < 2 * 48000; rendered += kBlock) {
            if (rendered % 4800 == 0) QThread::msleep(5);  // time for espeak-ng to push more
            m_engine->render(block.data(), kBlock);
            QVERIFY2(!sounding(), qPrintable(u"heard %1 ms after the stop"_s.arg(rendered / 48)));
        }
    }

private:
    std::optional<AudioEngine> m_engine;
    std::optional<EspeakSpeechEngine> m_speech;
};

QTEST_GUILESS_MAIN(TestEspeakSpeech)
#include "tst_espeakspeech.moc"
