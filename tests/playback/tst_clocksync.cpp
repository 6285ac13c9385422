#include <QTest>

#include "playback/clock.h"
#include "playback/clocksync.h"

using namespace Qt::Literals::StringLiterals;

// The kernel's word on the system clock, and what the operator is told of it. Tests cannot set
// the kernel's state, so the machine's own is only asked, not assumed.
class TestClockSync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void kernelAnswers() {
        const ClockSync sync = ClockSync::read();
        QVERIFY(sync.known);
        QVERIFY(sync.estimatedErrorUs >= 0 && sync.maximumErrorUs >= 0);
        QVERIFY(SystemClock().syncState().known);
        // Its problem is said exactly when it is unsynchronised.
        QCOMPARE(sync.problem().isEmpty(), sync.synchronised);
    }

    void problem_data() {
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("synchronised");
        QTest::addColumn<bool>("said");
        QTest::newRow("unsynchronised") << true << false << true;
        QTest::newRow("synchronised") << true << true << false;
        QTest::newRow("the kernel could not be asked") << false << false << false;
    }
    void problem() {
        QFETCH(bool, known);
        QFETCH(bool, synchronised);
        QFETCH(bool, said);
        const QString problem = ClockSync{.known = known, .synchronised = synchronised}.problem();
        QCOMPARE(!problem.isEmpty(), said);
        if (said) {
            // What it is, and both ways to fix it.
            QVERIFY(problem.startsWith(u"时钟未同步"_s));
            QVERIFY(problem.contains(u"chrony"_s) && problem.contains(u"systemd-timesyncd"_s));
        }
    }
};

QTEST_GUILESS_MAIN(TestClockSync)
#include "tst_clocksync.moc"
