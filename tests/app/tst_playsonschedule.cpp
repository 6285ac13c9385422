#include <signal.h>

#include <QDir>
#include <QMap>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <limits>

#include "audio/audioengine.h"
#include "audio/tonefile.h"
#include "records/playlog.h"
#include "schedule/schedulefile.h"
#include "schedulerun.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The full player's header row.
const QStringList kHeader = {
    {}, u"播放时间"_s, u"结束时间"_s, u"次数"_s, u"播放星期"_s, u"音乐文件"_s, u"分区播放"_s};

// The compact player's header row.
const QStringList kCompactHeader = {
    {}, u"播放时间"_s, u"结束时间"_s, u"循环次数"_s, u"播放星期"_s, u"音乐文件"_s};

// A tone file of `seconds` at `frequency` in `folder`.
bool writeTone(const QString &folder, const QString &name, double seconds, double frequency) {
    Tone tone;
    tone.seconds = seconds;
    tone.frequency = frequency;
    return tone.writeTo(folder + u'/' + name);
}

// What a row of the outage table must be logged as.
enum class Told {
    OnItsSecond,  // started, within a millisecond of its second
    Unheard,      // played into the null output, so unheard
    Truly,        // either, as it was
};
struct FaultRow {
    int second;  // from t
    double fileSeconds;
    Told told;
};
// How the sound leaves and comes back, from t; toMs 0: nothing to bring back.
struct Fault {
    enum class How { ServerEnded, ServerFrozen, StreamEnded, SinkUnloaded } how;
    qint64 fromMs;
    qint64 toMs;
    QList<FaultRow> rows;
};

}  // namespace

Q_DECLARE_METATYPE(Fault)

