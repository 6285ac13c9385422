#include "schedulefile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <cerrno>

#include "schedule/jsontext.h"

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcScheduleFile, "quillmere.schedule.file")

namespace ScheduleFile {

namespace {

const QString kFormatName = u"quillmere-schedule"_s;

// Far beyond any real schedule (100,000 rows fit in a few megabytes); refusing larger files
// keeps a wrong file picked by mistake from exhausting memory.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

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
    if (templateSlot > 0) bytes += R"( "template": )" + QByteArray::number(templateSlot) + ",";
    bytes += "\n \"rows\": [";
    for (qsizetype r = 0; r < rows.size(); ++r) {
        bytes += r == 0 ? "\n  " : ",\n  ";
        bytes += escapeByteOrderMarks(
            QJsonDocument(QJsonArray::fromStringList(rows[r])).toJson(QJsonDocument::Compact));
    }
    bytes += "\n ]}\n";
    return bytes;
}

ReadResult decode(const QByteArray &bytes) {
    // Editors on other systems may put a byte-order mark in front of UTF-8; it means nothing.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return rejected(Problem::NotJson,
                        u"不是有效的 JSON 文本（第 %1 个字节处：%2）"_s.arg(parseError.offset + 1)
                            .arg(parseError.errorString()));
    }
    const QJsonObject root = document.object();
    if (!document.isObject() || root.value(u"format"_s).toString() != kFormatName) {
        return rejected(Problem::NotSchedule,
                        u"不是 Quillmere 日程文件（缺少 \"format\": \"quillmere-schedule\"）"_s);
    }
    const QJsonValue version = root.value(u"version"_s);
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
    if (rows.isEmpty()) return rejected(Problem::NoRows, u"表格没有任何行"_s);

    ReadResult result;
    result.rows.reserve(rows.size());
    qsizetype columns = -1;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        if (!rows[r].isArray()) {
            return rejected(Problem::NotSchedule, u"第 %1 行不是单元格列表"_s.arg(r));
        }
        const QJsonArray cells = rows[r].toArray();
        if (columns < 0) columns = cells.size();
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
            row.append(cells[c].toString());
        }
        result.rows.append(std::move(row));
    }
    // Anything but a slot number is ignored: the rows are what matters.
    const QJsonValue slot = root.value(u"template"_s);
    if (slot.isDouble() && slot.toDouble() == slot.toInt() && slot.toInt() >= 1 &&
        slot.toInt() <= 7) {
        result.templateSlot = slot.toInt();
    }
    result.status = ReadResult::Status::Loaded;
    return result;
}

ReadResult read(const QString &path) {
    QFile file(path);
    if (!file.exists()) return {};
    if (QFileInfo(path).isDir()) {
        return rejected(Problem::Unreadable, u"这是一个文件夹，不是日程文件"_s);
    }
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int error = errno;
        const bool denied = error == EACCES || error == EPERM || !QFileInfo(path).isReadable();
        return rejected(Problem::Unreadable,
                        u"无法打开：%1"_s.arg(denied ? u"没有读取权限"_s : file.errorString()));
    }
    if (file.size() > kMaxFileBytes) {
        return rejected(Problem::Unreadable,
                        u"文件有 %1 字节，远大于任何日程文件"_s.arg(file.size()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return rejected(Problem::Unreadable, u"读取出错：%1"_s.arg(file.errorString()));
    }
    ReadResult result = decode(bytes);
    if (result.status != ReadResult::Status::Loaded) {
        qCWarning(lcScheduleFile) << "rejected" << path << result.detail;
    }
    return result;
}

WriteResult write(const QString &path, const CellGrid &rows, int templateSlot) {
    // QSaveFile keeps the system's error number to itself, so it is read right after the call
    // that failed, before anything else can change it; cleared first, so that a failure found
    // by QSaveFile's own checks does not carry an old one.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int error = errno;
        return {false, writeFailureReason(path, error, file.errorString())};
    }
    const QByteArray bytes = encode(rows, templateSlot);
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const int error = errno;
        const QString reason = writeFailureReason(path, error, file.errorString());
        file.cancelWriting();
        return {false, reason};
    }
    errno = 0;
    if (!file.commit()) {
        const int error = errno;
        return {false, writeFailureReason(path, error, file.errorString())};
    }
    return {true, {}};
}

QString writeFailureReason(const QString &path, int error, const QString &systemText) {
    const QString kInTheWay = u"同名的文件夹挡住了"_s;
    const QString kNoFolder = u"文件夹不存在"_s;
    const QString kNoPermission = u"没有写入权限"_s;
    // What is on disk now decides first: it holds whatever QSaveFile checked before any call.
    const QFileInfo target(path);
    if (target.isDir()) return kInTheWay;
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir()) return kNoFolder;
    // Writability is asked of the system (access()), which also says no on a read-only disk.
    if (!folder.isWritable() || (target.exists() && !target.isWritable())) return kNoPermission;
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return kNoPermission;
        case ENOSPC:
        case EDQUOT:
            return u"磁盘已满"_s;
        case ENOENT:
        case ENOTDIR:
            return kNoFolder;
        case EISDIR:
            return kInTheWay;
        default:
            return systemText;
    }
}

}  // namespace ScheduleFile
