#pragma once

#include <QString>
#include <QStringList>

#include "schedule/edition.h"

/// Starts a program when the operator logs in to the desktop, the way Linux desktop programs
/// do: an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<desktop id>.desktop, that runs
/// the program file with "--dir" and its schedule folder.
class Autostart {
public:
    struct Result {
        bool done = true;
        /// Why not, in the operator's words (Chinese), as the program's other file reports.
        QString reason;
    };

    /// `programPath` is the absolute path of the program file of `edition` to start, `folder`
    /// the schedule folder it is started with. The entry is named as the edition's menu entry.
    Autostart(const Edition &edition, const QString &programPath, const QString &folder);

    /// The entry file, in the user's autostart folder.
    QString entryPath() const { return m_entryPath; }
    /// True when the entry exists, is not switched off, and starts this program with this
    /// folder.
    bool isEnabled() const;
    /// Writes the entry (replacing one of another folder) or removes it. Removing an entry
    /// that is not there is no error.
    Result setEnabled(bool enabled);

    /// The entry's text: a valid desktop entry, UTF-8.
    QByteArray entryText() const;

    /// One argument of an Exec key, quoted as the Desktop Entry Specification asks: in
    /// double quotes when it holds a reserved character, with `"`, `` ` ``, `$` and `\`
    /// escaped inside them, and `%` written `%%`. The result still needs the escapes of a
    /// string value (execValue() adds them).
    static QString quoteExecArgument(const QString &argument);
    /// The Exec key's value for these arguments, with the string escapes of the key file.
    static QString execValue(const QStringList &arguments);
    /// The arguments a launcher passes for an Exec value, as written in the file; field
    /// codes other than `%%` are dropped.
    static QStringList execArguments(const QString &value);

private:
    Edition m_edition;
    QString m_programPath;
    QString m_folder;
    QString m_entryPath;
};
