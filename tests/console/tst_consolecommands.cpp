/*
 * Runs the console commands runCheck and runToday against QTextStreams over strings and compares
 * the lines they print and the status they return: 0 when clean, 1 when problems were found, 2
 * when the file cannot be taken at all. initTestCase fills one temporary folder shared by several
 * tests with sound files and a school folder holding schedules in slots 0, 1 and 3 and a calendar;
 * data-driven tests then add schedules built with numberedGridOf and ScheduleFile::write. Tests
 * that need damaged files, daylight saving days or hostile text build folders of their own.
 * Printed text from files must come out escaped, and EscapedText::unescaped must give it back.
 */
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <algorithm>

#include "audio/tonefile.h"
#include "console/consolecommands.h"
#include "localzone.h"
#include "records/escapedtext.h"
#include "schedule/schedulefile.h"
#include "schedule/schoolcalendar.h"
#include "schedulegrid.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// True only if the file opens and every byte is written; an empty array writes nothing and still
// succeeds, which is how an empty file is made.
bool writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a command printed, and its status.
struct Printed {
    // -1 until the command has run and returned its own status.
    int status = -1;
    QStringList out;
    QStringList err;
};

// A final newline leaves an empty last piece, which is dropped: "a\nb\n" gives ["a", "b"], and
// empty text gives [""] and then an empty list, so a command that printed nothing compares equal
// to QStringList().
QStringList linesOf(const QString &text) {
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Command is any callable taking the out and err streams and returning the status; both streams
// write into local strings that are split into lines only after the command returns.
template <typename Command>
Printed run(Command command) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    Printed printed;
    printed.status = command(outStream, errStream);
    printed.out = linesOf(out);
    printed.err = linesOf(err);
    return printed;
}

// Nothing in the line that a terminal acts on or hides rather than shows: no control, format
// (direction) or separator character.
bool showsAsItStands(const QString &line) {
    return std::none_of(line.begin(), line.end(), [](QChar c) {
        switch (c.category()) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Other_Surrogate:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                return true;
            default:
                return false;
        }
    });
}

// Each printed line is unescaped on its own, so an escaped line break inside one line never turns
// into two entries.
QStringList unescapedLines(const QStringList &lines) {
    QStringList texts;
    for (const QString &line : lines) texts.append(EscapedText::unescaped(line));
    return texts;
}

// kMonday is an ordinary weekday; the other three fall in the calendar's rest range, on its
// weekday entry, and on the first day of its template range.
const QDate kMonday(2027, 10, 11);
const QDate kNationalDay(2027, 10, 1);
const QDate kMakeUpSaturday(2027, 10, 9);
const QDate kExamMonday(2027, 6, 28);

// Three entries: a range marked rest, one day to be played as weekday 1, and a range that plays
// template 3.
const QByteArray kCalendar = R"({"format": "quillmere-calendar", "version": 1, "days": [
  {"from": "2027-10-01", "to": "2027-10-07", "note": "国庆", "rest": true},
  {"from": "2027-10-09", "to": "2027-10-09", "note": "调休", "weekday": "1"},
  {"from": "2027-06-28", "to": "2027-07-02", "note": "期末考试", "template": 3}
]})";

}  // namespace

