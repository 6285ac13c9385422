/*
 * Tests the schedule check, which reads a grid built from '|'-separated row texts and returns
 * ScheduleProblem entries, each with a row, a column and a text, for both the full and the compact
 * edition. findsProblems passes data rows and fakeCheck as the file check, prints each problem as
 * "row column text" and matches the lines in order against the expected ones. textFilesAreChecked
 * writes real files into a temporary folder and uses the check's own file check, expecting at most
 * one problem, on the music file column. checksEachFileOnce records how often the file check is
 * asked about each path. The tests share no state: each builds its own grid.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "audio/spokentext.h"
#include "playback/schedulecheck.h"
#include "schedule/celltexts.h"
#include "schedulegrid.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The files of the tests: "gone" ones are missing, "noise" ones are no audio.
std::optional<FileProblem> fakeCheck(const QString &path) {
    // The word is matched anywhere in the path, so "/bells/gone.mp3" is missing and a path with
    // neither word passes. "gone" is tested first, so a path holding both words counts as missing.
    if (path.contains(u"gone"_s)) return FileProblem::of(FileProblem::Kind::Missing);
    if (path.contains(u"noise"_s)) return FileProblem::of(FileProblem::Kind::NotAudio);
    return std::nullopt;
}

// A full-edition row with every field valid: start, empty end, count, weekdays, file and zones.
// Several cases put it first so that the row under test is row 2.
const QString kClean = u"08:00:00||1|1,2,3,4,5,|/bells/start.mp3|左,右,"_s;

}  // namespace

// A schedule is read row by row as the runner plays it, and what it would not do as the operator
// meant is told with the row and the column.
class TestScheduleCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsProblems_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<Edition>("edition");
        // "row column-name fragment-of-the-text", in the order the check gives them.
        QTest::addColumn<QStringList>("expected");
        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();

        // An empty expected list means the check must return no problem at all, because the sizes
        // are compared first.
        QTest::newRow("clean") << QStringList{kClean} << full << QStringList();
        // Rows made only of separators and blanks yield nothing, so they are not reported as
        // half-filled.
        QTest::newRow("rows without any text are skipped")
            << QStringList{kClean, u"|||||"_s, u" | |  ||| "_s} << full << QStringList();
        QTest::newRow("a row that only stops")
            << QStringList{kClean, u"|12:00:00||||左,"_s} << full << QStringList();
        // With no zones and nothing before it, the stopping row is reported, and the text names
        // the zone “右,”. With a zone given, as in the case above, the row is accepted.
        QTest::newRow("a row that only stops, without zones")
            << QStringList{u"|12:00:00||||"_s} << full
            << QStringList{u"1 分区播放 停止分区“右,”"_s};
        QTest::newRow("half filled: no start time")
            << QStringList{kClean, u"||1|1,|/bells/a.mp3|左,"_s} << full
            << QStringList{u"2 播放时间 没有播放时间"_s};

        // The start must be written exactly as HH:mm:ss. "8:00" and a trailing blank are reported
        // with the form to use, while "25:00:00" is reported as no valid time.
        QTest::newRow("start typed the usual way")
            << QStringList{u"8:00||1|1,|/bells/a.mp3|左,"_s} << full
            << QStringList{u"1 播放时间 应写作 08:00:00"_s};
        QTest::newRow("start that is no time")
            << QStringList{u"25:00:00||1|1,|/bells/a.mp3|左,"_s} << full
            << QStringList{u"1 播放时间 不是有效的时间"_s};
        QTest::newRow("start with a blank") << QStringList{u"08:00:00 ||1|1,|/bells/a.mp3|左,"_s}
                                            << full << QStringList{u"1 播放时间 应写作 08:00:00"_s};

        QTest::newRow("end that is no time")
            << QStringList{u"08:00:00|8.45|1|1,|/bells/a.mp3|左,"_s} << full
            << QStringList{u"1 结束时间 应写作 08:45:00"_s};
        // An end equal to the start is reported as never sounding, and an end before the start as
        // falling on the next day. An end one second after the start passes.
        QTest::newRow("end in the start's second")
            << QStringList{u"08:00:00|08:00:00|1|1,|/bells/a.mp3|左,"_s} << full
            << QStringList{u"1 结束时间 从不响"_s};
        QTest::newRow("end before the start")
            << QStringList{u"08:00:00|07:45:00|1|1,|/bells/a.mp3|左,"_s} << full
            << QStringList{u"1 结束时间 第二天"_s};
        QTest::newRow("end after the start")
            << QStringList{u"08:00:00|08:00:01|1|1,|/bells/a.mp3|左,"_s} << full << QStringList();

        QTest::newRow("counts as written by hand")
            << QStringList{u"08:00:00||3|1,|/bells/a.mp3|左,"_s,
                           u"08:00:00||3次|1,|/bells/a.mp3|右,"_s,
                           u"08:00:00|| 2 |2,|/bells/a.mp3|左,"_s,
                           u"08:00:00|||3,|/bells/a.mp3|左,"_s}
            << full << QStringList();
        // The expected texts give the count each row would play: 2.5 as 2, text, 0 and the
        // full-width digit as 1, and a value past the int range as 2147483647. Only the first word
        // of each fragment is compared (see findsProblems).
        QTest::newRow("counts that do not say what plays")
            << QStringList{u"08:00:00||2.5|1,|/bells/a.mp3|左,"_s,
                           u"08:00:00||abc|2,|/bells/a.mp3|左,"_s,
                           u"08:00:00||0|3,|/bells/a.mp3|左,"_s,
                           u"08:00:00||３|4,|/bells/a.mp3|左,"_s,
                           u"08:00:00||99999999999|5,|/bells/a.mp3|左,"_s}
            << full
            << QStringList{u"1 次数 播放 2 次"_s, u"2 次数 播放 1 次"_s, u"3 次数 播放 1 次"_s,
                           u"4 次数 播放 1 次"_s, u"5 次数 播放 2147483647 次"_s};
        // -1 plays until the end time: without one, until "停止播放" or another row on its
        // zones, which may be the next morning.
        QTest::newRow("-1 plays until the end time in the full player")
            << QStringList{u"12:00:00|12:30:00|-1|1,|/bells/a.mp3|左,"_s,
                           u"18:00:00||-1|1,|/bells/a.mp3|左,"_s,
                           u"19:00:00||-1.5|1,|/bells/a.mp3|左,"_s}
            << full
            << QStringList{u"2 次数 没有结束时间：会一直播放，直到按“停止播放”，或同一分区"_s,
                           u"3 次数 循环播放，直到结束时间或停止"_s};
        // In the compact edition the count column has its own name. Here -2 plays once, and " -1
        // 次" is read as -1 without an end time, while -1 with an end time passes.
        QTest::newRow("-1 plays until stopped in the compact player")
            << QStringList{u"08:00:00|08:30:00|-1|1,|/bells/a.mp3"_s,
                           u"09:00:00||-2|1,|/bells/a.mp3"_s, u"10:00:00|| -1 次|1,|/bells/a.mp3"_s}
            << compact
            << QStringList{u"2 循环次数 播放 1 次"_s,
                           u"3 循环次数 没有结束时间：会一直播放，直到按“停止播放”，或另一行"_s};

        QTest::newRow("weekdays written by hand")
            << QStringList{u"08:00:00||1|1 3 5|/bells/a.mp3|左,"_s,
                           u"09:00:00||1|6，7，|/bells/a.mp3|左,"_s}
            << full << QStringList();
        // An empty weekdays cell and cells that name no day from 1 to 7 (a weekday name,
        // full-width 8 and 9) are reported with different texts.
        QTest::newRow("weekdays naming no day")
            << QStringList{u"08:00:00||1||/bells/a.mp3|左,"_s,
                           u"09:00:00||1|周一|/bells/a.mp3|左,"_s,
                           u"10:00:00||1|８,９,|/bells/a.mp3|左,"_s}
            << full
            << QStringList{u"1 播放星期 没有选择星期"_s, u"2 播放星期 没有写出任何星期"_s,
                           u"3 播放星期 没有写出任何星期"_s};
        // A dash is not a range: "1-5" is read as days 1 and 5, and the 8 in "1,8," is dropped,
        // which leaves Monday.
        QTest::newRow("weekdays with other characters")
            << QStringList{u"08:00:00||1|1-5|/bells/a.mp3|左,"_s,
                           u"09:00:00||1|1,8,|/bells/a.mp3|左,"_s}
            << full
            << QStringList{u"1 播放星期 按周一、五播放；要按周一至周五播放，应写作 1,2,3,4,5,"_s,
                           u"2 播放星期 按周一播放"_s};

        QTest::newRow("zones written either way")
            << QStringList{u"08:00:00||1|1,|/bells/a.mp3|右,左,"_s,
                           u"09:00:00||1|1,|/bells/a.mp3|左右"_s}
            << full << QStringList();
        // Zones that name neither side are reported with the zone the row plays in: an empty or
        // unknown cell gets “右,”, and "左边" gets “左,”.
        QTest::newRow("zones that say nothing or something else")
            << QStringList{u"08:00:00||1|1,|/bells/a.mp3|"_s, u"09:00:00||1|1,|/bells/a.mp3|上,"_s,
                           u"10:00:00||1|1,|/bells/a.mp3|左边"_s}
            << full
            << QStringList{u"1 分区播放 没有选择分区：在分区“右,”播放"_s,
                           u"2 分区播放 在分区“右,”播放"_s, u"3 分区播放 在分区“左,”播放"_s};

        // The empty cell is caught by the check itself; the other two rows are caught through
        // fakeCheck.
        QTest::newRow("music files")
            << QStringList{u"08:00:00||1|1,||左,"_s, u"09:00:00||1|1,|/bells/gone.mp3|左,"_s,
                           u"10:00:00||1|1,|/bells/noise.mp3|左,"_s}
            << full
            << QStringList{u"1 音乐文件 没有选择音乐文件"_s, u"2 音乐文件 找不到文件"_s,
                           u"3 音乐文件 不是可播放的音频文件"_s};

        QTest::newRow("the compact player's six columns")
            << QStringList{u"08:00:00||1|1,|/bells/a.mp3"_s} << compact << QStringList();
        // Row 0 stands for the grid as a whole. A full-edition grid without the zones field gets
        // one such problem, and a compact grid with that field gets another.
        QTest::newRow("six columns in the full player")
            << QStringList{u"08:00:00||1|1,|/bells/a.mp3"_s} << full
            << QStringList{u"0 - 每一行都在分区“右,”播放"_s};
        QTest::newRow("seven columns in the compact player")
            << QStringList{kClean} << compact << QStringList{u"0 - 多出的列不起作用"_s};

        // Each bad field of row 2 gets its own problem, in column order, and clean row 1 adds
        // none.
        QTest::newRow("every problem of a row, by column")
            << QStringList{kClean, u"8:00|x|abc|周一|/bells/gone.mp3|"_s} << full
            << QStringList{u"2 播放时间 08:00:00"_s, u"2 结束时间 不会按它停止"_s,
                           u"2 次数 播放 1 次"_s,    u"2 播放星期 从不播放"_s,
                           u"2 音乐文件 gone.mp3"_s, u"2 分区播放 分区“右,”"_s};
    }
    void findsProblems() {
        QFETCH(QStringList, rows);
        QFETCH(Edition, edition);
        QFETCH(QStringList, expected);
        // fakeCheck is passed as the file check, so no file under /bells is opened.
        const QList<ScheduleProblem> problems =
            ScheduleCheck::check(numberedGridOf(rows), edition, fakeCheck);
        QStringList found;
        for (const ScheduleProblem &problem : problems) {
            // Row 0 problems concern the grid rather than a column, so "-" is printed instead of a
            // column name.
            const QString column = problem.row == 0 ? u"-"_s : edition.columnName(problem.column);
            found.append(u"%1 %2 %3"_s.arg(problem.row).arg(column, problem.text));
        }
        // The sizes are compared first, so the loop below never indexes past the end of found.
        QCOMPARE(found.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // Only the first three space-separated words of an expected line are used. The row and
            // column must begin found[i] exactly, and the third word may appear anywhere in it.
            // For example, "5 次数 播放 2147483647 次" needs a line starting with "5 次数 " that contains
            // "播放".
            const QStringList parts = expected[i].split(u' ');
            const QString where = parts[0] + u' ' + parts[1] + u' ';
            QVERIFY2(found[i].startsWith(where) && found[i].contains(parts[2]),
                     qPrintable(u"expected %1, found %2"_s.arg(expected[i], found[i])));
        }
    }

    // A text file in the music cell is checked as the player opens it: the full player as a
    // text to read aloud, the compact one as a file that is not playable audio, saying so.
    void textFilesAreChecked_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");  // none: not written; "/" a folder
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QString>("said");  // nothing when it plays
        const Edition &full = Edition::full();
        const Edition &compact = Edition::compact();
        const QByteArray notice = u"请同学们做好上课准备"_s.toUtf8();
        QTest::newRow("a good text") << u"notice.txt"_s << notice << full << QString();
        QTest::newRow("upper case") << u"NOTICE.TXT"_s << notice << full << QString();
        QTest::newRow("missing") << u"gone.txt"_s << QByteArray() << full << u"找不到文件"_s;
        QTest::newRow("empty") << u"empty.txt"_s << QByteArray("") << full << u"文件是空的"_s;
        QTest::newRow("blank") << u"blank.txt"_s << QByteArray("  \n\n ") << full
                               << u"无法朗读：文件里只有空白，没有要读的文字"_s;
        QTest::newRow("not UTF-8") << u"gbk.txt"_s << QByteArray::fromHex("c9cfbfce") << full
                                   << u"无法朗读：文本不是 UTF-8 编码"_s;
        // One byte past SpokenText::kMaxBytes.
        QTest::newRow("too long") << u"long.txt"_s << QByteArray(SpokenText::kMaxBytes + 1, 'a')
                                  << full << u"无法朗读：文本太长（超过 4 KB）"_s;
        // "/" as the content makes the test create a folder named folder.txt instead of writing a
        // file.
        QTest::newRow("a folder") << u"folder.txt"_s << QByteArray("/") << full
                                  << u"不是普通文件"_s;
        QTest::newRow("compact: a good text is no audio")
            << u"notice.txt"_s << notice << compact
            << u"不是可播放的音频文件（精简版不朗读文本文件，要朗读请用完整版）"_s;
        QTest::newRow("compact: missing")
            << u"gone.txt"_s << QByteArray() << compact << u"找不到文件"_s;
    }
    void textFilesAreChecked() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(Edition, edition);
        QFETCH(QString, said);
        // Each data row gets a fresh folder, so the names of one row never meet the files of
        // another.
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // QByteArray() is null, so nothing is written and the file is missing. QByteArray("") is
        // empty but not null, so an empty file is written.
        if (bytes == "/") {
            QVERIFY(QDir(dir.path()).mkdir(name));
        } else if (!bytes.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // The compact edition has no zones column, so its row ends with the music file.
        const QString row =
            edition.zones ? u"08:00:00||1|1,|%1|左,"_s.arg(path) : u"08:00:00||1|1,|%1"_s.arg(path);
        // No file check is passed here, so the check opens the real files written above.
        const QList<ScheduleProblem> problems =
            ScheduleCheck::check(numberedGridOf({row}), edition);
        // An empty said means the file plays, so no problem at all is expected.
        if (said.isEmpty()) {
            QCOMPARE(problems, QList<ScheduleProblem>());
            return;
        }
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].column, Column::MusicFile);
        // The text quotes the full path before the reason, so the expected text is built from the
        // same path.
        QCOMPARE(problems[0].text, u"“%1”：%2"_s.arg(path, said));
    }

    // A file named by many rows is opened once: a share that answers slowly is asked once.
    void checksEachFileOnce() {
        QStringList asked;
        // Records each path the check asks about, then answers as fakeCheck does.
        const auto check = [&asked](const QString &path) {
            asked.append(path);
            return fakeCheck(path);
        };
        const QList<ScheduleProblem> problems =
            ScheduleCheck::check(numberedGridOf({u"08:00:00||1|1,|/bells/gone.mp3|左,"_s,
                                                 u"09:00:00||1|1,|/bells/gone.mp3|左,"_s,
                                                 u"10:00:00||1|1,|/bells/a.mp3|左,"_s}),
                                 Edition::full(), check);
        // gone.mp3 is asked about once even though two rows name it, and the paths are asked in
        // the order the rows first name them.
        QCOMPARE(asked, (QStringList{u"/bells/gone.mp3"_s, u"/bells/a.mp3"_s}));
        QCOMPARE(problems.size(), 2);
        // The second problem is on row 2, so the answer given for gone.mp3 on row 1 is applied to
        // the second row as well.
        QCOMPARE(problems[1].row, 2);
    }
};

// Runs the test slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestScheduleCheck)
#include "tst_schedulecheck.moc"
