/*
 * Builds iCalendar bytes by hand, runs them through importIcs, and checks the IcsImport it
 * returns. The checks cover the entries with their notes, the counts of timed and recurring events
 * left out, and the error text. The helpers wrap VEVENT property lines in a calendar envelope, so
 * each test states only the properties it is about. entryText flattens an entry into one line that
 * QCOMPARE can show. Data-driven slots cover how an event's last day is derived, which events are
 * counted as left out, and which inputs are rejected outright.
 */
#include <QTest>

#include "schedule/icsimport.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Entry = SchoolCalendar::Entry;
using Kind = SchoolCalendar::Entry::Kind;

// Lines of an iCalendar file joined as the format wants them, by CR LF.
QByteArray icsFile(const QStringList &events) {
    // VERSION and PRODID are the two properties every VCALENDAR must carry, so the envelope is a
    // complete calendar; the test's events go between them and END:VCALENDAR.
    QStringList lines = {u"BEGIN:VCALENDAR"_s, u"VERSION:2.0"_s,
                         u"PRODID:-//Quillmere//Test//ZH"_s};
    lines += events;
    lines.append(u"END:VCALENDAR"_s);
    // join puts CR LF only between lines, so one more is appended to end the last line as well.
    return lines.join(u"\r\n"_s).toUtf8() + "\r\n";
}

// Every event gets the UID and DTSTAMP each VEVENT must carry, ahead of the test's own properties;
// the fixed DTSTAMP plays no part in any expectation.
QStringList veventLines(const QString &uid, const QStringList &properties) {
    return QStringList{u"BEGIN:VEVENT"_s, u"UID:"_s + uid, u"DTSTAMP:20260901T000000Z"_s} +
           properties + QStringList{u"END:VEVENT"_s};
}

QString entryText(const Entry &entry) {
    // Each arg call fills the lowest-numbered markers left, first %1 %2 and then %3 %4. Both dates
    // are inclusive, so a one-day event reads "D..D". Any kind other than Rest shows as "other",
    // so an entry of the wrong kind fails the comparison. An empty note leaves a trailing blank,
    // as the year-1 case expects.
    return u"%1..%2 %3 %4"_s.arg(entry.from.toString(Qt::ISODate), entry.to.toString(Qt::ISODate))
        .arg(entry.kind == Kind::Rest ? u"rest"_s : u"other"_s, entry.note);
}

QStringList entryTexts(const IcsImport &result) {
    QStringList texts;
    for (const Entry &entry : result.entries) texts.append(entryText(entry));
    return texts;
}

}  // namespace

