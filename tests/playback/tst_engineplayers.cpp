#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "audio/audioengine.h"
#include "audio/tonefile.h"
#include "fakeplayer.h"
#include "offlinerender.h"
#include "playback/playbackchannel.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/streamoutlet.h"
#include "playback/zoneoutlet.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(GainMatrix)

class TestEnginePlayers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // A stereo file whose sides can be told apart: 0.5 on the left, 0.1 on the right.
        Tone tone;
        tone.seconds = 0.25;
        tone.levels[0] = 0.5f;
        tone.levels[1] = 0.1f;
        QVERIFY(tone.writeTo(file(u"sides.wav"_s)));
        Tone mp3;
        mp3.sampleRate = 44100;
        mp3.seconds = 0.2;
        mp3.frequency = 440;
        mp3.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        QVERIFY(mp3.writeTo(file(u"bell.mp3"_s)));
        Tone piece = tone;
        piece.seconds = 5;
        QVERIFY(piece.writeTo(file(u"long.wav"_s)));
    }

    void gainsForLevels_data() {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<GainMatrix>("gains");
        QTest::newRow("both") << 100 << 100 << GainMatrix::asRecorded();
        QTest::newRow("left") << 100 << 0 << GainMatrix::leftOnly();
        QTest::newRow("right") << 0 << 100 << GainMatrix::rightOnly();
        QTest::newRow("none") << 0 << 0 << GainMatrix::silence();
        QTest::newRow("half left") << 50 << 0 << GainMatrix{0.25f, 0.25f, 0, 0};
    }
    void gainsForLevels() {
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(GainMatrix, gains);
        QCOMPARE(GainMatrix::forLevels(left, right), gains);
    }

    // What each zone's channel puts on each side: one zone gets the whole piece as the mono
    // mix, the other side exact zeros; both zones get the file as recorded.
    void zonesReachTheirSides_data() {
        QTest::addColumn<QString>("zones");
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::newRow("left zone") << u"左,"_s << 0.3f << 0.0f;
        QTest::newRow("right zone") << u"右,"_s << 0.0f << 0.3f;
        QTest::newRow("both zones") << u"左,右,"_s << 0.5f << 0.1f;
    }
    void zonesReachTheirSides() {
        QFETCH(QString, zones);
        QFETCH(float, left);
        QFETCH(float, right);
        AudioEngine engine(offline());
        EnginePlayer leftZone(engine, 0), rightZone(engine, 1), bothZones(engine, 2);
        PlaybackChannels channels(leftZone, rightZone, bothZones);
        channels.ChannelFor(zones).StartFile(file(u"sides.wav"_s));
        const Rendered out = render(engine, 0.1);
        for (int frame : {0, 1000, out.frames() - 1}) {
            QCOMPARE(out.left(frame), left);
            QCOMPARE(out.right(frame), right);
        }
    }

    // A row with count 3 through the runner, driven by a clock of the test's own and heard
    // through the offline engine: three plays on the left side only, each started by the
    // once-a-second poll at most a second after the one before ended; then silence.
    void runnerPlaysCountedRowThroughTheEngine() {
        AudioEngine engine(offline());
        EnginePlayer leftZone(engine, 0), rightZone(engine, 1), bothZones(engine, 2);
        ScheduleTable table(1, 7);
        table.replaceCells(
            {QStringList(7),
             {u"1"_s, u"08:00:00"_s, {}, u"3"_s, u"1,"_s, file(u"sides.wav"_s), u"左,"_s}});
        FakeClock clock;
        clock.now = QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0, 2));  // a Monday
        ZoneOutlet outlet(leftZone, rightZone, bothZones);
        ScheduleRunner runner(table, clock, outlet);
        runner.clockTicker().fire();
        const Rendered out = render(engine, 4.0, [&runner] { runner.ReplayTick(); });
        const QList<QPair<int, int>> plays = out.soundingStretches();
        QCOMPARE(plays.size(), 3);
        for (int play = 0; play < 3; ++play) {
            QCOMPARE(plays[play].second, kRate / 4);
            QCOMPARE(out.left(plays[play].first), 0.3f);
            QCOMPARE(out.right(plays[play].first), 0.0f);
            if (play > 0) {
                const int pause = plays[play].first - (plays[play - 1].first + kRate / 4);
                QVERIFY2(pause >= 0 && pause <= kRate, qPrintable(QString::number(pause)));
            }
        }
        QVERIFY(leftZone.isStopped());
    }

    // On the second: rows walked a second ahead start on the engine frame of their second's
    // boundary, to the frame, on each zone and on the compact stream; an end time cuts on its
    // boundary's frame, and what played before sounds up to the frame before.
    void rowsStartOnTheFrameOfTheirSecond_data() {
        QTest::addColumn<QString>("zones");  // empty: the compact player
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::addColumn<int>("renderAheadMs");  // of the clock; negative: behind it
        QTest::addColumn<int>("firstHeardSecond");
        QTest::newRow("left zone") << u"左,"_s << 0.3f << 0.0f << 40 << 1;
        QTest::newRow("right zone") << u"右,"_s << 0.0f << 0.3f << 40 << 1;
        QTest::newRow("both zones") << u"左,右,"_s << 0.5f << 0.1f << 40 << 1;
        QTest::newRow("compact stream") << QString() << 0.5f << 0.1f << 40 << 1;
        // An output held up at the boundaries: the next second's start comes before the frame
        // of the last one was rendered. A player holds one timed start beside what sounds, so
        // the later one takes its place (and the engine tells the earlier one as dropped); the
        // later one and the end time still land on their frames.
        QTest::newRow("left zone, output behind") << u"左,"_s << 0.3f << 0.0f << -600 << 2;
        QTest::newRow("compact stream, output behind") << QString() << 0.5f << 0.1f << -600 << 2;
    }
    void rowsStartOnTheFrameOfTheirSecond() {
        QFETCH(QString, zones);
        QFETCH(float, left);
        QFETCH(float, right);
        QFETCH(int, renderAheadMs);
        QFETCH(int, firstHeardSecond);
        const bool compact = zones.isEmpty();
        AudioEngine engine(offline());
        // 08:00:01 starts the piece; 08:00:02 plays it again from its start; 08:00:03 cuts it.
        QStringList row = {u"1"_s, u"08:00:01"_s, {}, u"1"_s, u"1,"_s, file(u"long.wav"_s)};
        QStringList again = {u"2"_s, u"08:00:02"_s, u"08:00:03"_s,
                             u"1"_s, u"1,"_s,       file(u"long.wav"_s)};
        if (!compact) {
            row.append(zones);
            again.append(zones);
        }
        const Rendered out =
            playRows(engine, {QStringList(compact ? 6 : 7), row, again}, renderAheadMs);
        const int first = firstHeardSecond * kRate;
        QCOMPARE(out.soundingStretches(), (QList<QPair<int, int>>{{first, 3 * kRate - first}}));
        for (const int frame : {first, 2 * kRate - 1, 2 * kRate, 3 * kRate - 1}) {
            if (frame < first) continue;
            QCOMPARE(out.left(frame), left);
            QCOMPARE(out.right(frame), right);
        }
        QCOMPARE(engine.underflowFrames(), 0u);
    }

    // A count of -1, on a zone as on the compact stream: the file sounds over and over without
    // a gap from the row's second to its end time, both to the frame.
    void loopedRowSoundsUntilItsEndTime_data() {
        QTest::addColumn<QString>("zones");  // empty: the compact player
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("right");
        QTest::newRow("left zone") << u"左,"_s << 0.3f << 0.0f;
        QTest::newRow("both zones") << u"左,右,"_s << 0.5f << 0.1f;
        QTest::newRow("compact stream") << QString() << 0.5f << 0.1f;
    }
    void loopedRowSoundsUntilItsEndTime() {
        QFETCH(QString, zones);
        QFETCH(float, left);
        QFETCH(float, right);
        const bool compact = zones.isEmpty();
        AudioEngine engine(offline());
        // sides.wav lasts a quarter of a second: eight plays from 08:00:01 to 08:00:03.
        QStringList row = {u"1"_s,  u"08:00:01"_s, u"08:00:03"_s,
                           u"-1"_s, u"1,"_s,       file(u"sides.wav"_s)};
        if (!compact) row.append(zones);
        const Rendered out = playRows(engine, {QStringList(compact ? 6 : 7), row}, 40);
        QCOMPARE(out.soundingStretches(), (QList<QPair<int, int>>{{kRate, 2 * kRate}}));
        for (const int frame : {kRate, kRate * 5 / 4 - 1, kRate * 5 / 4, 3 * kRate - 1}) {
            QCOMPARE(out.left(frame), left);
            QCOMPARE(out.right(frame), right);
        }
        QCOMPARE(engine.underflowFrames(), 0u);
    }

    // The compact stream plays a count back to back without a gap, endlessly for -1.
    void compactStreamCounts_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("plays");
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("zero plays once") << 0 << 1;
        QTest::newRow("minus two plays once") << -2 << 1;
    }
    void compactStreamCounts() {
        QFETCH(int, count);
        QFETCH(int, plays);
        AudioEngine engine(offline());
        EngineMp3Playback stream(engine, 0);
        stream.Play(count, file(u"bell.mp3"_s));
        const Rendered out = render(engine, 1.5);
        const QList<QPair<int, int>> stretches = out.soundingStretches();
        QVERIFY(!stretches.isEmpty());
        const int played =
            stretches.last().first + stretches.last().second - stretches.first().first;
        const int expected = plays * kRate / 5;
        QVERIFY2(std::abs(played - expected) <= kRate / 50,  // within 20 ms
                 qPrintable(u"%1 frames, expected %2"_s.arg(played).arg(expected)));
        QVERIFY(!engine.isPlaying(0));
    }

    void compactStreamEndlessUntilStopped() {
        AudioEngine engine(offline());
        EngineMp3Playback stream(engine, 0);
        stream.Play(-1, file(u"bell.mp3"_s));
        render(engine, 2.0);
        QVERIFY(engine.isPlaying(0));
        stream.Stop();
        const Rendered after = render(engine, 0.05);
        QCOMPARE(after.soundingStretches().size(), 0);
        QVERIFY(!engine.isPlaying(0));
    }

