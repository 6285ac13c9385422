#pragma once

#include <QString>

/// The version and the day of the build the program file comes from.
namespace BuildInfo {

/// The project's version, "0.1.0".
QString version();
/// The day the program was built (UTC), "2026-12-14".
QString date();
/// What the about windows and `--version` say: "Quillmere 0.1.0（2026-12-14 构建）".
QString versionLine(const QString &productName);

}  // namespace BuildInfo
