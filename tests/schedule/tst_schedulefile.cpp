/*
 * Tests ScheduleFile's JSON schedule format and its handling of files on disk. encode and decode
 * are checked against each other and against hand-written bytes: the format and version keys,
 * rectangular rows of text cells, an optional template slot, and the Problem and Chinese detail
 * given for each rejection. read and write run in temporary folders against missing, unreadable
 * and damaged files, and against writes blocked by the path or by permissions. The tests also
 * check the copy a damaged file leaves beside its replacement. SafeFile::writeFailureReason is
 * checked for how it turns a system error number into the operator's reason.
 */
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#include "files/safefile.h"
#include "schedule/schedulefile.h"

using namespace Qt::Literals::StringLiterals;
using Status = ScheduleFile::ReadResult::Status;
using ScheduleFile::Problem;

// Lets Problem serve as a QTest data column and pass through QFETCH.
Q_DECLARE_METATYPE(ScheduleFile::Problem)

namespace {

// The header row comes first, then one schedule row, both seven cells wide; the first header cell
// is empty. The trailing commas in the weekday and zone cells are part of the text and must
// survive a round trip.
const CellGrid kSample = {
    {u""_s, u"播放时间"_s, u"结束时间"_s, u"次数"_s, u"播放星期"_s, u"音乐文件"_s, u"分区播放"_s},
    {u"1"_s, u"08:00:00"_s, u""_s, u"1"_s, u"1,2,3,4,5,"_s, u"/srv/bells/start.mp3"_s, u"左,右,"_s},
};

// Returns empty bytes when the file cannot be opened, so a missing path and an empty file compare
// the same.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper on failure, not from the test that called it. The
// failure is still recorded, but the calling test goes on.
void writeAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

class TestScheduleFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The documented form, written by hand as an operator's script would, loads as is.
    void readsDocumentedForm() {
        // Spacing and line breaks differ from what encode writes, and an unknown "comment" key is
        // present, so decode must not depend on encode's layout.
        const ScheduleFile::ReadResult result = ScheduleFile::decode(
            u"{\"format\": \"quillmere-schedule\", \"version\": 1,\n"
            " \"rows\": [[\"\", \"播放时间\", \"结束时间\", \"次数\", \"播放星期\", \"音乐文件\", "
            "\"分区播放\"],\n"
            "          [\"1\", \"08:00:00\", \"\", \"1\", \"1,2,3,4,5,\", "
            "\"/srv/bells/start.mp3\", \"左,右,\"]],\n"
            " \"comment\": \"keys not known are ignored\"}"_s.toUtf8());
        QCOMPARE(result.status, Status::Loaded);
        QCOMPARE(result.rows, kSample);
    }

    // A file saved by an editor that puts a byte-order mark in front still loads.
    void readsFileWithByteOrderMark() {
        const ScheduleFile::ReadResult result =
            ScheduleFile::decode("\xEF\xBB\xBF" + ScheduleFile::encode(kSample));
        QCOMPARE(result.status, Status::Loaded);
        QCOMPARE(result.rows, kSample);
    }

