#pragma once

#include <QList>
#include <QString>
#include <utility>

/// The program's settings file beside the schedules ("quillmere.ini"), in the INI form Qt's
/// settings read: each part keeps a group of its own in it ("[columnWidths]", "[folders]") and
/// writes only that group, leaving the other groups' lines as they were.
namespace SettingsFile {

/// A group's keys and values, in the file's order.
using Entries = QList<std::pair<QString, QString>>;

/// What `group` holds in the file at `path`: nothing when the file is missing, nor when it
/// cannot be read (logged).
Entries readGroup(const QString &path, const QString &group);

/// Replaces what `group` holds with `entries` (the group goes last when it is new; an entry
/// with a line break is left out); the other groups stay. The file is replaced whole (SafeFile); a
/// failure is logged, and loses only what the settings keep.
void writeGroup(const QString &path, const QString &group, const Entries &entries);

}  // namespace SettingsFile
