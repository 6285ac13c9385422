#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <optional>
#include <vector>

#include "audio/audioengine.h"
#include "audio/audiooutput.h"
#include "pulseserver.h"
#include "tonefile.h"

using namespace Qt::Literals::StringLiterals;

// A machine without a sound server: the output plays on ALSA's default device. Here that
// device is ALSA's file plugin over its null device, configured in a home folder of the test's
// own, so what the program writes to the device can be read back without a sound card.
class TestAlsaOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QFile config(m_dir.filePath(u".asoundrc"_s));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("pcm.!default { type file; slave.pcm \"null\"; file \"" +
                     QFile::encodeName(device()) + "\"; format \"raw\" }\n");
        config.close();
        QFile client(m_dir.filePath(u"client.conf"_s));
        QVERIFY(client.open(QIODevice::WriteOnly));
        client.write("autospawn = no\n");
        client.close();
        // Read when ALSA and libpulse are first used, which is later than this. The private
        // server's address is set now, though nothing answers there before the last case.
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(m_dir.filePath(u"client.conf"_s)));
        m_pulse.emplace(m_dir.filePath(u"runtime"_s));
    }
    void cleanupTestCase() { m_pulse.reset(); }

    // A left-zone tone reaches the left side of the device only; once it has ended the device
    // rests, and nothing more is written to it.
    void playsOnAlsaAndRests() {
        Tone tone;
        tone.seconds = 0.3;
        tone.levels[0] = tone.levels[1] = 0.5f;
        QVERIFY(tone.writeTo(m_dir.filePath(u"tone.wav"_s)));

        AudioEngine engine;
        AudioOutput output(engine);
        output.start();
        QTRY_COMPARE_WITH_TIMEOUT(output.stateText(), u"ALSA：default"_s, 5000);
        QVERIFY(output.isUsingDevice());

        engine.play(0, m_dir.filePath(u"tone.wav"_s), GainMatrix::leftOnly());
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(0), 3000);
        QTest::qWait(600);
        const qint64 rested = QFileInfo(device()).size();
        QTest::qWait(500);
        QCOMPARE(QFileInfo(device()).size(), rested);

        QFile written(device());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
        std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
        qint64 leftFrames = 0, rightFrames = 0;
        for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
            leftFrames += samples[i] != 0;
            rightFrames += samples[i + 1] != 0;
        }
        // 0.3 s of a sine: all but its zero crossings.
        QVERIFY2(std::abs(leftFrames - 14400) < 480, qPrintable(QString::number(leftFrames)));
        QCOMPARE(rightFrames, 0);
    }

    // A sound server that appears later takes over: ALSA is closed, and the stream plays on
    // the server within a second of it answering.
    void movesToAServerThatAppears() {
        AudioEngine engine;
        AudioOutput output(engine);
        output.start();
        QTRY_COMPARE_WITH_TIMEOUT(output.stateText(), u"ALSA：default"_s, 5000);
        const QString why = m_pulse->start();
        if (!why.isEmpty()) QSKIP(qPrintable(why));
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(output.stateText(), u"Null Output"_s, 3000);
        QCOMPARE_LE(clock.elapsed(), 1000);
        QVERIFY(output.isUsingDevice());
    }

private:
    QString device() const { return m_dir.filePath(u"device.raw"_s); }

    QTemporaryDir m_dir;
    std::optional<PulseServer> m_pulse;
};

QTEST_GUILESS_MAIN(TestAlsaOutput)
#include "tst_alsaoutput.moc"
