#include <QElapsedTimer>
#include <QTest>
#include <QTimeZone>

#include "fakeplayer.h"
#include "localzone.h"
#include "playback/secondticker.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDateTime kMonday(QDate(2026, 12, 14), QTime(8, 0, 0));

/// A clock that runs at real speed from a start of the test's choosing.
class RunningClock : public Clock {
public:
    explicit RunningClock(const QDateTime &start) : m_start(start) { m_elapsed.start(); }
    qint64 currentMSecsSinceEpoch() const override {
        return m_start.toMSecsSinceEpoch() + m_elapsed.elapsed();
    }
    std::int64_t steadyNs() const override { return m_elapsed.nsecsElapsed(); }

private:
    QDateTime m_start;
    QElapsedTimer m_elapsed;
};

QString wallText(qint64 wall) {
    return QDateTime::fromSecsSinceEpoch(wall, Qt::UTC).toString(u"HH:mm:ss"_s);
}

/// A ticker on a fake clock that notes what it hands out: each local time with the second it
/// was due in, and the skipped stretches.
struct Recorder {
    FakeClock clock;
    QList<std::pair<qint64, qint64>> handed;  // (local wall second, epoch second due)
    QStringList skipped;
    SecondTicker ticker{
        clock,
        {.handle =
             [this](const DueSecond &second) {
                 for (qint64 wall : second.wallSeconds) {
                     handed.append({wall, second.epochSecond});
                 }
             },
         .show = {},
         .skipped =
             [this](qint64 first, qint64 last) {
                 skipped.append(u"%1 s from %2"_s.arg(last - first + 1)
                                    .arg(wallText(SecondTicker::wallSecondOf(first))));
             }}};

    // Wakes as the timer would: just after the boundary of the epoch second.
    void wakeAt(qint64 epochSecond) {
        clock.now = QDateTime::fromMSecsSinceEpoch(epochSecond * 1000 + 2);
        ticker.fire();
    }
    QStringList handedTexts() const {
        QStringList texts;
        for (const auto &[wall, due] : handed) texts.append(wallText(wall));
        return texts;
    }
};

}  // namespace

class TestSecondTicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Seconds handed out, relative to the clock's second before (at 0, whose next second 1 was
    // handed out ahead).
    void secondsDue_data() {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QList<qint64>>("due");
        QTest::newRow("same second again") << qint64(0) << QList<qint64>{};
        QTest::newRow("next second") << qint64(1) << QList<qint64>{2};
        QTest::newRow("stall of 3") << qint64(4) << QList<qint64>{2, 3, 4, 5};
        QTest::newRow("stall of 10 caught up")
            << qint64(11) << QList<qint64>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        QTest::newRow("longer gap goes on from now") << qint64(12) << QList<qint64>{12, 13};
        QTest::newRow("suspended an hour") << qint64(3600) << QList<qint64>{3600, 3601};
        QTest::newRow("set back 1") << qint64(-1) << QList<qint64>{};
        QTest::newRow("set back 30 min waits") << qint64(-1800) << QList<qint64>{};
        QTest::newRow("set back an hour waits") << qint64(-3599) << QList<qint64>{};
        QTest::newRow("set back over an hour goes on from now")
            << qint64(-3601) << QList<qint64>{-3601, -3600};
    }
    void secondsDue() {
        QFETCH(qint64, now);
        QFETCH(QList<qint64>, due);
        const qint64 base = kMonday.toSecsSinceEpoch();
        QList<qint64> expected;
        for (qint64 second : due) expected.append(base + second);
        QCOMPARE(SecondTicker::secondsDue(base + 1, base + now), expected);
        QCOMPARE(SecondTicker::secondsDue(std::nullopt, base + now),
                 (QList<qint64>{base + now, base + now + 1}));
    }

    // Through a day's end: every second once, in order, a second ahead, with its own date.
    void handsOutEverySecondOnceAcrossMidnight() {
        Recorder r;
        const qint64 start = QDateTime(QDate(2026, 12, 13), QTime(23, 59, 58)).toSecsSinceEpoch();
        r.wakeAt(start);
        r.clock.now = r.clock.now.addMSecs(400);  // an early or repeated wake in the same second
        r.ticker.fire();
        r.wakeAt(start + 3);  // a stall of one second
        QCOMPARE(r.handedTexts(), (QStringList{u"23:59:58"_s, u"23:59:59"_s, u"00:00:00"_s,
                                               u"00:00:01"_s, u"00:00:02"_s}));
        QCOMPARE(r.handed.last().second, start + 4);
        QCOMPARE(SecondTicker::wallSecondOf(start + 2) / 86400 * 86400 + 86400 - 1,
                 SecondTicker::wallSecondOf(start + 1) + 86400);  // the new day
    }

    // Clock steps and stalls, woken once a second from 08:00:00 with one jump in between.
    void stepsAndStalls_data() {
        QTest::addColumn<qint64>("jump");  // seconds the next wake finds the clock moved by
        QTest::addColumn<QStringList>("handed");
        QTest::addColumn<QStringList>("skipped");
        QTest::newRow("stall of 5: caught up late, in order")
            << qint64(6) << QStringList{u"08:00:00"_s, u"08:00:01"_s, u"08:00:02"_s, u"08:00:03"_s,
                                        u"08:00:04"_s, u"08:00:05"_s, u"08:00:06"_s, u"08:00:07"_s,
                                        u"08:00:08"_s, u"08:00:09"_s}
            << QStringList{};
        QTest::newRow("set forward 30 s: skipped, reported")
            << qint64(31) << QStringList{u"08:00:00"_s, u"08:00:01"_s, u"08:00:02"_s,
                                         u"08:00:32"_s, u"08:00:33"_s, u"08:00:34"_s}
            << QStringList{u"29 s from 08:00:03"_s};
        QTest::newRow("set back 4 s: nothing twice")
            << qint64(-4) << QStringList{u"08:00:00"_s, u"08:00:01"_s, u"08:00:02"_s}
            << QStringList{};
        QTest::newRow("set back 30 min: nothing twice")
            << qint64(-1800) << QStringList{u"08:00:00"_s, u"08:00:01"_s, u"08:00:02"_s}
            << QStringList{};
        QTest::newRow("set back 2 h: a correction, goes on from there")
            << qint64(-7200) << QStringList{u"08:00:00"_s, u"08:00:01"_s, u"08:00:02"_s,
                                            u"06:00:01"_s, u"06:00:02"_s, u"06:00:03"_s}
            << QStringList{};
    }
    void stepsAndStalls() {
        QFETCH(qint64, jump);
        QFETCH(QStringList, handed);
        QFETCH(QStringList, skipped);
        Recorder r;
        const qint64 start = kMonday.toSecsSinceEpoch();
        r.wakeAt(start);
        r.wakeAt(start + 1);
        r.wakeAt(start + 1 + jump);
        r.wakeAt(start + 2 + jump);
        QCOMPARE(r.handedTexts(), handed);
        QCOMPARE(r.skipped, skipped);
    }

    // Daylight saving, with the real rules of each zone: woken every second from two hours
    // before the change to two hours after, every local time of that stretch is handed out
    // exactly once, at the first second whose local time reaches it. Local times the clock
    // jumps over in spring come at the jump, in order; those repeated in autumn come at their
    // first occurrence and not again.
    void daylightSavingDays_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("before");  // UTC, some hours before a change
        QTest::addColumn<qint64>("jumpSeconds");
        QTest::newRow("Berlin, spring")
            << "Europe/Berlin"_ba << QDateTime(QDate(2026, 3, 28), QTime(20, 0), Qt::UTC)
            << qint64(3600);
        QTest::newRow("Berlin, autumn")
            << "Europe/Berlin"_ba << QDateTime(QDate(2026, 10, 24), QTime(20, 0), Qt::UTC)
            << qint64(-3600);
        QTest::newRow("New York, spring")
            << "America/New_York"_ba << QDateTime(QDate(2026, 3, 8), QTime(2, 0), Qt::UTC)
            << qint64(3600);
        QTest::newRow("New York, autumn")
            << "America/New_York"_ba << QDateTime(QDate(2026, 11, 1), QTime(1, 0), Qt::UTC)
            << qint64(-3600);
        QTest::newRow("Lord Howe, spring (half an hour)")
            << "Australia/Lord_Howe"_ba << QDateTime(QDate(2026, 10, 3), QTime(10, 0), Qt::UTC)
            << qint64(1800);
        QTest::newRow("Lord Howe, autumn (half an hour)")
            << "Australia/Lord_Howe"_ba << QDateTime(QDate(2026, 4, 4), QTime(10, 0), Qt::UTC)
            << qint64(-1800);
    }
    void daylightSavingDays() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, before);
        QFETCH(qint64, jumpSeconds);
        const QTimeZone rules(zone);
        QVERIFY(rules.isValid());
        const QTimeZone::OffsetData change = rules.nextTransition(before);
        QVERIFY(change.atUtc.isValid());
        const qint64 changeAt = change.atUtc.toSecsSinceEpoch();
        QCOMPARE(change.offsetFromUtc - rules.offsetFromUtc(change.atUtc.addSecs(-1)), jumpSeconds);

        LocalZone local(zone);
        Recorder r;
        const qint64 first = changeAt - 2 * 3600;
        const qint64 last = changeAt + 2 * 3600;
        for (qint64 second = first; second <= last; ++second) r.wakeAt(second);
        QVERIFY(r.skipped.isEmpty());

        QHash<qint64, QList<qint64>> dueOf;  // local time → the seconds it was handed in
        for (const auto &[wall, due] : r.handed) dueOf[wall].append(due);
        // The first second whose local time reaches `wall`.
        const auto reaching = [&](qint64 wall) {
            qint64 second = first;
            while (SecondTicker::wallSecondOf(second) < wall) ++second;
            return second;
        };
        const qint64 firstWall = SecondTicker::wallSecondOf(first);
        const qint64 lastWall = SecondTicker::wallSecondOf(last);
        int inJump = 0;
        for (qint64 wall = firstWall; wall <= lastWall; wall += 60) {
            const QList<qint64> due = dueOf.value(wall);
            QVERIFY2(due.size() == 1,
                     qPrintable(u"%1 handed %2 times"_s.arg(wallText(wall)).arg(due.size())));
            QCOMPARE(due.first(), reaching(wall));
            if (SecondTicker::wallSecondOf(due.first()) != wall) ++inJump;
        }
        // Spring: the skipped local times all came at the jump itself.
        QCOMPARE(inJump, jumpSeconds > 0 ? int(jumpSeconds / 60) : 0);
        if (jumpSeconds > 0) {
            const qint64 inside = SecondTicker::wallSecondOf(changeAt - 1) + jumpSeconds / 2;
            QCOMPARE(dueOf.value(inside), QList<qint64>{changeAt});
        }
    }

    // Running on its timer from just before a boundary, the ticker hands every second out
    // once, in order, a second ahead, waking a few ms after each boundary.
    void handsOutEachSecondAheadOnItsTimer() {
        RunningClock clock(QDateTime(kMonday.date(), QTime(8, 0, 0, 990)));
        QList<qint64> seconds;
        QList<qint64> aheadMs;
        SecondTicker ticker(clock, {.handle =
                                        [&](const DueSecond &second) {
                                            seconds.append(second.epochSecond);
                                            aheadMs.append(second.epochSecond * 1000 -
                                                           clock.currentMSecsSinceEpoch());
                                        },
                                    .show = {},
                                    .skipped = {}});
        ticker.start();
        QTRY_VERIFY_WITH_TIMEOUT(seconds.size() >= 4, 5000);
        const qint64 first = QDateTime(kMonday.date(), QTime(8, 0, 1)).toSecsSinceEpoch();
        QCOMPARE(seconds.mid(0, 4), (QList<qint64>{first, first + 1, first + 2, first + 3}));
        for (qint64 ahead : aheadMs.mid(1)) {
            // Woken 2 ms past the boundary before; a loaded machine (a build beside the tests)
            // may add tens of ms. A timer aimed wrong is off by most of a second.
            QVERIFY2(ahead > 800 && ahead <= 1000, qPrintable(QString::number(ahead)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSecondTicker)
#include "tst_secondticker.moc"
