#include "settingsfile.h"

#include <QLoggingCategory>

#include "files/safefile.h"

using namespace Qt::Literals::StringLiterals;

namespace SettingsFile {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "quillmere.ui.settings")

// The file holds a handful of lines; more is not ours.
constexpr qint64 kMaxFileBytes = 64 * 1024;

QByteArray header(const QString &group) { return '[' + group.toUtf8() + ']'; }

// The file's lines, or none when it is missing or cannot be read (then logged).
QList<QByteArray> readLines(const QString &path) {
    const SafeFile::ReadResult file = SafeFile::read(path, kMaxFileBytes);
    if (file.status == SafeFile::ReadResult::Status::Missing) return {};
    if (file.status != SafeFile::ReadResult::Status::Loaded) {
        qCWarning(lcSettings).noquote() << path << file.reason;
        return {};
    }
    QList<QByteArray> lines = file.bytes.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    return lines;
}

}  // namespace

Entries readGroup(const QString &path, const QString &group) {
    Entries entries;
    const QByteArray wanted = header(group);
    bool inGroup = false;
    for (const QByteArray &line : readLines(path)) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inGroup = trimmed == wanted;
            continue;
        }
        const qsizetype equals = trimmed.indexOf('=');
        // Lines that say anything else (comments, a hand's stray words) are passed over.
        if (!inGroup || equals <= 0) continue;
        entries.append({QString::fromUtf8(trimmed.left(equals).trimmed()),
                        QString::fromUtf8(trimmed.mid(equals + 1).trimmed())});
    }
    return entries;
}

void writeGroup(const QString &path, const QString &group, const Entries &entries) {
    // The lines before any group, then each group's lines under its header, the blank lines
    // between groups left out: they are written anew.
    QList<QByteArray> preamble;
    QList<std::pair<QByteArray, QList<QByteArray>>> groups;
    for (const QByteArray &line : readLines(path)) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            groups.append({trimmed, {}});
        } else if (!trimmed.isEmpty()) {
            (groups.isEmpty() ? preamble : groups.last().second).append(line);
        }
    }
    QList<QByteArray> ours;
    for (const auto &[key, value] : entries) {
        // A line break would end the line early and make the rest another line.
        const QString text = key + value;
        if (text.contains(u'\n') || text.contains(u'\r')) continue;
        ours.append(key.toUtf8() + '=' + value.toUtf8());
    }
    const QByteArray wanted = header(group);
    QByteArray bytes;
    for (const QByteArray &line : std::as_const(preamble)) bytes += line + '\n';
    const auto add = [&bytes](const QByteArray &name, const QList<QByteArray> &lines) {
        if (!bytes.isEmpty()) bytes += '\n';
        bytes += name + '\n';
        for (const QByteArray &line : lines) bytes += line + '\n';
    };
    bool placed = false;
    for (const auto &[name, lines] : std::as_const(groups)) {
        if (name != wanted) {
            add(name, lines);
        } else if (!placed) {  // a group named twice becomes one, where it stood first
            add(name, ours);
            placed = true;
        }
    }
    if (!placed) add(wanted, ours);
    const SafeFile::WriteResult written = SafeFile::replace(path, bytes);
    if (!written.ok) qCWarning(lcSettings).noquote() << path << written.reason;
}

}  // namespace SettingsFile
