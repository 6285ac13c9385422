#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

/// Keeps U+FEFF in the JSON the schedule and calendar files are written as. Qt's writer puts
/// it out as its UTF-8 bytes, and Qt's reader drops it again where it begins a string (such a
/// string is decoded by QString::fromUtf8, which skips a byte-order mark); as the escape
/// \ufeff it reads back. The bytes EF BB BF are U+FEFF wherever they stand in UTF-8, and
/// outside its strings the JSON is ASCII, so each one replaced lies inside a string.
inline QByteArray escapeByteOrderMarks(QByteArray json) {
    return json.replace("\xEF\xBB\xBF", "\\ufeff");
}

/// Why a text is no JSON, for the operator, in Chinese: where the parser stopped (its byte,
/// counted from 1) and what it found there. Qt's own reason is English whatever the catalog.
QString jsonProblem(const QJsonParseError &error);

/// Whether the value is a whole number from `low` to `high`.
bool isWholeNumberIn(const QJsonValue &value, int low, int high);

/// A file of ours read as JSON: its top object, or why it is not one of ours that this program
/// can read (not JSON, another format, a version of a newer program), in Chinese. `kind` names
/// the file for the operator ("校历"); `format` is its "format" field; `version` the newest one
/// this program reads. A byte order mark before the text is passed over.
struct JsonFile {
    QJsonObject root;
    QString problem;
};
JsonFile readJsonFile(const QByteArray &bytes, const QString &kind, const QString &format,
                      int version);
