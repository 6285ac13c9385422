#include <QTemporaryDir>
#include <QTest>

#include "audio/tonefile.h"
#include "offlinerender.h"
#include "playback/playbackchannel.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/streamoutlet.h"
#include "playback/zoneoutlet.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "schedulegrid.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDateTime kMonday(QDate(2026, 12, 14), QTime(8, 0, 0));
const QString kEveryDay = u"1,2,3,4,5,6,7,"_s;

// A machine the test drives a millisecond at a time: a wall clock and a monotonic clock that
// move together unless the test steps the wall clock or suspends the machine; the offline
// engine rendered 10 ms at a time, 40 ms ahead of the monotonic clock, told when each block is
// heard, as the output renders it; the runner woken 2 ms after each boundary, as its timer
// aims, and asked about its plays as often as the test says.
class Machine : public Clock {
public:
    explicit Machine(bool compact) : table(1, compact ? 6 : 7) {
        if (compact) {
            outlet = std::make_unique<StreamOutlet>(stream);
        } else {
            outlet = std::make_unique<ZoneOutlet>(left, right, both);
        }
        runner.emplace(table, *this, *outlet);
        QObject::connect(&*runner, &ScheduleRunner::played, &*runner,
                         [this](const PlayEvent &event) { events.append(describe(event)); });
        runner->clockTicker().fire();
        aim();
    }

    qint64 currentMSecsSinceEpoch() const override { return m_wallMs; }
    std::int64_t steadyNs() const override { return m_steadyMs * 1'000'000; }

    // Runs for `ms`, checking the plays every `watchEveryMs`.
    void run(qint64 ms, int watchEveryMs = 200) {
        for (qint64 step = 0; step < ms; ++step) {
            ++m_wallMs;
            ++m_steadyMs;
            while (m_renderedMs < m_steadyMs + 40) renderBlock();
            if (m_steadyMs >= m_wakeSteadyMs) {
                runner->clockTicker().fire();
                aim();
            }
            if (m_steadyMs % watchEveryMs == 0) runner->checkWatches();
        }
    }
    // The whole program stopped (SIGSTOP) for `ms`: nothing renders, nothing wakes. When it
    // goes on, the output's buffer has run dry and it renders from the time it is heard now.
    void freeze(qint64 ms) {
        m_wallMs += ms;
        m_steadyMs += ms;
        m_renderedMs = m_steadyMs;
        recording.resize(std::size_t(m_renderedMs) * 96, 0.0f);
    }
    // The wall clock set by `ms`, told to the runner as the clock watch tells it.
    void stepClock(qint64 ms) {
        m_wallMs += ms;
        runner->clockWasSet(ms);
        aim();
    }
    // The clock watch tells of a step the wall clock made already.
    void tellClockSet(qint64 ms) {
        runner->clockWasSet(ms);
        aim();
    }
    // Asleep for `ms`: the monotonic clock stands still, the wall clock moves on.
    void suspend(qint64 ms) { m_wallMs += ms; }
    void wake() {
        runner->clockTicker().fire();
        aim();
    }

    // Where the left (0) or right (1) side sounded, as {first ms, ms} from 08:00:00.
    QList<QPair<int, int>> heard(int side) const {
        QList<QPair<int, int>> stretches;
        int start = -1;
        const int frames = int(recording.size() / 2);
        for (int i = 0; i <= frames; ++i) {
            const bool sounding = i < frames && recording[2 * std::size_t(i) + side] != 0;
            if (sounding && start < 0) start = i;
            if (!sounding && start >= 0) {
                stretches.append({start / 48 - 1000, (i - start) / 48});
                start = -1;
            }
        }
        return stretches;
    }

    // "start 1 +1000 准时": the event, its row, when it was logged from 08:00:00, its detail.
    static QString describe(const PlayEvent &event) {
        QString line = event.event + u' ' + QString::number(event.row) + u' ' +
                       QString::number(kMonday.msecsTo(event.time));
        if (!event.detail.isEmpty()) line += u' ' + event.detail;
        return line;
    }

    AudioEngine engine{offline()};
    EnginePlayer left{engine, 0};
    EnginePlayer right{engine, 1};
    EnginePlayer both{engine, 2};
    EngineMp3Playback stream{engine, 0};
    std::unique_ptr<Outlet> outlet;
    ScheduleTable table;
    std::optional<ScheduleRunner> runner;
    QStringList events;
    std::vector<float> recording;  // from 07:59:59 on the monotonic clock

private:
    void aim() { m_wakeSteadyMs = m_steadyMs + (1000 - (m_wallMs % 1000 + 1000) % 1000) + 2; }
    void renderBlock() {
        const std::size_t at = recording.size();
        recording.resize(at + 2 * kBlock);
        engine.render(recording.data() + at, kBlock, m_renderedMs * 1'000'000);
        m_renderedMs += 10;
    }

