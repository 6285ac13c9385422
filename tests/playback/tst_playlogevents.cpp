#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "audio/spokentext.h"
#include "audio/tonefile.h"
#include "fakeplayer.h"
#include "fakevoice.h"
#include "offlinerender.h"
#include "playback/playbackchannel.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/zoneoutlet.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "schedulegrid.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDateTime kMonday(QDate(2026, 12, 14), QTime(8, 0, 0));
const QString kEveryDay = u"1,2,3,4,5,6,7,"_s;

QString eventText(const PlayEvent &event) {
    return QStringList{event.time.toString(u"HH:mm:ss.zzz"_s),
                       event.event,
                       QString::number(event.row),
                       event.zones,
                       event.path.section(u'/', -1),
                       event.detail}
        .join(u' ');
}

}  // namespace

// What the runner tells the play log: each start once its first sample is heard (and how
// late) or once it failed (and why), repeats, ends, halts at end times, the stop button and
// the rows of seconds the clock skipped.
class TestPlayLogEvents : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        Tone piece;
        piece.seconds = 5;
        QVERIFY(piece.writeTo(file(u"long.wav"_s)));
        Tone bell;
        bell.seconds = 0.25;
        QVERIFY(bell.writeTo(file(u"bell.wav"_s)));
        QFile garbage(file(u"garbage.mp3"_s));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(3000, 'x'));
        // Read aloud by the fake voice: 0.5 s and 2 s.
        QFile notice(file(u"notice.txt"_s));
        QVERIFY(notice.open(QIODevice::WriteOnly));
        notice.write(u"请同学们做好上课准备"_s.toUtf8());
        QFile longNotice(file(u"long.txt"_s));
        QVERIFY(longNotice.open(QIODevice::WriteOnly));
        longNotice.write(QString(40, QChar(u'读')).toUtf8());
    }

    void init() {
        m_runner.reset();
        m_outlet.reset();
        m_leftVoice.reset();
        m_rightVoice.reset();
        m_bothVoices.reset();
        m_engine.emplace(offline());
        m_left.emplace(*m_engine, 0);
        m_right.emplace(*m_engine, 1);
        m_both.emplace(*m_engine, 2);
        m_table.emplace(1, 7);
        m_clock.emplace(kMonday);
        m_outlet.emplace(*m_left, *m_right, *m_both);
        m_runner.emplace(*m_table, *m_clock, *m_outlet);
        m_events.clear();
        connect(&*m_runner, &ScheduleRunner::played, this,
                [this](const PlayEvent &event) { m_events.append(eventText(event)); });
    }

    // Starts on their second, one replacing another on its zone, a missing and an unplayable
    // file, and an end time cutting what plays.
    void startsFailuresAndHalts() {
        m_table->replaceCells(numberedGrid({
            {u"08:00:01"_s, {}, u"1"_s, kEveryDay, file(u"long.wav"_s), u"左,"_s},
            {u"08:00:02"_s, u"08:00:03"_s, u"1"_s, kEveryDay, file(u"long.wav"_s), u"左,"_s},
            {u"08:00:02"_s, {}, u"1"_s, kEveryDay, file(u"missing.mp3"_s), u"右,"_s},
            {u"08:00:02"_s, {}, u"1"_s, kEveryDay, file(u"garbage.mp3"_s), u"左,右,"_s},
        }));
        QSignalSpy failed(&*m_runner, &ScheduleRunner::rowFailed);
        QSignalSpy heard(&*m_runner, &ScheduleRunner::rowHeard);
        runSeconds(5);
        QCOMPARE(m_events,
                 (QStringList{
                     u"08:00:01.000 start 1 左, long.wav 准时"_s,
                     u"08:00:02.000 replaced 1 左, long.wav 被第 2 行取代"_s,
                     u"08:00:02.000 start 2 左, long.wav 准时"_s,
                     u"08:00:02.002 missing 3 右, missing.mp3 找不到文件"_s,
                     u"08:00:02.002 unplayable 4 左,右, garbage.mp3 不是可播放的音频文件"_s,
                     u"08:00:03.000 halt 2 左, long.wav "_s,
                 }));
        QCOMPARE(failed.size(), 2);
        QCOMPARE(failed[0], (QVariantList{3, u"找不到文件"_s}));
        QCOMPARE(failed[1], (QVariantList{4, u"不是可播放的音频文件"_s}));
        QCOMPARE(heard.size(), 2);
    }

    // How late a start was heard, as the log and its window say it: on time within a
    // millisecond, in milliseconds beyond.
    void latenessIsSaidPlainly_data() {
        QTest::addColumn<qint64>("lateMs");
        QTest::addColumn<QString>("said");
        QTest::newRow("on the second") << qint64(0) << u"准时"_s;
        QTest::newRow("a millisecond") << qint64(1) << u"准时"_s;
        QTest::newRow("two") << qint64(2) << u"晚 2 毫秒"_s;
        QTest::newRow("twelve") << qint64(12) << u"晚 12 毫秒"_s;
        QTest::newRow("seconds") << qint64(8500) << u"晚 8500 毫秒"_s;
    }
    void latenessIsSaidPlainly() {
        QFETCH(qint64, lateMs);
        QFETCH(QString, said);
        QCOMPARE(lateness(lateMs), said);
    }

    // A count of two: the start, the repeat by the replay poll, then the end once it is over.
    void repeatsAndEnd() {
        m_table->replaceCells(
            numberedGrid({{u"08:00:01"_s, {}, u"2"_s, kEveryDay, file(u"bell.wav"_s), u"右,"_s}}));
        runSeconds(4, /*replayPoll=*/true);
        QTRY_COMPARE(m_events.size(), 3);
        QCOMPARE(m_events[0], u"08:00:01.000 start 1 右, bell.wav 准时"_s);
        QVERIFY2(m_events[1].contains(
                     QRegularExpression(u" repeat 1 右, bell.wav (准时|晚 \\d+ 毫秒)$"_s)),
                 qPrintable(m_events[1]));
        QVERIFY2(m_events[2].contains(u" end 1 右, bell.wav"_s), qPrintable(m_events[2]));
    }

    // A text read aloud sounds over the music of its zone instead of replacing it, on its side
    // only. Its count reads it twice, an end time cuts it, and the log says each start was a
    // reading.
    void spokenRowsSoundOverTheMusic() {
        const auto voice = std::make_shared<FakeVoice>();
        withVoices(voice);
        m_table->replaceCells(numberedGrid({
            {u"08:00:01"_s, {}, u"1"_s, kEveryDay, file(u"long.wav"_s), u"左,"_s},
            {u"08:00:01"_s, {}, u"2"_s, kEveryDay, file(u"notice.txt"_s), u"左,"_s},
            {u"08:00:03"_s, u"08:00:04"_s, u"1"_s, kEveryDay, file(u"long.txt"_s), u"右,"_s},
        }));
        Rendered out;
        runSeconds(7, /*replayPoll=*/true, &out);
        m_runner->checkWatches();
        const QStringList expected{
            u"^08:00:01.000 start 1 左, long.wav 准时$"_s,
            u"^08:00:01.000 start 2 左, notice.txt 朗读，准时$"_s,
            u"^08:00:02.\\d{3} repeat 2 左, notice.txt 朗读，(准时|晚 \\d+ 毫秒)$"_s,
            u"^08:00:02.\\d{3} end 2 左, notice.txt $"_s,
            u"^08:00:03.000 start 3 右, long.txt 朗读，准时$"_s,
            u"^08:00:04.000 halt 3 右, long.txt $"_s,
            u"^08:00:06.000 end 1 左, long.wav $"_s,
        };
        QCOMPARE(m_events.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QVERIFY2(m_events[i].contains(QRegularExpression(expected[i])),
                     qPrintable(m_events[i]));
        }
        // The music on the left throughout, the notice's level added to it while it is read;
        // the long text's on the right until its end time.
        const auto at = [&out](double seconds) {
            const int frame = int(seconds * kRate);
            return std::pair(out.left(frame), out.right(frame));
        };
        const auto near = [](std::pair<float, float> got, float left, float right) {
            return std::abs(got.first - left) < 1e-3 && std::abs(got.second - right) < 1e-3;
        };
        QVERIFY(near(at(0.5), 0, 0));
        QVERIFY(near(at(1.25), 0.75f, 0));
        QVERIFY(near(at(1.75), 0.5f, 0));
        QVERIFY(near(at(3.5), 0.5f, 0.25f));
        QVERIFY(near(at(4.5), 0.5f, 0));
        QVERIFY(near(at(6.5), 0, 0));
        // Read once: the repeat came from memory.
        QCOMPARE(voice->readings().size(), 2);
    }

    // Without a voice a spoken row fails as an unplayable file does, with the reason, and
    // the music of its zone plays on.
    void spokenRowWithoutAVoiceFails() {
        withVoices(nullptr);
        m_table->replaceCells(numberedGrid({
            {u"08:00:01"_s, {}, u"1"_s, kEveryDay, file(u"bell.wav"_s), u"左,"_s},
            {u"08:00:01"_s, {}, u"1"_s, kEveryDay, file(u"notice.txt"_s), u"左,"_s},
        }));
        QSignalSpy failed(&*m_runner, &ScheduleRunner::rowFailed);
        runSeconds(3);
        QCOMPARE(
            m_events.mid(0, 2),
            (QStringList{u"08:00:01.000 start 1 左, bell.wav 准时"_s,
                         u"08:00:01.002 unplayable 2 左, notice.txt 无法朗读：语音合成不可用"_s}));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0], (QVariantList{2, u"无法朗读：语音合成不可用"_s}));
    }

    // A preview and the stop button, which names what it stopped.
    void previewAndStop() {
        m_table->replaceCells(numberedGrid(
            {{u"09:00:00"_s, {}, u"1"_s, kEveryDay, file(u"long.wav"_s), u"左,右,"_s}}));
        m_runner->preview(1);
        render(*m_engine, 0.1);
        QTRY_COMPARE(m_events.size(), 1);
        QVERIFY2(m_events[0].contains(
                     QRegularExpression(u" preview 1 左,右, long.wav (准时|晚 \\d+ 毫秒)$"_s)),
                 qPrintable(m_events[0]));
        m_runner->StopAll();
        QCOMPARE(m_events.last(), u"08:00:00.000 stop 0  long.wav "_s);
    }

    // Rows whose second fell into a jump of the clock are told one by one.
    void missedSeconds() {
        m_table->replaceCells(numberedGrid({
            {u"08:00:30"_s, {}, u"1"_s, kEveryDay, file(u"bell.wav"_s), u"左,"_s},
            {u"08:05:00"_s, {}, u"1"_s, kEveryDay, file(u"bell.wav"_s), u"右,"_s},
        }));
        m_clock->now = kMonday.addMSecs(2);
        m_runner->clockTicker().fire();
        m_clock->now = kMonday.addSecs(60).addMSecs(2);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"The clock jumped"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Not played: row 1"_s));
        m_runner->clockTicker().fire();
        QCOMPARE(m_events, (QStringList{u"08:01:00.002 clock 0   时钟从 2026-12-14 08:00:01 跳到 "
                                        u"2026-12-14 08:01:00，其间的铃声不再补放"_s,
                                        u"08:01:00.002 missed 1 左, bell.wav 应于 2026-12-14 "
                                        u"08:00:30 播放，时钟跳过了这段时间"_s}));
    }

    // Played into nothing, to keep time, while no device takes the sound: logged as unheard
    // at its second, and its row marked as a failed start is; no end follows.
    void unheardWithoutOutput() {
        m_table->replaceCells(
            numberedGrid({{u"08:00:01"_s, {}, u"1"_s, kEveryDay, file(u"bell.wav"_s), u"左,"_s}}));
        QSignalSpy failed(&*m_runner, &ScheduleRunner::rowFailed);
        m_engine->setReachingDevice(false);
        runSeconds(3);
        m_runner->checkWatches();
        QCOMPARE(m_events,
                 QStringList{u"08:00:01.000 unheard 1 左, bell.wav 无声音输出，未听到"_s});
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0], (QVariantList{1, u"无声音输出，未听到"_s}));
    }

    // Nothing of a start two seconds after its second (a server that stopped asking for sound):
    // logged as unheard then, with where the sound goes, and its row marked.
    void unheardWhenNothingSounds() {
        FakeClock clock;
        FakePlayer left, right, both;
        left.plays.report = PlayReport{};  // waits for ever
        ScheduleTable table(1, 7);
        table.replaceCells(
            numberedGrid({{u"08:00:01"_s, {}, u"1"_s, kEveryDay, u"/bell.mp3"_s, u"左,"_s}}));
        ZoneOutlet outlet(left, right, both);
        ScheduleRunner runner(table, clock, outlet);
        runner.setOutputState([] { return u"声音服务器"_s; });
        QStringList events;
        connect(&runner, &ScheduleRunner::played, this,
                [&events](const PlayEvent &event) { events.append(eventText(event)); });
        QSignalSpy failed(&runner, &ScheduleRunner::rowFailed);
        for (const int ms : {2, 1002, 2002, 2900}) {
            clock.now = kMonday.addMSecs(ms);
            runner.clockTicker().fire();
            runner.checkWatches();
        }
        QVERIFY(events.isEmpty());
        clock.now = kMonday.addMSecs(3002);
        runner.checkWatches();
        QCOMPARE(events, QStringList{u"08:00:03.002 unheard 1 左, bell.mp3 到时 2 秒后仍没有声音"
                                     u"（声音输出：声音服务器）"_s});
        QCOMPARE(failed.size(), 1);
    }

