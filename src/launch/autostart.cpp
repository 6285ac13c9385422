/*
 * Writes, reads back and removes the login autostart entry. setEnabled either removes the entry
 * file or makes its folder and writes entryText() through SafeFile::replace. isEnabled reads the
 * file with a size limit, collects the [Desktop Entry] keys and checks that the Exec arguments
 * name this program file and folder. The Exec value is built by quoting each argument and then
 * escaping the joined string; execArguments undoes both steps in reverse order. The two must stay
 * inverse, or isEnabled stops recognising the entry this class wrote.
 */
#include "launch/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>

#include "files/safefile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The characters the Desktop Entry Specification reserves in Exec arguments: an argument
// holding one is quoted.
constexpr QStringView kReserved = u" \t\n\"'\\><~|&;$*?#()`";
// Inside double quotes these take a backslash.
constexpr QStringView kEscapedInQuotes = u"\"`$\\";

// The escapes of a key file's string value, applied to the whole value.
QString escapeStringValue(const QString &value) {
    // Spaces are not escaped: the value never starts with one, since a first argument that does
    // would be quoted and so begin with a double quote.
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
            case u'\\':
                escaped += u"\\\\"_s;
                break;
            case u'\n':
                escaped += u"\\n"_s;
                break;
            case u'\t':
                escaped += u"\\t"_s;
                break;
            case u'\r':
                escaped += u"\\r"_s;
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

QString unescapeStringValue(const QString &value) {
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is kept as a backslash. For example, "a\sb" reads as "a
        // b".
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i].unicode()) {
            case u's':
                text += u' ';
                break;
            case u'n':
                text += u'\n';
                break;
            case u't':
                text += u'\t';
                break;
            case u'r':
                text += u'\r';
                break;
            case u'\\':
                text += u'\\';
                break;
            // For example, "\x" stays "\x", both characters kept.
            default:  // not an escape: kept as written
                text += u'\\';
                text += value[i];
        }
    }
    return text;
}

// What a launcher makes of the field codes once an argument is unquoted: "%%" is a percent
// sign, any other code (%f, %U, ...) expands to nothing here; an argument of codes alone goes.
void appendExpanded(QStringList &arguments, const QString &argument) {
    QString expanded;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        // Examples: "50%%" gives "50%", "%f" gives "", and a trailing "a%" stays "a%". For "%f%%"
        // the f is skipped and the second pair gives "%".
        if (argument[i] != u'%' || i + 1 == argument.size()) {
            expanded += argument[i];
        } else if (argument[++i] == u'%') {
            expanded += u'%';
        }
    }
    // An argument made only of codes, such as "%U", expands to nothing and is left out. A written
    // empty argument ("") is still passed.
    if (!expanded.isEmpty() || argument.isEmpty()) arguments.append(expanded);
}

// The [Desktop Entry] group's keys, as written (no locale keys are needed here).
QHash<QString, QString> desktopEntryKeys(const QByteArray &bytes) {
    QHash<QString, QString> keys;
    bool inGroup = false;
    // trimmed() also drops a '\r' before the newline. A key given twice keeps its last value, and
    // a line beginning with '=' has no key and is skipped.
    for (const QString &rawLine : QString::fromUtf8(bytes).split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u"[Desktop Entry]"_s;
        } else if (inGroup && !line.startsWith(u'#')) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals > 0) {
                keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
            }
        }
    }
    return keys;
}

// Why the entry could not be written or removed, by what is on disk and the system's error.
QString failureReason(const QString &path, int error, const QString &systemText) {
    // A folder sitting at the entry's own path is reported first.
    const QFileInfo target(path);
    if (target.isDir()) return u"同名的文件夹挡住了"_s;
    // Climbs from the entry's folder toward the root and stops at the first folder that exists.
    // For example, a plain file named autostart is reported as blocking that folder.
    for (QFileInfo folder(target.absolutePath()); !folder.isRoot();
         folder.setFile(folder.absolutePath())) {
        if (folder.exists() && !folder.isDir()) {
            return u"同名的文件挡住了文件夹 %1"_s.arg(folder.filePath());
        }
        if (folder.isDir()) break;
    }
    return SafeFile::writeFailureReason(path, error, systemText);
}

}  // namespace

Autostart::Autostart(const Edition &edition, const QString &programPath, const QString &folder)
    : m_edition(edition),
      m_programPath(QDir::cleanPath(programPath)),
      m_folder(QDir::cleanPath(folder)),
      m_entryPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                  u"/autostart/"_s + m_edition.desktopId + u".desktop"_s) {}

