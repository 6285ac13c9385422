#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/audioengine.h"
#include "audio/pcmclip.h"
#include "audio/tonefile.h"
#include "playback/playbackchannel.h"
#include "speech/espeakspeech.h"
#include "speech/espeakvoice.h"
#include "speech/voices.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kBlock = 480;
constexpr int kSpeechPlayer = 3;

const QString kSentence = u"上课时间到了，请同学们回到教室。"_s;
const QString kLongText =
    u"各位同学请注意，现在进行消防疏散演练。请大家听从老师的指挥，沿着指定的路线有序地离开教室，"
    "不要推挤，不要奔跑，到操场集合。"_s;

// Seconds of the clip from its first to its last sample that is not silent.
double spokenSeconds(const PcmClip &clip) {
    const auto loud = [](float s) { return std::abs(s) > 1e-3f; };
    const auto first = std::find_if(clip.samples.begin(), clip.samples.end(), loud);
    const auto last = std::find_if(clip.samples.rbegin(), clip.samples.rend(), loud);
    if (first == clip.samples.end()) return 0;
    return double(clip.samples.rend() - last - (first - clip.samples.begin())) / clip.sampleRate;
}

double rmsOf(const PcmClip &clip) {
    double power = 0;
    for (float s : clip.samples) power += double(s) * s;
    return std::sqrt(power / std::max<std::size_t>(clip.samples.size(), 1));
}

// espeak-ng varies its voice a little from one reading to the next (its pitch flutter runs on,
// and the first reading after a change of rate is paced a few percent apart from the next), so
// two readings of one text are never the same samples: they are as long as each other and as
// loud, within a few percent. A text cut off, another mixed in, another voice or another rate
// position is not.
bool sameReading(const PcmClip &a, const PcmClip &b, QString *why = nullptr) {
    const double lengths = spokenSeconds(a) / spokenSeconds(b);
    const double levels = rmsOf(a) / rmsOf(b);
    if (why)
        *why = u"%1 s against %2 s, RMS %3 against %4"_s.arg(spokenSeconds(a))
                   .arg(spokenSeconds(b))
                   .arg(rmsOf(a))
                   .arg(rmsOf(b));
    return std::abs(lengths - 1) < 0.06 && std::abs(levels - 1) < 0.05;
}

}  // namespace

