#include <QElapsedTimer>
#include <QTest>

#include "fakeplayer.h"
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

private:
    QDateTime m_start;
    QElapsedTimer m_elapsed;
};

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
        QCOMPARE(SecondTicker::secondsDue(base, base + now), expected);
        QCOMPARE(SecondTicker::secondsDue(std::nullopt, base + now), QList<qint64>{base + now});
    }

    // Driven through a day's end: every second once, in order, with its own date.
    void firesEverySecondOnceAcrossMidnight() {
        FakeClock clock;
        QStringList handled;
        SecondTicker ticker(clock, [&handled](const QDateTime &second) {
            handled.append(second.toString(u"ddd HH:mm:ss"_s));
        });
        clock.now = QDateTime(QDate(2026, 12, 13), QTime(23, 59, 58, 3));
        ticker.fire();
        clock.now = clock.now.addMSecs(400);  // early or repeated fire in the same second
        ticker.fire();
        clock.now = QDateTime(QDate(2026, 12, 14), QTime(0, 0, 1, 2));  // a stall of one second
        ticker.fire();
        QCOMPARE(handled, (QStringList{u"Sun 23:59:58"_s, u"Sun 23:59:59"_s, u"Mon 00:00:00"_s,
                                       u"Mon 00:00:01"_s}));
    }

    // Running on its timer from just before a boundary, the ticker hands every second to
    // the handler once, in order, a few ms after the second begins.
    void handlesEachSecondOnceJustAfterItBegins() {
        RunningClock clock(QDateTime(kMonday.date(), QTime(8, 0, 0, 990)));
        QList<qint64> seconds;
        QList<qint64> lateMs;
        SecondTicker ticker(clock, [&](const QDateTime &second) {
            seconds.append(second.toSecsSinceEpoch());
            lateMs.append(clock.currentMSecsSinceEpoch() - second.toMSecsSinceEpoch());
        });
        ticker.start();
        QTRY_VERIFY_WITH_TIMEOUT(seconds.size() >= 3, 5000);
        const qint64 first = QDateTime(kMonday.date(), QTime(8, 0, 1)).toSecsSinceEpoch();
        QCOMPARE(seconds.mid(0, 3), (QList<qint64>{first, first + 1, first + 2}));
        for (qint64 late : lateMs) {
            // Aimed 2 ms past the boundary; a loaded machine may add some.
            QVERIFY2(late >= 0 && late < 50, qPrintable(QString::number(late)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSecondTicker)
#include "tst_secondticker.moc"
