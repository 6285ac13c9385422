#pragma once

#include <QString>

/// Which program a console command works for: the files it reads and the columns its rows have.
struct ConsoleProgram {
    /// "quillmere" or "quillmere-solo", as the program calls itself.
    QString name;
    /// The schedule file the program plays, by its slot ("0.bfb" or "1.bfb").
    int scheduleSlot = 0;
    /// The rows have a Zones column (the full player).
    bool zones = true;
    /// A calendar's template days play a template's rows (the full player); otherwise the
    /// schedule's own.
    bool followsTemplates = true;

    static ConsoleProgram full() { return {QStringLiteral("quillmere"), 0, true, true}; }
    static ConsoleProgram compact() { return {QStringLiteral("quillmere-solo"), 1, false, false}; }
};

class QDate;
class QTextStream;

int runCheck(const QString &file, const ConsoleProgram &program, QTextStream &out,
             QTextStream &err);
int runToday(const QString &folder, const ConsoleProgram &program, const QDate &day,
             QTextStream &out, QTextStream &err);
