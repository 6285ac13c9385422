#pragma once

#include <QString>
#include <map>

/// The program's small settings file beside the schedules ("quillmere.ini"), in the INI form
/// Qt's settings read: "[group]" lines, each followed by its "key=value" lines. Each part keeps
/// one group and leaves the others as they are; the file is replaced whole or not at all.
namespace SettingsFile {

using Values = std::map<QString, QString>;

/// The keys and values of `group` in the file at `path`: empty when the file or the group is
/// missing; a file that cannot be read is logged and reads as empty.
Values readGroup(const QString &path, const QString &group);

/// Replaces `group` in the file with `values` (in the group's place, or after the others), and
/// keeps every other line as it is. Only the settings are lost when it fails: it is logged.
void writeGroup(const QString &path, const QString &group, const Values &values);

}  // namespace SettingsFile