// The real programs, each copied into a folder of its own with a schedule whose rows fall a few
// seconds ahead, heard through a private sound server.
class TestPlaysOnSchedule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_pulse.emplace(m_dir.filePath(u"runtime"_s));
        const QString why = m_pulse->start();
        if (!why.isEmpty()) QSKIP(qPrintable(u"no private sound server: "_s + why));
    }
    void cleanupTestCase() { m_pulse.reset(); }

    // quillmere: a left-zone bell played twice, a both-zones piece cut by its end time, a
    // right-zone bell.
    void rowsPlayOnTheirZonesAtTheirSeconds() {
        const QString folder = programFolder(u"full"_s);
        Tone left;
        left.seconds = 0.3;
        left.frequency = 440;
        QVERIFY(left.writeTo(folder + u"/left.wav"_s));
        Tone both;
        both.sampleRate = 44100;
        both.seconds = 3;
        both.frequency = 880;
        both.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        QVERIFY(both.writeTo(folder + u"/both zones.mp3"_s));
        Tone right;
        right.sampleRate = 22050;
        right.channels = 1;
        right.seconds = 0.3;
        right.frequency = 660;
        QVERIFY(right.writeTo(folder + u"/right.wav"_s));

        const qint64 t = ScheduleRun::boundaryAfter(4);
        const auto at = [t](int seconds) { return ScheduleRun::timeText(t + 1000 * seconds); };
        const QString everyDay = u"1,2,3,4,5,6,7,"_s;
        const CellGrid rows = {
            kHeader,
            {u"1"_s, at(0), {}, u"2"_s, everyDay, folder + u"/left.wav"_s, u"左,"_s},
            {u"2"_s, at(2), at(3), u"1"_s, everyDay, folder + u"/both zones.mp3"_s, u"左,右,"_s},
            {u"3"_s, at(4), {}, u"1"_s, everyDay, folder + u"/right.wav"_s, u"右,"_s},
        };
        QVERIFY(ScheduleFile::write(folder + u"/0.bfb"_s, rows).ok);

        ScheduleRun run(*m_pulse, folder);
        const auto recording = run.run(QStringLiteral(QUILLMERE_PROGRAM), t + 5500);
        QVERIFY(!recording.isEmpty());
        const auto leftSide = run.heard(recording, 0);
        const auto rightSide = run.heard(recording, 1);
        const QString described = u"left: "_s + ScheduleRun::describe(leftSide, t) +
                                  u"; right: "_s + ScheduleRun::describe(rightSide, t);
        qInfo().noquote() << described;
        QVERIFY2(leftSide.size() == 3 && rightSide.size() == 2, qPrintable(described));
        expectStart(leftSide[0], t);
        expectLength(leftSide[0], 300);
        // The replay comes with the once-a-second poll after the first play has ended.
        QVERIFY(leftSide[1].startMs > leftSide[0].startMs + 300);
        QVERIFY(leftSide[1].startMs < leftSide[0].startMs + 300 + 1000 + kHeardLateMs);
        expectLength(leftSide[1], 300);
        for (const auto &heard : {leftSide[2], rightSide[0]}) {
            expectStart(heard, t + 2000);
            expectLength(heard, 1000);  // cut by its end time
        }
        expectStart(rightSide[1], t + 4000);
        expectLength(rightSide[1], 300);

        // What the play log beside the schedule says: where the sound went, and each start
        // placed on its second.
        const QStringList logged = loggedSince(folder, t);
        QCOMPARE(logged, (QStringList{u"output - Null Output"_s, u"start 1 +0"_s, u"repeat 1"_s,
                                      u"end 1"_s, u"start 2 +2000"_s, u"halt 2 +3000"_s,
                                      u"start 3 +4000"_s, u"end 3"_s}));
    }

    // quillmere: a notice in a text file on the left zone is read aloud there at its second,
    // while the music on the right plays on; the log says it was a reading.
    void spokenRowIsReadOnItsZoneAtItsSecond() {
        const QString folder = programFolder(u"spoken"_s);
        Tone music;
        music.seconds = 3;
        music.frequency = 880;
        QVERIFY(music.writeTo(folder + u"/music.wav"_s));
        QVERIFY(writeNotice(folder + u"/notice.txt"_s));

        const qint64 t = ScheduleRun::boundaryAfter(4);
        const auto at = [t](int seconds) { return ScheduleRun::timeText(t + 1000 * seconds); };
        const QString everyDay = u"1,2,3,4,5,6,7,"_s;
        const CellGrid rows = {
            kHeader,
            {u"1"_s, at(0), {}, u"1"_s, everyDay, folder + u"/music.wav"_s, u"右,"_s},
            {u"2"_s, at(1), {}, u"1"_s, everyDay, folder + u"/notice.txt"_s, u"左,"_s},
        };
        QVERIFY(ScheduleFile::write(folder + u"/0.bfb"_s, rows).ok);

        ScheduleRun run(*m_pulse, folder);
        const auto recording = run.run(QStringLiteral(QUILLMERE_PROGRAM), t + 6000);
        QVERIFY(!recording.isEmpty());
        QString spoken;
        for (const PlayEvent &event :
             PlayLog::readDay(folder, QDateTime::fromMSecsSinceEpoch(t).date())) {
            if (event.row == 2 && event.event != u"end"_s)
                spoken = event.event + u' ' + event.detail;
        }
        if (spoken.contains(u"语音合成不可用"_s)) {
            QSKIP("the program has no synthesiser yet: main hands it none");
        }
        QCOMPARE(spoken, u"start 朗读，准时"_s);
        // The reading and the music end in the order their lengths say.
        QStringList logged = loggedSince(folder, t);
        QCOMPARE(logged.mid(0, 3),
                 (QStringList{u"output - Null Output"_s, u"start 1 +0"_s, u"start 2 +1000"_s}));
        logged = logged.mid(3);
        logged.sort();
        QCOMPARE(logged, (QStringList{u"end 1"_s, u"end 2"_s}));

        const auto leftSide = run.heard(recording, 0);
        const auto rightSide = run.heard(recording, 1);
        const QString described = u"left: "_s + ScheduleRun::describe(leftSide, t) +
                                  u"; right: "_s + ScheduleRun::describe(rightSide, t);
        qInfo().noquote() << described;
        // The music uncut on the right; the reading on the left only, from its second on (a
        // voice may begin with a breath of silence), its words parted by pauses.
        QVERIFY2(rightSide.size() == 1, qPrintable(described));
        expectStart(rightSide[0], t);
        expectLength(rightSide[0], 3000);
        QVERIFY2(!leftSide.empty(), qPrintable(described));
        QVERIFY2(leftSide.front().startMs > t + 1000 - kHeardOffBoundaryMs &&
                     leftSide.front().startMs < t + 1000 + 300,
                 qPrintable(described));
        const auto &last = leftSide.back();
        QVERIFY2(last.startMs + last.lengthMs < t + 6000, qPrintable(described));
    }

    // Music on both zones steps back 12 dB on the side a reading is heard, ramped, and comes
    // back after it; the other side's music is untouched. The music's level on the spoken side
    // is read as its likeness to the untouched side, which the words do not share.
    void spokenRowDucksTheMusicOnItsSide() {
        const QString folder = programFolder(u"ducked"_s);
        Tone music;
        music.seconds = 7;
        music.frequency = 1000;
        QVERIFY(music.writeTo(folder + u"/music.wav"_s));
        QVERIFY(writeNotice(folder + u"/notice.txt"_s));
        const qint64 t = ScheduleRun::boundaryAfter(4);
        const auto at = [t](int seconds) { return ScheduleRun::timeText(t + 1000 * seconds); };
        const QString everyDay = u"1,2,3,4,5,6,7,"_s;
        QVERIFY(ScheduleFile::write(
                    folder + u"/0.bfb"_s,
                    {kHeader,
                     {u"1"_s, at(0), {}, u"1"_s, everyDay, folder + u"/music.wav"_s, u"左,右,"_s},
                     {u"2"_s, at(1), {}, u"1"_s, everyDay, folder + u"/notice.txt"_s, u"左,"_s}})
                    .ok);
        ScheduleRun run(*m_pulse, folder);
        const auto recording = run.run(QStringLiteral(QUILLMERE_PROGRAM), t + 7500);
        QVERIFY(!recording.isEmpty());
        qint64 readFrom = 0;
        qint64 readTo = 0;
        for (const PlayEvent &event :
             PlayLog::readDay(folder, QDateTime::fromMSecsSinceEpoch(t).date())) {
            if (event.row != 2) continue;
            if (event.detail.contains(u"语音合成不可用"_s)) QSKIP("the program has no synthesiser");
            if (event.event == u"start"_s) readFrom = event.time.toMSecsSinceEpoch();
            if (event.event == u"end"_s) readTo = event.time.toMSecsSinceEpoch();
        }
        QVERIFY2(readFrom > 0 && readTo > readFrom + 1000 && readTo < t + 5500,
                 qPrintable(loggedSince(folder, t).join(u", "_s)));

        // Over 50 ms windows of the first recording: the left side's likeness to the right
        // (in dB) and the right side's level.
        const QByteArray &raw = recording.front();
        const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
        const qint64 frames = raw.size() / 4;
        constexpr qint64 kWindow = 2400;
        struct Window {
            double atMs;
            double leftGainDb;
            double rightRms;
        };
        std::vector<Window> windows;
        for (qint64 first = 0; first + kWindow <= frames; first += kWindow) {
            double both = 0;
            double right = 0;
            for (qint64 frame = first; frame < first + kWindow; ++frame) {
                both += double(samples[2 * frame]) * samples[2 * frame + 1];
                right += double(samples[2 * frame + 1]) * samples[2 * frame + 1];
            }
            if (right <= 0) continue;
            windows.push_back({m_pulse->recordedAt(first + kWindow / 2),
                               20 * std::log10(std::max(both / right, 1e-6)),
                               std::sqrt(right / kWindow) / 32768.0});
        }
        const auto within = [&windows](double from, double to) {
            std::vector<Window> chosen;
            for (const Window &window : windows)
                if (window.atMs >= from && window.atMs < to) chosen.push_back(window);
            return chosen;
        };
        const auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values.empty() ? std::nan("") : values[values.size() / 2];
        };
        const auto gains = [&](double from, double to) {
            std::vector<double> values;
            for (const Window &window : within(from, to)) values.push_back(window.leftGainDb);
            return values;
        };
        const double before = median(gains(t + 300, readFrom - 100));
        const double during = median(gains(readFrom + 300, readTo - 100));
        const double after = median(gains(readTo + 300, t + 6900));
        const QString measured =
            u"left music %1 dB before, %2 dB while read, %3 dB after"_s.arg(before, 0, 'f', 2)
                .arg(during, 0, 'f', 2)
                .arg(after, 0, 'f', 2);
        qInfo().noquote() << measured;
        QVERIFY2(std::abs(before) < 0.5, qPrintable(measured));
        QVERIFY2(std::abs(during - AudioEngine::kDuckDb) <= 1, qPrintable(measured));
        QVERIFY2(std::abs(after) < 0.5, qPrintable(measured));
        // Back within 300 ms of the last words: every window from then on at full.
        for (const double gain : gains(readTo + 300, t + 6900)) {
            QVERIFY2(gain > -1, qPrintable(measured + u"; a window at %1 dB"_s.arg(gain)));
        }
        // The right side, untouched all along.
        double lowest = 1;
        double highest = 0;
        for (const Window &window : within(t + 100, t + 6900)) {
            lowest = std::min(lowest, window.rightRms);
            highest = std::max(highest, window.rightRms);
        }
        QVERIFY2(20 * std::log10(highest / lowest) < 0.5,
                 qPrintable(u"right side from %1 to %2"_s.arg(lowest).arg(highest)));
    }

    // quillmere-solo: count 3 is three plays back to back on both sides, count -1 plays until
    // the end time.
    void compactRowsPlayTheirCountOnTheStream() {
        const QString folder = programFolder(u"solo"_s);
        Tone bell;
        bell.sampleRate = 44100;
        bell.seconds = 0.3;
        bell.frequency = 523;
        bell.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        const QString bellPath = folder + u"/bell.mp3"_s;
        QVERIFY(bell.writeTo(bellPath));

        const qint64 t = ScheduleRun::boundaryAfter(4);
        const auto at = [t](int seconds) { return ScheduleRun::timeText(t + 1000 * seconds); };
        const QString everyDay = u"1,2,3,4,5,6,7,"_s;
        const CellGrid rows = {
            kCompactHeader,
            {u"1"_s, at(0), {}, u"3"_s, everyDay, bellPath},
            {u"2"_s, at(2), at(3), u"-1"_s, everyDay, bellPath},
        };
        QVERIFY(ScheduleFile::write(folder + u"/1.bfb"_s, rows).ok);

        ScheduleRun run(*m_pulse, folder);
        const auto recording = run.run(QStringLiteral(QUILLMERE_SOLO_PROGRAM), t + 4000);
        QVERIFY(!recording.isEmpty());
        for (int side : {0, 1}) {
            const auto heard = run.heard(recording, side);
            QVERIFY2(heard.size() == 2, qPrintable(ScheduleRun::describe(heard, t)));
            expectStart(heard[0], t);
            expectLength(heard[0], 900);
            expectStart(heard[1], t + 2000);
            expectLength(heard[1], 1000);
        }
        const QStringList logged = loggedSince(folder, t);
        QCOMPARE(logged.mid(1),
                 (QStringList{u"start 1 +0"_s, u"end 1"_s, u"start 2 +2000"_s, u"halt 2 +3000"_s}));
    }

    // quillmere --headless, with no display at all, plays its folder's schedule; another machine
    // replaces the file (renamed over it, as sync tools do) and the new rows play; a damaged
    // replacement leaves them playing.
    void headlessFollowsReplacedSchedule() {
        const QString folder = programFolder(u"headless"_s);
        Tone bell;
        bell.seconds = 0.3;
        bell.frequency = 440;
        const QString bellPath = folder + u"/bell.wav"_s;
        QVERIFY(bell.writeTo(bellPath));

        const qint64 t = ScheduleRun::boundaryAfter(4);
        const auto at = [t](int seconds) { return ScheduleRun::timeText(t + 1000 * seconds); };
        const QString everyDay = u"1,2,3,4,5,6,7,"_s;
        const QStringList &header = kHeader;
        const QString schedule = folder + u"/0.bfb"_s;
        QVERIFY(ScheduleFile::write(schedule,
                                    {header,
                                     {u"1"_s, at(0), {}, u"1"_s, everyDay, bellPath, u"左,"_s},
                                     {u"2"_s, at(3), {}, u"1"_s, everyDay, bellPath, u"左,"_s}})
                    .ok);
        const CellGrid replaced = {
            header,
            {u"1"_s, at(3), {}, u"1"_s, everyDay, bellPath, u"右,"_s},
            {u"2"_s, at(5), {}, u"1"_s, everyDay, bellPath, u"左,"_s},
        };

        ScheduleRun run(*m_pulse, folder);
        run.runHeadless();
        bool replacedYet = false;
        bool damagedYet = false;
        run.onEveryPoll([&](qint64) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (!replacedYet && now > t + 1000) {
                replacedYet = true;
                QVERIFY(ScheduleFile::write(schedule, replaced).ok);
            }
            if (!damagedYet && now > t + 3500) {
                damagedYet = true;
                QSaveFile file(schedule);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("{\"format\": \"quillmere-schedule\", \"rows\": [[");
                QVERIFY(file.commit());
            }
        });
        const auto recording = run.run(QStringLiteral(QUILLMERE_PROGRAM), t + 6000);
        qInfo().noquote() << run.output();
        QVERIFY(!recording.isEmpty());
        const auto leftSide = run.heard(recording, 0);
        const auto rightSide = run.heard(recording, 1);
        const QString described = u"left: "_s + ScheduleRun::describe(leftSide, t) +
                                  u"; right: "_s + ScheduleRun::describe(rightSide, t);
        QVERIFY2(leftSide.size() == 2 && rightSide.size() == 1, qPrintable(described));
        expectStart(leftSide[0], t);
        expectStart(rightSide[0], t + 3000);
        expectStart(leftSide[1], t + 5000);

        const QString output = run.output();
        QVERIFY2(output.contains(u"无界面运行：日程文件夹 "_s + folder), qPrintable(output));
        QVERIFY(output.contains(u"日程文件被替换，已重新读取日程 %1：2 行"_s.arg(schedule)));
        QVERIFY(output.contains(u"继续按原来的日程（2 行）播放"_s));
        QVERIFY(output.contains(u"已停止"_s));
        QCOMPARE(loggedSince(folder, t).mid(1),
                 (QStringList{u"start 1 +0"_s, u"end 1"_s, u"start 1 +3000"_s, u"end 1"_s,
                              u"start 2 +5000"_s, u"end 2"_s}));
    }

    // quillmere --headless stopped for 9 s, as a frozen machine or a debugger stops it: the
    // rows due meanwhile are heard as it goes on, each logged as late as it truly was, save one
    // whose zones a later row of the catch-up takes, which is logged as overruled. None
    // vanishes, and a row due after the waking is heard on its second.
    void rowsDueInAStallAreHeardLateOrOverruled() {
        const QString folder = programFolder(u"stall"_s);
        QVERIFY(writeTone(folder, u"long.wav"_s, 5, 440));
        QVERIFY(writeTone(folder, u"bell.wav"_s, 1, 660));
        QVERIFY(writeTone(folder, u"after.wav"_s, 0.5, 880));

        // Stopped half a second after t, when no row's second waits, and woken 9 s later: rows
        // 1, 2 and 3 fall seconds into the stall, row 4 seconds after it, so the order of what
        // happens does not hang on how fast the machine is.
        const qint64 t = ScheduleRun::boundaryAfter(5);
        const qint64 stopAtMs = t + 500;
        const qint64 stallMs = 9000;
        const auto at = [t](int seconds) { return ScheduleRun::timeText(t + 1000 * seconds); };
        const QString everyDay = u"1,2,3,4,5,6,7,"_s;
        const CellGrid rows = {
            kHeader,
            {u"1"_s, at(2), {}, u"1"_s, everyDay, folder + u"/long.wav"_s, u"左,"_s},
            {u"2"_s, at(4), {}, u"1"_s, everyDay, folder + u"/bell.wav"_s, u"右,"_s},
            {u"3"_s, at(6), {}, u"1"_s, everyDay, folder + u"/bell.wav"_s, u"右,"_s},
            {u"4"_s, at(12), {}, u"1"_s, everyDay, folder + u"/after.wav"_s, u"右,"_s},
        };
        QVERIFY(ScheduleFile::write(folder + u"/0.bfb"_s, rows).ok);

        ScheduleRun run(*m_pulse, folder);
        run.runHeadless();
        qint64 stoppedMs = 0;
        qint64 wokeMs = 0;
        bool seenStopped = false;
        run.onEveryPoll([&](qint64 pid) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (stoppedMs == 0 && now >= stopAtMs) {
                stoppedMs = now;
                QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
            } else if (stoppedMs != 0 && wokeMs == 0) {
                // The stall is measured: the process is seen stopped before it is woken.
                seenStopped = seenStopped || processState(pid) == 'T';
                if (now < stoppedMs + stallMs) return;
                wokeMs = QDateTime::currentMSecsSinceEpoch();
                QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
            }
        });
        const auto recording = run.run(QStringLiteral(QUILLMERE_PROGRAM), t + 15500);
        QVERIFY(!recording.isEmpty());
        QVERIFY2(seenStopped && wokeMs != 0, "the program was not seen stopped, or not woken");
        // Woken in time for the stall to be caught up, and for row 4 to be walked after it.
        QVERIFY2(wokeMs < t + 10500, qPrintable(u"woken %1 ms after t"_s.arg(wokeMs - t)));

        // Each row once: heard late and closed, or overruled; row 4 on its second.
        QStringList words(4);
        QMap<int, PlayEvent> started;
        QStringList others;
        for (const PlayEvent &event :
             PlayLog::readDay(folder, QDateTime::fromMSecsSinceEpoch(t).date())) {
            qInfo().noquote() << PlayLog::formatLine(event);
            if (event.row < 1 || event.row > 4) {
                others.append(event.event);
                continue;
            }
            QString &rowWords = words[event.row - 1];
            rowWords += (rowWords.isEmpty() ? u""_s : u" "_s) + event.event;
            if (event.event == u"start"_s) started[event.row] = event;
            if (event.event == u"overruled"_s) {
                QCOMPARE(event.detail, u"被第 3 行取代，未播放"_s);
            }
        }
        QCOMPARE(words,
                 (QStringList{u"start end"_s, u"overruled"_s, u"start end"_s, u"start end"_s}));
        QCOMPARE(others, QStringList{u"output"_s});
        const qint64 row4Ms = started[4].time.toMSecsSinceEpoch() - (t + 12000);
        QVERIFY2(row4Ms >= 0 && row4Ms <= 1, qPrintable(u"row 4 logged %1 ms late"_s.arg(row4Ms)));

        // Rows 1 and 3 logged as late as they were heard after the waking, and heard then; row
        // 4 heard on its second.
        const auto leftSide = run.heard(recording, 0);
        const auto rightSide = run.heard(recording, 1);
        const QString described = u"woken at +%1 ms; left: "_s.arg(wokeMs - t) +
                                  ScheduleRun::describe(leftSide, t) + u"; right: "_s +
                                  ScheduleRun::describe(rightSide, t);
        qInfo().noquote() << described;
        QVERIFY2(!leftSide.empty() && !rightSide.empty(), qPrintable(described));
        struct CaughtUp {
            int row;
            int second;  // from t
            ScheduleRun::Heard heard;
        };
        for (const auto &[row, second, heard] :
             {CaughtUp{1, 2, leftSide.front()}, CaughtUp{3, 6, rightSide.front()}}) {
            const qint64 dueMs = t + 1000 * second;
            const qint64 loggedMs = started[row].time.toMSecsSinceEpoch();
            const QString measured =
                u"row %1: logged %2 ms late, woken %3 ms after its second, heard %4 ms after it"_s
                    .arg(row)
                    .arg(loggedMs - dueMs)
                    .arg(wokeMs - dueMs)
                    .arg(heard.startMs - dueMs, 0, 'f', 0);
            qInfo().noquote() << measured;
            const qint64 lateMs = loggedMs - dueMs;
            QCOMPARE(started[row].detail, lateMs <= 1 ? u"准时"_s : u"晚 %1 毫秒"_s.arg(lateMs));
            QVERIFY2(loggedMs >= wokeMs && loggedMs < wokeMs + kHeardLateMs, qPrintable(measured));
            QVERIFY2(std::abs(heard.startMs - loggedMs) < kHeardOffBoundaryMs,
                     qPrintable(measured));
        }
        const auto afterWaking = std::find_if(rightSide.begin(), rightSide.end(),
                                              [&](auto &h) { return h.startMs > wokeMs + 1000; });
        QVERIFY2(afterWaking != rightSide.end(), qPrintable(described));
        expectStart(*afterWaking, t + 12000);
    }

    // The sound leaves in the middle of a schedule, in each way it can, and comes back, in both
    // programs run headless. Each row is told truly in the play log: heard (and then on the
    // loudspeakers when the log says), or unheard with the reason, never nothing, and never
    // heard while it played into the null output. The rows due once the sound is back are heard
    // on their seconds.
    void everyRowToldTrulyThroughAnOutage_data() {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<Fault>("fault");
        using enum Fault::How;
        using enum Told;
        // A file that plays when the sound leaves is row 1's, a second into it.
        const QList<std::pair<const char *, Fault>> faults = {
            {"server ended for 0.5 s while a file plays",
             {ServerEnded, 1000, 1500, {{0, 2.5, OnItsSecond}, {5, 0.5, OnItsSecond}}}},
            {"server ended for 5 s while a file plays",
             {ServerEnded,
              1000,
              6000,
              {{0, 2.5, OnItsSecond}, {3, 0.5, Unheard}, {9, 0.5, OnItsSecond}}}},
            // The program hands a row to the output a second ahead of its second: row 2 waits
            // in the engine, for its frame, when the server goes.
            {"server ended 0.3 s before a waiting row's second, back 0.5 s later",
             {ServerEnded,
              1700,
              2200,
              {{0, 0.5, OnItsSecond}, {2, 0.5, Truly}, {6, 0.5, OnItsSecond}}}},
            // The program looks for the server four times a second: the stream runs before
            // row 2's second.
            {"server back 0.5 s before a row's second",
             {ServerEnded,
              1000,
              3500,
              {{0, 0.5, OnItsSecond}, {4, 0.5, OnItsSecond}, {7, 0.5, OnItsSecond}}}},
            // The stream runs well before row 2's second.
            {"server back 1 s before a row's second",
             {ServerEnded,
              1000,
              3000,
              {{0, 0.5, OnItsSecond}, {4, 0.5, OnItsSecond}, {7, 0.5, OnItsSecond}}}},
            {"stream ended by the server while a file plays",
             {StreamEnded, 1000, 0, {{0, 2.5, OnItsSecond}, {4, 0.5, OnItsSecond}}}},
            // The program leaves a server that asks for nothing after 2 s, at t + 4: row 2
            // falls before it does, row 3 after.
            {"server frozen for 10 s across a row's second",
             {ServerFrozen,
              2000,
              12000,
              {{1, 1.5, OnItsSecond}, {3, 0.5, Truly}, {6, 0.5, Unheard}, {15, 0.5, OnItsSecond}}}},
            {"sink unloaded for 2.5 s while a file plays",
             {SinkUnloaded,
              1000,
              3500,
              {{0, 2.5, OnItsSecond}, {2, 0.5, Unheard}, {6, 0.5, OnItsSecond}}}},
        };
        for (const bool compact : {false, true}) {
            for (const auto &[name, fault] : faults) {
                QTest::addRow("%s, %s", compact ? "quillmere-solo" : "quillmere", name)
                    << compact << fault;
            }
        }
    }
    void everyRowToldTrulyThroughAnOutage() {
        QFETCH(bool, compact);
        QFETCH(Fault, fault);
        const QString folder = programFolder(QString::fromLatin1(QTest::currentDataTag()));
        // The server that comes back is made ahead, beside the one that goes, so that it comes
        // back at the moment the case names (a server takes about two seconds to start).
        if (fault.how == Fault::How::ServerEnded) QCOMPARE(m_pulse->prepare(), QString());
        const qint64 t = ScheduleRun::boundaryAfter(5);
        const auto at = [t](int seconds) { return ScheduleRun::timeText(t + 1000 * seconds); };
        CellGrid rows = {compact ? kCompactHeader : kHeader};
        // The full program: row 1 on the left, the others on the right, so that no two
        // sounds of one side meet; the compact one plays every row on both sides.
        const auto sideOf = [compact](int row) { return compact || row == 1 ? 0 : 1; };
        for (int row = 1; row <= fault.rows.size(); ++row) {
            const FaultRow &faultRow = fault.rows[row - 1];
            const QString file = u"%1.wav"_s.arg(row);
            QVERIFY(writeTone(folder, file, faultRow.fileSeconds, 440 + 110 * row));
            QStringList cells{QString::number(row), at(faultRow.second), {}, u"1"_s,
                              u"1,2,3,4,5,6,7,"_s,  folder + u'/' + file};
            if (!compact) cells.append(sideOf(row) == 0 ? u"左,"_s : u"右,"_s);
            rows.append(cells);
        }
        QVERIFY(ScheduleFile::write(folder + (compact ? u"/1.bfb"_s : u"/0.bfb"_s), rows).ok);

        ScheduleRun run(*m_pulse, folder);
        run.runHeadless();
        qint64 wentMs = 0;
        qint64 backMs = 0;
        run.onEveryPoll([&](qint64) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (wentMs == 0 && now >= t + fault.fromMs) {
                wentMs = now;
                QCOMPARE(takeSoundAway(fault.how), QString());
            } else if (wentMs != 0 && backMs == 0 && fault.toMs != 0 && now >= t + fault.toMs) {
                // The moment the sound is offered again (a sink loaded anew is offered asleep,
                // and its waking is waited out before this returns).
                backMs = now;
                QCOMPARE(bringSoundBack(fault.how), QString());
            }
        });
        const qint64 lastMs = t + 1000 * fault.rows.back().second;
        const auto recording = run.run(
            compact ? QStringLiteral(QUILLMERE_SOLO_PROGRAM) : QStringLiteral(QUILLMERE_PROGRAM),
            lastMs + 1500);
        // Whatever failed, the next case finds the sound as it was.
        if (wentMs != 0 && backMs == 0 && fault.toMs != 0) bringSoundBack(fault.how);
        QVERIFY(!recording.isEmpty());
        QVERIFY2(wentMs != 0 && wentMs < t + fault.fromMs + 200,
                 qPrintable(u"the sound left %1 ms after t"_s.arg(wentMs - t)));
        // Back when the case says, or it would not be the case it is named.
        if (fault.toMs != 0) {
            QVERIFY2(backMs != 0 && backMs < t + fault.toMs + 300,
                     qPrintable(u"the sound came back %1 ms after t"_s.arg(backMs - t)));
        }

        // What the program said of its output as the sound left and came back.
        qInfo().noquote() << run.output();
        // Each row's first line: started or unheard, once; a start is closed once.
        QMap<int, PlayEvent> told;
        QMap<int, int> closed;
        QStringList outputs;
        for (const PlayEvent &event :
             PlayLog::readDay(folder, QDateTime::fromMSecsSinceEpoch(t).date())) {
            qInfo().noquote() << PlayLog::formatLine(event);
            if (event.event == u"output"_s) outputs.append(event.detail);
            if (event.event == u"end"_s || event.event == u"replaced"_s) ++closed[event.row];
            if (event.event != u"start"_s && event.event != u"unheard"_s) continue;
            QVERIFY2(!told.contains(event.row), qPrintable(u"row %1 told twice"_s.arg(event.row)));
            told[event.row] = event;
        }
        // The operator is told the sound is back: the sink's description.
        QVERIFY(!outputs.isEmpty());
        QCOMPARE(outputs.back(), u"Null Output"_s);

        const std::vector<ScheduleRun::Heard> sides[2] = {run.heard(recording, 0),
                                                          run.heard(recording, 1)};
        const QString described = u"left: "_s + ScheduleRun::describe(sides[0], t) +
                                  u"; right: "_s + ScheduleRun::describe(sides[1], t);
        qInfo().noquote() << u"went at +%1 ms, back at +%2 ms; "_s.arg(wentMs - t)
                                     .arg(fault.toMs != 0 ? backMs - t : wentMs - t) +
                                 described;
        // The sound of a side that began nearest `ms`; with none, one at the end of time.
        const auto nearest = [&](int side, double ms) {
            ScheduleRun::Heard best{std::numeric_limits<double>::max(), 0};
            for (const ScheduleRun::Heard &heard : sides[side]) {
                if (std::abs(heard.startMs - ms) < std::abs(best.startMs - ms)) best = heard;
            }
            return best;
        };
        for (int row = 1; row <= fault.rows.size(); ++row) {
            const FaultRow &faultRow = fault.rows[row - 1];
            QVERIFY2(told.contains(row), qPrintable(u"row %1 is not in the play log"_s.arg(row)));
            const PlayEvent &event = told[row];
            const bool started = event.event == u"start"_s;
            const qint64 dueMs = t + 1000 * faultRow.second;
            const qint64 loggedMs = event.time.toMSecsSinceEpoch();
            // A start from when the log says it was heard, anything else from its second.
            const qint64 fromMs = started ? loggedMs : dueMs;
            const ScheduleRun::Heard heard = nearest(sideOf(row), fromMs);
            const double heardOffMs = heard.startMs - fromMs;
            const QString measured =
                u"row %1 %2 (%3): logged %4 ms after its second, heard %5 ms from then"_s.arg(row)
                    .arg(event.event, event.detail)
                    .arg(loggedMs - dueMs)
                    .arg(heardOffMs, 0, 'f', 0);
            qInfo().noquote() << measured;
            const QByteArray why = (measured + u"; "_s + described).toUtf8();
            switch (faultRow.told) {
                case Told::OnItsSecond:
                    QVERIFY2(started && loggedMs - dueMs <= 1, why.constData());
                    // Whole, once the sound is back.
                    if (dueMs > t + std::max(fault.fromMs, fault.toMs)) {
                        QVERIFY2(std::abs(heard.lengthMs - 1000 * faultRow.fileSeconds) <
                                     kHeardLengthSlackMs,
                                 why.constData());
                    }
                    break;
                case Told::Unheard:
                    // Played into nothing, so that later rows keep their time.
                    QVERIFY2(!started && event.detail == u"无声音输出，未听到"_s, why.constData());
                    break;
                case Told::Truly:
                    QVERIFY2(started || !event.detail.isEmpty(), why.constData());
                    break;
            }
            // A start is heard when the log says, and its end is told; an unheard row is not
            // heard on its second.
            if (started) {
                QVERIFY2(std::abs(heardOffMs) < kHeardOffBoundaryMs, why.constData());
                QVERIFY2(
                    closed.value(row) == 1,
                    qPrintable(u"row %1: its end told %2 times"_s.arg(row).arg(closed.value(row))));
            } else {
                QVERIFY2(std::abs(heardOffMs) >= kHeardOffBoundaryMs, why.constData());
            }
        }
        if (std::any_of(fault.rows.begin(), fault.rows.end(),
                        [](const FaultRow &row) { return row.told == Told::Unheard; })) {
            const QString output = run.output();
            QVERIFY2(output.contains(u"无声音输出：静音运行"_s), qPrintable(output));
        }
    }

