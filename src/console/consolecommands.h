#pragma once

#include <QString>

class QDate;
class QTextStream;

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

/// The exit statuses of the console commands. Both commands print each line with what came from
/// a file escaped (EscapedText::Escapes::Controls), so that no text splits or reorders a line.
namespace ConsoleStatus {
constexpr int Clean = 0;       ///< done; --check found nothing wrong
constexpr int Problems = 1;    ///< --check found problems in the rows
constexpr int Unreadable = 2;  ///< the schedule could not be read at all
}  // namespace ConsoleStatus

/// `--check FILE`: reads the schedule file and checks it row by row as `program` plays it.
/// Each problem is a line on `out`, "<file>:<row>: <column>: <what is wrong>" (a problem of the
/// whole table "<file>: <what is wrong>"), then a line of the sum. A file that is missing or
/// is no schedule is one line on `err`. Returns a ConsoleStatus.
int runCheck(const QString &file, const ConsoleProgram &program, QTextStream &out,
             QTextStream &err);

/// `--today`: what rings on `day` by the schedule of `program` in `folder` and the school
/// calendar beside it: the day and what the calendar makes of it, then each start by time of
/// day. A missing schedule is an empty one; a damaged calendar is said on `err` and left out,
/// as the window does. Returns ConsoleStatus::Unreadable when the schedule cannot be read.
int runToday(const QString &folder, const ConsoleProgram &program, const QDate &day,
             QTextStream &out, QTextStream &err);
