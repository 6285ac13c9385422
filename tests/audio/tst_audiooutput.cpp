#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "audio/audioengine.h"
#include "audio/audiooutput.h"
#include "pipewireserver.h"
#include "pulseserver.h"
#include "recording.h"
#include "tonefile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The longest stretch of one side louder than `threshold`, in 10 ms windows: {first, length}.
std::pair<int, int> longestLoudRun(const QByteArray &raw, int side, double threshold) {
    std::pair<int, int> best{-1, 0};
    for (const auto &[first, frames] : loudStretches(raw, side, threshold)) {
        if (frames / kWindowFrames > best.second) {
            best = {int(first / kWindowFrames), int(frames / kWindowFrames)};
        }
    }
    return best;
}

// The frames at which the left side rises above `threshold` (full scale 1) after at least a
// 10 ms window of silence: where each play begins.
std::vector<qint64> onsets(const QByteArray &raw, double threshold) {
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    const qint64 frames = raw.size() / 4;
    std::vector<qint64> found;
    qint64 quiet = 0;
    for (qint64 i = 0; i < frames; ++i) {
        const double left = std::abs(samples[2 * i] / 32768.0);
        if (left > threshold && quiet >= kWindowFrames) found.push_back(i);
        quiet = left < 0.001 ? quiet + 1 : 0;
    }
    return found;
}

// 300 ms of the sink's sound as parec records it: a running stream, with its 40 ms buffer, would
// have been asked for sound many times meanwhile.
constexpr qint64 kSinkPlaysOnBytes = 300 * 48 * 4;

std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