bool Autostart::isEnabled() const {
    // An entry is a few hundred bytes; anything else in its place is not ours.
    const SafeFile::ReadResult entry = SafeFile::read(m_entryPath, 64 * 1024);
    if (entry.status != SafeFile::ReadResult::Status::Loaded) return false;
    const QHash<QString, QString> keys = desktopEntryKeys(entry.bytes);
    // The desktop's own settings switch an entry off in place rather than removing it.
    if (keys.value(u"Hidden"_s) == u"true"_s) return false;
    if (keys.value(u"X-GNOME-Autostart-enabled"_s) == u"false"_s) return false;
    const QStringList arguments = execArguments(keys.value(u"Exec"_s));
    // Both paths are cleaned before comparing, so "/opt//q" matches "/opt/q".
    if (arguments.isEmpty() || QDir::cleanPath(arguments.first()) != m_programPath) return false;
    // Only the first "--dir" counts. It must come after the program, and the folder after it.
    const qsizetype dir = arguments.indexOf(u"--dir"_s);
    return dir > 0 && dir + 1 < arguments.size() && QDir::cleanPath(arguments[dir + 1]) == m_folder;
}

Autostart::Result Autostart::setEnabled(bool enabled) {
    if (!enabled) {
        QFile entry(m_entryPath);
        // exists() follows links, so a link to nothing reads as absent. Such a link is still
        // removed rather than reported as no entry.
        if (!QFileInfo(m_entryPath).isSymLink() && !entry.exists()) return {};
        // Cleared so that a failure setting no error number reaches failureReason as 0, which then
        // falls back to the text.
        errno = 0;
        if (entry.remove()) return {};
        return {false, failureReason(m_entryPath, errno, entry.errorString())};
    }
    const QString folder = QFileInfo(m_entryPath).absolutePath();
    errno = 0;
    if (!QDir().mkpath(folder)) {
        return {false, failureReason(m_entryPath, errno, u"无法创建文件夹 %1"_s.arg(folder))};
    }
    // Written whole or not at all, over an entry of another folder or one the desktop switched
    // off.
    const SafeFile::WriteResult written = SafeFile::replace(m_entryPath, entryText());
    if (!written.ok) return {false, written.reason};
    return {};
}

QByteArray Autostart::entryText() const {
    // Only Exec goes through execValue. X-GNOME-Autostart-enabled=true is written because
    // isEnabled treats "false" there as off.
    const QString exec = execValue({m_programPath, u"--dir"_s, m_folder});
    const QString text =
        u"[Desktop Entry]\n"
        u"Type=Application\n"
        u"Name="_s +
        m_edition.name + u"\nName[zh_CN]="_s + m_edition.chineseName + u"\nComment="_s +
        m_edition.comment + u"\nComment[zh_CN]="_s + m_edition.chineseComment + u"\nIcon="_s +
        m_edition.desktopId + u"\nExec="_s + exec +
        u"\nTerminal=false\n"
        u"X-GNOME-Autostart-enabled=true\n"_s;
    return text.toUtf8();
}

QString Autostart::quoteExecArgument(const QString &argument) {
    // An empty argument is quoted so that it survives as "". Examples: "/opt/q" stays bare,
    // "/home/a b" becomes "/home/a b" in quotes, and "/x/$y" becomes "/x/\$y" in quotes.
    const bool quoted =
        argument.isEmpty() || std::any_of(argument.begin(), argument.end(),
                                          [](QChar c) { return kReserved.contains(c); });
    QString text;
    if (quoted) text += u'"';
    for (const QChar c : argument) {
        // '%' is doubled whether quoted or not, so "50%" becomes "50%%".
        if (c == u'%') {
            text += u"%%"_s;
            continue;
        }
        if (quoted && kEscapedInQuotes.contains(c)) text += u'\\';
        text += c;
    }
    if (quoted) text += u'"';
    return text;
}

QString Autostart::execValue(const QStringList &arguments) {
    QStringList quoted;
    for (const QString &argument : arguments) quoted.append(quoteExecArgument(argument));
    // Escaping after the join doubles the backslashes the quoting added: "$" becomes \$ in the
    // argument and \\$ in the file.
    return escapeStringValue(quoted.join(u' '));
}

QStringList Autostart::execArguments(const QString &value) {
    const QString text = unescapeStringValue(value);
    QStringList arguments;
    QString argument;
    bool inArgument = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A run of spaces yields no empty arguments, because inArgument is already false after the
        // first.
        if (c == u' ') {
            if (inArgument) appendExpanded(arguments, argument);
            argument.clear();
            inArgument = false;
        } else if (c == u'"') {
            inArgument = true;
            for (++i; i < text.size() && text[i] != u'"'; ++i) {
                // A backslash escapes only ", `, $ and \. Any other backslash is kept.
                if (text[i] == u'\\' && i + 1 < text.size() &&
                    kEscapedInQuotes.contains(text[i + 1])) {
                    ++i;
                }
                argument += text[i];
            }
        } else {
            inArgument = true;
            argument += c;
        }
    }
    // The loop leaves the last argument unfinished when the text ends without a space.
    if (inArgument) appendExpanded(arguments, argument);
    return arguments;
}
