/*
 * Converts between a CellGrid and the schedule file's JSON text, and between files on disk and
 * ReadResults. encode writes the text by hand. decode checks in layers: well-formed JSON, the
 * format name, the version, a "rows" array, at least one row, equal row widths and all cells text,
 * and only then an optional template slot. Each failure goes through rejected() with a Problem and
 * a Chinese detail. read is SafeFile::read followed by interpret, and every write goes through
 * SafeFile::replaceKeepingUnreadable, which uses decode to judge the file being replaced.
 */
#include "schedulefile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <cerrno>

#include "files/safefile.h"
#include "schedule/jsontext.h"

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcScheduleFile, "quillmere.schedule.file")

namespace ScheduleFile {

namespace {

const QString kFormatName = u"quillmere-schedule"_s;

// Rows stay empty and templateSlot stays 0, as a result that is not Loaded must leave them.
ReadResult rejected(Problem problem, const QString &detail) {
    ReadResult result;
    result.status = ReadResult::Status::Rejected;
    result.problem = problem;
    result.detail = detail;
    return result;
}

}  // namespace

QByteArray encode(const CellGrid &rows, int templateSlot) {
    // Written by hand around Qt's compact row encoding so that each row is one line:
    // diffs of two schedules then show the rows that changed.
    QByteArray bytes =
        R"({"format": "quillmere-schedule", "version": )" + QByteArray::number(kVersion) + ",";
    // A slot of 0 or below writes no "template" key at all.
    if (templateSlot > 0) bytes += R"( "template": )" + QByteArray::number(templateSlot) + ",";
    bytes += "\n \"rows\": [";
    for (qsizetype r = 0; r < rows.size(); ++r) {
        // Each row begins on its own line indented by two spaces; every row after the first is
        // preceded by a comma.
        bytes += r == 0 ? "\n  " : ",\n  ";
        bytes += escapeByteOrderMarks(
            QJsonDocument(QJsonArray::fromStringList(rows[r])).toJson(QJsonDocument::Compact));
    }
    // No rows gives `"rows": [` then ` ]}`, a file decode refuses as NoRows.
    bytes += "\n ]}\n";
    return bytes;
}

ReadResult decode(const QByteArray &bytes) {
    // Editors on other systems may put a byte-order mark in front of UTF-8; it means nothing.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return rejected(Problem::NotJson, jsonProblem(parseError));
    }
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(u"format"_s).toString() != kFormatName) {
        return rejected(Problem::NotSchedule,
                        u"不是 Quillmere 日程文件（缺少 \"format\": \"quillmere-schedule\"）"_s);
    }
    const QJsonValue version = root.value(u"version"_s);
    // 1.0 passes; 0, 1.5, negatives and a version written as a string are refused.
    if (!version.isDouble() || version.toDouble() != version.toInt() || version.toInt() < 1) {
        return rejected(Problem::NotSchedule, u"文件的 \"version\" 不是正整数"_s);
    }
    if (version.toInt() > kVersion) {
        return rejected(
            Problem::NewerVersion,
            u"文件版本为 %1，由更新的程序写成；本程序只能读取版本 %2"_s.arg(version.toInt())
                .arg(kVersion));
    }
    const QJsonValue rowsValue = root.value(u"rows"_s);
    if (!rowsValue.isArray()) {
        return rejected(Problem::NotSchedule, u"文件没有 \"rows\" 表格"_s);
    }
    const QJsonArray rows = rowsValue.toArray();
    // The header counts as a row, so a file with a header and no data rows is still accepted.
    if (rows.isEmpty()) return rejected(Problem::NoRows, u"表格没有任何行"_s);

    ReadResult result;
    result.rows.reserve(rows.size());
    // -1 until the first row (the header) fixes the width every later row must match.
    qsizetype columns = -1;
    // A text that many cells hold (a weekday list, a count, a file's path) is kept once, shared
    // by the cells: a large schedule takes half the memory.
    QSet<QString> texts;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (!rows[r].isArray()) {
            return rejected(Problem::NotSchedule, u"第 %1 行不是单元格列表"_s.arg(r));
        }
        const QJsonArray cells = rows[r].toArray();
        if (columns < 0) columns = cells.size();
        // A header of 5 cells followed by a row 2 of 4 cells gives RaggedRows with 2, 4 and 5. A
        // header of no cells is refused here too. Rows are counted from 0, the header being row 0.
        if (cells.size() != columns || columns == 0) {
            return rejected(Problem::RaggedRows,
                            u"第 %1 行有 %2 个单元格，而表头行有 %3 个"_s.arg(r)
                                .arg(cells.size())
                                .arg(columns));
        }
        QStringList row;
        row.reserve(columns);
        for (qsizetype c = 0; c < columns; ++c) {
            if (!cells[c].isString()) {
                return rejected(Problem::NonTextCell,
                                u"第 %1 行第 %2 列的单元格不是文本"_s.arg(r).arg(c));
            }
            QString cell = cells[c].toString();
            // Column 0 holds the row numbers, which mostly differ from row to row, so they are not
            // pooled.
            if (c > 0) {
                const auto kept = texts.constFind(cell);
                if (kept != texts.cend()) {
                    // Taking the pooled string makes this cell share its buffer (Qt's implicit
                    // sharing) rather than keep its own copy.
                    cell = *kept;
                } else {
                    texts.insert(cell);
                }
            }
            row.append(std::move(cell));
        }
        result.rows.append(std::move(row));
    }
    // Anything but a slot number is ignored: the rows are what matters.
    const QJsonValue slot = root.value(u"template"_s);
    // A missing, fractional or out-of-range slot leaves templateSlot at 0.
    if (slot.isDouble() && slot.toDouble() == slot.toInt() && slot.toInt() >= 1 &&
        slot.toInt() <= 7) {
        result.templateSlot = slot.toInt();
    }
    result.status = ReadResult::Status::Loaded;
    return result;
}

ReadResult read(const QString &path) {
    return interpret(SafeFile::read(path, kMaxFileBytes), path);
}

ReadResult interpret(const SafeFile::ReadResult &file, const QString &path) {
    switch (file.status) {
        case SafeFile::ReadResult::Status::Missing:
            // A default ReadResult: Missing, Problem::None, no rows.
            return {};
        case SafeFile::ReadResult::Status::Loaded:
            break;
        // Every other SafeFile status is reported as Unreadable, with SafeFile's own reason as the
        // detail.
        default:
            qCWarning(lcScheduleFile) << "refused" << path << file.reason;
            return rejected(Problem::Unreadable, file.reason);
    }
    ReadResult result = decode(file.bytes);
    // decode itself never logs; the path is known only here, so the warning is written here.
    if (result.status != ReadResult::Status::Loaded) {
        qCWarning(lcScheduleFile) << "rejected" << path << result.detail;
    }
    return result;
}

WriteResult write(const QString &path, const CellGrid &rows, int templateSlot) {
    return writeBytes(path, encode(rows, templateSlot));
}

WriteResult writeBytes(const QString &path, const QByteArray &bytes) {
    const SafeFile::KeptWrite written = SafeFile::replaceKeepingUnreadable(
        path, bytes, kMaxFileBytes, [](const QByteArray &before) {
            // decode returns only Loaded or Rejected, so the old content counts as readable
            // exactly when it decodes; otherwise SafeFile keeps it aside and names the place in
            // keptDamaged.
            return decode(before).status != ReadResult::Status::Rejected;
        });
    return {
        .ok = written.error.isEmpty(), .error = written.error, .keptDamaged = written.keptDamaged};
}

}  // namespace ScheduleFile