    // Checks the layout encode writes rather than only its round trip, since operators may read
    // and edit the file by hand.
    void writesOneRowPerLine() {
        const QByteArray bytes = ScheduleFile::encode(kSample);
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 6);  // opening, two rows, closing, final line end
        // Two lines come before the first row. Each row is indented by two blanks and has no space
        // after its commas.
        QVERIFY(lines[2].startsWith("  [\"\",\"播放时间\""));
        QVERIFY(lines[3].contains("\"左,右,\""));  // UTF-8 as is, not escaped
        // The rows array and the object close together on the last line, which ends with a
        // newline.
        QVERIFY(bytes.endsWith("]}\n"));
    }

    // The texts are ones that JSON must escape, or that a reader could trim, normalise or drop.
    void roundTripKeepsEveryText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("blanks and Chinese") << u"/home/校园 铃声/上课 铃.mp3"_s;
        QTest::newRow("commas and zones") << u"左,右,"_s;
        QTest::newRow("quotes and backslashes") << u"a \"b\" \\c\\ 'd'"_s;
        QTest::newRow("tab and newlines") << u"a\tb\nc\r\nd"_s;
        // JSON strings cannot hold U+0001 or U+001F raw, so these survive only if encode escapes
        // them and decode restores them.
        QTest::newRow("control characters") << u"a\u0001b\u001fc"_s;
        QTest::newRow("emoji") << u"🔔 bell.wav"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("leading blanks") << u"  08:00:00 "_s;
        // Qt's JSON reader skips one written raw at the start of a string.
        QTest::newRow("begins with a byte-order mark") << u"\uFEFF08:00:00"_s;
    }
    void roundTripKeepsEveryText() {
        QFETCH(QString, text);
        CellGrid rows = kSample;
        // The text goes into both a data row and the header row, so neither kind of row can treat
        // it differently unnoticed.
        rows[1][5] = text;
        rows[0][0] = text;
        const ScheduleFile::ReadResult result = ScheduleFile::decode(ScheduleFile::encode(rows));
        QCOMPARE(result.status, Status::Loaded);
        QCOMPARE(result.rows, rows);
    }

    void roundTripKeepsShape_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::newRow("header only") << 1 << 7;
        QTest::newRow("compact table") << 5 << 6;
        QTest::newRow("many rows") << 500 << 7;
    }
    void roundTripKeepsShape() {
        QFETCH(int, rows);
        QFETCH(int, columns);
        // QStringList(columns) makes that many empty strings. Numbering the first cell keeps the
        // rows distinct, so a dropped or reordered row would show.
        CellGrid grid(rows, QStringList(columns));
        for (int r = 0; r < rows; ++r) grid[r][0] = QString::number(r);
        const ScheduleFile::ReadResult result = ScheduleFile::decode(ScheduleFile::encode(grid));
        QCOMPARE(result.status, Status::Loaded);
        QCOMPARE(result.rows, grid);
    }

    void rejectsWhatIsNoSchedule_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Problem>("problem");
        const QByteArray head = R"({"format": "quillmere-schedule", "version": 1, "rows": )";
        QTest::newRow("empty file") << QByteArray() << Problem::NotJson;
        QTest::newRow("text") << QByteArray("08:00:00 bell.mp3\n") << Problem::NotJson;
        // chopped(5) removes the last five bytes, taking the closing brackets with them. The bytes
        // are then no longer JSON at all, so the problem is NotJson and not a schedule problem.
        QTest::newRow("cut short") << ScheduleFile::encode(kSample).chopped(5) << Problem::NotJson;
        // Valid JSON that is not an object with the expected format is NotSchedule, whatever its
        // content.
        QTest::newRow("array at top") << QByteArray(R"([["", "a"]])") << Problem::NotSchedule;
        QTest::newRow("no format")
            << QByteArray(R"({"version": 1, "rows": [["", "a"]]})") << Problem::NotSchedule;
        QTest::newRow("other format")
            << QByteArray(R"({"format": "playlist", "version": 1, "rows": [["a"]]})")
            << Problem::NotSchedule;
        QTest::newRow("no version")
            << QByteArray(R"({"format": "quillmere-schedule", "rows": [["a"]]})")
            << Problem::NotSchedule;
        // version must be a JSON number; the text "1" is treated like a missing version.
        QTest::newRow("version as text")
            << QByteArray(R"({"format": "quillmere-schedule", "version": "1", "rows": [["a"]]})")
            << Problem::NotSchedule;
        // A well-formed file with version 2 gets its own NewerVersion, apart from files that are
        // no schedule at all.
        QTest::newRow("newer version")
            << QByteArray(R"({"format": "quillmere-schedule", "version": 2, "rows": [["a"]]})")
            << Problem::NewerVersion;
        QTest::newRow("no rows key")
            << QByteArray(R"({"format": "quillmere-schedule", "version": 1})")
            << Problem::NotSchedule;
        // An empty rows array is NoRows, since there is no header row to measure the others
        // against.
        QTest::newRow("no rows") << head + "[]}" << Problem::NoRows;
        QTest::newRow("row not a list") << head + R"([["", "a"], "b"]})" << Problem::NotSchedule;
        // Every row must be exactly as wide as the header; one cell more or one fewer is
        // RaggedRows.
        QTest::newRow("longer row")
            << head + R"([["", "a"], ["1", "b", "c"]]})" << Problem::RaggedRows;
        QTest::newRow("shorter row") << head + R"([["", "a"], ["1"]]})" << Problem::RaggedRows;
        // A header with no cells counts as ragged too, so a table needs at least one column.
        QTest::newRow("empty header row") << head + R"([[]]})" << Problem::RaggedRows;
        // The rows have matching widths here, but a number or a null cell is still rejected: every
        // cell must be a JSON string.
        QTest::newRow("number cell") << head + R"([["", "a"], [1, "b"]]})" << Problem::NonTextCell;
        QTest::newRow("null cell") << head + R"([["", null]]})" << Problem::NonTextCell;
    }
    void rejectsWhatIsNoSchedule() {
        QFETCH(QByteArray, bytes);
        QFETCH(Problem, problem);
        const ScheduleFile::ReadResult result = ScheduleFile::decode(bytes);
        QCOMPARE(result.status, Status::Rejected);
        QCOMPARE(result.problem, problem);
        // Every rejection carries a detail text and no rows, so a caller never gets a half-read
        // grid.
        QVERIFY(!result.detail.isEmpty());
        QVERIFY(result.rows.isEmpty());
    }

    // What the JSON reader found is told in Chinese, with where it stopped: Qt's own reason
    // ("unterminated array") is English whatever language the program speaks.
    void damagedJsonIsToldInChinese_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("detail");
        // Each parse error met here gets its own Chinese reason. The position counts bytes from 1:
        // the empty input, with nothing to read, is reported at byte 1.
        QTest::newRow("cut short in the rows")
            << R"({"format": "quillmere-schedule", "rows": [["", "a"])"_ba
            << u"不是有效的 JSON 文本（第 52 个字节处：数组没有结束，缺少 ]）"_s;
        QTest::newRow("no colon") << R"({"format" "x"})"_ba
                                  << u"不是有效的 JSON 文本（第 12 个字节处：名称后面缺少冒号）"_s;
        QTest::newRow("no comma")
            << R"({"rows": [1 2]})"_ba
            << u"不是有效的 JSON 文本（第 14 个字节处：两个值之间缺少逗号）"_s;
        QTest::newRow("open string")
            << QByteArray("{\"a\": \"x")
            << u"不是有效的 JSON 文本（第 10 个字节处：字符串没有结束，缺少引号）"_s;
        QTest::newRow("more after it")
            << R"({"a": 1} x)"_ba << u"不是有效的 JSON 文本（第 10 个字节处：结尾有多余的内容）"_s;
        QTest::newRow("empty") << QByteArray()
                               << u"不是有效的 JSON 文本（第 1 个字节处：不是有效的值）"_s;
    }
    void damagedJsonIsToldInChinese() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, detail);
        const ScheduleFile::ReadResult result = ScheduleFile::decode(bytes);
        QCOMPARE(result.problem, Problem::NotJson);
        QCOMPARE(result.detail, detail);
    }

    // A missing file is its own status, Missing, not a rejection, while a folder at the path is
    // Rejected as Unreadable.
    void readsFromDisk() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"0.bfb"_s);
        QCOMPARE(ScheduleFile::read(path).status, Status::Missing);

        QVERIFY(ScheduleFile::write(path, kSample).ok);
        const ScheduleFile::ReadResult loaded = ScheduleFile::read(path);
        QCOMPARE(loaded.status, Status::Loaded);
        QCOMPARE(loaded.rows, kSample);

        QVERIFY(QDir(dir.path()).mkdir(u"1.bfb"_s));
        const ScheduleFile::ReadResult folder = ScheduleFile::read(dir.filePath(u"1.bfb"_s));
        QCOMPARE(folder.status, Status::Rejected);
        QCOMPARE(folder.problem, Problem::Unreadable);
    }

    void unreadableFileSaysWhy() {
        if (geteuid() == 0) QSKIP("run as root, who may read anyway");
        QTemporaryDir dir;
        const QString path = dir.filePath(u"0.bfb"_s);
        QVERIFY(ScheduleFile::write(path, kSample).ok);
        // Only the owner's write bit is left, so opening for reading fails with a permission
        // error, which the detail names.
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        const ScheduleFile::ReadResult result = ScheduleFile::read(path);
        QCOMPARE(result.status, Status::Rejected);
        QCOMPARE(result.problem, Problem::Unreadable);
        QCOMPARE(result.detail, u"无法打开：没有读取权限"_s);
    }

    // A write that cannot complete reports why and leaves the previous file whole.
    void failedWriteKeepsOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"0.bfb"_s);
        QVERIFY(ScheduleFile::write(path, kSample).ok);
        const QByteArray before = readAll(path);

        // The folder is a file: nothing can be created in it.
        writeAll(dir.filePath(u"plain"_s), "x");
        const ScheduleFile::WriteResult noFolder =
            ScheduleFile::write(dir.filePath(u"plain/0.bfb"_s), kSample);
        QVERIFY(!noFolder.ok);
        QVERIFY(!noFolder.error.isEmpty());

        // The target is a folder: the new content cannot replace it.
        QVERIFY(QDir(dir.path()).mkdir(u"2.bfb"_s));
        QVERIFY(!ScheduleFile::write(dir.filePath(u"2.bfb"_s), kSample).ok);

        QCOMPARE(readAll(path), before);
        // QDir::Files leaves out the folder 2.bfb. Exactly two files remain, so neither failed
        // write left a temporary or partial file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // 0.bfb and plain
    }

    // A file that cannot be read is kept beside, byte for byte, before the new one is written
    // over it, and the write says where; a good file, or none, is just replaced.
    void damagedFileIsKeptBeforeWriting_data() {
        // A file that decodes is simply replaced, while one that fails to decode, whether cut off
        // or not JSON at all, is first kept as a copy.
        QTest::addColumn<QByteArray>("before");  // empty: no file
        QTest::addColumn<bool>("kept");
        QTest::newRow("no file") << QByteArray() << false;
        QTest::newRow("a schedule") << ScheduleFile::encode(kSample) << false;
        // left(40) keeps only the first forty bytes of a valid file, which no longer decode.
        QTest::newRow("cut short") << ScheduleFile::encode(kSample).left(40) << true;
        QTest::newRow("no schedule") << QByteArray("not a schedule") << true;
    }
    void damagedFileIsKeptBeforeWriting() {
        QFETCH(QByteArray, before);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"0.bfb"_s);
        if (!before.isEmpty()) writeAll(path, before);
        CellGrid rows = kSample;
        // Changing one cell makes the new content differ from any earlier bytes, so the read-back
        // proves the write took place.
        rows[1][1] = u"09:00:00"_s;
        const ScheduleFile::WriteResult result = ScheduleFile::write(path, rows);
        QVERIFY(result.ok);
        QCOMPARE(ScheduleFile::read(path).rows, rows);
        // The copy's name is the file's name with ".damaged-" and a stamp appended; the pattern
        // below fixes the stamp as eight digits, a dash and six digits.
        const QStringList copies = QDir(dir.path()).entryList({u"0.bfb.damaged-*"_s});
        QCOMPARE(copies.size(), kept ? 1 : 0);
        if (!kept) {
            QCOMPARE(result.keptDamaged, QString());
            return;
        }
        // keptDamaged holds the full path of the copy, not only its name.
        QCOMPARE(result.keptDamaged, dir.filePath(copies[0]));
        QVERIFY(
            QRegularExpression(u"^0\\.bfb\\.damaged-\\d{8}-\\d{6}$"_s).match(copies[0]).hasMatch());
        QCOMPARE(readAll(result.keptDamaged), before);

        // Written over again within the second: another copy, none lost.
        writeAll(path, "damaged again");
        const ScheduleFile::WriteResult again = ScheduleFile::write(path, rows);
        QVERIFY(again.ok);
        QVERIFY(again.keptDamaged != result.keptDamaged);
        QCOMPARE(readAll(again.keptDamaged), QByteArray("damaged again"));
        QCOMPARE(readAll(result.keptDamaged), before);
    }

    // The active schedule's template: written when given, read when it is a slot number, and
    // anything else ignored, since the rows are what matters.
    void templateSlotIsRecorded_data() {
        QTest::addColumn<QByteArray>("value");  // of "template"; empty: no such key
        QTest::addColumn<int>("slot");
        QTest::newRow("two") << "2"_ba << 2;
        QTest::newRow("seven") << "7"_ba << 7;
        QTest::newRow("absent") << QByteArray() << 0;
        // 8, a quoted "2" and 2.5 are all ignored and read as 0, like a missing key, while the
        // rows still load.
        QTest::newRow("eight") << "8"_ba << 0;
        QTest::newRow("text") << "\"2\""_ba << 0;
        QTest::newRow("fraction") << "2.5"_ba << 0;
    }
    void templateSlotIsRecorded() {
        QFETCH(QByteArray, value);
        QFETCH(int, slot);
        QByteArray bytes = ScheduleFile::encode(kSample);
        if (!value.isEmpty()) {
            // The key is spliced in after the version by a text replace, which relies on encode
            // writing the version exactly as "\"version\": 1,".
            bytes.replace("\"version\": 1,",
                          QByteArray("\"version\": 1, \"template\": " + value + ","));
        }
        const ScheduleFile::ReadResult result = ScheduleFile::decode(bytes);
        QCOMPARE(result.status, ScheduleFile::ReadResult::Status::Loaded);
        QCOMPARE(result.rows, kSample);
        QCOMPARE(result.templateSlot, slot);
        if (slot > 0) {
            // For a slot that reads back, encoding with that slot must return the same number, so
            // writing and reading agree.
            QCOMPARE(ScheduleFile::decode(ScheduleFile::encode(kSample, slot)).templateSlot, slot);
        }
    }

    // The reason the operator reads, for what stands in the way of a save.
    void failedWriteSaysWhy_data() {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing") << u"no folder"_s << u"文件夹不存在"_s;
        QTest::newRow("a file where the folder goes") << u"file as folder"_s << u"文件夹不存在"_s;
        QTest::newRow("a folder at the file's path")
            << u"folder at path"_s << u"同名的文件夹挡住了"_s;
        QTest::newRow("read-only folder") << u"read-only folder"_s << u"没有写入权限"_s;
        QTest::newRow("read-only file") << u"read-only file"_s << u"没有写入权限"_s;
    }
    void failedWriteSaysWhy() {
        QFETCH(QString, obstacle);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"schedules"_s);
        QVERIFY(QDir().mkdir(folder));
        // By default the file goes into an existing, writable folder; each obstacle below changes
        // the path or the permissions.
        QString path = folder + u"/0.bfb"_s;
        QByteArray before;
        if (obstacle == u"no folder"_s) {
            path = dir.filePath(u"gone/0.bfb"_s);
        } else if (obstacle == u"file as folder"_s) {
            writeAll(dir.filePath(u"plain"_s), "x");
            path = dir.filePath(u"plain/0.bfb"_s);
        } else if (obstacle == u"folder at path"_s) {
            QVERIFY(QDir().mkdir(path));
        } else {
            // The superuser writes through permissions: nothing would stand in the way.
            if (geteuid() == 0) QSKIP("run as root, who may write anyway");
            // The file is written before it is locked, so there are old bytes to compare
            // afterwards. For the other obstacles before stays empty, which matches readAll where
            // nothing can be read.
            QVERIFY(ScheduleFile::write(path, kSample).ok);
            before = readAll(path);
            // A read-only folder blocks creating or replacing the file inside it; the read-only
            // file case locks only 0.bfb and leaves the folder writable.
            const QString locked = obstacle == u"read-only folder"_s ? folder : path;
            const QFile::Permissions permissions = QFile::permissions(locked);
            // All four write bits are cleared while read and execute are kept, so the path stays
            // readable for the check after the write.
            QVERIFY(QFile::setPermissions(
                locked, permissions & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup |
                                        QFile::WriteOther)));
        }
        // A one-cell grid differs from kSample, so any partial write would show in the byte
        // comparison.
        const ScheduleFile::WriteResult result = ScheduleFile::write(path, {{u"changed"_s}});
        // The folder's permissions are restored before any check. A failed QVERIFY returns at
        // once, and QTemporaryDir must still be able to remove the folder's contents.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!result.ok);
        QCOMPARE(result.error, reason);
        // A failed save must leave the old bytes, or the absence of a file, exactly as they were.
        QCOMPARE(readAll(path), before);
    }

    // Where the path says nothing, the system's error number of the failing call tells.
    void writeFailureReasonFromSystemError_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        // EACCES, EPERM and EROFS all read as a lack of write permission, and ENOSPC and EDQUOT
        // both read as a full disk.
        QTest::newRow("EACCES") << EACCES << u"没有写入权限"_s;
        QTest::newRow("EPERM") << EPERM << u"没有写入权限"_s;
        QTest::newRow("EROFS") << EROFS << u"没有写入权限"_s;
        QTest::newRow("ENOSPC") << ENOSPC << u"磁盘已满"_s;
        QTest::newRow("EDQUOT") << EDQUOT << u"磁盘已满"_s;
        QTest::newRow("ENOENT") << ENOENT << u"文件夹不存在"_s;
        QTest::newRow("EISDIR") << EISDIR << u"同名的文件夹挡住了"_s;
        QTest::newRow("EFBIG") << EFBIG << u"文件超出了系统允许的大小"_s;
        QTest::newRow("EIO") << EIO << u"磁盘读写出错"_s;
        // With error number 0 there is nothing to translate, so the system text passed in is
        // returned unchanged.
        QTest::newRow("none: the system's text") << 0 << u"Input/output error"_s;
    }
    void writeFailureReasonFromSystemError() {
        QFETCH(int, error);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // The folder exists and 0.bfb does not, so nothing on the path itself stands in the way.
        QCOMPARE(
            SafeFile::writeFailureReason(dir.filePath(u"0.bfb"_s), error, u"Input/output error"_s),
            reason);
    }
};

// Only QCoreApplication is needed, since nothing here draws a window.
QTEST_GUILESS_MAIN(TestScheduleFile)
#include "tst_schedulefile.moc"