class TestIcsImport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A term's calendar as a school's office exports it: two holidays become rest days with
    // their names, a staff meeting at a time of day and a weekly all-day duty are left out
    // and counted.
    void holidaysBecomeRestDays() {
        // Events a and b are all-day and their DTEND is exclusive: 20261008 gives a last day of
        // 2026-10-07. Event c has a time of day and d repeats by RRULE, so neither becomes an
        // entry.
        const QByteArray bytes = icsFile(
            veventLines(u"a"_s, {u"DTSTART;VALUE=DATE:20261001"_s, u"DTEND;VALUE=DATE:20261008"_s,
                                 u"SUMMARY:国庆节"_s}) +
            veventLines(u"b"_s, {u"DTSTART;VALUE=DATE:20260910"_s, u"DTEND;VALUE=DATE:20260911"_s,
                                 u"SUMMARY:Teachers' Day"_s}) +
            veventLines(u"c"_s, {u"DTSTART:20260915T150000"_s, u"DTEND:20260915T160000"_s,
                                 u"SUMMARY:教师会议"_s}) +
            veventLines(u"d"_s, {u"DTSTART;VALUE=DATE:20260904"_s, u"RRULE:FREQ=WEEKLY;COUNT=10"_s,
                                 u"SUMMARY:值日"_s}));
        const IcsImport result = importIcs(bytes);
        QCOMPARE(result.error, QString());
        // The expected list keeps the file's order, not date order: October's holiday comes before
        // September's.
        QCOMPARE(entryTexts(result), (QStringList{u"2026-10-01..2026-10-07 rest 国庆节"_s,
                                                  u"2026-09-10..2026-09-10 rest Teachers' Day"_s}));
        QCOMPARE(result.skippedTimed, 1);
        QCOMPARE(result.skippedRecurring, 1);
    }

    // The last day of one all-day event, however its length is written.
    void lastDayOfAnEvent_data() {
        QTest::addColumn<QStringList>("properties");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no end: one day")
            << QStringList{u"DTSTART;VALUE=DATE:20270501"_s} << u"2027-05-01..2027-05-01"_s;
        QTest::newRow("across a month end")
            << QStringList{u"DTSTART;VALUE=DATE:20270430"_s, u"DTEND;VALUE=DATE:20270504"_s}
            << u"2027-04-30..2027-05-03"_s;
        QTest::newRow("across a year end")
            << QStringList{u"DTSTART;VALUE=DATE:20271231"_s, u"DTEND;VALUE=DATE:20280103"_s}
            << u"2027-12-31..2028-01-02"_s;
        QTest::newRow("ends on the leap day")
            << QStringList{u"DTSTART;VALUE=DATE:20280227"_s, u"DTEND;VALUE=DATE:20280301"_s}
            << u"2028-02-27..2028-02-29"_s;
        // P1W is seven days, so Monday 25 January runs through Sunday 31 January.
        QTest::newRow("a week's duration")
            << QStringList{u"DTSTART;VALUE=DATE:20270125"_s, u"DURATION:P1W"_s}
            << u"2027-01-25..2027-01-31"_s;
        // 2027 is not a leap year: three days from 27 February are the 27th, the 28th and 1 March.
        QTest::newRow("days' duration across a month end")
            << QStringList{u"DTSTART;VALUE=DATE:20270227"_s, u"DURATION:P3D"_s}
            << u"2027-02-27..2027-03-01"_s;
        // An end equal to the start still yields one day, not an empty or inverted range.
        QTest::newRow("end equal to the start: still that day")
            << QStringList{u"DTSTART;VALUE=DATE:20270601"_s, u"DTEND;VALUE=DATE:20270601"_s}
            << u"2027-06-01..2027-06-01"_s;
        // 24855 days are 2147472000 seconds, just under 2147483647, so the duration still fits a
        // signed 32-bit count of seconds. The exclusive end is 2095-01-19, which makes the last
        // day the 18th.
        QTest::newRow("a duration at the top of libical's seconds")
            << QStringList{u"DTSTART;VALUE=DATE:20270101"_s, u"DURATION:P24855D"_s}
            << u"2027-01-01..2095-01-18"_s;
        // Adding 100 days to 9999-12-01 runs past the last representable day, and the event is
        // kept with its end clamped rather than dropped.
        QTest::newRow("a duration past the year 9999: to the calendar's last day")
            << QStringList{u"DTSTART;VALUE=DATE:99991201"_s, u"DURATION:P100D"_s}
            << u"9999-12-01..9999-12-31"_s;
    }
    void lastDayOfAnEvent() {
        QFETCH(QStringList, properties);
        QFETCH(QString, expected);
        const IcsImport result = importIcs(icsFile(veventLines(u"x"_s, properties)));
        QCOMPARE(result.error, QString());
        QCOMPARE(result.entries.size(), 1);
        QCOMPARE(u"%1..%2"_s.arg(result.entries[0].from.toString(Qt::ISODate),
                                 result.entries[0].to.toString(Qt::ISODate)),
                 expected);
    }

    // Folded lines, escaped commas and a byte order mark, as calendar programs write them.
    void readsTheNoteAsWritten() {
        // The byte order mark comes before the whole file. The SUMMARY escapes its comma as \, and
        // continues on a folded line that starts with one space. Unfolding drops that space, so
        // the two halves join with no blank between them.
        const QByteArray bytes =
            "\xEF\xBB\xBF" + icsFile(veventLines(u"y"_s, {u"DTSTART;VALUE=DATE:20270205"_s,
                                                          u"DTEND;VALUE=DATE:20270213"_s,
                                                          u"SUMMARY:寒假\\, 春节"_s, u" 放假"_s}));
        const IcsImport result = importIcs(bytes);
        QCOMPARE(result.error, QString());
        QCOMPARE(entryTexts(result), QStringList{u"2027-02-05..2027-02-12 rest 寒假, 春节放假"_s});
    }

    // calendar.json holds the years 1 to 9999: a day before them is left out, so that saving
    // the import cannot make the whole calendar unreadable.
    void leavesOutDaysTheCalendarCannotHold() {
        // Only the year-1 event comes through, and with no error, so a date before year 1 costs
        // that one event, not the whole import. With no SUMMARY the note is empty.
        const IcsImport result =
            importIcs(icsFile(veventLines(u"bc"_s, {u"DTSTART;VALUE=DATE:-0010101"_s}) +
                              veventLines(u"ad"_s, {u"DTSTART;VALUE=DATE:00010101"_s})));
        QCOMPARE(result.error, QString());
        QCOMPARE(entryTexts(result), QStringList{u"0001-01-01..0001-01-01 rest "_s});
    }

    // A recurring event is left out whichever way it repeats; a timed one with a zone too.
    void countsWhatIsLeftOut_data() {
        QTest::addColumn<QStringList>("properties");
        QTest::addColumn<int>("timed");
        QTest::addColumn<int>("recurring");
        // RDATE and RECURRENCE-ID each mark the event as recurring, just as RRULE does.
        QTest::newRow("RDATE") << QStringList{u"DTSTART;VALUE=DATE:20270301"_s,
                                              u"RDATE;VALUE=DATE:20270401"_s}
                               << 0 << 1;
        QTest::newRow("a changed repeat")
            << QStringList{u"DTSTART;VALUE=DATE:20270302"_s, u"RECURRENCE-ID;VALUE=DATE:20270301"_s}
            << 0 << 1;
        QTest::newRow("time in UTC") << QStringList{u"DTSTART:20270301T000000Z"_s} << 1 << 0;
        QTest::newRow("time in a zone")
            << QStringList{u"DTSTART;TZID=Asia/Shanghai:20270301T080000"_s, u"DURATION:P1D"_s} << 1
            << 0;
        // An event that is both timed and repeating is counted once, under timed only, never under
        // both.
        QTest::newRow("a timed weekly meeting counts as timed")
            << QStringList{u"DTSTART:20270301T150000"_s, u"RRULE:FREQ=WEEKLY"_s} << 1 << 0;
    }
    void countsWhatIsLeftOut() {
        QFETCH(QStringList, properties);
        QFETCH(int, timed);
        QFETCH(int, recurring);
        const IcsImport result = importIcs(icsFile(veventLines(u"z"_s, properties)));
        QCOMPARE(result.error, QString());
        QCOMPARE(result.entries.size(), 0);
        QCOMPARE(result.skippedTimed, timed);
        QCOMPARE(result.skippedRecurring, recurring);
    }

    // None of these inputs holds a VCALENDAR, whether they are empty bytes, plain text, JSON, a
    // bare VEVENT or a VCARD, and all get the same error.
    void rejectsWhatIsNoCalendar_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("plain text") << "这不是日历\nhello\n"_ba;
        QTest::newRow("a JSON calendar")
            << R"({"format": "quillmere-calendar", "version": 1, "days": []})"_ba;
        QTest::newRow("an event without its calendar")
            << "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20270101\r\nEND:VEVENT\r\n"_ba;
        QTest::newRow("a contact card") << "BEGIN:VCARD\r\nFN:张三\r\nEND:VCARD\r\n"_ba;
    }
    void rejectsWhatIsNoCalendar() {
        QFETCH(QByteArray, bytes);
        const IcsImport result = importIcs(bytes);
        QCOMPARE(result.error, u"不是 iCalendar 文件"_s);
        // A rejected input yields no entries at all, not the part read before the failure.
        QVERIFY(result.entries.isEmpty());
    }
};

// Only QCoreApplication is needed, since nothing here draws a window.
QTEST_GUILESS_MAIN(TestIcsImport)
#include "tst_icsimport.moc"