// espeak-ng keeps one synthesiser per process, so one engine serves every case here.
class TestEspeakSpeech : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        AudioEngine::Options options;
        options.offline = true;
        m_engine.emplace(options);
        m_voice.emplace();
        m_speech.emplace(*m_voice, *m_engine, kSpeechPlayer);
        if (!m_speech->IsReady()) QSKIP("espeak-ng has no voice data here");
        for (const Voices::Voice &voice : m_voice->voices()) {
            if (voice.language == u"cmn"_s) m_mandarin = voice.engineName;
            if (voice.language == u"en-us"_s) m_english = voice.engineName;
        }
        QVERIFY(!m_mandarin.isEmpty() && !m_english.isEmpty());
    }
    // Each case starts in silence: what an earlier one left playing is stopped.
    void init() {
        m_speech->Stop();
        m_engine->stop(0);
    }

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
        QVERIFY(!m_engine->isPlaying(kSpeechPlayer));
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
        QVERIFY(m_engine->isPlaying(kSpeechPlayer));

        // Synthesis runs on espeak-ng's thread; render as it delivers, for at most 10 s.
        std::vector<float> block(2 * kBlock);
        int speechOnRight = 0, speechOnLeft = 0, rendered = 0;
        QElapsedTimer wall;
        wall.start();
        while (m_engine->isPlaying(kSpeechPlayer) && !wall.hasExpired(10000)) {
            m_engine->render(block.data(), kBlock);
            rendered += kBlock;
            for (int i = 0; i < kBlock; ++i) {
                if (block[2 * i + 1] != 0) ++speechOnRight;
                if (block[2 * i] != 0.25f) ++speechOnLeft;
            }
            if (rendered % 48000 == 0) QThread::msleep(1);
        }
        QVERIFY(!m_engine->isPlaying(kSpeechPlayer));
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
        QVERIFY(!m_engine->isPlaying(kSpeechPlayer));
        for (int rendered = 0; rendered < 2 * 48000; rendered += kBlock) {
            if (rendered % 4800 == 0) QThread::msleep(5);  // time for espeak-ng to push more
            m_engine->render(block.data(), kBlock);
            QVERIFY2(!sounding(), qPrintable(u"heard %1 ms after the stop"_s.arg(rendered / 48)));
        }
    }

    // A sentence read whole into memory: mono at espeak-ng's rate, as long as a sentence is
    // read, with the energy of speech, never clipped.
    void rendersASentence() {
        QString problem;
        const auto clip = m_voice->render(kSentence, m_mandarin, 0, &problem);
        QVERIFY2(clip, qPrintable(problem));
        QCOMPARE(clip->sampleRate, 22050);
        QCOMPARE(clip->channels, 1);
        const double seconds = spokenSeconds(*clip);
        QVERIFY2(seconds > 1.5 && seconds < 8, qPrintable(QString::number(seconds)));
        QVERIFY2(rmsOf(*clip) > 0.03, qPrintable(QString::number(rmsOf(*clip))));
        const float peak =
            std::abs(*std::max_element(clip->samples.begin(), clip->samples.end(),
                                       [](float a, float b) { return std::abs(a) < std::abs(b); }));
        QVERIFY(peak <= 1.0f && peak > 0.1f);
    }

    // Without a voice it knows, Mandarin reads; another voice reads differently, and a faster
    // rate quicker.
    void rendersWithTheVoiceAndRate_data() {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("asMandarin");
        QTest::newRow("Mandarin") << u"mandarin"_s << 0 << true;
        QTest::newRow("no voice") << QString() << 0 << true;
        QTest::newRow("unknown voice") << u"no such voice"_s << 0 << true;
        QTest::newRow("English") << u"english"_s << 0 << false;
        QTest::newRow("faster") << u"mandarin"_s << 2 << false;
    }
    void rendersWithTheVoiceAndRate() {
        QFETCH(QString, voice);
        QFETCH(int, rate);
        QFETCH(bool, asMandarin);
        if (voice == u"english"_s) voice = m_english;
        if (voice == u"mandarin"_s) voice = m_mandarin;
        const auto mandarin = m_voice->render(kSentence, m_mandarin, 0, nullptr);
        const auto clip = m_voice->render(kSentence, voice, rate, nullptr);
        QVERIFY(mandarin && clip);
        QString why;
        QVERIFY2(sameReading(*clip, *mandarin, &why) == asMandarin, qPrintable(why));
        if (rate > 0) QCOMPARE_LT(spokenSeconds(*clip), 0.9 * spokenSeconds(*mandarin));
    }

    void refusesEmptyText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << QString();
        QTest::newRow("blanks") << u"  \n\t "_s;
    }
    void refusesEmptyText() {
        QFETCH(QString, text);
        QString problem;
        QVERIFY(!m_voice->render(text, m_mandarin, 0, &problem));
        QCOMPARE(problem, u"文本是空的"_s);
    }

    // Two threads render at once, over and over: each gets its own text whole, as it reads
    // alone, in its own voice and rate.
    void rendersOnTwoThreadsAtOnce() {
        const QString english = u"Please leave the building now."_s;
        const auto chinese = m_voice->render(kSentence, m_mandarin, 0, nullptr);
        const auto alone = m_voice->render(english, m_english, 3, nullptr);
        QVERIFY(chinese && alone);
        QVERIFY(!sameReading(*chinese, *alone));
        std::atomic<int> wrong{0};
        const auto renderAgain = [&](const QString &text, const QString &voice, int rate,
                                     const std::shared_ptr<const PcmClip> &expected) {
            for (int i = 0; i < 4; ++i) {
                const auto clip = m_voice->render(text, voice, rate, nullptr);
                if (!clip || !sameReading(*clip, *expected)) ++wrong;
            }
        };
        std::thread first(renderAgain, kSentence, m_mandarin, 0, chinese);
        std::thread second(renderAgain, english, m_english, 3, alone);
        first.join();
        second.join();
        QCOMPARE(wrong.load(), 0);
    }

    // The panel reads while texts are rendered, started before or during a render, or
    // stopped during one: every render is its text whole, and the panel's reading, unless
    // stopped, reaches its player whole, in the panel's voice.
    void rendersWhileThePanelReads_data() {
        QTest::addColumn<bool>("panelFirst");
        QTest::addColumn<bool>("stopPanel");
        QTest::newRow("render during a reading") << true << false;
        QTest::newRow("reading during a render") << false << false;
        QTest::newRow("reading stopped during a render") << true << true;
    }
    void rendersWhileThePanelReads() {
        QFETCH(bool, panelFirst);
        QFETCH(bool, stopPanel);
        const QString english = u"Fire drill. Please walk to the sports ground."_s;
        const auto expected = m_voice->render(english, m_english, 2, nullptr);
        const auto panelAlone = m_voice->render(kLongText, m_mandarin, 1, nullptr);
        QVERIFY(expected && panelAlone);

        m_speech->SelectVoice(m_mandarin);
        m_speech->SetRate(1);
        std::shared_ptr<const PcmClip> rendered;
        std::thread renderer;
        const auto startRender = [&] {
            renderer = std::thread([&] {
                for (int i = 0; i < 3; ++i) {
                    rendered = m_voice->render(english, m_english, 2, nullptr);
                    if (!rendered || !sameReading(*rendered, *expected)) return;
                }
            });
        };
        if (panelFirst) {
            m_speech->Speak(kLongText);
            startRender();
        } else {
            startRender();
            QThread::msleep(5);
            m_speech->Speak(kLongText);
        }
        if (stopPanel) m_speech->Stop();

        // The panel's reading, rendered as the device would take it, to its end.
        std::vector<float> block(2 * kBlock);
        int first = -1;
        int last = -1;
        QElapsedTimer wall;
        wall.start();
        for (int frame = 0; m_engine->isPlaying(kSpeechPlayer) && !wall.hasExpired(20000);
             frame += kBlock) {
            m_engine->render(block.data(), kBlock);
            for (int i = 0; i < kBlock; ++i) {
                if (std::abs(block[2 * i]) <= 1e-3f) continue;
                if (first < 0) first = frame + i;
                last = frame + i;
            }
            if (frame % 4800 == 0) QThread::msleep(1);
        }
        renderer.join();
        QVERIFY(rendered);
        QString why;
        QVERIFY2(sameReading(*rendered, *expected, &why), qPrintable(why));
        QVERIFY(!m_engine->isPlaying(kSpeechPlayer));
        if (stopPanel) {
            QCOMPARE(first, -1);
            return;
        }
        const double heard = double(last - first + 1) / 48000;
        QVERIFY2(std::abs(heard - spokenSeconds(*panelAlone)) < 0.05,
                 qPrintable(
                     u"%1 s heard, %2 s read alone"_s.arg(heard).arg(spokenSeconds(*panelAlone))));
    }

private:
    std::optional<AudioEngine> m_engine;
    std::optional<EspeakVoice> m_voice;
    std::optional<EspeakSpeechEngine> m_speech;
    QString m_mandarin;
    QString m_english;
};

QTEST_GUILESS_MAIN(TestEspeakSpeech)
#include "tst_espeakspeech.moc"
