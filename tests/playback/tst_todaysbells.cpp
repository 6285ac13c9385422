#include <QTest>

#include "fakemp3.h"
#include "fakeplayer.h"
#include "localzone.h"
#include "playback/schedulerunner.h"
#include "playback/streamoutlet.h"
#include "playback/todaysbells.h"
#include "playback/zoneoutlet.h"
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

QString clockText(int second) {
    return u"%1:%2:%3"_s.arg(second / 3600, 2, 10, QChar(u'0'))
        .arg(second / 60 % 60, 2, 10, QChar(u'0'))
        .arg(second % 60, 2, 10, QChar(u'0'));
}

// Europe/Berlin: the clock jumps from 02:00 to 03:00 on Sunday 2027-03-28 (at 01:00 UTC) and
// goes back from 03:00 to 02:00 on Sunday 2027-10-31.
const QDate kSpringForward(2027, 3, 28);
const QDate kFallBack(2027, 10, 31);

// Rows on the day the clock jumps over 02:00-03:00: of the rows it jumps over and those of
// 03:00:00, all handled in its second, the last on each channel in row order wins, whatever
// its time; a row of another weekday takes nothing.
const QStringList kSpringRows = {
    u"01:59:59||1|7,|/before.mp3|左,"_s,   u"02:45:00||1|7,|/late.mp3|左,"_s,
    u"02:15:00||1|7,|/early.mp3|左,"_s,    u"|02:50:00||||右,"_s,
    u"03:00:00||1|7,|/three.mp3|左,右,"_s, u"03:00:01||1|7,|/after.mp3|左,"_s,
    u"02:30:00||1|7,|/right.mp3|右,"_s,    u"02:10:00|02:20:00|1|7,|/cut.mp3|左,右,"_s,
    u"02:05:00||1|1,|/monday.mp3|左,"_s};
const QStringList kSpringCompactRows = {
    u"02:30:00||-1|7,|/late.mp3"_s, u"02:10:00||2|7,|/early.mp3"_s, u"03:00:01||1|7,|/after.mp3"_s};
// Rows on the day the hour repeats: each once, at the first 02:30:00.
const QStringList kAutumnRows = {
    u"02:30:00||1|7,|/first.mp3|左,"_s, u"02:30:00||1|7,|/second.mp3|左,"_s,
    u"01:59:59||1|7,|/before.mp3|右,"_s, u"03:00:00||1|7,|/after.mp3|右,"_s};

}  // namespace