class TestAudioOutput : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::optional<PulseServer> m_pulse;
    QString m_pulseProblem;
    bool m_pulseTried = false;
    std::optional<PipeWireServer> m_pipewire;
    QString m_pipewireProblem;
    bool m_pipewireTried = false;

    // Starts the server once; m_pulseProblem then tells why it could not be.
    void startPulse() {
        if (m_pulseTried) return;
        m_pulseTried = true;
        m_pulseProblem = m_pulse->start();
    }

    // The servers a desktop may play through: the outage cases run on each.
    static QStringList serverKinds() { return {u"PulseAudio"_s, u"PipeWire"_s}; }

    // Runs `test` with the server of that kind, started the first time, or skips with why it
    // cannot be started. The program finds PipeWire through PULSE_SERVER, which points there
    // for the run and is put back after it.
    template <typename Test>
    void onServer(const QString &kind, Test test) {
        if (kind == u"PulseAudio"_s) {
            startPulse();
            if (!m_pulseProblem.isEmpty()) QSKIP(qPrintable(m_pulseProblem));
            test(*m_pulse);
            return;
        }
        if (!m_pipewireTried) {
            m_pipewireTried = true;
            m_pipewireProblem = m_pipewire->start();
        }
        if (!m_pipewireProblem.isEmpty()) QSKIP(qPrintable(m_pipewireProblem));
        const std::optional<QByteArray> pulseServer = qEnvironmentVariableIsSet("PULSE_SERVER")
                                                          ? std::optional(qgetenv("PULSE_SERVER"))
                                                          : std::nullopt;
        const auto putBack = qScopeGuard([&] {
            if (pulseServer) {
                qputenv("PULSE_SERVER", *pulseServer);
            } else {
                qunsetenv("PULSE_SERVER");
            }
        });
        qputenv("PULSE_SERVER", m_pipewire->address());
        test(*m_pipewire);
    }

    // A constant level on both sides, so that the first frame of a play stands out at once.
    QString level(const QString &name, double seconds) {
        Tone t;
        t.seconds = seconds;
        t.levels[0] = t.levels[1] = 0.5f;
        const QString path = m_dir.filePath(name);
        return t.writeTo(path) ? path : QString();
    }

    QString tone(const QString &name, double seconds) {
        Tone t;
        t.seconds = seconds;
        t.frequency = 440;
        t.levels[0] = t.levels[1] = 0.5f;
        const QString path = m_dir.filePath(name);
        return t.writeTo(path) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Every sound server this test meets is its own: none runs yet at this address.
        m_pulse.emplace(m_dir.filePath(u"runtime"_s));
        m_pipewire.emplace(m_dir.filePath(u"pipewire"_s));
    }

    void cleanupTestCase() {
        m_pipewire.reset();
        m_pulse.reset();
    }

    // With no sound server at all the program runs on: the engine plays into the null output
    // at real-time pace, so a 0.3 s file takes about 0.3 s to end. Once a server appears, the
    // output moves to it and names its sink.
    void nullOutputKeepsTimeUntilAServerAppears() {
        AudioEngine engine;
        AudioOutput output(engine);
        QSignalSpy states(&output, &AudioOutput::stateChanged);
        output.start();
        // Looked for twice more since the first look failed: the pass between, on without a
        // server, has shown where the sound goes.
        QTRY_VERIFY(output.serverLooks() >= 3);
        QVERIFY(!output.isUsingDevice());
        QCOMPARE(output.stateText(), AudioOutput::silentStateText());

        const QString path = tone(u"short.wav"_s, 0.3);
        QElapsedTimer clock;
        clock.start();
        engine.play(0, path, GainMatrix::asRecorded());
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(0), 3000);
        QCOMPARE_GE(clock.elapsed(), 250);
        QCOMPARE_LE(clock.elapsed(), 1500);

        startPulse();
        if (!m_pulseProblem.isEmpty()) QSKIP(qPrintable(m_pulseProblem));
        clock.restart();
        QTRY_VERIFY_WITH_TIMEOUT(output.isUsingDevice(), 3000);
        QCOMPARE_LE(clock.elapsed(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(output.stateText(), u"Null Output"_s, 3000);
        QVERIFY(!states.isEmpty());
        QCOMPARE(states.last().first().toString(), u"Null Output"_s);
    }

    // Through libpulse into the server: a left-only tone reaches only the left channel, a
    // right-only tone only the right one, and blocking the GUI thread for two seconds in the
    // middle of the left tone leaves no gap in it. The output rests between the two: nothing
    // is rendered, and the right tone, started on a resting stream, is heard at once.
    void separatesSidesThroughTheDevice() {
        startPulse();
        if (!m_pulseProblem.isEmpty()) QSKIP(qPrintable(m_pulseProblem));
        const QString recording = m_dir.filePath(u"recorded.raw"_s);
        QVERIFY(m_pulse->startRecording(recording));
        AudioEngine engine;
        AudioOutput output(engine);
        output.start();
        QTRY_VERIFY_WITH_TIMEOUT(output.isUsingDevice(), 8000);

        const QString leftTone = tone(u"left.wav"_s, 2.5);
        const QString rightTone = tone(u"right.wav"_s, 0.5);
        engine.play(0, leftTone, GainMatrix::leftOnly());
        QThread::msleep(2000);  // a GUI thread busy with something else
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(0), 5000);

        // Resting: once the tail has been written the stream is corked, and nothing more is
        // rendered while the sink plays on for many times the stream's buffer.
        QTRY_VERIFY(m_pulse->streamCorked(u"Quillmere"_s) == true);
        const std::uint64_t rendered = engine.renderedFrames();
        const qint64 recorded = QFileInfo(recording).size();
        QTRY_VERIFY(QFileInfo(recording).size() >= recorded + kSinkPlaysOnBytes);
        QCOMPARE(engine.renderedFrames(), rendered);

        const qint64 playedAt = QDateTime::currentMSecsSinceEpoch();
        engine.play(1, rightTone, GainMatrix::rightOnly());
        while (engine.isPlaying(1) || QDateTime::currentMSecsSinceEpoch() < playedAt + 800) {
            m_pulse->noteRecordingGrowth();
            QTest::qWait(5);
        }
        m_pulse->stopRecording();
        QCOMPARE(engine.underflowFrames(), 0u);

        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray raw = file.readAll();
        const std::vector<double> left = windowRms(raw, 0);
        const std::vector<double> right = windowRms(raw, 1);
        const auto [leftStart, leftLength] = longestLoudRun(raw, 0, 0.1);
        const auto [rightStart, rightLength] = longestLoudRun(raw, 1, 0.1);
        // 10 ms windows: 250 for the left tone, 50 for the right one, give or take the two
        // windows a tone's ends share with silence.
        QVERIFY2(std::abs(leftLength - 250) <= 2, qPrintable(QString::number(leftLength)));
        QVERIFY2(std::abs(rightLength - 50) <= 2, qPrintable(QString::number(rightLength)));
        QVERIFY2(rightStart >= leftStart + leftLength,
                 qPrintable(u"left %1+%2, right %3+%4"_s.arg(leftStart)
                                .arg(leftLength)
                                .arg(rightStart)
                                .arg(rightLength)));
        // A play on a resting stream is heard at once, not after the stream has been set up
        // again (the measured figure, under 50 ms, is in the performance notes).
        const double heardAfter = m_pulse->recordedAt(rightStart * kWindowFrames) - playedAt;
        qInfo("A play on a resting stream was heard %.0f ms after play()", heardAfter);
        QVERIFY2(heardAfter < 150, qPrintable(QString::number(heardAfter)));
        // Every window of one tone but the two it shares with silence: the other side is mute.
        for (int i = leftStart + 1; i < leftStart + leftLength - 1; ++i) {
            QCOMPARE_LT(right[i], 0.001);
        }
        for (int i = rightStart + 1; i < rightStart + rightLength - 1; ++i) {
            QCOMPARE_LT(left[i], 0.001);
        }
    }

    // A playAt() made on a resting output 600 ms ahead, as the schedule makes them, is heard at
    // the sink at its due time: the play wakes the stream ahead, the output tells the engine
    // when each buffer will be heard, and the engine places the first frame there. (The
    // figures over many plays are in the performance notes.)
    void timedPlayIsHeardOnTime() {
        startPulse();
        if (!m_pulseProblem.isEmpty()) QSKIP(qPrintable(m_pulseProblem));
        const QString recording = m_dir.filePath(u"timed.raw"_s);
        QVERIFY(m_pulse->startRecording(recording));
        AudioEngine engine;
        AudioOutput output(engine);
        output.start();
        QTRY_VERIFY_WITH_TIMEOUT(output.isUsingDevice(), 8000);
        const QString path = level(u"timed.wav"_s, 0.2);
        const int plays = 3;
        const int aheadMs = 600;
        std::vector<double> dueAtMs;  // on the wall clock, which places the recorded frames
        for (int i = 0; i < plays; ++i) {
            // Each play finds the recording running and the output resting (the stream corked
            // 300 ms after the last play ended, or since it was made).
            QTRY_VERIFY(QFileInfo(recording).size() > 0);
            QTRY_VERIFY(m_pulse->streamCorked(u"Quillmere"_s) == true);
            const qint64 wallNow = QDateTime::currentMSecsSinceEpoch();
            engine.playAt(0, path, GainMatrix::asRecorded(), 1,
                          steadyNowNs() + std::int64_t(aheadMs) * 1'000'000);
            dueAtMs.push_back(double(wallNow + aheadMs));
            while (QDateTime::currentMSecsSinceEpoch() < wallNow + aheadMs + 400) {
                m_pulse->noteRecordingGrowth();
                QTest::qWait(2);
            }
        }
        m_pulse->stopRecording();
        QCOMPARE(engine.underflowFrames(), 0u);

        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::vector<qint64> starts = onsets(file.readAll(), 0.25);
        QCOMPARE(int(starts.size()), plays);
        double worstMs = 0;
        for (int i = 0; i < plays; ++i) {
            const double offMs =
                m_pulse->recordedAt(starts[std::size_t(i)]) - dueAtMs[std::size_t(i)];
            qInfo("A playAt() was heard %+.1f ms from its due time", offMs);
            worstMs = std::max(worstMs, std::abs(offMs));
        }
        QVERIFY2(worstMs <= 10, qPrintable(QString::number(worstMs)));
    }

    // A playAt() waiting for its frame while the server goes away: back 0.5 s later (and the
    // time a server takes to start), and back only 0.5 s before the frame. The stream made anew
    // runs at once for the waiting play, and the play is heard at its due time. (Restarts the
    // server.)
    void timedPlayAcrossAnOutage_data() {
        QTest::addColumn<int>("aheadMs");
        QTest::addColumn<int>("backBeforeDueMs");  // -1: as soon as the server has started
        QTest::newRow("back after 0.5 s") << 4000 << -1;
        QTest::newRow("back 0.5 s before its frame") << 5000 << 500;
    }
    void timedPlayAcrossAnOutage() {
        QFETCH(int, aheadMs);
        QFETCH(int, backBeforeDueMs);
        startPulse();
        if (!m_pulseProblem.isEmpty()) QSKIP(qPrintable(m_pulseProblem));
        AudioEngine engine;
        AudioOutput output(engine);
        output.start();
        QTRY_VERIFY_WITH_TIMEOUT(output.isUsingDevice(), 8000);
        const qint64 dueAtMs = QDateTime::currentMSecsSinceEpoch() + aheadMs;
        const AudioEngine::PlayId play =
            engine.playAt(0, level(u"across.wav"_s, 0.2), GainMatrix::asRecorded(), 1,
                          steadyNowNs() + std::int64_t(aheadMs) * 1'000'000);
        // The play wakes the stream ahead of its frame: the server goes while it runs.
        QTRY_VERIFY(m_pulse->streamCorked(u"Quillmere"_s) == false);
        m_pulse->stopServer();
        QTRY_VERIFY_WITH_TIMEOUT(!output.isUsingDevice(), 2000);
        QTest::qWait(500);
        QCOMPARE(m_pulse->prepare(), QString());
        if (backBeforeDueMs >= 0) {
            const qint64 waitMs = dueAtMs - backBeforeDueMs - QDateTime::currentMSecsSinceEpoch();
            QVERIFY2(waitMs > 0, "the server took too long to start");
            QTest::qWait(int(waitMs));
        }
        QCOMPARE(m_pulse->open(), QString());
        const QString recording = m_dir.filePath(u"across.raw"_s);
        QVERIFY(m_pulse->startRecording(recording));
        QVERIFY2(QDateTime::currentMSecsSinceEpoch() < dueAtMs - 300, "the server came back late");
        while (QDateTime::currentMSecsSinceEpoch() < dueAtMs + 400) {
            m_pulse->noteRecordingGrowth();
            QTest::qWait(2);
        }
        m_pulse->stopRecording();
        const AudioEngine::PlayOutcome outcome = engine.outcome(0, play);
        QVERIFY(!outcome.heardNowhere);
        QCOMPARE(outcome.ending, AudioEngine::PlayOutcome::Ending::Finished);

        QFile file(recording);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::vector<qint64> starts = onsets(file.readAll(), 0.25);
        QCOMPARE(int(starts.size()), 1);
        const double offMs = m_pulse->recordedAt(starts[0]) - double(dueAtMs);
        qInfo("Heard %+.1f ms from its due time", offMs);
        QVERIFY2(std::abs(offMs) <= 15, qPrintable(QString::number(offMs)));
    }

    // The sound server going away in the middle of a file, for a short and a long outage:
    // the file still ends at its time on the null output, and once the server answers again
    // the output is back on it within a second, and a play is heard there. (Runs last: it
    // restarts the server.)
    void comesBackAfterAnOutage_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("outageMs");
        for (const QString &server : serverKinds()) {
            QTest::addRow("%s, 1 s", qPrintable(server)) << server << 1000;
            QTest::addRow("%s, 30 s", qPrintable(server)) << server << 30000;
        }
    }
    void comesBackAfterAnOutage() {
        QFETCH(QString, server);
        QFETCH(int, outageMs);
        onServer(server, [&](auto &sound) {
            AudioEngine engine;
            AudioOutput output(engine);
            output.start();
            QTRY_VERIFY_WITH_TIMEOUT(output.isUsingDevice(), 8000);
            QElapsedTimer clock;
            clock.start();
            const AudioEngine::PlayId play =
                engine.play(0, tone(u"long.wav"_s, 2.0), GainMatrix::asRecorded());
            // Lost once the file sounds on the server.
            QTRY_VERIFY(engine.outcome(0, play).stage == AudioEngine::PlayOutcome::Stage::Sounding);
            sound.stopServer();
            QTRY_VERIFY_WITH_TIMEOUT(!output.isUsingDevice(), 2000);
            QCOMPARE(output.stateText(), AudioOutput::silentStateText());
            QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(0), 5000);
            // Real-time pace throughout: not cut short, and not held up by the lost server.
            QCOMPARE_GE(clock.elapsed(), 1900);
            QCOMPARE_LE(clock.elapsed(), 2600);

            QTest::qWait(std::max(0, outageMs - int(clock.elapsed()) + 300));
            QCOMPARE(sound.start(), QString());
            clock.restart();
            QTRY_VERIFY_WITH_TIMEOUT(output.isUsingDevice(), 3000);
            qInfo("Back on the server %lld ms after it answered again", clock.elapsed());
            QCOMPARE_LE(clock.elapsed(), 1000);

            const QString recording = m_dir.filePath(u"after-outage.raw"_s);
            QVERIFY(sound.startRecording(recording));
            QTest::qWait(300);
            engine.play(1, tone(u"after.wav"_s, 0.3), GainMatrix::asRecorded());
            QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(1), 3000);
            QTest::qWait(300);
            sound.stopRecording();
            QFile file(recording);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const auto heard = longestLoudRun(file.readAll(), 0, 0.1);
            QVERIFY2(std::abs(heard.second - 30) <= 2, qPrintable(QString::number(heard.second)));
        });
    }

    // The sound server lost in the middle of a file (ended, or frozen so that it asks for no
    // sound) and back while it still plays: the stream made anew is running once ready, so the
    // rest of the file is heard, and so is the next play. A frozen server is left within a
    // moment of its 2 s of silence. (Restarts the server.)
    void comesBackWhileAFilePlays_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("outageMs");
        for (const QString &server : serverKinds()) {
            const QByteArray name = server.toUtf8();
            QTest::addRow("%s, ended, back after 0.5 s", name.constData())
                << server << u"ended"_s << 500;
            QTest::addRow("%s, ended, back after 5 s", name.constData())
                << server << u"ended"_s << 5000;
            QTest::addRow("%s, frozen for 6 s", name.constData()) << server << u"frozen"_s << 6000;
            QTest::addRow("%s, stream killed", name.constData()) << server << u"killed"_s << 0;
            QTest::addRow("%s, sink unloaded for 1 s", name.constData())
                << server << u"unloaded"_s << 1000;
            QTest::addRow("%s, sink unloaded for 1 s, a stand-in made", name.constData())
                << server << u"stand-in"_s << 1000;
        }
    }
    void comesBackWhileAFilePlays() {
        QFETCH(QString, server);
        QFETCH(QString, how);
        QFETCH(int, outageMs);
        const bool frozen = how == u"frozen"_s;
        onServer(server, [&](auto &sound) {
            AudioEngine engine;
            AudioOutput output(engine);
            output.start();
            QTRY_VERIFY_WITH_TIMEOUT(output.isUsingDevice(), 8000);
            const AudioEngine::PlayId play =
                engine.play(0, tone(u"longer.wav"_s, 14.0), GainMatrix::asRecorded());
            // Lost once the file sounds on the server.
            QTRY_VERIFY(engine.outcome(0, play).stage == AudioEngine::PlayOutcome::Stage::Sounding);
            QElapsedTimer away;
            away.start();
            if (how == u"killed"_s) {
                // A stream is made anew at once; the server stays.
                QVERIFY(sound.killStreamsOf(u"Quillmere"_s));
            } else if (how == u"unloaded"_s) {
                // The server stays, with no sink to play on. PulseAudio ends the stream;
                // PipeWire keeps it, linked to nothing and asking for nothing, and the output
                // leaves it when the sink's removal is announced, long before its stall watch
                // (2 s) would.
                QCOMPARE(sound.pactl({u"unload-module"_s, u"module-null-sink"_s}), 0);
                QTRY_VERIFY_WITH_TIMEOUT(!output.isUsingDevice(), 2000);
                QCOMPARE_LE(away.elapsed(), 1500);
            } else if (how == u"stand-in"_s) {
                // The server makes a sink that plays nowhere ("Dummy Output"), and the stream
                // ends up there (PulseAudio moves it; on PipeWire the output leaves the removed
                // sink and makes it anew): the output says that nothing is heard.
                QCOMPARE(sound.pactl({u"load-module"_s, u"module-always-sink"_s}), 0);
                QCOMPARE(sound.pactl({u"unload-module"_s, u"module-null-sink"_s}), 0);
                QTRY_COMPARE_WITH_TIMEOUT(output.stateText(), u"Dummy Output"_s, 3000);
                QVERIFY(!output.isUsingDevice());
            } else if (frozen) {
                QVERIFY(sound.freezeServer(true));
                QTRY_VERIFY_WITH_TIMEOUT(!output.isUsingDevice(), 4000);
                QCOMPARE_GE(away.elapsed(), 1900);
            } else {
                sound.stopServer();
                QTRY_VERIFY_WITH_TIMEOUT(!output.isUsingDevice(), 2000);
            }
            QTest::qWait(std::max<qint64>(0, outageMs - away.elapsed()));
            if (frozen) {
                QVERIFY(sound.freezeServer(false));
            } else if (how == u"ended"_s) {
                QCOMPARE(sound.start(), QString());
            } else if (how == u"unloaded"_s || how == u"stand-in"_s) {
                QCOMPARE(sound.pactl({u"load-module"_s, u"module-null-sink"_s, u"sink_name=zones"_s,
                                      u"rate=48000"_s, u"channels=2"_s}),
                         0);
                if (how == u"stand-in"_s) {
                    QCOMPARE(sound.pactl({u"set-default-sink"_s, u"zones"_s}), 0);
                    QCOMPARE(sound.pactl({u"unload-module"_s, u"module-always-sink"_s}), 0);
                }
            }
            QTRY_VERIFY_WITH_TIMEOUT(output.isUsingDevice(), 3000);
            QVERIFY(engine.isPlaying(0));

            // The longest sound on the left of a recording of `ms` after `meanwhile`, in 10 ms
            // windows; the recording runs 300 ms before it, so that nothing of it is missed.
            const auto heardOver = [&](const QString &name, int ms,
                                       const std::function<void()> &meanwhile) {
                const QString recording = m_dir.filePath(name);
                if (!sound.startRecording(recording)) return -1;
                QTest::qWait(300);
                meanwhile();
                QTest::qWait(ms);
                sound.stopRecording();
                QFile file(recording);
                return file.open(QIODevice::ReadOnly)
                           ? longestLoudRun(file.readAll(), 0, 0.1).second
                           : -1;
            };
            // The rest of the file. The private server's sink starts with a long latency while
            // this stream is the only one on it (about 1.6 s, until its keep-alive stream
            // connects), so the recording is long enough for a second of sound after that.
            const int rest = heardOver(u"rest.raw"_s, 2500, [] {});
            QVERIFY2(rest >= 70, qPrintable(QString::number(rest)));
            engine.stop(0);

            const int next = heardOver(u"next.raw"_s, 900, [&] {
                engine.play(1, tone(u"next.wav"_s, 0.3), GainMatrix::asRecorded());
            });
            QVERIFY2(std::abs(next - 30) <= 2, qPrintable(QString::number(next)));
        });
    }
};

QTEST_GUILESS_MAIN(TestAudioOutput)
#include "tst_audiooutput.moc"
