#include <QTest>

#include "playback/todaysbells.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Entry = SchoolCalendar::Entry;
using Kind = SchoolCalendar::Entry::Kind;

const QDate kMonday(2026, 12, 14);
const QDate kSaturday(2026, 12, 19);

// A header row and one row per "start|end|count|weekdays|file[|zones]".
std::shared_ptr<ScheduleTable> table(const QStringList &rows, int columns) {
    CellGrid cells{QStringList(columns)};
    for (const QString &row : rows) {
        cells.append(QStringList{QString::number(cells.size())} + row.split(u'|'));
    }
    auto made = std::make_shared<ScheduleTable>(1, columns);
    made->replaceCells(cells);
    return made;
}

}  // namespace

// A day's starts as the runner plays them: the calendar's day, by time of day, and which of
// the starts in one second is heard.
class TestTodaysBells : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsTheDaysStarts_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("zoned");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QList<Entry>>("calendar");
        // "time row plays" of each start, with "taken by N" when another action wins.
        QTest::addColumn<QStringList>("expected");

        const QStringList week = {
            u"12:00:00||1|1,2,3,4,5,|/lunch.mp3|左,右,"_s, u"08:00:00||3|1,|/monday.mp3|左,"_s,
            u"07:50:00||1|1,2,3,4,5,|/wake.mp3|左,右,"_s, u"09:00:00||1|6,|/saturday.mp3|左,"_s};
        const QStringList monday = {u"07:50:00 3 1"_s, u"08:00:00 2 3"_s, u"12:00:00 1 1"_s};
        QTest::newRow("by time of day") << week << true << kMonday << QList<Entry>() << monday;
        QTest::newRow("rest day") << week << true << kMonday
                                  << QList<Entry>{{kMonday, kMonday, Kind::Rest, 0, u"冬至"_s}}
                                  << QStringList();
        QTest::newRow("make-up Saturday plays Monday")
            << week << true << kSaturday
            << QList<Entry>{{kSaturday, kSaturday, Kind::Weekday, 1, u"调休"_s}} << monday;
        QTest::newRow("template day plays the template")
            << week << true << kMonday
            << QList<Entry>{{kMonday, kMonday, Kind::Template, 3, u"期末考试"_s}}
            << QStringList{u"08:30:00 1 1"_s};
        QTest::newRow("template that cannot be read: the schedule's own rows")
            << week << true << kMonday
            << QList<Entry>{{kMonday, kMonday, Kind::Template, 4, u"运动会"_s}} << monday;

        const QStringList sameSecond = {u"09:00:00||1|1,|/a.mp3|左,"_s,
                                        u"09:00:00||1|1,|/b.mp3|右,"_s,
                                        u"09:00:00||1|1,|/c.mp3|左,"_s};
        QTest::newRow("one second, one zone: the later row")
            << sameSecond << true << kMonday << QList<Entry>()
            << QStringList{u"09:00:00 1 1 taken by 3"_s, u"09:00:00 2 1"_s, u"09:00:00 3 1"_s};
        QTest::newRow("one second on the compact stream: the lowest row")
            << QStringList{u"09:00:00||-1|1,|/a.mp3"_s, u"09:00:00||2|1,|/b.mp3"_s} << false
            << kMonday << QList<Entry>()
            << QStringList{u"09:00:00 1 -1 taken by 2"_s, u"09:00:00 2 2"_s};
        QTest::newRow("stopped in its own second")
            << QStringList{u"09:00:00|09:00:00|1|1,|/a.mp3|左,"_s} << true << kMonday
            << QList<Entry>() << QStringList{u"09:00:00 1 1 taken by 1"_s};
        QTest::newRow("stopped by a later row's end time")
            << QStringList{u"09:00:00||1|1,|/a.mp3|左,"_s, u"|09:00:00||||左,"_s,
                           u"09:00:00||1|1,|/b.mp3|右,"_s}
            << true << kMonday << QList<Entry>()
            << QStringList{u"09:00:00 1 1 taken by 2"_s, u"09:00:00 3 1"_s};
        QTest::newRow("the compact player's template day is an ordinary day")
            << QStringList{u"08:00:00||1|1,|/monday.mp3"_s} << false << kMonday
            << QList<Entry>{{kMonday, kMonday, Kind::Template, 3, u"期末考试"_s}}
            << QStringList{u"08:00:00 1 1"_s};
    }
    void listsTheDaysStarts() {
        QFETCH(QStringList, rows);
        QFETCH(bool, zoned);
        QFETCH(QDate, date);
        QFETCH(QList<Entry>, calendar);
        QFETCH(QStringList, expected);
        const auto schedule = table(rows, zoned ? 7 : 6);
        const auto exams = table({u"08:30:00||1|1,2,3,4,5,6,7,|/exam.mp3|左,右,"_s}, 7);
        SchoolCalendar school;
        school.setEntries(calendar);
        TemplateTables templates;
        if (zoned) templates = [&exams](int slot) { return slot == 3 ? exams : nullptr; };

        const TodaysBells bells = todaysBells(*schedule, date, &school, zoned, templates);
        QStringList found;
        for (const TodaysBell &bell : bells.bells) {
            QString line = u"%1 %2 %3"_s.arg(bell.time).arg(bell.row).arg(bell.plays);
            if (bell.takenBy) line += u" taken by %1"_s.arg(bell.takenBy);
            found.append(line);
        }
        QCOMPARE(found, expected);
    }

    // What the day is, for the console to say: the calendar's words, the template asked for
    // even when its rows cannot be read, and the rows the day plays.
    void saysWhatTheDayIs() {
        const auto schedule = table({u"08:00:00||1|1,|/monday.mp3|左,"_s}, 7);
        const auto exams = table({u"08:30:00||1|1,|/exam.mp3|左,"_s}, 7);
        const TemplateTables templates = [&exams](int slot) { return slot == 3 ? exams : nullptr; };
        SchoolCalendar school;
        school.setEntries({{kMonday, kMonday, Kind::Template, 3, u"期末考试"_s},
                           {kSaturday, kSaturday, Kind::Template, 5, {}}});

        const TodaysBells exam = todaysBells(*schedule, kMonday, &school, true, templates);
        QCOMPARE(exam.day.described, u"期末考试 — 按模板三"_s);
        QCOMPARE(exam.day.templateSlot, 3);
        QCOMPARE(exam.day.table, exams.get());

        const TodaysBells unreadable = todaysBells(*schedule, kSaturday, &school, true, templates);
        QCOMPARE(unreadable.day.templateSlot, 5);
        QVERIFY(!unreadable.day.templateRows);
        QCOMPARE(unreadable.day.table, schedule.get());

        const TodaysBells compact = todaysBells(*schedule, kMonday, &school, false);
        QCOMPARE(compact.day.described, QString());
        QCOMPARE(compact.day.templateSlot, 0);
    }
};

QTEST_GUILESS_MAIN(TestTodaysBells)
#include "tst_todaysbells.moc"