// A day's starts as the runner plays them: the calendar's day, by time of day, and which of
// the starts in one second is heard.
class TestTodaysBells : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsTheDaysStarts_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<Edition>("edition");
        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QList<Entry>>("calendar");
        // "time row plays" of each start, with "taken by N" when another action wins.
        QTest::addColumn<QStringList>("expected");

        const QStringList week = {
            u"12:00:00||1|1,2,3,4,5,|/lunch.mp3|左,右,"_s, u"08:00:00||3|1,|/monday.mp3|左,"_s,
            u"07:50:00||1|1,2,3,4,5,|/wake.mp3|左,右,"_s, u"09:00:00||1|6,|/saturday.mp3|左,"_s};
        const QStringList monday = {u"07:50:00 3 1"_s, u"08:00:00 2 3"_s, u"12:00:00 1 1"_s};
        QTest::newRow("by time of day") << week << full << kMonday << QList<Entry>() << monday;
        QTest::newRow("rest day") << week << full << kMonday
                                  << QList<Entry>{{kMonday, kMonday, Kind::Rest, 0, u"冬至"_s}}
                                  << QStringList();
        QTest::newRow("make-up Saturday plays Monday")
            << week << full << kSaturday
            << QList<Entry>{{kSaturday, kSaturday, Kind::Weekday, 1, u"调休"_s}} << monday;
        QTest::newRow("template day plays the template")
            << week << full << kMonday
            << QList<Entry>{{kMonday, kMonday, Kind::Template, 3, u"期末考试"_s}}
            << QStringList{u"08:30:00 1 1"_s};
        QTest::newRow("template that cannot be read: the schedule's own rows")
            << week << full << kMonday
            << QList<Entry>{{kMonday, kMonday, Kind::Template, 4, u"运动会"_s}} << monday;

        const QStringList sameSecond = {u"09:00:00||1|1,|/a.mp3|左,"_s,
                                        u"09:00:00||1|1,|/b.mp3|右,"_s,
                                        u"09:00:00||1|1,|/c.mp3|左,"_s};
        QTest::newRow("one second, one zone: the later row")
            << sameSecond << full << kMonday << QList<Entry>()
            << QStringList{u"09:00:00 1 1 taken by 3"_s, u"09:00:00 2 1"_s, u"09:00:00 3 1"_s};
        QTest::newRow("one second on the compact stream: the lowest row")
            << QStringList{u"09:00:00||-1|1,|/a.mp3"_s, u"09:00:00||2|1,|/b.mp3"_s} << compact
            << kMonday << QList<Entry>()
            << QStringList{u"09:00:00 1 -1 taken by 2"_s, u"09:00:00 2 2"_s};
        QTest::newRow("stopped in its own second")
            << QStringList{u"09:00:00|09:00:00|1|1,|/a.mp3|左,"_s} << full << kMonday
            << QList<Entry>() << QStringList{u"09:00:00 1 1 taken by 1"_s};
        QTest::newRow("stopped by a later row's end time")
            << QStringList{u"09:00:00||1|1,|/a.mp3|左,"_s, u"|09:00:00||||左,"_s,
                           u"09:00:00||1|1,|/b.mp3|右,"_s}
            << full << kMonday << QList<Entry>()
            << QStringList{u"09:00:00 1 1 taken by 2"_s, u"09:00:00 3 1"_s};
        QTest::newRow("the compact player's template day is an ordinary day")
            << QStringList{u"08:00:00||1|1,|/monday.mp3"_s} << compact << kMonday
            << QList<Entry>{{kMonday, kMonday, Kind::Template, 3, u"期末考试"_s}}
            << QStringList{u"08:00:00 1 1"_s};
    }
    void listsTheDaysStarts() {
        QFETCH(QStringList, rows);
        QFETCH(Edition, edition);
        QFETCH(QDate, date);
        QFETCH(QList<Entry>, calendar);
        QFETCH(QStringList, expected);
        const auto schedule = table(rows, edition.columns());
        const auto exams = table({u"08:30:00||1|1,2,3,4,5,6,7,|/exam.mp3|左,右,"_s}, 7);
        SchoolCalendar school;
        school.setEntries(calendar);
        TemplateTables templates;
        if (edition.followsTemplates)
            templates = [&exams](int slot) { return slot == 3 ? exams : nullptr; };

        const TodaysBells bells = todaysBells(*schedule, date, &school, edition, templates);
        QStringList found;
        for (const TodaysBell &bell : bells.bells) {
            QString line = u"%1 %2 %3"_s.arg(bell.time).arg(bell.row).arg(bell.plays);
            if (bell.takenBy) line += u" taken by %1"_s.arg(bell.takenBy);
            found.append(line);
        }
        QCOMPARE(found, expected);
    }

    // The stretches daylight saving skips or repeats, in zones that shift at other hours, by
    // half an hour, from midnight, or not at all.
    void findsTheDaysClockShifts_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QStringList>("shifts");  // "skipped|repeated from until"
        QTest::newRow("Berlin, spring") << QByteArray("Europe/Berlin") << kSpringForward
                                        << QStringList{u"skipped 02:00:00 03:00:00"_s};
        QTest::newRow("Berlin, autumn") << QByteArray("Europe/Berlin") << kFallBack
                                        << QStringList{u"repeated 02:00:00 03:00:00"_s};
        QTest::newRow("Berlin, the day after")
            << QByteArray("Europe/Berlin") << kSpringForward.addDays(1) << QStringList();
        QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai") << kSpringForward << QStringList();
        QTest::newRow("New York, autumn") << QByteArray("America/New_York") << QDate(2027, 11, 7)
                                          << QStringList{u"repeated 01:00:00 02:00:00"_s};
        QTest::newRow("Lord Howe, half an hour")
            << QByteArray("Australia/Lord_Howe") << QDate(2027, 10, 3)
            << QStringList{u"skipped 02:00:00 02:30:00"_s};
        QTest::newRow("Santiago, from midnight")
            << QByteArray("America/Santiago") << QDate(2027, 9, 5)
            << QStringList{u"skipped 00:00:00 01:00:00"_s};
        QTest::newRow("Santiago, the day's last hour again")
            << QByteArray("America/Santiago") << QDate(2027, 4, 3)
            << QStringList{u"repeated 23:00:00 24:00:00"_s};
    }
    void findsTheDaysClockShifts() {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, date);
        QFETCH(QStringList, shifts);
        LocalZone local(zone);
        QStringList found;
        for (const ClockShift &shift : clockShiftsOn(date)) {
            found.append(u"%1 %2 %3"_s.arg(
                shift.kind == ClockShift::Kind::Skipped ? u"skipped"_s : u"repeated"_s,
                clockText(shift.from), clockText(shift.until)));
        }
        QCOMPARE(found, shifts);
    }

    // On daylight-saving days the starts are listed as the runner handles them: those of the
    // hour the clock jumps over at the jump, with the rows of its second, and only the last
    // on each channel heard; those of the hour that repeats once.
    void listsDaylightSavingDays_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<Edition>("edition");
        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();
        QTest::addColumn<QDate>("date");
        // "handled-at time row", "taken by N" when another action wins, and the stretch the
        // start's time falls into.
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("spring") << kSpringRows << full << kSpringForward
                                << QStringList{u"01:59:59 01:59:59 1"_s,
                                               u"03:00:00 02:45:00 2 taken by 3 skipped"_s,
                                               u"03:00:00 02:15:00 3 skipped"_s,
                                               u"03:00:00 03:00:00 5 taken by 8"_s,
                                               u"03:00:00 02:30:00 7 skipped"_s,
                                               u"03:00:00 02:10:00 8 taken by 8 skipped"_s,
                                               u"03:00:01 03:00:01 6"_s};
        QTest::newRow("spring, compact")
            << kSpringCompactRows << compact << kSpringForward
            << QStringList{u"03:00:00 02:30:00 1 taken by 2 skipped"_s,
                           u"03:00:00 02:10:00 2 skipped"_s, u"03:00:01 03:00:01 3"_s};
        QTest::newRow("autumn") << kAutumnRows << full << kFallBack
                                << QStringList{u"01:59:59 01:59:59 3"_s,
                                               u"02:30:00 02:30:00 1 taken by 2 repeated"_s,
                                               u"02:30:00 02:30:00 2 repeated"_s,
                                               u"03:00:00 03:00:00 4"_s};
    }
    void listsDaylightSavingDays() {
        QFETCH(QStringList, rows);
        QFETCH(Edition, edition);
        QFETCH(QDate, date);
        QFETCH(QStringList, expected);
        LocalZone berlin("Europe/Berlin");
        const auto schedule = table(rows, edition.columns());

        const TodaysBells bells = todaysBells(*schedule, date, nullptr, edition);
        QStringList found;
        for (const TodaysBell &bell : bells.bells) {
            QString line = u"%1 %2 %3"_s.arg(bell.handledAt, bell.time).arg(bell.row);
            if (bell.takenBy) line += u" taken by %1"_s.arg(bell.takenBy);
            if (bell.shift >= 0) {
                line += bells.shifts[bell.shift].kind == ClockShift::Kind::Skipped ? u" skipped"_s
                                                                                   : u" repeated"_s;
            }
            found.append(line);
        }
        QCOMPARE(found, expected);
    }

    // What the list says is heard is what the runner plays, second by second through the
    // change of the clock: each start it hears, on its channel, at the time it is handled in.
    void agreesWithTheRunner_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<Edition>("edition");
        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QDateTime>("from");  // UTC; an hour or two before the change
        const QDateTime spring(kSpringForward, QTime(0, 0), Qt::UTC);
        const QDateTime autumn(kFallBack.addDays(-1), QTime(23, 0), Qt::UTC);
        QTest::newRow("spring") << kSpringRows << full << kSpringForward << spring;
        QTest::newRow("spring, compact")
            << kSpringCompactRows << compact << kSpringForward << spring;
        QTest::newRow("autumn") << kAutumnRows << full << kFallBack << autumn;
        // Texts read aloud on the voices of their zones, beside the music of the same second.
        QTest::newRow("spring, spoken")
            << kSpringRows + QStringList{u"02:45:00||1|7,|/speak.txt|左,"_s,
                                         u"02:50:00||1|7,|/later.TXT|左,"_s,
                                         u"03:00:00|03:00:30|1|7,|/three.txt|左,右,"_s,
                                         u"03:00:30||1|7,|/half.txt|右,"_s}
            << full << kSpringForward << spring;
    }
    void agreesWithTheRunner() {
        QFETCH(QStringList, rows);
        QFETCH(Edition, edition);
        QFETCH(QDate, date);
        QFETCH(QDateTime, from);
        LocalZone berlin("Europe/Berlin");
        const auto schedule = table(rows, edition.columns());

        // "channel path @HH:mm:ss.zzz" of each start heard.
        QStringList listed;
        for (const TodaysBell &bell : todaysBells(*schedule, date, nullptr, edition).bells) {
            if (bell.takenBy) continue;
            const int channel =
                edition.zones ? ZoneOutlet::byZonesAndVoice(bell.zones, bell.file).channel : 0;
            listed.append(u"%1 %2 @%3.000"_s.arg(channel).arg(bell.file, bell.handledAt));
        }

        FakePlayer left, right, both, leftVoice, rightVoice, bothVoices;
        FakeMp3 stream;
        FakeClock clock;
        std::unique_ptr<Outlet> outlet;
        if (edition.zones) {
            outlet =
                std::make_unique<ZoneOutlet>(left, right, both, leftVoice, rightVoice, bothVoices);
        } else {
            outlet = std::make_unique<StreamOutlet>(stream);
        }
        ScheduleRunner runner(*schedule, clock, *outlet);
        for (qint64 second = 0; second < 4 * 3600; ++second) {
            clock.now = from.addSecs(second).addMSecs(2).toLocalTime();
            runner.clockTicker().fire();
        }
        QStringList played;
        const auto starts = [&played](int channel, const QStringList &calls, const QString &verb,
                                      int pathAt) {
            // "start PATH @TIME" on a zone, "play COUNT PATH @TIME" on the stream
            for (const QString &call : calls) {
                const QStringList words = call.split(u' ');
                if (words[0] != verb) continue;
                played.append(
                    u"%1 %2 %3"_s.arg(channel).arg(words[pathAt], words.value(pathAt + 1)));
            }
        };
        starts(0, left.calls, u"start"_s, 1);
        starts(1, right.calls, u"start"_s, 1);
        starts(2, both.calls, u"start"_s, 1);
        starts(3, leftVoice.calls, u"start"_s, 1);
        starts(4, rightVoice.calls, u"start"_s, 1);
        starts(5, bothVoices.calls, u"start"_s, 1);
        starts(0, stream.calls, u"play"_s, 2);
        played.sort();
        listed.sort();
        QCOMPARE(played, listed);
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

        const TodaysBells exam =
            todaysBells(*schedule, kMonday, &school, Edition::full(), templates);
        QCOMPARE(exam.day.described, u"期末考试 — 按模板三"_s);
        QCOMPARE(exam.day.templateSlot, 3);
        QCOMPARE(exam.day.table, exams.get());

        const TodaysBells unreadable =
            todaysBells(*schedule, kSaturday, &school, Edition::full(), templates);
        QCOMPARE(unreadable.day.templateSlot, 5);
        QVERIFY(!unreadable.day.templateRows);
        QCOMPARE(unreadable.day.table, schedule.get());

        const TodaysBells compact = todaysBells(*schedule, kMonday, &school, Edition::compact());
        QCOMPARE(compact.day.described, QString());
        QCOMPARE(compact.day.templateSlot, 0);
    }
};

QTEST_GUILESS_MAIN(TestTodaysBells)
#include "tst_todaysbells.moc"
