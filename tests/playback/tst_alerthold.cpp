#include <QTest>

#include "fakeplayer.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/zoneoutlet.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "schedulegrid.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDateTime kMonday(QDate(2026, 12, 14), QTime(7, 59, 59));
const QString kEveryDay = u"1,2,3,4,5,6,7,"_s;
const QString kWhy = u"紧急广播：火警疏散"_s;

}  // namespace

// While an alert sounds the schedule is held: what plays stops, every start due is logged as
// held and not played, previews are refused, and once the alert ends the schedule plays again
// from the next second, without playing late what was held.
class TestAlertHold : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_left = {};
        m_right = {};
        m_both = {};
        for (FakePlayer *player : {&m_left, &m_right, &m_both}) player->plays.clock = &m_clock;
        m_table.emplace(1, 7);
        m_table->replaceCells(
            numberedGrid({{u"08:00:00"_s, {}, u"1"_s, kEveryDay, u"/a.mp3"_s, u"左,"_s},
                          {u"08:00:01"_s, {}, u"1"_s, kEveryDay, u"/b.mp3"_s, u"右,"_s},
                          {u"08:00:02"_s, {}, u"1"_s, kEveryDay, u"/c.mp3"_s, u"左,右,"_s},
                          {u"08:00:03"_s, {}, u"1"_s, kEveryDay, u"/d.mp3"_s, u"左,"_s}}));
        m_clock.now = kMonday.addMSecs(2);
        m_outlet.emplace(m_left, m_right, m_both);
        m_runner.emplace(*m_table, m_clock, *m_outlet);
        m_events.clear();
        connect(&*m_runner, &ScheduleRunner::played, this, [this](const PlayEvent &event) {
            m_events.append(u"%1 %2 %3"_s.arg(event.event).arg(event.row).arg(event.detail));
        });
    }

    // The hold comes between the walk ahead and the second: the start handed for it is taken
    // back, and the row is logged as held when its second comes, not before.
    void heldBetweenWalkAndSecond() {
        secondAt(0);  // 07:59:59.002 walks 08:00:00
        QCOMPARE(m_left.take(), (QStringList{u"levels 100,0"_s, u"start /a.mp3 @08:00:00.000"_s}));
        m_clock.now = kMonday.addMSecs(900);
        m_runner->hold(kWhy);
        QCOMPARE(m_left.take(), (QStringList{u"stop"_s, u"cancel"_s}));
        QVERIFY(m_events.filter(u"held"_s).isEmpty());
        secondAt(1);  // 08:00:00.002: its second has come
        QCOMPARE(m_events.filter(u"held"_s), QStringList{u"held 1 %1，未播放"_s.arg(kWhy)});
        secondAt(2);
        secondAt(3);
        QCOMPARE(m_events.filter(u"held"_s).size(), 3);
        QVERIFY(m_left.calls.filter(u"start"_s).isEmpty());
        QVERIFY(m_right.calls.filter(u"start"_s).isEmpty());
        QVERIFY(m_both.calls.filter(u"start"_s).isEmpty());
    }

    // Released in the middle of a second: the second walked ahead is handed again and heard on
    // its boundary; the seconds held before are not played late.
    void releasedPlaysFromTheNextSecond() {
        m_runner->hold(kWhy);
        secondAt(0);  // walks 08:00:00, held
        secondAt(1);  // 08:00:00 held; walks 08:00:01
        m_right.take();
        m_clock.now = kMonday.addSecs(1).addMSecs(400);
        m_runner->release();
        QCOMPARE(m_right.take(),
                 (QStringList{u"cancel"_s, u"levels 0,100"_s, u"start /b.mp3 @08:00:01.000"_s}));
        secondAt(2);  // 08:00:01 comes
        QCOMPARE(m_events.filter(u"held"_s), QStringList{u"held 1 %1，未播放"_s.arg(kWhy)});
        QVERIFY(m_left.calls.filter(u"/a.mp3"_s).isEmpty());
    }

    // Released after a boundary whose second the wake has not handled yet: that second was
    // held, and stays held rather than start late.
    void releasedJustAfterABoundaryKeepsThatSecondHeld() {
        m_runner->hold(kWhy);
        secondAt(0);                                   // walks 08:00:00
        m_clock.now = kMonday.addSecs(1).addMSecs(2);  // 08:00:00.002, the wake not handled yet
        m_runner->release();
        QVERIFY(m_left.calls.filter(u"start"_s).isEmpty());
        m_runner->clockTicker().fire();
        QCOMPARE(m_events.filter(u"held"_s), QStringList{u"held 1 %1，未播放"_s.arg(kWhy)});
        QCOMPARE(m_right.take().filter(u"start"_s), QStringList{u"start /b.mp3 @08:00:01.000"_s});
    }

    // Previews are refused while held, and what played was stopped once and logged.
    void previewsRefusedWhileHeld() {
        QVERIFY(m_runner->preview(1));
        m_runner->hold(kWhy);
        m_runner->hold(kWhy);  // a second alert replacing the first stops nothing more
        QCOMPARE(m_events.filter(u"stop"_s).size(), 1);
        m_left.take();
        QVERIFY(!m_runner->preview(1));
        QVERIFY(m_left.calls.isEmpty());
        m_runner->release();
        QVERIFY(m_runner->preview(1));
    }

    // A clock step or an edit while held walks the second again: still held.
    void walkedAgainWhileHeldStaysHeld() {
        secondAt(0);
        m_clock.now = kMonday.addMSecs(500);
        m_runner->hold(kWhy);
        m_left.take();
        m_clock.now = kMonday.addMSecs(200);
        m_runner->clockWasSet();
        m_table->SetCell(2, Column::PlayTime, u"08:00:00"_s);
        QVERIFY(m_left.take().filter(u"start"_s).isEmpty());
        QVERIFY(m_right.take().filter(u"start"_s).isEmpty());
        m_clock.now = kMonday.addSecs(1).addMSecs(2);
        m_runner->clockTicker().fire();
        QCOMPARE(m_events.filter(u"held"_s).size(), 2);
    }

private:
    // The wake 2 ms after the boundary that begins 07:59:59 plus `second`: it handles that
    // second and walks the next.
    void secondAt(int second) {
        m_clock.now = kMonday.addSecs(second).addMSecs(2);
        m_runner->clockTicker().fire();
    }

    FakeClock m_clock;
    FakePlayer m_left;
    FakePlayer m_right;
    FakePlayer m_both;
    std::optional<ScheduleTable> m_table;
    std::optional<ZoneOutlet> m_outlet;
    std::optional<ScheduleRunner> m_runner;
    QStringList m_events;
};

QTEST_GUILESS_MAIN(TestAlertHold)
#include "tst_alerthold.moc"
