#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/alsaplayback.h"
#include "audio/audioengine.h"
#include "audio/audiooutput.h"
#include "pulseserver.h"
#include "tonefile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A device whose driver wedges: its first write never returns until the test lets it.
class WedgedDevice final : public PcmDevice {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool writing = false;
        bool released = false;
        bool closed = false;

        template <typename Test>
        bool waitFor(Test test) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(10), test);
        }
        void set(bool State::*flag) {
            {
                std::lock_guard lock(mutex);
                this->*flag = true;
            }
            changed.notify_all();
        }
    };

    explicit WedgedDevice(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    ~WedgedDevice() override { m_state->set(&State::closed); }

    int bufferFrames() const override { return 1920; }
    int periodFrames() const override { return 480; }
    std::int64_t roomFrames() override { return 1920; }
    int write(const float *, int count) override {
        m_state->set(&State::writing);
        m_state->waitFor([this] { return m_state->released; });
        return count;
    }
    std::int64_t delayFrames() override { return 0; }
    void pause() override {}
    bool resume() override { return true; }
    std::uint64_t underruns() const override { return 0; }

private:
    std::shared_ptr<State> m_state;
};

// ALSA's default device, telling the test whether the output has paused it.
class WatchedDevice final : public PcmDevice {
public:
    WatchedDevice(std::unique_ptr<PcmDevice> device, std::shared_ptr<std::atomic<bool>> paused)
        : m_device(std::move(device)), m_paused(std::move(paused)) {}

    int bufferFrames() const override { return m_device->bufferFrames(); }
    int periodFrames() const override { return m_device->periodFrames(); }
    std::int64_t roomFrames() override { return m_device->roomFrames(); }
    int write(const float *frames, int count) override { return m_device->write(frames, count); }
    std::int64_t delayFrames() override { return m_device->delayFrames(); }
    void pause() override {
        m_device->pause();
        m_paused->store(true);
    }
    bool resume() override {
        m_paused->store(false);
        return m_device->resume();
    }
    std::uint64_t underruns() const override { return m_device->underruns(); }

private:
    std::unique_ptr<PcmDevice> m_device;
    std::shared_ptr<std::atomic<bool>> m_paused;
};

}  // namespace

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

        auto paused = std::make_shared<std::atomic<bool>>(false);
        AudioOutput::Devices devices;
        devices.openPcm = [paused](int rate, int latencyMs,
                                   QString *error) -> std::unique_ptr<PcmDevice> {
            std::unique_ptr<PcmDevice> device = AlsaPlayback::open(rate, latencyMs, error);
            if (!device) return nullptr;
            return std::make_unique<WatchedDevice>(std::move(device), paused);
        };
        AudioEngine engine;
        AudioOutput output(engine, devices);
        output.start();
        QTRY_COMPARE_WITH_TIMEOUT(output.stateText(), u"ALSA：default"_s, 5000);
        QVERIFY(output.isUsingDevice());

        engine.play(0, m_dir.filePath(u"tone.wav"_s), GainMatrix::leftOnly());
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(0), 3000);
        // Resting: the device paused once the tail was written, and nothing more written while
        // the output looks for a sound server twice more. The pass of the output thread that
        // makes the first of those looks would write to a device that still ran.
        QTRY_VERIFY(paused->load());
        const qint64 rested = QFileInfo(device()).size();
        const int looks = output.serverLooks();
        QTRY_VERIFY(output.serverLooks() >= looks + 2);
        QCOMPARE(QFileInfo(device()).size(), rested);
        QVERIFY(output.isUsingDevice());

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

    // A device that stops answering in the middle of a write does not keep the program from
    // closing: the output is gone within a second, and its thread, left behind, ends once the
    // device returns, touching neither the output nor the engine (both destroyed by then).
    void closesWithoutWaitingForAWedgedDevice() {
        Tone tone;
        QVERIFY(tone.writeTo(m_dir.filePath(u"wedged.wav"_s)));
        auto state = std::make_shared<WedgedDevice::State>();
        auto engine = std::make_unique<AudioEngine>();
        AudioOutput::Devices devices;
        devices.soundServer = false;
        devices.openPcm = [state](int, int, QString *) {
            return std::make_unique<WedgedDevice>(state);
        };
        auto output = std::make_unique<AudioOutput>(*engine, devices);
        // Begun before the output has a device, as a row due at the program's start is: the
        // device, once open, plays it.
        engine->play(0, m_dir.filePath(u"wedged.wav"_s), GainMatrix::asRecorded());
        output->start();
        QVERIFY(state->waitFor([&] { return state->writing; }));

        auto closing = std::async(std::launch::async, [&] { output.reset(); });
        const bool closed = closing.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!closed) state->set(&WedgedDevice::State::released);
        QVERIFY2(closed, "closing waited for the wedged device");
        engine.reset();
        state->set(&WedgedDevice::State::released);
        QVERIFY(state->waitFor([&] { return state->closed; }));
    }

private:
    QString device() const { return m_dir.filePath(u"device.raw"_s); }

    QTemporaryDir m_dir;
    std::optional<PulseServer> m_pulse;
};

QTEST_GUILESS_MAIN(TestAlsaOutput)
#include "tst_alsaoutput.moc"
