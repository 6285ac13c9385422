#pragma once

#include <QString>

#include "schedule/edition.h"

class QDate;
class QTextStream;

/// The exit statuses of the console commands. Both commands print each line with what came from
/// a file escaped (EscapedText::Escapes::Controls), so that no text splits or reorders a line.
namespace ConsoleStatus {
constexpr int Clean = 0;       ///< done; --check found nothing wrong
constexpr int Problems = 1;    ///< --check found problems in the rows
constexpr int Unreadable = 2;  ///< the schedule could not be read at all
}  // namespace ConsoleStatus

/// `--check FILE`: reads the schedule file and checks it row by row as `edition` plays it.
/// Each problem is a line on `out`, "<file>:<row>: <column>: <what is wrong>" (a problem of the
/// whole table "<file>: <what is wrong>"), then a line of the sum. A file that is missing or
/// is no schedule is one line on `err`. Returns a ConsoleStatus.
int runCheck(const QString &file, const Edition &edition, QTextStream &out, QTextStream &err);

/// `--today`: what rings on `day` by the schedule of `edition` in `folder` and the school
/// calendar beside it: the day and what the calendar makes of it, then each start by time of
/// day. A missing schedule is an empty one; a damaged calendar is said on `err` and left out,
/// as the window does. Returns ConsoleStatus::Unreadable when the schedule cannot be read.
int runToday(const QString &folder, const Edition &edition, const QDate &day, QTextStream &out,
             QTextStream &err);