private:
    // Four seconds from 08:00:00 (a Monday) of `rows` (six columns: the compact player's
    // stream; seven: the zones) played by a runner on the engine's players, rendered as the
    // output renders: in 10 ms blocks `renderAheadMs` ahead of the clock (negative: behind
    // it), the clock woken 2 ms after each boundary, as the timer does, and the replay poll
    // run then.
    Rendered playRows(AudioEngine &engine, const CellGrid &rows, int renderAheadMs) {
        const bool compact = rows.first().size() == 6;
        EnginePlayer leftZone(engine, 0), rightZone(engine, 1), bothZones(engine, 2);
        EngineMp3Playback stream(engine, 0);
        ScheduleTable table(1, int(rows.first().size()));
        table.replaceCells(rows);
        EngineTimelineClock clock(QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0)));
        std::unique_ptr<Outlet> outlet;
        if (compact) {
            outlet = std::make_unique<StreamOutlet>(stream);
        } else {
            outlet = std::make_unique<ZoneOutlet>(leftZone, rightZone, bothZones);
        }
        ScheduleRunner runner(table, clock, *outlet);
        Rendered out;
        out.samples.resize(2 * std::size_t(4 * kRate));
        int wakes = 0;
        for (int done = 0; done < out.frames(); done += kBlock) {
            const qint64 clockMs = qint64(done) * 1000 / kRate - renderAheadMs;
            if (clockMs >= wakes * 1000 + 2) {
                clock.now = clock.origin.addMSecs(wakes++ * 1000 + 2);
                runner.clockTicker().fire();
                runner.ReplayTick();
            }
            engine.render(out.samples.data() + 2 * std::size_t(done), kBlock);
        }
        return out;
    }

    QString file(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestEnginePlayers)
#include "tst_engineplayers.moc"