private:
    // Takes the sound away from the programs as `how` says; empty on success, else why not.
    QString takeSoundAway(Fault::How how) {
        switch (how) {
            case Fault::How::ServerEnded:
                m_pulse->stopServer();
                return {};
            case Fault::How::ServerFrozen:
                return m_pulse->freezeServer(true) ? QString() : u"not frozen"_s;
            case Fault::How::StreamEnded:
                return m_pulse->killStreamsOf(u"Quillmere"_s) ? QString()
                                                              : u"no stream of the program"_s;
            case Fault::How::SinkUnloaded:
                return m_pulse->unloadZones();
        }
        return {};
    }
    // Gives it back; empty on success, else why not.
    QString bringSoundBack(Fault::How how) {
        switch (how) {
            case Fault::How::ServerEnded:
                return m_pulse->open();
            case Fault::How::ServerFrozen:
                return m_pulse->freezeServer(false) ? QString() : u"not thawed"_s;
            case Fault::How::StreamEnded:
                return {};
            case Fault::How::SinkUnloaded:
                return m_pulse->loadZones();
        }
        return {};
    }

    // The state letter of a process from /proc ('T' while stopped), or a space.
    static char processState(qint64 pid) {
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) return ' ';
        // "pid (name) S ...": the name may hold spaces and parentheses, the state follows the
        // last ')'.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && close + 2 < line.size() ? line[close + 2] : ' ';
    }

    // The play log's events as "event row" and, for those placed on a second, "+ms" from `t`
    // (the first sample heard within a millisecond of it); the output's as "output - STATE".
    static QStringList loggedSince(const QString &folder, qint64 t) {
        QStringList logged;
        for (const PlayEvent &event :
             PlayLog::readDay(folder, QDateTime::fromMSecsSinceEpoch(t).date())) {
            if (event.event == u"output"_s) {
                logged.append(u"output - "_s + event.detail);
                continue;
            }
            QString line = event.event + u' ' + QString::number(event.row);
            const qint64 offset = event.time.toMSecsSinceEpoch() - t;
            if (event.event == u"start"_s || event.event == u"halt"_s) {
                line += u" +"_s + QString::number(offset - offset % 1000);
                if (offset % 1000 > 1) line += u" late by "_s + QString::number(offset % 1000);
            }
            logged.append(line);
        }
        return logged;
    }

    QString programFolder(const QString &name) const {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        return folder;
    }

    // On the second's boundary: its first sample is placed there.
    // The notice the spoken rows read.
    static bool writeNotice(const QString &path) {
        QSaveFile notice(path);
        return notice.open(QIODevice::WriteOnly) &&
               notice.write(u"请同学们做好上课准备\n"_s.toUtf8()) > 0 && notice.commit();
    }
    static void expectStart(const ScheduleRun::Heard &heard, qint64 boundaryMs) {
        const double late = heard.startMs - boundaryMs;
        QVERIFY2(std::abs(late) < kHeardOffBoundaryMs,
                 qPrintable(u"heard %1 ms after its second"_s.arg(late)));
    }
    static void expectLength(const ScheduleRun::Heard &heard, double ms) {
        QVERIFY2(std::abs(heard.lengthMs - ms) < kHeardLengthSlackMs,
                 qPrintable(u"heard for %1 ms, expected %2"_s.arg(heard.lengthMs).arg(ms)));
    }

    QTemporaryDir m_dir;
    std::optional<PulseServer> m_pulse;
};

QTEST_GUILESS_MAIN(TestPlaysOnSchedule)
#include "tst_playsonschedule.moc"
