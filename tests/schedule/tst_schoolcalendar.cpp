/*
 * Tests SchoolCalendar, a list of dated entries that marks days as rest days, days played as a
 * given weekday, or days played from a numbered template. dayOf resolves a single date against all
 * entries, and where entries overlap the later one decides. describe turns that resolved day into
 * a short note, and read, write, encode and decode move the entries to and from a JSON file. The
 * test rejects a file with any faulty entry as a whole, and keeps a damaged file beside the new
 * one when that file is written over. The shared kYear fixture covers year-end and month-end
 * ranges, a leap day and one overlapping entry.
 */
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include "schedule/schoolcalendar.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Entry = SchoolCalendar::Entry;
using Kind = SchoolCalendar::Entry::Kind;

// A year of a school: a national holiday week, a make-up Saturday, exam days, a leap day off,
// and a one-day exception inside the holiday (later entries decide).
const QList<Entry> kYear = {
    {QDate(2027, 10, 1), QDate(2027, 10, 7), Kind::Rest, 0, u"国庆"_s},
    {QDate(2027, 10, 9), QDate(2027, 10, 9), Kind::Weekday, 1, u"调休"_s},
    {QDate(2027, 6, 28), QDate(2027, 7, 2), Kind::Template, 3, u"期末考试"_s},
    {QDate(2027, 12, 30), QDate(2028, 1, 2), Kind::Rest, 0, u"元旦"_s},
    {QDate(2028, 2, 29), QDate(2028, 2, 29), Kind::Rest, 0, u"闰日"_s},
    {QDate(2027, 10, 3), QDate(2027, 10, 3), Kind::Weekday, 5, u"值班"_s},
};

}  // namespace

