#include <QTest>

#include "fakemp3.h"
#include "fakeplayer.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/streamoutlet.h"
#include "playback/zoneoutlet.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedulegrid.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Entry = SchoolCalendar::Entry;
using Kind = SchoolCalendar::Entry::Kind;

const QDate kSunday(2026, 12, 13);
const QDate kMonday(2026, 12, 14);
const QDate kSaturday(2026, 12, 19);

}  // namespace

// The school calendar decides what a day's rows are: none on a rest day, another weekday's on a
// make-up day, another template's on a template day.
class TestCalendarDays : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_left = {};
        m_right = {};
        m_both = {};
        m_table.emplace(1, 7);
        // Mondays at midnight and at eight; Saturdays at nine.
        m_table->replaceCells(
            numberedGrid({{u"00:00:00"_s, {}, u"1"_s, u"1,2,"_s, u"/midnight.mp3"_s, u"左,"_s},
                          {u"08:00:00"_s, {}, u"1"_s, u"1,"_s, u"/monday.mp3"_s, u"左,"_s},
                          {u"09:00:00"_s, {}, u"1"_s, u"6,"_s, u"/saturday.mp3"_s, u"左,"_s}},
                         7));
        m_exams = std::make_shared<ScheduleTable>(1, 7);
        m_exams->replaceCells(numberedGrid(
            {{u"08:00:00"_s, {}, u"1"_s, u"1,2,3,4,5,6,7,"_s, u"/exam.mp3"_s, u"左,右,"_s}}, 7));
        m_outlet.emplace(m_left, m_right, m_both);
        m_runner.emplace(*m_table, m_clock, *m_outlet);
        m_runner->setCalendar(&m_calendar,
                              [this](int slot) { return slot == 3 ? m_exams : nullptr; });
    }

    // Into a rest day at midnight and out of it the next midnight.
    void restDayAcrossMidnight() {
        m_calendar.setEntries({{kMonday, kMonday, Kind::Rest, 0, u"冬至"_s}});
        QStringList days;  // the play log's word on each day, once as it begins
        connect(&*m_runner, &ScheduleRunner::played, this, [&days](const PlayEvent &event) {
            if (event.event == u"day"_s) days.append(event.detail);
        });
        fireAt(QDateTime(kSunday, QTime(23, 59, 59, 2)));
        fireAt(QDateTime(kMonday, QTime(7, 59, 59, 2)));
        QVERIFY(m_left.take().isEmpty());
        fireAt(QDateTime(kMonday, QTime(23, 59, 59, 2)));  // Tuesday's midnight
        QCOMPARE(m_left.take(),
                 (QStringList{u"levels 100,0"_s, u"start /midnight.mp3 @00:00:00.000"_s}));
        QCOMPARE(days, QStringList{u"2026-12-14：冬至 — 不响铃"_s});
    }

    // A make-up Saturday plays Monday's rows, and not its own.
    void makeUpSaturdayPlaysMonday() {
        m_calendar.setEntries({{kSaturday, kSaturday, Kind::Weekday, 1, u"调休"_s}});
        fireAt(QDateTime(kSaturday, QTime(7, 59, 59, 2)));
        QCOMPARE(m_left.take(),
                 (QStringList{u"levels 100,0"_s, u"start /monday.mp3 @08:00:00.000"_s}));
        fireAt(QDateTime(kSaturday, QTime(8, 59, 59, 2)));
        QVERIFY(m_left.take().isEmpty());
    }

    // A template day plays that template's rows in the full player; the compact player has
    // one schedule and plays it as any day.
    void templateDay() {
        m_calendar.setEntries({{kMonday, kMonday, Kind::Template, 3, u"期末考试"_s}});
        fireAt(QDateTime(kMonday, QTime(7, 59, 59, 2)));
        QCOMPARE(m_both.take(),
                 (QStringList{u"levels 100,100"_s, u"start /exam.mp3 @08:00:00.000"_s}));
        QVERIFY(m_left.take().isEmpty());

        ScheduleTable compact(1, 6);
        compact.replaceCells(
            numberedGrid({{u"08:00:00"_s, {}, u"1"_s, u"1,"_s, u"/monday.mp3"_s}}, 6));
        FakeMp3 stream;
        StreamOutlet outlet(stream);
        ScheduleRunner runner(compact, m_clock, outlet);
        runner.setCalendar(&m_calendar, [this](int) { return m_exams; });
        m_clock.now = QDateTime(kMonday, QTime(7, 59, 59, 2));
        runner.clockTicker().fire();
        QCOMPARE(stream.calls, QStringList{u"play 1 /monday.mp3 @08:00:00.000"_s});
    }

    // Seconds the clock jumped over are reported as the calendar made their day: a template
    // day's own rows, and nothing on a rest day.
    void skippedRowsFollowTheCalendar_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QStringList>("missed");
        QTest::newRow("template day") << Kind::Template << QStringList{u"1 /exam.mp3"_s};
        QTest::newRow("rest day") << Kind::Rest << QStringList{};
    }
    void skippedRowsFollowTheCalendar() {
        QFETCH(Kind, kind);
        QFETCH(QStringList, missed);
        m_calendar.setEntries(
            {{kMonday, kMonday, kind, kind == Kind::Template ? 3 : 0, u"某日"_s}});
        QStringList logged;
        connect(&*m_runner, &ScheduleRunner::played, this, [&logged](const PlayEvent &event) {
            if (event.event == u"missed"_s)
                logged.append(u"%1 %2"_s.arg(event.row).arg(event.path));
        });
        fireAt(QDateTime(kMonday, QTime(7, 0, 0, 2)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"The clock jumped"_s));
        if (!missed.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Not played: row 1"_s));
        }
        fireAt(QDateTime(kMonday, QTime(9, 0, 0, 2)));
        QCOMPARE(logged, missed);
    }

private:
    void fireAt(const QDateTime &at) {
        m_clock.now = at;
        m_runner->clockTicker().fire();
    }

    FakeClock m_clock;
    FakePlayer m_left, m_right, m_both;
    SchoolCalendar m_calendar;
    std::optional<ScheduleTable> m_table;
    std::shared_ptr<ScheduleTable> m_exams;
    std::optional<ZoneOutlet> m_outlet;
    std::optional<ScheduleRunner> m_runner;
};

QTEST_GUILESS_MAIN(TestCalendarDays)
#include "tst_calendardays.moc"