    qint64 m_wallMs = kMonday.toMSecsSinceEpoch() - 1000;
    qint64 m_steadyMs = 0;  // from 07:59:59
    qint64 m_renderedMs = 0;
    qint64 m_wakeSteadyMs = 0;
};

}  // namespace

// Every row is accounted for, whatever the machine does around its second: each start is
// heard on its second, or late with its true lateness, or logged as overruled or missed; and
// each start that was heard is closed by exactly one line.
class TestEveryRowAccounted : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        Tone piece;
        piece.seconds = 5;
        QVERIFY(piece.writeTo(file(u"long.wav"_s)));
        Tone bell;
        bell.seconds = 0.3;
        QVERIFY(bell.writeTo(file(u"bell.wav"_s)));
    }

    // A piece cut by its end time is logged once, as a halt, and never as played to its end,
    // however often the runner looks at its player between the cut and the second: the cut is
    // rendered ahead of its second.
    void cutPieceIsHaltedNotEnded_data() {
        QTest::addColumn<bool>("compact");
        QTest::newRow("full") << false;
        QTest::newRow("compact") << true;
    }
    void cutPieceIsHaltedNotEnded() {
        QFETCH(bool, compact);
        Machine machine(compact);
        machine.table.replaceCells(numberedGrid(
            {{u"08:00:01"_s, u"08:00:02"_s, u"1"_s, kEveryDay, file(u"long.wav"_s), u"左,右,"_s}},
            compact ? 6 : 7));
        machine.run(3500, /*watchEveryMs=*/5);
        QCOMPARE(machine.events, (QStringList{u"start 1 1000 准时"_s, u"halt 1 2000"_s}));
        QCOMPARE(machine.heard(0), (QList<QPair<int, int>>{{1000, 1000}}));
    }

    // Rows a second apart on one stream: each start is closed by its own line, whether it
    // played out or the next row took the stream from it.
    void eachStartIsClosedOnce_data() {
        QTest::addColumn<bool>("compact");
        QTest::newRow("full") << false;
        QTest::newRow("compact") << true;
    }
    void eachStartIsClosedOnce() {
        QFETCH(bool, compact);
        Machine machine(compact);
        const QString bell = file(u"bell.wav"_s), piece = file(u"long.wav"_s);
        machine.table.replaceCells(numberedGrid(
            {
                {u"08:00:01"_s, {}, u"1"_s, kEveryDay, bell, u"左,"_s},
                {u"08:00:02"_s, {}, u"1"_s, kEveryDay, bell, u"左,"_s},
                {u"08:00:03"_s, {}, u"1"_s, kEveryDay, piece, u"左,"_s},
                {u"08:00:04"_s, {}, u"1"_s, kEveryDay, piece, u"左,"_s},
            },
            compact ? 6 : 7));
        machine.run(5500);
        QCOMPARE(machine.events, (QStringList{
                                     u"start 1 1000 准时"_s,
                                     u"end 1 1300"_s,
                                     u"start 2 2000 准时"_s,
                                     u"end 2 2300"_s,
                                     u"start 3 3000 准时"_s,
                                     u"replaced 3 4000 被第 4 行取代"_s,
                                     u"start 4 4000 准时"_s,
                                 }));
    }

    // The program frozen for 9 s across four rows: the row whose second had been walked before
    // is heard late, with its true lateness, until the rows caught up take its zones; of those,
    // the one a later row takes the same zones from at once is logged as overruled, the others
    // are heard late. None vanishes.
    void rowsOfAStallAreHeardLateOrOverruled() {
        Machine machine(false);
        const QString bell = file(u"bell.wav"_s), piece = file(u"long.wav"_s);
        machine.table.replaceCells(numberedGrid(
            {
                {u"08:00:02"_s, {}, u"1"_s, kEveryDay, piece, u"左,"_s},
                {u"08:00:05"_s, {}, u"1"_s, kEveryDay, bell, u"左,"_s},
                {u"08:00:07"_s, {}, u"1"_s, kEveryDay, bell, u"右,"_s},
                {u"08:00:10"_s, {}, u"1"_s, kEveryDay, piece, u"左,"_s},
            },
            7));
        machine.run(2500);     // 08:00:02 is walked at 08:00:01.002
        machine.freeze(9000);  // wakes at 08:00:10.500
        machine.run(600);
        QCOMPARE(machine.events, (QStringList{
                                     u"start 1 10500 晚 8500 毫秒"_s,
                                     u"replaced 1 10550 被第 2 行取代"_s,
                                     u"overruled 2 10600 被第 4 行取代，未播放"_s,
                                     u"start 4 10550 晚 550 毫秒"_s,
                                     u"start 3 10550 晚 3550 毫秒"_s,
                                     u"end 3 10850"_s,
                                 }));
        QCOMPARE(machine.heard(1), (QList<QPair<int, int>>{{10550, 300}}));
    }

    // The pending second walked again after its first frame was rendered (an edit, a step of
    // the clock): what is heard stays, and nothing is heard twice.
    void walkAfterTheRenderRepeatsNothing_data() {
        QTest::addColumn<int>("atMs");  // from 08:00:01, the row's second
        QTest::addColumn<QString>("change");
        for (const int at : {-20, 1}) {
            for (const QString &change : {u"row taken out"_s, u"row added"_s, u"clock back 30 s"_s,
                                          u"clock forward 5 s"_s}) {
                QTest::addRow("%s at %+d ms", qPrintable(change), at) << at << change;
            }
        }
    }
    void walkAfterTheRenderRepeatsNothing() {
        QFETCH(int, atMs);
        QFETCH(QString, change);
        Machine machine(false);
        machine.table.replaceCells(numberedGrid(
            {{u"08:00:01"_s, {}, u"1"_s, kEveryDay, file(u"long.wav"_s), u"左,"_s}}, 7));
        machine.run(2000 + atMs);
        if (change == u"row taken out"_s) {
            machine.table.SetCell(1, Column::Weekdays, {});
        } else if (change == u"row added"_s) {
            machine.table.replaceCells(numberedGrid(
                {{u"08:00:01"_s, {}, u"1"_s, kEveryDay, file(u"long.wav"_s), u"左,"_s},
                 {u"08:00:01"_s, {}, u"1"_s, kEveryDay, file(u"bell.wav"_s), u"右,"_s}},
                7));
        } else if (change == u"clock back 30 s"_s) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"clock was set back"_s));
            machine.stepClock(-30'000);
        } else {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"clock was set forward"_s));
            machine.stepClock(5'000);
        }
        machine.run(3000);
        // One stretch from the row's second to the end of what was rendered.
        const QList<QPair<int, int>> heard = machine.heard(0);
        QCOMPARE(heard.size(), 1);
        QCOMPARE(heard[0].first, 1000);
        QVERIFY(heard[0].second > 2900);
        QCOMPARE(machine.events.filter(u"start 1 "_s), QStringList{u"start 1 1000 准时"_s});
    }

    // Asleep past a row's second after it was walked: the row is not played late on waking,
    // whether the clock watch or the ticker notices the jump first, and it is logged as missed.
    void rowWalkedBeforeASuspendIsMissed_data() {
        QTest::addColumn<bool>("clockWatchFirst");
        QTest::newRow("clock watch first") << true;
        QTest::newRow("ticker first") << false;
    }
    void rowWalkedBeforeASuspendIsMissed() {
        QFETCH(bool, clockWatchFirst);
        Machine machine(false);
        machine.table.replaceCells(numberedGrid(
            {{u"08:00:01"_s, {}, u"1"_s, kEveryDay, file(u"bell.wav"_s), u"左,"_s}}, 7));
        machine.run(1500);  // 08:00:01 walked at 08:00:00.002
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Not played: row 1"_s));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"The (clock jumped|system clock)"_s));
        machine.suspend(60'000);
        if (clockWatchFirst) {
            machine.tellClockSet(60'000);
        } else {
            machine.wake();
        }
        machine.run(2000);
        QCOMPARE(machine.heard(0), (QList<QPair<int, int>>{}));
        const QStringList missed = machine.events.filter(u"missed"_s);
        QCOMPARE(missed.size(), 1);
        QVERIFY2(missed[0].startsWith(u"missed 1 60500 应于 2026-12-14 08:00:01 播放"_s),
                 qPrintable(missed[0]));
        QVERIFY(machine.events.filter(u"start"_s).isEmpty());
    }

    // A step of the clock is logged with its size; a row it jumps over by less than the
    // catch-up rings late, with how late.
    void clockStepIsLoggedWithItsSize() {
        Machine machine(false);
        machine.table.replaceCells(numberedGrid(
            {{u"08:00:05"_s, {}, u"1"_s, kEveryDay, file(u"bell.wav"_s), u"左,"_s}}, 7));
        machine.run(1500);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"set forward by 8000 ms"_s));
        machine.stepClock(8'000);
        machine.run(1000);
        QCOMPARE(machine.events.first(), u"clock 0 8500 系统时间被调快 8.0 秒"_s);
        QCOMPARE(machine.events.filter(u"start 1"_s), QStringList{u"start 1 8540 晚 3540 毫秒"_s});
    }

private:
    QString file(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestEveryRowAccounted)
#include "tst_everyrowaccounted.moc"
