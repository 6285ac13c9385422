#pragma once

#include <QString>

/// The folder that holds the program file, without a trailing separator. The schedule files
/// live there, so a program copied into any folder keeps its schedules beside it.
QString RunDirectory();
