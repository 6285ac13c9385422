/*
 * Reads and rewrites one "[group]" section of a small line-based settings file. readLines() loads
 * the file through SafeFile, capped at 64 KiB. It treats a missing file as empty, logs other
 * failures, drops carriage returns and removes trailing blank lines. readGroup() and writeGroup()
 * both walk those lines and use groupOf() to recognise headers. writeGroup() rebuilds the whole
 * text in memory and hands it to SafeFile::replace in a single call.
 */
#include "settingsfile.h"

#include <QLoggingCategory>
#include <QStringList>
#include <optional>

#include "files/safefile.h"

using namespace Qt::Literals::StringLiterals;

namespace SettingsFile {

namespace {

// The file holds a handful of lines; more is not ours.
constexpr qint64 kMaxFileBytes = 64 * 1024;

Q_LOGGING_CATEGORY(lcSettings, "quillmere.ui.settings")

QStringList readLines(const QString &path) {
    const SafeFile::ReadResult file = SafeFile::read(path, kMaxFileBytes);
    if (file.status == SafeFile::ReadResult::Status::Missing) return {};
    if (file.status != SafeFile::ReadResult::Status::Loaded) {
        qCWarning(lcSettings).noquote() << path << file.reason;
        return {};
    }
    // Splitting on LF and then chopping a trailing CR reads LF and CRLF files alike.
    QStringList lines = QString::fromUtf8(file.bytes).split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    return lines;
}

// The group a "[group]" line opens, or nothing for any other line.
std::optional<QString> groupOf(const QString &line) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'[') || !trimmed.endsWith(u']')) return std::nullopt;
    // For example, "[ speech ]" yields "speech".
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

}  // namespace

Values readGroup(const QString &path, const QString &group) {
    Values values;
    bool inGroup = false;
    for (const QString &line : readLines(path)) {
        // Every header resets inGroup, so a key line counts only under the most recent header.
        // Lines before the first header are ignored.
        if (const auto opened = groupOf(line)) {
            inGroup = *opened == group;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals < 0) continue;
        // A repeated key keeps its last value. Only the first "=" splits the line, so "a=b=c" maps
        // a to "b=c".
        values[line.left(equals).trimmed()] = line.mid(equals + 1).trimmed();
    }
    return values;
}

void writeGroup(const QString &path, const QString &group, const Values &values) {
    QStringList ours{u'[' + group + u']'};
    for (const auto &[key, value] : values) ours.append(key + u'=' + value);

    QStringList lines;
    bool inGroup = false;
    bool placed = false;
    for (const QString &line : readLines(path)) {
        if (const auto opened = groupOf(line)) {
            inGroup = *opened == group;
            // Only the group's first section receives the new lines. A later section with the same
            // name is dropped, because inGroup skips its lines.
            if (inGroup && !placed) {
                lines += ours;
                placed = true;
            }
            if (inGroup) continue;
            // Puts a blank line before each other group's header when the line before it is not
            // already blank.
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QString());
        }
        if (!inGroup) lines.append(line);
    }
    // When the group was not in the file, it is appended after a separating blank line.
    if (!placed) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QString());
        lines += ours;
    }
    const SafeFile::WriteResult written =
        SafeFile::replace(path, (lines.join(u'\n') + u'\n').toUtf8());
    if (!written.ok) qCWarning(lcSettings).noquote() << path << written.reason;
}

}  // namespace SettingsFile
