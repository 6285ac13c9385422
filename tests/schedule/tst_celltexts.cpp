/*
 * Tests CellText, the string helpers that decide how schedule table cells are read and stored.
 * They judge whether a path is a text file to read aloud, and whether a time, weekday, count or
 * zone text is already in the form the clock reads. They also give the canonical form to store
 * when such a text is typed loosely. Several tests tie helpers together: canonicalTime's output
 * must pass isTimeText, weekdaysFromText then weekdaysText gives the stored list, and a plain
 * weekday text must store exactly what the clock reads from it.
 */
#include <QTest>

#include "schedule/celltexts.h"

using namespace Qt::Literals::StringLiterals;

class TestCellTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A music cell naming a text file is read aloud by the full player: by its extension, in
    // any case, and nothing else.
    void textFilesAreKnownByTheirExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("text");
        QTest::newRow("text") << u"/srv/铃声/通知.txt"_s << true;
        QTest::newRow("upper case") << u"D:/NOTICE.TXT"_s << true;
        QTest::newRow("relative") << u"通知.Txt"_s << true;
        QTest::newRow("music") << u"/srv/铃声/上课.mp3"_s << false;
        // Only the final extension counts. A txt earlier in the name, the longer .text, and a bare
        // .txt with nothing before the dot are all not text files.
        QTest::newRow("txt in the name") << u"/srv/txt.mp3"_s << false;
        QTest::newRow("another extension") << u"/srv/notice.text"_s << false;
        QTest::newRow("no name before it") << u"/srv/.txt"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void textFilesAreKnownByTheirExtension() {
        QFETCH(QString, path);
        QFETCH(bool, text);
        QCOMPARE(CellText::isTextFile(path), text);
    }

    // isTimeText accepts only the strict clock form: two ASCII digits each for hour, minute and
    // second, joined by ASCII colons. The hour must be below 24 and the minute and second below
    // 60, with nothing around the text.
    void timeTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("midnight") << u"00:00:00"_s << true;
        QTest::newRow("last second") << u"23:59:59"_s << true;
        QTest::newRow("eight") << u"08:00:00"_s << true;
        QTest::newRow("one-digit hour") << u"8:00:00"_s << false;
        QTest::newRow("no seconds") << u"08:00"_s << false;
        QTest::newRow("hour 24") << u"24:00:00"_s << false;
        QTest::newRow("minute 60") << u"08:60:00"_s << false;
        QTest::newRow("second 60") << u"08:00:60"_s << false;
        QTest::newRow("leading blank") << u" 08:00:00"_s << false;
        QTest::newRow("full-width digits") << u"０８:００:００"_s << false;
        QTest::newRow("full-width colons") << u"08：00：00"_s << false;
        QTest::newRow("dots") << u"08.00.00"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void timeTexts() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(CellText::isTimeText(text), valid);
    }

    // What is stored when a time is typed: the canonical form where the typed text can only
    // mean one time, else nothing (the text stays as typed, and never matches).
    void canonicalTimes_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");  // empty: none
        QTest::newRow("canonical") << u"23:59:59"_s << u"23:59:59"_s;
        QTest::newRow("midnight") << u"00:00:00"_s << u"00:00:00"_s;
        // A one-digit hour gains a leading zero and missing seconds become 00. Dots, full-width
        // colons, full-width digits and surrounding blanks are normalised, so 8：05：30 becomes
        // 08:05:30.
        QTest::newRow("no seconds") << u"8:00"_s << u"08:00:00"_s;
        QTest::newRow("one-digit hour") << u"8:00:00"_s << u"08:00:00"_s;
        QTest::newRow("two-digit hour, no seconds") << u"14:30"_s << u"14:30:00"_s;
        QTest::newRow("dots") << u"08.00.00"_s << u"08:00:00"_s;
        QTest::newRow("dots, no seconds") << u"8.00"_s << u"08:00:00"_s;
        QTest::newRow("full-width colons") << u"8：05：30"_s << u"08:05:30"_s;
        QTest::newRow("full-width digits") << u"０８：４５"_s << u"08:45:00"_s;
        QTest::newRow("blanks around") << u" 8:05 "_s << u"08:05:00"_s;
        // Out-of-range or ambiguous input yields no value. That covers an hour of 24 or more, a
        // minute or second of 60, a lone hour, a one-digit minute, a three-digit hour, an extra or
        // empty part, and a blank between parts.
        QTest::newRow("hour 25") << u"25:00"_s << QString();
        QTest::newRow("hour 24") << u"24:00:00"_s << QString();
        QTest::newRow("minute 60") << u"8:60"_s << QString();
        QTest::newRow("second 60") << u"8:00:60"_s << QString();
        QTest::newRow("hour alone") << u"8"_s << QString();
        QTest::newRow("digits without separators") << u"0800"_s << QString();
        QTest::newRow("one-digit minute") << u"8:5"_s << QString();
        QTest::newRow("three-digit hour") << u"008:00"_s << QString();
        QTest::newRow("four parts") << u"8:00:00:00"_s << QString();
        QTest::newRow("trailing separator") << u"8:00:"_s << QString();
        QTest::newRow("two separators") << u"8::00"_s << QString();
        QTest::newRow("blank inside") << u"8: 00"_s << QString();
        QTest::newRow("words") << u"abc"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    // value_or(QString()) lets an absent result match the empty expected column.
    void canonicalTimes() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        const std::optional<QString> canonical = CellText::canonicalTime(typed);
        QCOMPARE(canonical.value_or(QString()), stored);
        // What comes out matches the clock.
        if (canonical) QVERIFY(CellText::isTimeText(*canonical));
    }

    // Digits 1 to 7 are read in any order and sorted Monday first. Runs of three or more days
    // become a 至 range. When a range is present every part carries 周; otherwise a single 周 leads a
    // 、 list. So 1,2,3,5 reads 周一至周三、周五, but 1,3,5 reads 周一、三、五. Sunday does not wrap round to
    // Monday, all seven days read 每天, and text with no digit 1 to 7 comes back unchanged.
    void weekdaysInWords_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("words");
        QTest::newRow("every day") << u"1,2,3,4,5,6,7,"_s << u"每天"_s;
        QTest::newRow("school days") << u"1,2,3,4,5,"_s << u"周一至周五"_s;
        QTest::newRow("three days") << u"1,2,3,"_s << u"周一至周三"_s;
        QTest::newRow("six days") << u"1,2,3,4,5,6,"_s << u"周一至周六"_s;
        QTest::newRow("end of the week") << u"5,6,7,"_s << u"周五至周日"_s;
        QTest::newRow("range and a day") << u"1,2,3,5,"_s << u"周一至周三、周五"_s;
        QTest::newRow("two ranges") << u"1,2,3,5,6,7,"_s << u"周一至周三、周五至周日"_s;
        QTest::newRow("day and range") << u"1,3,4,5,"_s << u"周一、周三至周五"_s;
        QTest::newRow("every other day") << u"1,3,5,"_s << u"周一、三、五"_s;
        QTest::newRow("two days in a row") << u"1,2,"_s << u"周一、二"_s;
        QTest::newRow("weekend") << u"6,7,"_s << u"周六、日"_s;
        QTest::newRow("Sunday and Monday") << u"7,1,"_s << u"周一、日"_s;
        QTest::newRow("one day") << u"3,"_s << u"周三"_s;
        QTest::newRow("Sunday") << u"7"_s << u"周日"_s;
        QTest::newRow("typed digits") << u"135"_s << u"周一、三、五"_s;
        QTest::newRow("other digits ignored") << u"0,8,2"_s << u"周二"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("no day") << u"每周"_s << u"每周"_s;
        QTest::newRow("digits of no day") << u"0,8,9"_s << u"0,8,9"_s;
    }
    void weekdaysInWords() {
        QFETCH(QString, stored);
        QFETCH(QString, words);
        QCOMPARE(CellText::weekdaysInWords(stored), words);
    }

    // Reading any text and writing it back gives the canonical Monday-first list.
    void weekdays_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("weekdays") << u"1,2,3,4,5,"_s << u"1,2,3,4,5,"_s;
        QTest::newRow("every day") << u"1,2,3,4,5,6,7,"_s << u"1,2,3,4,5,6,7,"_s;
        // weekdaysText writes each day as its digit and a comma. Blanks and full-width commas only
        // separate days, and digits outside 1 to 7 are dropped, so 0,8,9,2 becomes 2,.
        QTest::newRow("typed digits") << u"135"_s << u"1,3,5,"_s;
        QTest::newRow("blanks") << u"1 3 5"_s << u"1,3,5,"_s;
        QTest::newRow("full-width commas") << u"1，3，5"_s << u"1,3,5,"_s;
        QTest::newRow("Sunday first") << u"7,1,"_s << u"1,7,"_s;
        QTest::newRow("other digits ignored") << u"0,8,9,2"_s << u"2,"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void weekdays() {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        QCOMPARE(CellText::weekdaysText(CellText::weekdaysFromText(text)), canonical);
    }

    // Days typed into the table: a list or a range is stored as the dialog writes it; what
    // cannot be read for sure stays as typed (and the clock reads its digits alone).
    void typedWeekdays_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");  // empty: none
        QTest::addColumn<bool>("plain");      // the clock reads it as it seems to say
        QTest::newRow("canonical") << u"1,2,3,4,5,"_s << u"1,2,3,4,5,"_s << true;
        QTest::newRow("digits run together") << u"135"_s << u"1,3,5,"_s << true;
        QTest::newRow("blanks and full-width commas") << u"1 3，5"_s << u"1,3,5,"_s << true;
        // Ranges written with -, 至 or ～, and lists joined by 、, are stored expanded but are not
        // plain. Read digit by digit, 1-5 would mean days 1 and 5 only.
        QTest::newRow("school days as a range") << u"1-5"_s << u"1,2,3,4,5,"_s << false;
        QTest::newRow("range with blanks") << u" 1 - 5 "_s << u"1,2,3,4,5,"_s << false;
        QTest::newRow("range and a day") << u"1-3,6"_s << u"1,2,3,6,"_s << false;
        QTest::newRow("range in words") << u"1至5"_s << u"1,2,3,4,5,"_s << false;
        QTest::newRow("tilde, full-width digits") << u"６～７"_s << u"6,7,"_s << false;
        QTest::newRow("one-day range") << u"3-3"_s << u"3,"_s << false;
        QTest::newRow("list with 、") << u"1、3"_s << u"1,3,"_s << false;
        // A backwards range, a dangling or doubled range mark, a digit beyond 7, day names, or
        // blank text give no stored value, so the cell stays as typed.
        QTest::newRow("range backwards") << u"5-1"_s << QString() << false;
        QTest::newRow("range without an end") << u"1-"_s << QString() << false;
        QTest::newRow("range without a start") << u"-5"_s << QString() << false;
        QTest::newRow("two range marks") << u"1--5"_s << QString() << false;
        QTest::newRow("digit beyond 7") << u"1-8"_s << QString() << false;
        QTest::newRow("day names") << u"周一"_s << QString() << false;
        QTest::newRow("empty") << QString() << QString() << false;
        QTest::newRow("blank") << u" "_s << QString() << false;
    }
    void typedWeekdays() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, plain);
        QCOMPARE(CellText::canonicalWeekdays(typed).value_or(QString()), stored);
        QCOMPARE(CellText::isPlainWeekdays(typed), plain);
        // A plain text is stored as the days the clock reads in it.
        if (plain) {
            // Keeps the stored days and the clock's reading of a plain text identical.
            QCOMPARE(stored, CellText::weekdaysText(CellText::weekdaysFromText(typed)));
        }
    }

    // Counts as they are meant: a whole number of plays, or -1 (until the end time or a stop).
    void plainCounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("loop");
        // A count may carry blanks, a trailing 次 or a leading plus. Only -1 loops. Zero, other
        // negatives, fractions, full-width digits and an oversized number are not plain.
        QTest::newRow("one") << u"1"_s << true << false;
        QTest::newRow("with 次 and blanks") << u" 3 次"_s << true << false;
        QTest::newRow("plus sign") << u"+2"_s << true << false;
        QTest::newRow("until stopped") << u"-1"_s << true << true;
        QTest::newRow("until stopped, blanks") << u" -1 "_s << true << true;
        QTest::newRow("zero") << u"0"_s << false << false;
        QTest::newRow("minus two") << u"-2"_s << false << false;
        QTest::newRow("fraction") << u"2.5"_s << false << false;
        QTest::newRow("minus one and a half") << u"-1.5"_s << false << false;
        QTest::newRow("full-width digit") << u"３"_s << false << false;
        QTest::newRow("too large") << u"99999999999"_s << false << false;
        QTest::newRow("empty") << QString() << false << false;
    }
    void plainCounts() {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        QFETCH(bool, loop);
        // The second argument says whether -1 is allowed. With false, a loop count stops being
        // plain, hence plain && !loop.
        QCOMPARE(CellText::isPlainCount(text, true), plain);
        QCOMPARE(CellText::isPlainCount(text, false), plain && !loop);
        QCOMPARE(CellText::isLoopCount(text), loop);
    }

    // zonesFromText sets a flag for each of 左 and 右 in the text. zonesText writes the set flags
    // left first, each followed by a comma. Text with neither mark gives no flags and an empty
    // canonical text.
    void zones_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("both") << u"左,右,"_s << true << true << u"左,右,"_s;
        QTest::newRow("right first") << u"右,左,"_s << true << true << u"左,右,"_s;
        QTest::newRow("left") << u"左,"_s << true << false << u"左,"_s;
        QTest::newRow("typed left") << u"左"_s << true << false << u"左,"_s;
        QTest::newRow("right") << u"右,"_s << false << true << u"右,"_s;
        QTest::newRow("empty") << QString() << false << false << QString();
        QTest::newRow("neither mark") << u"both"_s << false << false << QString();
    }
    void zones() {
        QFETCH(QString, text);
        QFETCH(bool, left);
        QFETCH(bool, right);
        QFETCH(QString, canonical);
        const CellText::ZoneMarks marks = CellText::zonesFromText(text);
        QCOMPARE(marks.left, left);
        QCOMPARE(marks.right, right);
        QCOMPARE(CellText::zonesText(marks), canonical);
    }

    // Where a Zones text plays, and whether it says so plainly: anything but a plain mark of
    // "左" plays on the right.
    void playedZones_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("played");
        QTest::addColumn<bool>("plain");
        // With no left mark, playing falls back to the right, so empty text, bare commas and other
        // words all give 右侧. Only marks with commas or blanks between them are plain: 左边 plays
        // left but is not plain.
        QTest::newRow("both") << u"左,右,"_s << u"两侧"_s << true;
        QTest::newRow("both, typed") << u"右 左"_s << u"两侧"_s << true;
        QTest::newRow("left") << u"左,"_s << u"左侧"_s << true;
        QTest::newRow("right") << u"右，"_s << u"右侧"_s << true;
        QTest::newRow("empty") << QString() << u"右侧"_s << false;
        QTest::newRow("commas only") << u",,"_s << u"右侧"_s << false;
        QTest::newRow("other words") << u"两侧"_s << u"右侧"_s << false;
        QTest::newRow("left in words") << u"左边"_s << u"左侧"_s << false;
    }
    void playedZones() {
        QFETCH(QString, text);
        QFETCH(QString, played);
        QFETCH(bool, plain);
        QCOMPARE(CellText::zonesInWords(CellText::playedZones(text)), played);
        QCOMPARE(CellText::isPlainZones(text), plain);
    }
};

QTEST_GUILESS_MAIN(TestCellTexts)
#include "tst_celltexts.moc"
