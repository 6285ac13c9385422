/*
 * Tests NextBell, which indexes a ScheduleTable and finds the first start strictly after a given
 * moment, and NextBellText, which turns that bell into the status line and can follow a
 * SchoolCalendar. The fill helper builds each table, and NextBell::index must run before after is
 * asked. The text tests compute their countdowns from fixed times, so every expected string can be
 * checked by hand.
 */
#include <QTest>

#include "playback/nextbell.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Rows of "time|weekdays|file".
void fill(ScheduleTable &table, const QStringList &rows) {
    // The grid starts with one empty row of seven cells, so grid.size() is 1 at the first append:
    // data rows are numbered 1, 2, 3, matching the row numbers in the expected strings.
    CellGrid grid{QStringList(7)};
    for (const QString &row : rows) {
        // Each row needs at least three parts, or cells[2] is out of range; an empty middle part,
        // as in "10:00:00||c.mp3", gives a row with no weekdays.
        const QStringList cells = row.split(u'|');
        grid.append(
            {QString::number(grid.size()), cells[0], {}, u"1"_s, cells[1], cells[2], u"左,右,"_s});
    }
    table.replaceCells(grid);
}

}  // namespace

// The next bell, by the runner's own rules, looking ahead across midnight and the week.
class TestNextBell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsTheNextStart_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");  // "yyyy-MM-dd HH:mm:ss row file", or empty
        const QDateTime mondayMorning(QDate(2026, 12, 14), QTime(8, 0, 0));
        const QStringList school = {u"08:45:00|1,2,3,4,5,|上课.mp3"_s,
                                    u"07:50:00|1,2,3,4,5,|起床.mp3"_s,
                                    u"12:00:00|1,2,3,4,5,|午饭.mp3"_s};
        QTest::newRow("later today")
            << school << mondayMorning << u"2026-12-14 08:45:00 1 上课.mp3"_s;
        // At 08:45:00.500 the 08:45 bell has already begun, so the next one is the 12:00 row,
        // number 3.
        QTest::newRow("the ringing second is not next")
            << school << QDateTime(QDate(2026, 12, 14), QTime(8, 45, 0, 500))
            << u"2026-12-14 12:00:00 3 午饭.mp3"_s;
        QTest::newRow("across midnight") << school << QDateTime(QDate(2026, 12, 14), QTime(23, 0))
                                         << u"2026-12-15 07:50:00 2 起床.mp3"_s;
        // 2026-12-18 is a Friday; rows for days 1 to 5 skip the weekend and land on Monday
        // 2026-12-21.
        QTest::newRow("Friday evening to Monday")
            << school << QDateTime(QDate(2026, 12, 18), QTime(18, 0))
            << u"2026-12-21 07:50:00 2 起床.mp3"_s;
        // At Monday 08:00 the only 07:00 Monday row has passed, so the answer is a full seven days
        // later.
        QTest::newRow("a week ahead, same weekday earlier")
            << QStringList{u"07:00:00|1,|周一.mp3"_s} << mondayMorning
            << u"2026-12-21 07:00:00 1 周一.mp3"_s;
        QTest::newRow("weekday digits as typed")
            << QStringList{u"09:00:00|6 7|周末.mp3"_s} << mondayMorning
            << u"2026-12-19 09:00:00 1 周末.mp3"_s;
        QTest::newRow("two rows at one time: the first")
            << QStringList{u"09:00:00|1,|a.mp3"_s, u"09:00:00|1,|b.mp3"_s} << mondayMorning
            << u"2026-12-14 09:00:00 1 a.mp3"_s;
        // An hour without two digits, a time without seconds, empty weekdays and 24:00:00 all fail
        // to match, so nothing is found.
        QTest::newRow("times and days that never match")
            << QStringList{u"9:00:00|1,|a.mp3"_s, u"09:00|1,|b.mp3"_s, u"10:00:00||c.mp3"_s,
                           u"24:00:00|1,|d.mp3"_s}
            << mondayMorning << QString();
        QTest::newRow("no rows") << QStringList() << mondayMorning << QString();
    }
    void findsTheNextStart() {
        QFETCH(QStringList, rows);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        ScheduleTable table(1, 7);
        fill(table, rows);
        NextBell next;
        next.index(table);
        // index must run before after; an empty result means no row ever rings.
        const std::optional<NextBell::Bell> bell = next.after(now);
        const QString found = bell ? u"%1 %2 %3"_s.arg(bell->at.toString(u"yyyy-MM-dd HH:mm:ss"_s))
                                         .arg(bell->row)
                                         .arg(bell->path)
                                   : QString();
        QCOMPARE(found, expected);
    }

    // What the status line says: the time, row, file and countdown; the day when it is not
    // today; "no more bells today" when nothing else rings today.
    void describesTheBell_data() {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("expected");
        // From 08:32:26 to 08:45:00 is 12 minutes 34 seconds; the text shows only the file name,
        // not its folder.
        QTest::newRow("today") << QDateTime(QDate(2026, 12, 14), QTime(8, 45))
                               << u"下一次 08:45:00 第3行 上课铃.mp3，还有 00:12:34"_s;
        // 08:32:26 to 07:50:00 the next day is 23:17:34.
        QTest::newRow("tomorrow")
            << QDateTime(QDate(2026, 12, 15), QTime(7, 50))
            << u"今天没有更多铃声；下一次 明天 07:50:00 第3行 上课铃.mp3，还有 23:17:34"_s;
        // Thursday is three days ahead, shown as 2 days plus the same 23:17:34.
        QTest::newRow("Thursday")
            << QDateTime(QDate(2026, 12, 17), QTime(7, 50))
            << u"今天没有更多铃声；下一次 周四 07:50:00 第3行 上课铃.mp3，还有 2天 23:17:34"_s;
        QTest::newRow("none") << QDateTime() << u"今天没有更多铃声"_s;
    }
    void describesTheBell() {
        QFETCH(QDateTime, at);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 12, 14), QTime(8, 32, 26));
        std::optional<NextBell::Bell> bell;
        if (at.isValid()) bell = NextBell::Bell{at, 3, u"/srv/铃声/上课铃.mp3"_s};
        QCOMPARE(NextBellText::describe(bell, now).whole(), expected);
    }

    // Asked every second, it follows edits and finds the bell after the one that came.
    void followsEditsAndTheClock() {
        ScheduleTable table(1, 7);
        fill(table, {u"08:00:10|1,|a.mp3"_s, u"08:00:20|1,|b.mp3"_s});
        NextBellText next(table);
        const QDateTime start(QDate(2026, 12, 14), QTime(8, 0, 0));
        QVERIFY(next.at(start).whole().startsWith(u"下一次 08:00:10 第1行 a.mp3"_s));
        // At exactly 08:00:10 the 08:00:10 row no longer counts, so row 2 is next.
        QVERIFY(next.at(start.addSecs(10)).whole().startsWith(u"下一次 08:00:20 第2行 b.mp3"_s));
        table.SetCell(2, Column::PlayTime, u"08:00:15"_s);
        QVERIFY(next.at(start.addSecs(11)).whole().startsWith(u"下一次 08:00:15 第2行"_s));
        // The clock set back.
        QVERIFY(next.at(start).whole().startsWith(u"下一次 08:00:10 第1行"_s));
    }

    // The calendar as the runner follows it: past a rest day, a make-up Saturday's Monday
    // rows, a template day's own rows.
    void followsTheCalendar() {
        ScheduleTable table(1, 7);
        fill(table, {u"07:50:00|1,2,3,4,5,|起床.mp3"_s});
        auto exams = std::make_shared<ScheduleTable>(1, 7);
        fill(*exams, {u"08:30:00|1,2,3,4,5,6,7,|考试.mp3"_s});
        SchoolCalendar calendar;
        using Kind = SchoolCalendar::Entry::Kind;
        // Tuesday is a rest day, Wednesday takes template slot 3, and Saturday 2026-12-19 runs
        // Monday's rows.
        calendar.setEntries({{QDate(2026, 12, 15), QDate(2026, 12, 15), Kind::Rest, 0, {}},
                             {QDate(2026, 12, 16), QDate(2026, 12, 16), Kind::Template, 3, {}},
                             {QDate(2026, 12, 19), QDate(2026, 12, 19), Kind::Weekday, 1, {}}});
        NextBellText next(table);
        // The lambda holds its own shared_ptr to the exam table; any slot but 3 has no table.
        next.setCalendar(&calendar, [exams](int slot) { return slot == 3 ? exams : nullptr; });
        const QDateTime mondayEvening(QDate(2026, 12, 14), QTime(18, 0));
        // Tuesday is skipped and Wednesday's bell comes from the template's own row 1.
        QVERIFY2(next.at(mondayEvening).whole().contains(u"周三 08:30:00 第1行 考试.mp3"_s),
                 qPrintable(next.at(mondayEvening).whole()));
        const QDateTime fridayEvening(QDate(2026, 12, 18), QTime(18, 0));
        // Saturday's Monday rows make the wake-up bell ring tomorrow.
        QVERIFY2(next.at(fridayEvening).whole().contains(u"明天 07:50:00 第1行 起床.mp3"_s),
                 qPrintable(next.at(fridayEvening).whole()));
    }
};

QTEST_GUILESS_MAIN(TestNextBell)
#include "tst_nextbell.moc"
