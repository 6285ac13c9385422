#include <QTest>

#include "fakeplayer.h"
#include "playback/secondticker.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDateTime kMonday(QDate(2026, 12, 14), QTime(8, 0, 0));

}  // namespace

class TestSecondTicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Seconds handed out, relative to the last one handled (at 0).
    void secondsDue_data() {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QList<qint64>>("due");
        QTest::newRow("same second again") << qint64(0) << QList<qint64>{};
        QTest::newRow("next second") << qint64(1) << QList<qint64>{1};
        QTest::newRow("stall of 3") << qint64(4) << QList<qint64>{1, 2, 3, 4};
        QTest::newRow("stall of 10 caught up")
            << qint64(11) << QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        QTest::newRow("longer gap goes on from now") << qint64(12) << QList<qint64>{12};
        QTest::newRow("suspended an hour") << qint64(3600) << QList<qint64>{3600};
        QTest::newRow("set back 1") << qint64(-1) << QList<qint64>{};
        QTest::newRow("set back 10") << qint64(-10) << QList<qint64>{};
        QTest::newRow("set back 11 goes on from now") << qint64(-11) << QList<qint64>{-11};
    }
    void secondsDue() {
        QFETCH(qint64, now);
        QFETCH(QList<qint64>, due);
        const qint64 base = kMonday.toSecsSinceEpoch();
        QList<qint64> expected;
        for (qint64 second : due) expected.append(base + second);
        QCOMPARE(SecondTicker::SecondsDue(base, base + now), expected);
        QCOMPARE(SecondTicker::SecondsDue(std::nullopt, base + now), QList<qint64>{base + now});
    }

    // Driven through a day's end: every second once, in order, with its own date.
    void firesEverySecondOnceAcrossMidnight() {
        FakeClock clock;
        QStringList handled;
        SecondTicker ticker(clock, [&handled](const QDateTime &second) {
            handled.append(second.toString(u"ddd HH:mm:ss"_s));
        });
        clock.now = QDateTime(QDate(2026, 12, 13), QTime(23, 59, 58, 3));
        ticker.Fire();
        clock.now = clock.now.addMSecs(400);  // early or repeated fire in the same second
        ticker.Fire();
        clock.now = QDateTime(QDate(2026, 12, 14), QTime(0, 0, 1, 2));  // a stall of one second
        ticker.Fire();
        QCOMPARE(handled, (QStringList{u"Sun 23:59:58"_s, u"Sun 23:59:59"_s, u"Mon 00:00:00"_s,
                                       u"Mon 00:00:01"_s}));
    }

    // The timer is aimed just past the next boundary from wherever the clock stands.
    void aimsAtNextBoundary_data() {
        QTest::addColumn<int>("msec");
        QTest::addColumn<int>("interval");
        QTest::newRow("just after a boundary") << 2 << 1000;
        QTest::newRow("mid-second") << 300 << 702;
        QTest::newRow("just before a boundary") << 999 << 3;
    }
    void aimsAtNextBoundary() {
        QFETCH(int, msec);
        QFETCH(int, interval);
        FakeClock clock;
        clock.now = QDateTime(kMonday.date(), QTime(8, 0, 0, msec));
        SecondTicker ticker(clock, [](const QDateTime &) {});
        ticker.Fire();
        QVERIFY(ticker.Timer().isActive());
        QCOMPARE(ticker.Timer().interval(), interval);
        QCOMPARE(ticker.Timer().timerType(), Qt::PreciseTimer);
    }

    // On the real clock the ticker runs on its own, once per second.
    void runsOnSystemClock() {
        SystemClock clock;
        QList<QDateTime> handled;
        SecondTicker ticker(clock, [&handled](const QDateTime &second) { handled.append(second); });
        ticker.Start();
        QTRY_VERIFY_WITH_TIMEOUT(handled.size() >= 2, 3000);
        QCOMPARE(handled[1].toSecsSinceEpoch() - handled[0].toSecsSinceEpoch(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSecondTicker)
#include "tst_secondticker.moc"