// The commands an IT person runs before the bells do: --check FILE, and --today.
class TestConsoleCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Everything made here lives in m_dir until the test object is destroyed, and
    // checkReportsRows, checkRefusesWhatIsNoSchedule, todayListsTheStarts and
    // loopedRowsCheckAndTodayAgree rely on it.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(Tone().writeTo(path(u"bell.wav"_s)));
        // The same tone written in the MPEG layer III format of libsndfile gives a readable mp3
        // beside the wav.
        Tone mp3;
        mp3.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        QVERIFY(mp3.writeTo(path(u"bell.mp3"_s)));
        // Bytes that no decoder takes for sound, the same at every run.
        QRandomGenerator random(20271011);
        QByteArray noise(4096, '\0');
        for (char &byte : noise) byte = char(random.bounded(256));
        QVERIFY(writeBytes(path(u"noise.mp3"_s), noise));
        QVERIFY(writeBytes(path(u"empty.mp3"_s), {}));

        // The folder that --today reads: rows out of order, a template, the calendar.
        QVERIFY(QDir(m_dir.path()).mkdir(u"school"_s));
        // Cells are start, end, count, weekdays, file and, for the full edition, zones. The rows
        // stand out of time order so the today listing must sort them while keeping their row
        // numbers; the weekday 6 row never plays on a Monday.
        QVERIFY(
            ScheduleFile::write(path(u"school/0.bfb"_s),
                                numberedGridOf({u"12:00:00||1|1,2,3,4,5,|/bells/午饭.mp3|左,右,"_s,
                                                u"08:00:00|08:00:45|3|1,|/bells/上课.mp3|左,"_s,
                                                u"07:50:00||1|1,2,3,4,5,|/bells/起床.mp3|右,"_s,
                                                u"09:00:00||1|6,|/bells/周六.mp3|左,右,"_s}))
                .ok);
        // Slot 3 holds the template, whose single row is set for all seven weekdays.
        QVERIFY(ScheduleFile::write(
                    path(u"school/3.bfb"_s),
                    numberedGridOf({u"08:30:00||1|1,2,3,4,5,6,7,|/bells/考试.mp3|左,右,"_s}))
                    .ok);
        // Slot 1 is the compact edition's schedule: its rows have no zone cell, and a count of -1
        // is the compact looping count.
        QVERIFY(ScheduleFile::write(path(u"school/1.bfb"_s),
                                    numberedGridOf({u"08:00:00|08:30:00|-1|1,|/bells/音乐.mp3"_s,
                                                    u"07:00:00||2|1,2,3,4,5,|/bells/早.mp3"_s}))
                    .ok);
        QVERIFY(writeBytes(path(u"school/calendar.json"_s), kCalendar));
    }

    // A schedule is read: clean it says so and ends with 0; with problems each is a line that
    // names the file, the row and the column, and it ends with 1.
    void checkReportsRows_data() {
        // The {dir} marker is replaced before the rows are written, so each path points into
        // m_dir.
        QTest::addColumn<QStringList>("rows");  // "{dir}" is the test's folder
        QTest::addColumn<Edition>("edition");
        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("problems");  // "row column", or "table"

        // A valid full-edition row; the all-empty row beside it in clean still counts in the
        // summary's row total but raises no problem.
        const QString bell = u"08:00:00||1|1,2,3,4,5,|{dir}/bell.wav|左,右,"_s;
        QTest::newRow("clean") << QStringList{bell, u"|||||"_s} << full << 0 << QStringList();
        QTest::newRow("clean compact") << QStringList{u"08:00:00|08:30:00|-1|1,|{dir}/bell.mp3"_s}
                                       << compact << 0 << QStringList();
        // "2 播放时间" means row 2, time column: "8:45" is not in the hh:mm:ss form of the good rows.
        QTest::newRow("time") << QStringList{bell, u"8:45||1|1,|{dir}/bell.wav|左,"_s} << full << 1
                              << QStringList{u"2 播放时间"_s};
        // A range "1-5" in place of the comma list the weekday column takes.
        QTest::newRow("weekday") << QStringList{bell, bell, u"09:00:00||1|1-5|{dir}/bell.wav|左,"_s}
                                 << full << 1 << QStringList{u"3 播放星期"_s};
        // A count of 2.5 is not whole; the compact row below uses -2, while its edition accepts
        // only -1 as a negative count.
        QTest::newRow("count") << QStringList{u"09:00:00||2.5|1,|{dir}/bell.wav|左,"_s} << full << 1
                               << QStringList{u"1 次数"_s};
        QTest::newRow("compact count") << QStringList{u"09:00:00||-2|1,|{dir}/bell.mp3"_s}
                                       << compact << 1 << QStringList{u"1 循环次数"_s};
        // A zone name other than the two used in the valid rows.
        QTest::newRow("zones") << QStringList{bell, u"09:00:00||1|1,|{dir}/bell.wav|中,"_s} << full
                               << 1 << QStringList{u"2 分区播放"_s};
        QTest::newRow("missing file") << QStringList{bell, u"09:00:00||1|1,|{dir}/gone.wav|左,"_s}
                                      << full << 1 << QStringList{u"2 音乐文件"_s};
        // Random bytes and an empty file both fail as sound, giving one problem in each of rows 1
        // and 2.
        QTest::newRow("not audio, empty")
            << QStringList{u"09:00:00||1|1,|{dir}/noise.mp3|左,"_s,
                           u"10:00:00||1|1,|{dir}/empty.mp3|左,"_s}
            << full << 1 << QStringList{u"1 音乐文件"_s, u"2 音乐文件"_s};
        // A row of the wrong shape for the edition gives one problem for the whole table, printed
        // with only the file name.
        QTest::newRow("six columns for the full player")
            << QStringList{u"08:00:00||1|1,|{dir}/bell.wav"_s} << full << 1
            << QStringList{u"table"_s};
        QTest::newRow("seven columns for the compact player")
            << QStringList{bell} << compact << 1 << QStringList{u"table"_s};
    }
    void checkReportsRows() {
        QFETCH(QStringList, rows);
        QFETCH(Edition, edition);
        QFETCH(int, status);
        QFETCH(QStringList, problems);
        rows.replaceInStrings(u"{dir}"_s, m_dir.path());
        const QString file = path(QString::fromUtf8(QTest::currentDataTag()) + u".bfb"_s);
        QVERIFY(ScheduleFile::write(file, numberedGridOf(rows)).ok);

        const Printed printed = run(
            [&](QTextStream &out, QTextStream &err) { return runCheck(file, edition, out, err); });
        QCOMPARE(printed.status, status);
        QCOMPARE(printed.err, QStringList());
        QCOMPARE(printed.out.size(), problems.size() + 1);
        for (qsizetype i = 0; i < problems.size(); ++i) {
            const QStringList where = problems[i].split(u' ');
            const QString start = where[0] == u"table"_s
                                      ? file + u": "_s
                                      : u"%1:%2: %3: "_s.arg(file, where[0], where[1]);
            QVERIFY2(printed.out[i].startsWith(start), qPrintable(printed.out[i]));
        }
        const QString summary =
            u"%1: 按 %2 的规则检查了 %3 行："_s.arg(file, edition.programName).arg(rows.size());
        QCOMPARE(
            printed.out.last(),
            summary + (problems.isEmpty() ? u"没有问题"_s : u"%1 个问题"_s.arg(problems.size())));
    }

    // What is no schedule at all is one line on the error stream, and status 2.
    void checkRefusesWhatIsNoSchedule_data() {
        // A missing path, a folder, a JSON file that is not a schedule and a binary file that is
        // not JSON at all.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << u"nowhere.bfb"_s << u"找不到文件"_s;
        QTest::newRow("folder") << u"school"_s << u"这是一个文件夹"_s;
        QTest::newRow("not a schedule")
            << u"school/calendar.json"_s << u"不是 Quillmere 日程文件"_s;
        QTest::newRow("not JSON") << u"bell.wav"_s << u"不是有效的 JSON 文本"_s;
    }
    // Each is refused before any row is read: status 2, nothing on stdout, and one stderr line
    // starting with the path and the row's reason.
    void checkRefusesWhatIsNoSchedule() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString file = path(name);
        const Printed printed = run([&](QTextStream &out, QTextStream &err) {
            return runCheck(file, Edition::full(), out, err);
        });
        QCOMPARE(printed.status, 2);
        QCOMPARE(printed.out, QStringList());
        QCOMPARE(printed.err.size(), 1);
        QVERIFY2(printed.err[0].startsWith(file + u": "_s + reason), qPrintable(printed.err[0]));
    }

    // A day as the runner plays it: the calendar's word on it, the schedule it plays, the
    // starts by time of day.
    void todayListsTheStarts_data() {
        QTest::addColumn<Edition>("edition");
        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QStringList>("expected");  // "{dir}" is the school's folder

        // Sorted by start, each with its row number from the file: 07:50 is row 3, 08:00 row 2,
        // 12:00 row 1. A row with an empty end prints the play-to-end wording and one with an end
        // prints its end time.
        const QStringList mondayRows = {
            u"07:50:00  第3行  1次  分区 右,  放完为止  /bells/起床.mp3"_s,
            u"08:00:00  第2行  3次  分区 左,  至 08:00:45  /bells/上课.mp3"_s,
            u"12:00:00  第1行  1次  分区 左,右,  放完为止  /bells/午饭.mp3"_s, u"共 3 次铃声"_s};
        // The first line names the program, the day, its weekday and its kind; the second is the
        // schedule read, which for the full edition is slot 0.
        QTest::newRow("ordinary day, rows in time order")
            << full << kMonday
            << QStringList{u"quillmere：2027-10-11 周一，普通日，按周一的安排"_s,
                           u"日程：{dir}/0.bfb"_s} +
                   mondayRows;
        // A rest day still names the schedule, then says in one line that nothing rings, and lists
        // no starts.
        QTest::newRow("rest day") << full << kNationalDay
                                  << QStringList{u"quillmere：2027-10-01 周五，国庆 — 不响铃"_s,
                                                 u"日程：{dir}/0.bfb"_s, u"这一天不响铃"_s};
        // The calendar's weekday 1 entry makes this day play Monday's rows, so the listing is
        // mondayRows and the weekday 6 row does not appear.
        QTest::newRow("make-up day")
            << full << kMakeUpSaturday
            << QStringList{u"quillmere：2027-10-09 周六，调休 — 按周一的安排"_s,
                           u"日程：{dir}/0.bfb"_s} +
                   mondayRows;
        // Template 3 replaces the schedule for that day: slot 3 is named with the template, and
        // its single row plays.
        QTest::newRow("template day")
            << full << kExamMonday
            << QStringList{u"quillmere：2027-06-28 周一，期末考试 — 按模板三"_s,
                           u"日程：{dir}/3.bfb（模板三）"_s,
                           u"08:30:00  第1行  1次  分区 左,右,  放完为止  /bells/考试.mp3"_s,
                           u"共 1 次铃声"_s};
        // The compact edition reads slot 1; its -1 row prints as looping up to its end time.
        QTest::newRow("compact ordinary day")
            << compact << kMonday
            << QStringList{
                   u"quillmere-solo：2027-10-11 周一，普通日，按周一的安排"_s,
                   u"日程：{dir}/1.bfb"_s, u"07:00:00  第2行  2次  放完为止  /bells/早.mp3"_s,
                   u"08:00:00  第1行  循环  至 08:30:00  /bells/音乐.mp3"_s, u"共 2 次铃声"_s};
        // A template applies to the full edition only, so on the template day the compact edition
        // plays its own slot 1 as on any Monday.
        QTest::newRow("compact template day plays its own schedule")
            << compact << kExamMonday
            << QStringList{
                   u"quillmere-solo：2027-06-28 周一，期末考试 — 模板三只对 quillmere 有效，quillmere-solo 按自己的日程"_s,
                   u"日程：{dir}/1.bfb"_s, u"07:00:00  第2行  2次  放完为止  /bells/早.mp3"_s,
                   u"08:00:00  第1行  循环  至 08:30:00  /bells/音乐.mp3"_s, u"共 2 次铃声"_s};
    }
    // Every row reads the shared school folder; stdout must match line for line, with status 0 and
    // nothing on stderr.
    void todayListsTheStarts() {
        QFETCH(Edition, edition);
        QFETCH(QDate, day);
        QFETCH(QStringList, expected);
        const QString folder = path(u"school"_s);
        expected.replaceInStrings(u"{dir}"_s, folder);
        const Printed printed = run([&](QTextStream &out, QTextStream &err) {
            return runToday(folder, edition, day, out, err);
        });
        QCOMPARE(printed.status, 0);
        QCOMPARE(printed.err, QStringList());
        QCOMPARE(printed.out, expected);
    }

    // A count of -1 in the full player plays until the end time: --check takes it as meant and
    // tells only of the row that nothing of its own ends, --today says how each plays.
    // --check on a campus file (told by its name or its format): what it says and what a
    // connection would be refused for, with the same statuses as for a schedule.
    void checkOfACampusFile_data() {
        // said is matched against the last line, taken from stderr for status 2 and from stdout
        // otherwise.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");  // the last line, out or err
        // The mqtts broker has no port; the summary shows 8883, the usual MQTT over TLS port,
        // filled in.
        const QByteArray good =
            "{\"format\": \"quillmere-campus\", \"version\": 1, \"broker\": "
            "\"mqtts://office.example\", \"site\": \"north\", \"player\": \"hall\", \"follow\": "
            "\"main\"}";
        QTest::newRow("good") << u"campus.json"_s << good << 0
                              << u"校园配置：north/hall，代理 mqtts://office.example:8883，"
                                 u"播放发布的日程“main”：没有问题"_s;
        // The file is recognised as a campus file by its format field even under a name other than
        // campus.json.
        QTest::newRow("by its format, under another name")
            << u"hall.json"_s << good << 0 << u"没有问题"_s;
        // Plain mqtt to another machine is one problem, so status 1, as a schedule with one
        // problem.
        QTest::newRow("plain to another machine")
            << u"campus.json"_s
            << "{\"format\": \"quillmere-campus\", \"version\": 1, \"broker\": \"mqtt://office.example\", \"site\": \"north\", \"player\": \"hall\"}"_ba
            << 1 << u"1 个问题"_s;
        // Truncated JSON cannot be read at all: status 2, with the reason on stderr naming JSON.
        QTest::newRow("damaged") << u"campus.json"_s << "{\"format\": \"quillmere-campus\""_ba << 2
                                 << u"JSON"_s;
    }
    // Each row gets a fresh folder so the file name alone decides whether it is taken for a campus
    // file.
    void checkOfACampusFile() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(QString, said);
        QTemporaryDir folder;
        const QString file = folder.filePath(name);
        QVERIFY(writeBytes(file, bytes));
        const Printed printed = run([&](QTextStream &out, QTextStream &err) {
            return runCheck(file, Edition::full(), out, err);
        });
        QCOMPARE(printed.status, status);
        // Status 2 goes to stderr and the others to stdout, the same split as for schedules.
        const QStringList &lines = status == 2 ? printed.err : printed.out;
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.last().startsWith(file + u": "_s) && lines.last().contains(said),
                 qPrintable(lines.join(u'\n')));
    }

    // Both rows count -1 on weekday 1: row 1 has an end time and row 2 has none. check must report
    // only row 2, so stdout has that problem and the summary, with status 1; today, for kMonday,
    // lists both, row 1 as looping up to its end and row 2 as looping until stopped.
    void loopedRowsCheckAndTodayAgree() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath(u"0.bfb"_s);
        const QString bell = path(u"bell.wav"_s);
        QVERIFY(ScheduleFile::write(
                    file, numberedGridOf({u"12:00:00|12:30:00|-1|1,|%1|左,右,"_s.arg(bell),
                                          u"18:00:00||-1|1,|%1|左,"_s.arg(bell)}))
                    .ok);
        const Printed checked = run([&](QTextStream &out, QTextStream &err) {
            return runCheck(file, Edition::full(), out, err);
        });
        QCOMPARE(checked.status, 1);
        QCOMPARE(checked.out.size(), 2);
        QVERIFY2(
            checked.out[0].startsWith(
                u"%1:2: 次数: “-1”循环播放，但这一行没有结束时间：会一直播放，直到按“停止播放”"_s
                    .arg(file)),
            qPrintable(checked.out[0]));
        const Printed today = run([&](QTextStream &out, QTextStream &err) {
            return runToday(folder.path(), Edition::full(), kMonday, out, err);
        });
        QCOMPARE(today.status, 0);
        // mid(2) skips the day line and the schedule line, leaving the starts and the sum.
        QCOMPARE(today.out.mid(2),
                 (QStringList{u"12:00:00  第1行  循环  分区 左,右,  至 12:30:00  "_s + bell,
                              u"18:00:00  第2行  循环  分区 左,  直到停止播放  "_s + bell,
                              u"共 2 次铃声"_s}));
    }

    // A folder of its own for each: a missing schedule rings nothing; one that cannot be read
    // stops the command; a damaged calendar is told and left out, so a holiday rings as its
    // weekday; a template that cannot be read leaves its day to the schedule; of two starts in
    // one second on one zone the later is heard.
    void todayInFoldersOfTheirOwn_data() {
        // A null array means the file is not written at all, unlike an empty array, which would
        // write an empty file.
        QTest::addColumn<QByteArray>("schedule");  // null: no file
        QTest::addColumn<QByteArray>("calendar");  // null: no file
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");  // lines among those printed; "{dir}" the folder
        QTest::addColumn<QString>("error");      // the start of the one line on the error stream

        // One row on weekday 5, the weekday runToday uses for kNationalDay here, so it rings
        // unless the calendar makes the day a rest day.
        const QByteArray rows =
            ScheduleFile::encode(numberedGridOf({u"08:00:00||1|5,|/bells/上课.mp3|左,右,"_s}));
        // With neither file, the missing schedule is taken as empty: status 0 and a line saying
        // the day has no bells.
        QTest::newRow("no schedule")
            << QByteArray() << QByteArray() << 0
            << QStringList{u"日程：{dir}/0.bfb（不存在，当作空日程）"_s, u"这一天没有铃声"_s}
            << QString();
        // A schedule that cannot be parsed stops the command with status 2 and one stderr line
        // naming the file, the day and the JSON reason, and stdout stays empty.
        QTest::newRow("damaged schedule")
            << QByteArray("{\"rows\": ") << kCalendar << 2 << QStringList()
            << u"{dir}/0.bfb: 日程文件无法读取，按它 2027-10-01 不会响铃。原因：不是有效的 JSON 文本"_s;
        // The damaged calendar is reported on stderr and ignored, so kNationalDay is an ordinary
        // weekday and the row rings with status 0.
        QTest::newRow("damaged calendar")
            << rows << QByteArray("{\"days\": [") << 0
            << QStringList{u"quillmere：2027-10-01 周五，普通日，按周五的安排"_s,
                           u"08:00:00  第1行  1次  分区 左,右,  放完为止  /bells/上课.mp3"_s}
            << u"{dir}/calendar.json: 校历有误，未采用"_s;
        // With kCalendar read, the same day falls in its rest range and nothing rings.
        QTest::newRow("calendar read")
            << rows << kCalendar << 0 << QStringList{u"这一天不响铃"_s} << QString();
        // Template 5 has no file, so the day falls back to slot 0 and its row rings, with a line
        // naming the missing template.
        QTest::newRow("template that cannot be read")
            << rows << QByteArray(R"({"format": "quillmere-calendar", "version": 1, "days": [
                            {"from": "2027-10-01", "to": "2027-10-01", "template": 5}]})")
            << 0
            << QStringList{u"模板五 {dir}/5.bfb 不存在，这一天按上面的日程"_s,
                           u"08:00:00  第1行  1次  分区 左,右,  放完为止  /bells/上课.mp3"_s}
            << QString();
        // Both rows start at the same second on the same zone; both are listed, row 1 marked as
        // silenced by row 2, and the sum counts 2 with 1 not heard.
        QTest::newRow("two starts in one second on one zone")
            << ScheduleFile::encode(numberedGridOf({u"08:00:00||1|5,|/bells/上课.mp3|左,"_s,
                                          u"08:00:00||1|5,|/bells/广播.mp3|左,"_s}))
            << QByteArray() << 0
            << QStringList{u"08:00:00  第1行  1次  分区 左,  放完为止  /bells/上课.mp3  （不响：同一秒第2行排在后面，同一分区以它为准）"_s,
                           u"共 2 次铃声，其中 1 次被同一秒排在后面的行盖过，不响"_s}
            << QString();
        // A text read aloud sounds beside the music of its zone; of two readings in one second
        // on one zone the later is heard.
        QTest::newRow("spoken rows")
            << ScheduleFile::encode(
                   numberedGridOf({u"08:00:00||1|5,|/bells/上课.mp3|左,"_s,
                                   u"08:00:00||2|5,|/bells/通知.txt|左,"_s,
                                   u"08:00:00|08:00:30|1|5,|/bells/广播.TXT|左,"_s}))
            << QByteArray() << 0
            << QStringList{u"08:00:00  第1行  1次  分区 左,  放完为止  /bells/上课.mp3"_s,
                           u"08:00:00  第2行  2次  分区 左,  读完为止  朗读  /bells/通知.txt  （不响：同一秒第3行排在后面，同一分区的朗读以它为准）"_s,
                           u"08:00:00  第3行  1次  分区 左,  至 08:00:30  朗读  /bells/广播.TXT"_s,
                           u"共 3 次铃声，其中 1 次被同一秒排在后面的行盖过，不响"_s}
            << QString();
    }
    // lines need only appear among the printed lines, in any order. A non-zero status must leave
    // stdout empty, and stderr holds exactly one line when an error start is given and none
    // otherwise.
    void todayInFoldersOfTheirOwn() {
        QFETCH(QByteArray, schedule);
        QFETCH(QByteArray, calendar);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        QFETCH(QString, error);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        if (!schedule.isNull()) QVERIFY(writeBytes(folder.filePath(u"0.bfb"_s), schedule));
        if (!calendar.isNull()) QVERIFY(writeBytes(folder.filePath(u"calendar.json"_s), calendar));
        lines.replaceInStrings(u"{dir}"_s, folder.path());
        error.replace(u"{dir}"_s, folder.path());

        const Printed printed = run([&](QTextStream &out, QTextStream &err) {
            return runToday(folder.path(), Edition::full(), kNationalDay, out, err);
        });
        QCOMPARE(printed.status, status);
        for (const QString &line : lines) {
            QVERIFY2(printed.out.contains(line), qPrintable(printed.out.join(u'\n')));
        }
        if (status != 0) QCOMPARE(printed.out, QStringList());
        QCOMPARE(printed.err.size(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QVERIFY2(printed.err[0].startsWith(error), qPrintable(printed.err[0]));
    }

    // Daylight saving in Europe/Berlin: the starts of the hour the clock jumps over are listed
    // at the jump, in row order, the last on each zone (the compact player: on its stream)
    // heard; the starts of the hour that repeats ring the first time only.
    void todayOnDaylightSavingDays_data() {
        QTest::addColumn<Edition>("edition");
        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QStringList>("expected");  // the starts and the sum

        // Rows 2 to 4 fall in the hour skipped by the spring change, rows 1 and 5 one second
        // either side. All three move to 03:00:00 and stay in row order, so on the left zone row 3
        // beats row 2, while row 4 on the right zone rings. Weekday 7 matches the change days
        // used.
        const QStringList spring = {
            u"01:59:59||1|7,|/bells/前.mp3|左,"_s, u"02:45:00||1|7,|/bells/晚.mp3|左,"_s,
            u"02:15:00||1|7,|/bells/早.mp3|左,"_s, u"02:30:00||1|7,|/bells/右.mp3|右,"_s,
            u"03:00:01||1|7,|/bells/后.mp3|左,"_s};
        // %1 receives the row's own start before it was moved.
        const QString skipped = u"03:00:00（夏令时跳过 02:00–03:00，原定 %1）"_s;
        QTest::newRow("spring")
            << full << spring << QDate(2027, 3, 28)
            << QStringList{
                   u"01:59:59  第1行  1次  分区 左,  放完为止  /bells/前.mp3"_s,
                   skipped.arg(u"02:45:00"_s) +
                       u"  第2行  1次  分区 左,  放完为止  /bells/晚.mp3  （不响：同一秒第3行排在后面，同一分区以它为准）"_s,
                   skipped.arg(u"02:15:00"_s) +
                       u"  第3行  1次  分区 左,  放完为止  /bells/早.mp3"_s,
                   skipped.arg(u"02:30:00"_s) +
                       u"  第4行  1次  分区 右,  放完为止  /bells/右.mp3"_s,
                   u"03:00:01  第5行  1次  分区 左,  放完为止  /bells/后.mp3"_s,
                   u"共 5 次铃声，其中 1 次被同一秒排在后面的行盖过，不响"_s};
        // The compact edition has no zones, so its two moved rows collide on its single stream and
        // only the later row 2, looping with no end, is heard.
        QTest::newRow("spring, compact")
            << compact
            << QStringList{u"02:15:00||1|7,|/bells/早.mp3"_s, u"02:45:00||-1|7,|/bells/晚.mp3"_s}
            << QDate(2027, 3, 28)
            << QStringList{
                   skipped.arg(u"02:15:00"_s) +
                       u"  第1行  1次  放完为止  /bells/早.mp3  （不响：同一秒第2行排在后面，播放以它为准）"_s,
                   skipped.arg(u"02:45:00"_s) + u"  第2行  循环  直到停止播放  /bells/晚.mp3"_s,
                   u"共 2 次铃声，其中 1 次被同一秒排在后面的行盖过，不响"_s};
        // 02:30 lies in the hour that repeats in autumn and is marked to ring the first time only;
        // 03:00, after the repeat, prints plainly.
        QTest::newRow("autumn")
            << full
            << QStringList{u"02:30:00||1|7,|/bells/一.mp3|左,"_s,
                           u"03:00:00||1|7,|/bells/三.mp3|左,"_s}
            << QDate(2027, 10, 31)
            << QStringList{
                   u"02:30:00（夏令时重复 02:00–03:00，只在第一次响）  第1行  1次  分区 左,  放完为止  /bells/一.mp3"_s,
                   u"03:00:00  第2行  1次  分区 左,  放完为止  /bells/三.mp3"_s, u"共 2 次铃声"_s};
    }
    // berlin is held until the test returns, so it spans the runToday call. The schedule goes in
    // the edition's own slot so runToday finds it.
    void todayOnDaylightSavingDays() {
        QFETCH(Edition, edition);
        QFETCH(QStringList, rows);
        QFETCH(QDate, day);
        QFETCH(QStringList, expected);
        LocalZone berlin("Europe/Berlin");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(ScheduleFile::write(folder.filePath(u"%1.bfb"_s.arg(edition.scheduleSlot)),
                                    numberedGridOf(rows))
                    .ok);

        const Printed printed = run([&](QTextStream &out, QTextStream &err) {
            return runToday(folder.path(), edition, day, out, err);
        });
        QCOMPARE(printed.status, 0);
        QCOMPARE(printed.err, QStringList());
        // mid(2) drops the day line and the schedule line; the rest must match exactly.
        QCOMPARE(printed.out.mid(2), expected);
    }

    // What comes from a file (its path, a cell, a calendar note) is printed escaped: a line
    // break, a tab, a NUL, a direction override or a backslash leaves each problem and each
    // start on its own line, shows as it stands, and unescaping the line gives the text back.
    void hostileTextStaysOnItsLine_data() {
        // Each row is a class of characters that could break or hide a line: a line feed that
        // would fake a second problem, CR, tab, NUL, a direction override, marks and isolates, a
        // terminal escape with U+0085, and backslashes that already look like escapes, so escaping
        // must escape the backslash itself for the round trip to hold.
        QTest::addColumn<QString>("text");
        QTest::newRow("line feed") << u"上课\n第2行: 播放时间: 假的"_s;
        QTest::newRow("carriage return") << u"铃\r声"_s;
        QTest::newRow("tab") << u"a\tb"_s;
        QTest::newRow("NUL") << u"a\0b"_s;
        QTest::newRow("right-to-left override") << u"abc\u202Egpj.exe"_s;
        QTest::newRow("marks and isolates") << u"\u200E\u2066a\u200Fb\u2069\uFEFF"_s;
        QTest::newRow("terminal escape") << u"\x1B[2Ja\u0085b"_s;
        QTest::newRow("backslashes that look escaped") << u"C:\\bells\\new\\t.mp3"_s;
    }
    void hostileTextStaysOnItsLine() {
        QFETCH(QString, text);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A name on disk cannot hold a NUL; the cells can.
        const QString name = QString(text).remove(QChar(u'\0'));

        // The text goes into the schedule's name, the music path and the time cell, so both
        // problems and the summary carry it.
        const QString file = dir.filePath(u"日程"_s + name + u".bfb"_s);
        const QString music = dir.filePath(u"m"_s + text + u".mp3"_s);
        QVERIFY(ScheduleFile::write(
                    file, numberedGridOf({u"8:0"_s + text + u"||1|1,|"_s + music + u"|左,"_s}))
                    .ok);
        // "8:0" plus the text is never a valid time and the music file does not exist, giving two
        // problems and the summary, three lines in all.
        const Printed checked = run([&](QTextStream &out, QTextStream &err) {
            return runCheck(file, Edition::full(), out, err);
        });
        QCOMPARE(checked.status, 1);
        QCOMPARE(checked.out.size(), 3);
        // Every printed line must show as it stands, and only after unescaping must it contain the
        // text unchanged.
        for (const QString &line : checked.out) QVERIFY2(showsAsItStands(line), qPrintable(line));
        const QStringList problems = unescapedLines(checked.out);
        QVERIFY2(problems[0].startsWith(file + u":1: 播放时间: “8:0"_s + text + u"”"_s),
                 qPrintable(problems[0]));
        QVERIFY2(problems[1].startsWith(file + u":1: 音乐文件: “"_s + music + u"”"_s),
                 qPrintable(problems[1]));
        QVERIFY2(problems[2].startsWith(file + u": 按 quillmere 的规则检查了 1 行"_s),
                 qPrintable(problems[2]));

        // A missing file's name carries the text into the single stderr line, which must also come
        // out escaped.
        const QString gone = dir.filePath(u"gone"_s + name + u".bfb"_s);
        const Printed missing = run([&](QTextStream &out, QTextStream &err) {
            return runCheck(gone, Edition::full(), out, err);
        });
        QCOMPARE(missing.err.size(), 1);
        QVERIFY2(showsAsItStands(missing.err[0]), qPrintable(missing.err[0]));
        QCOMPARE(unescapedLines(missing.err), QStringList{gone + u": 找不到文件"_s});

        // For today, the text goes into the folder name, the end cell, the music path and the
        // calendar note; SchoolCalendar::write returns an empty string on success.
        const QString folder = dir.filePath(u"校"_s + name);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(ScheduleFile::write(folder + u"/0.bfb"_s,
                                    numberedGridOf({u"08:00:00|9"_s + text + u"|1|1,|/bells/"_s +
                                                    text + u".mp3|左,"_s}))
                    .ok);
        QCOMPARE(SchoolCalendar::write(folder + u"/calendar.json"_s,
                                       {{kMonday, kMonday, SchoolCalendar::Entry::Kind::Weekday, 1,
                                         u"调休"_s + text}}),
                 QString());
        // The bad end cell does not stop the row: it still rings, and its line names the cell that
        // is not a time.
        const Printed today = run([&](QTextStream &out, QTextStream &err) {
            return runToday(folder, Edition::full(), kMonday, out, err);
        });
        QCOMPARE(today.status, 0);
        QCOMPARE(today.err, QStringList());
        for (const QString &line : today.out) QVERIFY2(showsAsItStands(line), qPrintable(line));
        QCOMPARE(unescapedLines(today.out),
                 (QStringList{u"quillmere：2027-10-11 周一，调休"_s + text + u" — 按周一的安排"_s,
                              u"日程："_s + folder + u"/0.bfb"_s,
                              u"08:00:00  第1行  1次  分区 左,  放完为止（结束时间“9"_s + text +
                                  u"”不是时间）  /bells/"_s + text + u".mp3"_s,
                              u"共 1 次铃声"_s}));
    }

private:
    // Paths into the shared folder that initTestCase fills.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Kept for the whole run so every test function sees the files initTestCase made; it is
    // removed when the test object is destroyed.
    QTemporaryDir m_dir;
};

// A main with a QCoreApplication and no GUI; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestConsoleCommands)
#include "tst_consolecommands.moc"
