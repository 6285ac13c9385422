#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "audio/filesource.h"
#include "schedule/edition.h"
#include "schedule/schedulefile.h"

/// One thing wrong in a schedule, told to the operator in Chinese.
struct ScheduleProblem {
    /// The data row as the table numbers it (1 is the first row under the header); 0 for the
    /// table as a whole.
    int row = 0;
    /// The cell's column (Column::PlayTime ...); 0 for the table as a whole.
    int column = 0;
    /// What is wrong and what the player does with it.
    QString text;
    bool operator==(const ScheduleProblem &) const = default;
};

/// Reads a schedule row by row as the runner will play it, before the bells do: times the
/// clock never matches, end times that never stop a row, counts, weekdays and zones that do
/// not say what they seem to, music files that cannot be played.
namespace ScheduleCheck {

/// Why the file at a path cannot be played, or nothing when it can.
using FileCheck = std::function<std::optional<FileProblem>(const QString &path)>;

/// The problems of a schedule's cells (row 0 the header, column 0 the row numbers), by row
/// and then by column. A row without any text is skipped; a row with an end time and no start
/// time stops its zones at that time and needs nothing else. Each music file is checked once,
/// by its path as the runner opens it (a relative one from the working folder), by `fileCheck`
/// or, without one, as the edition's player opens it (PlayableFile::check: a text file the
/// full player reads aloud is checked as a text).
QList<ScheduleProblem> check(const CellGrid &rows, const Edition &edition,
                             const FileCheck &fileCheck = {});

}  // namespace ScheduleCheck
