#include <signal.h>

#include <QDir>
#include <QMap>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include "audio/tonefile.h"
#include "records/playlog.h"
#include "schedule/schedulefile.h"
#include "schedulerun.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The full player's header row.
const QStringList kHeader = {
    {}, u"播放时间"_s, u"结束时间"_s, u"次数"_s, u"播放星期"_s, u"音乐文件"_s, u"分区播放"_s};

// A tone file of `seconds` at `frequency` in `folder`.
bool writeTone(const QString &folder, const QString &name, double seconds, double frequency) {
    Tone tone;
    tone.seconds = seconds;
    tone.frequency = frequency;
    return tone.writeTo(folder + u'/' + name);
}

}  // namespace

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
            {{}, u"播放时间"_s, u"结束时间"_s, u"循环次数"_s, u"播放星期"_s, u"音乐文件"_s},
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
            QCOMPARE(started[row].detail, u"晚 %1 ms"_s.arg(loggedMs - dueMs));
            QVERIFY2(loggedMs >= wokeMs && loggedMs < wokeMs + kHeardLateMs, qPrintable(measured));
            QVERIFY2(std::abs(heard.startMs - loggedMs) < kHeardOffBoundaryMs,
                     qPrintable(measured));
        }
        const auto afterWaking = std::find_if(rightSide.begin(), rightSide.end(),
                                              [&](auto &h) { return h.startMs > wokeMs + 1000; });
        QVERIFY2(afterWaking != rightSide.end(), qPrintable(described));
        expectStart(*afterWaking, t + 12000);
    }

    // The sound server frozen for 6 s (SIGSTOP) while a piece plays, in both programs run
    // headless: the program leaves it once it has asked for no sound for 2 s, the row due
    // meanwhile is logged as unheard (it played into nothing), and once the server answers
    // again the next row is heard on its second.
    void serverFrozenWhileAPiecePlays_data() {
        QTest::addColumn<bool>("compact");
        QTest::newRow("quillmere") << false;
        QTest::newRow("quillmere-solo") << true;
    }
    void serverFrozenWhileAPiecePlays() {
        QFETCH(bool, compact);
        const QString folder =
            programFolder(compact ? u"frozen server, compact"_s : u"frozen server"_s);
        QVERIFY(writeTone(folder, u"long.wav"_s, 2, 440));
        QVERIFY(writeTone(folder, u"bell.wav"_s, 0.5, 660));

        // Frozen a second into row 1, which the null output plays out by t + 5 once it has left
        // the server at t + 4; row 2 a second after that; woken 3 s before row 3.
        const qint64 t = ScheduleRun::boundaryAfter(5);
        const qint64 freezeAtMs = t + 2000;
        const qint64 frozenMs = 6000;
        const auto at = [t](int seconds) { return ScheduleRun::timeText(t + 1000 * seconds); };
        const QString everyDay = u"1,2,3,4,5,6,7,"_s;
        const QList<std::pair<int, QString>> timed = {
            {1, u"long.wav"_s}, {6, u"bell.wav"_s}, {11, u"bell.wav"_s}};
        CellGrid rows = {compact ? QStringList{{},
                                               u"播放时间"_s,
                                               u"结束时间"_s,
                                               u"循环次数"_s,
                                               u"播放星期"_s,
                                               u"音乐文件"_s}
                                 : kHeader};
        for (qsizetype row = 0; row < timed.size(); ++row) {
            QStringList cells{
                QString::number(row + 1),         at(timed[row].first), {}, u"1"_s, everyDay,
                folder + u'/' + timed[row].second};
            if (!compact) cells.append(row == 0 ? u"左,"_s : u"右,"_s);
            rows.append(cells);
        }
        QVERIFY(ScheduleFile::write(folder + (compact ? u"/1.bfb"_s : u"/0.bfb"_s), rows).ok);

        ScheduleRun run(*m_pulse, folder);
        run.runHeadless();
        qint64 frozeMs = 0;
        qint64 thawedMs = 0;
        run.onEveryPoll([&](qint64) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (frozeMs == 0 && now >= freezeAtMs) {
                frozeMs = now;
                QVERIFY(m_pulse->freezeServer(true));
            } else if (frozeMs != 0 && thawedMs == 0 && now >= frozeMs + frozenMs) {
                thawedMs = now;
                QVERIFY(m_pulse->freezeServer(false));
            }
        });
        const auto recording = run.run(
            compact ? QStringLiteral(QUILLMERE_SOLO_PROGRAM) : QStringLiteral(QUILLMERE_PROGRAM),
            t + 13000);
        if (thawedMs == 0) m_pulse->freezeServer(false);
        QVERIFY(!recording.isEmpty());
        QVERIFY2(thawedMs != 0 && thawedMs < t + 9000,
                 qPrintable(u"thawed %1 ms after t"_s.arg(thawedMs - t)));

        QStringList words(3);
        QMap<int, PlayEvent> logged;
        for (const PlayEvent &event :
             PlayLog::readDay(folder, QDateTime::fromMSecsSinceEpoch(t).date())) {
            qInfo().noquote() << PlayLog::formatLine(event);
            if (event.row < 1 || event.row > 3) continue;
            QString &rowWords = words[event.row - 1];
            rowWords += (rowWords.isEmpty() ? u""_s : u" "_s) + event.event;
            if (!logged.contains(event.row)) logged[event.row] = event;
        }
        QCOMPARE(words, (QStringList{u"start end"_s, u"unheard"_s, u"start end"_s}));
        QCOMPARE(logged[2].detail, u"无声音输出，未听到"_s);
        const qint64 row3Ms = logged[3].time.toMSecsSinceEpoch() - (t + 11000);
        QVERIFY2(row3Ms >= 0 && row3Ms <= 1, qPrintable(u"row 3 logged %1 ms late"_s.arg(row3Ms)));
        const QString output = run.output();
        QVERIFY2(output.contains(u"无声音输出：静音运行"_s), qPrintable(output));

        // Row 3 reaches the loudspeakers after the server's return, near its second (the
        // recording, frozen with the server, is placed less finely after the gap).
        const auto rightSide = run.heard(recording, 1);
        const QString described = ScheduleRun::describe(rightSide, t);
        qInfo().noquote() << described;
        const auto row3 = std::find_if(rightSide.begin(), rightSide.end(),
                                       [&](auto &h) { return h.startMs > thawedMs; });
        QVERIFY2(row3 != rightSide.end(), qPrintable(described));
        QVERIFY2(std::abs(row3->startMs - (t + 11000)) < 100, qPrintable(described));
    }

private:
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
