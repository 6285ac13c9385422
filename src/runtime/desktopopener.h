#pragma once

#include <QString>

/// Opens a file with the desktop's default program for its type. No shell is involved, so
/// blanks and quotes in the path are harmless. False when no program could be started.
bool OpenWithDesktop(const QString &path);
