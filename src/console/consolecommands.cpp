#include "console/consolecommands.h"

// Until the commands are written.
int runCheck(const QString &, const ConsoleProgram &, QTextStream &, QTextStream &) { return 2; }
int runToday(const QString &, const ConsoleProgram &, const QDate &, QTextStream &, QTextStream &) {
    return 2;
}