class TestSchoolCalendar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // expected packs the resolved day as "kind digit slot note", where the digit is the weekday
    // digit the day plays as.
    void dayOfFollowsTheEntries_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("expected");  // "kind digit slot note"
        // An ordinary day plays its own weekday, has slot 0 and carries no note.
        QTest::newRow("an ordinary Tuesday") << QDate(2027, 9, 28) << u"normal 2 0 "_s;
        // A rest day still reports its real weekday digit, here 5 on the first day and 4 on the
        // last.
        QTest::newRow("holiday, first day") << QDate(2027, 10, 1) << u"rest 5 0 国庆"_s;
        QTest::newRow("holiday, last day") << QDate(2027, 10, 7) << u"rest 4 0 国庆"_s;
        QTest::newRow("the day after") << QDate(2027, 10, 8) << u"normal 5 0 "_s;
        // A weekday entry takes its digit from the entry rather than from the calendar date.
        QTest::newRow("make-up Saturday as Monday") << QDate(2027, 10, 9) << u"weekday 1 0 调休"_s;
        // 3 October lies inside both the holiday and the later duty entry, and the later entry
        // wins with its own digit 5.
        QTest::newRow("later entry decides") << QDate(2027, 10, 3) << u"weekday 5 0 值班"_s;
        // A template entry gives its slot, here 3, and the range spans June and July.
        QTest::newRow("exam week across months") << QDate(2027, 7, 1) << u"template 4 3 期末考试"_s;
        // An entry reaching from December into January covers the days on both sides of the year
        // end.
        QTest::newRow("across the year end, before") << QDate(2027, 12, 31) << u"rest 5 0 元旦"_s;
        QTest::newRow("across the year end, after") << QDate(2028, 1, 2) << u"rest 7 0 元旦"_s;
        QTest::newRow("leap day") << QDate(2028, 2, 29) << u"rest 2 0 闰日"_s;
        QTest::newRow("the day after the leap day") << QDate(2028, 3, 1) << u"normal 3 0 "_s;
    }
    void dayOfFollowsTheEntries() {
        QFETCH(QDate, date);
        QFETCH(QString, expected);
        SchoolCalendar calendar;
        calendar.setEntries(kYear);
        const SchoolCalendar::Day day = calendar.dayOf(date);
        // The array maps Kind values 0 to 3, in this order, to the words used in the expected
        // strings.
        static const QString kKinds[] = {u"normal"_s, u"rest"_s, u"weekday"_s, u"template"_s};
        // The two-argument arg fills %1 and %2 in one call, and the next two calls fill %3 and %4.
        QCOMPARE(u"%1 %2 %3 %4"_s.arg(kKinds[int(day.kind)], day.weekdayDigit)
                     .arg(day.templateSlot)
                     .arg(day.note),
                 expected);
    }

    // templatesApply says whether template days affect playing. An ordinary day is described by an
    // empty text.
    void describesTheDay_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("templatesApply");
        QTest::addColumn<QString>("said");
        QTest::newRow("ordinary") << QDate(2027, 9, 28) << true << QString();
        // Each description is the entry's note followed by what the day plays: no bells, another
        // weekday's plan, or a numbered template.
        QTest::newRow("holiday") << QDate(2027, 10, 1) << true << u"国庆 — 不响铃"_s;
        QTest::newRow("make-up day") << QDate(2027, 10, 9) << true << u"调休 — 按周一的安排"_s;
        QTest::newRow("exam day") << QDate(2027, 7, 1) << true << u"期末考试 — 按模板三"_s;
        // When templates do not apply, a template day has nothing to say.
        QTest::newRow("exam day, compact player") << QDate(2027, 7, 1) << false << QString();
    }
    void describesTheDay() {
        QFETCH(QDate, date);
        QFETCH(bool, templatesApply);
        QFETCH(QString, said);
        SchoolCalendar calendar;
        calendar.setEntries(kYear);
        QCOMPARE(SchoolCalendar::describe(calendar.dayOf(date), templatesApply), said);
    }

    void fileRoundTrip() {
        QTemporaryDir dir;
        const QString path = dir.filePath(SchoolCalendar::fileName());
        // Reading a path where no file exists reports Missing rather than Rejected.
        QCOMPARE(SchoolCalendar::read(path).status, SchoolCalendar::ReadResult::Status::Missing);
        // write returns an empty text on success and an error text otherwise.
        QCOMPARE(SchoolCalendar::write(path, kYear), QString());
        const SchoolCalendar::ReadResult read = SchoolCalendar::read(path);
        QCOMPARE(read.status, SchoolCalendar::ReadResult::Status::Loaded);
        QCOMPARE(read.entries, kYear);

        // A file there that cannot be read is kept beside before it is written over.
        QSaveFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // The content is a truncated JSON text, which read would reject.
        damaged.write(R"({"days": [)");
        QVERIFY(damaged.commit());
        QString kept;
        // When the file being replaced cannot be read, its path is kept as its path plus
        // ".damaged-" and a suffix, and it still holds the old bytes.
        QCOMPARE(SchoolCalendar::write(path, kYear, &kept), QString());
        QVERIFY(kept.startsWith(path + u".damaged-"_s));
        QFile keptFile(kept);
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), R"({"days": [)"_ba);
        QCOMPARE(SchoolCalendar::read(path).entries, kYear);
        kept.clear();
        // When the existing file reads well, no backup is made and kept stays empty.
        QCOMPARE(SchoolCalendar::write(path, kYear, &kept), QString());
        QCOMPARE(kept, QString());  // a good file is just replaced
    }

    // A note as an imported file may give it, beginning with U+FEFF, reads back as it was
    // saved: Qt's JSON reader skips one written raw at the start of a string.
    void noteBeginningWithByteOrderMarkReadsBack() {
        const QList<Entry> entries = {
            {QDate(2027, 5, 1), QDate(2027, 5, 3), Kind::Rest, 0, u"\uFEFF劳动节"_s}};
        // This round trip runs in memory through encode and decode, with no file involved.
        const SchoolCalendar::ReadResult read =
            SchoolCalendar::decode(SchoolCalendar::encode(entries));
        QCOMPARE(read.status, SchoolCalendar::ReadResult::Status::Loaded);
        QCOMPARE(read.entries, entries);
    }

    // Anything wrong rejects the whole file, with a reason.
    void damagedFilesAreRejected_data() {
        // Each row puts one fault into an otherwise well-formed header: a missing or doubled kind,
        // a weekday outside 1 to 7 or given as a number, template 0, rest set to false, a date
        // that does not exist, a backward range, or days that are not a list.
        QTest::addColumn<QByteArray>("days");
        QTest::newRow("no kind") << R"([{"from": "2027-10-01", "to": "2027-10-01"}])"_ba;
        QTest::newRow("two kinds")
            << R"([{"from": "2027-10-01", "to": "2027-10-01", "rest": true, "weekday": "1"}])"_ba;
        QTest::newRow("weekday 8")
            << R"([{"from": "2027-10-01", "to": "2027-10-01", "weekday": "8"}])"_ba;
        QTest::newRow("weekday as number")
            << R"([{"from": "2027-10-01", "to": "2027-10-01", "weekday": 1}])"_ba;
        QTest::newRow("template 0")
            << R"([{"from": "2027-10-01", "to": "2027-10-01", "template": 0}])"_ba;
        QTest::newRow("rest false")
            << R"([{"from": "2027-10-01", "to": "2027-10-01", "rest": false}])"_ba;
        QTest::newRow("no such date")
            << R"([{"from": "2027-02-29", "to": "2027-02-29", "rest": true}])"_ba;
        QTest::newRow("backwards")
            << R"([{"from": "2027-10-02", "to": "2027-10-01", "rest": true}])"_ba;
        QTest::newRow("not a list") << R"({"from": "2027-10-01"})"_ba;
    }
    void damagedFilesAreRejected() {
        QFETCH(QByteArray, days);
        const QByteArray bytes =
            R"({"format": "quillmere-calendar", "version": 1, "days": )" + days + "}";
        const SchoolCalendar::ReadResult result = SchoolCalendar::decode(bytes);
        // One bad entry rejects the whole file. Nothing is loaded from it, and the detail must
        // give a reason.
        QCOMPARE(result.status, SchoolCalendar::ReadResult::Status::Rejected);
        QVERIFY(!result.detail.isEmpty());
        QVERIFY(result.entries.isEmpty());
    }

    // A file that is no JSON says where and why in Chinese, as the schedule file does.
    void damagedJsonIsToldInChinese() {
        // The JSON stops right after the opening bracket of days. The detail gives the parser's
        // byte position and reason, worded in Chinese.
        const SchoolCalendar::ReadResult result = SchoolCalendar::decode(
            R"({"format": "quillmere-calendar", "version": 1, "days": [)"_ba);
        QCOMPARE(result.status, SchoolCalendar::ReadResult::Status::Rejected);
        QCOMPARE(result.detail, u"不是有效的 JSON 文本（第 57 个字节处：数组没有结束，缺少 ]）"_s);
    }
};

QTEST_GUILESS_MAIN(TestSchoolCalendar)
#include "tst_schoolcalendar.moc"