private:
    // Renders 40 ms ahead of the clock in 10 ms blocks, as the output does, waking the runner
    // 2 ms after each boundary as its timer does (and polling replays then, if asked).
    void runSeconds(int seconds, bool replayPoll = false, Rendered *rendered = nullptr) {
        std::vector<float> out(2 * kBlock);
        int wakes = 0;
        for (int done = 0; done < seconds * kRate; done += kBlock) {
            const qint64 clockMs = qint64(done) * 1000 / kRate - 40;
            if (clockMs >= wakes * 1000 + 2) {
                m_clock->now = m_clock->origin.addMSecs(wakes++ * 1000 + 2);
                m_runner->clockTicker().fire();
                if (replayPoll) m_runner->ReplayTick();
            }
            m_engine->render(out.data(), kBlock);
            if (rendered) rendered->samples.insert(rendered->samples.end(), out.begin(), out.end());
        }
    }

    // The runner on an engine whose players 3 to 5 read texts aloud with `voice`, as a
    // program's station opens them.
    void withVoices(std::shared_ptr<TextVoice> voice) {
        m_runner.reset();
        m_outlet.reset();
        m_left.reset();
        m_right.reset();
        m_both.reset();
        auto spoken = std::make_shared<SpokenFiles>();
        spoken->setVoice(std::move(voice));
        AudioEngine::Options options = offline();
        options.players = 6;
        options.openFile = [spoken](const QString &path, int plays,
                                    FileProblem *problem) -> std::unique_ptr<PlaySource> {
            if (CellText::isTextFile(path)) return spoken->open(path, plays, problem);
            return FileSource::open(path, plays, problem);
        };
        m_engine.emplace(options);
        m_left.emplace(*m_engine, 0);
        m_right.emplace(*m_engine, 1);
        m_both.emplace(*m_engine, 2);
        m_leftVoice.emplace(*m_engine, 3);
        m_rightVoice.emplace(*m_engine, 4);
        m_bothVoices.emplace(*m_engine, 5);
        m_outlet.emplace(*m_left, *m_right, *m_both, *m_leftVoice, *m_rightVoice, *m_bothVoices);
        m_runner.emplace(*m_table, *m_clock, *m_outlet);
        connect(&*m_runner, &ScheduleRunner::played, this,
                [this](const PlayEvent &event) { m_events.append(eventText(event)); });
    }

    QString file(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    std::optional<AudioEngine> m_engine;
    std::optional<EnginePlayer> m_left, m_right, m_both;
    std::optional<EnginePlayer> m_leftVoice, m_rightVoice, m_bothVoices;
    std::optional<ScheduleTable> m_table;
    std::optional<EngineTimelineClock> m_clock;
    std::optional<ZoneOutlet> m_outlet;
    std::optional<ScheduleRunner> m_runner;
    QStringList m_events;
};

QTEST_GUILESS_MAIN(TestPlayLogEvents)
#include "tst_playlogevents.moc"
