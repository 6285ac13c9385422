#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "files/safefile.h"

/// A schedule as text cells, row by row: row 0 the header texts, column 0 the row numbers.
using CellGrid = QList<QStringList>;

/// The schedule file format: UTF-8 JSON holding every cell of the table as a string,
/// {"format": "quillmere-schedule", "version": 1, "rows": [[...], ...]}, one row per line.
/// The active schedule also says which template it was saved from: "template": 1 to 7 (a key
/// that readers not knowing it ignore; a file without it was saved from template one).
namespace ScheduleFile {

inline constexpr int kVersion = 1;
/// Far beyond any real schedule (100,000 rows fit in a few megabytes); refusing larger files
/// keeps a wrong file picked by mistake from exhausting memory.
inline constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

enum class Problem {
    None,
    Unreadable,    ///< exists but cannot be read
    NotJson,       ///< not well-formed JSON
    NotSchedule,   ///< JSON, but not a schedule of this program
    NewerVersion,  ///< written by a newer program
    NoRows,        ///< holds no rows at all
    RaggedRows,    ///< a row is longer or shorter than the first
    NonTextCell,   ///< a cell is not a string
};

struct ReadResult {
    enum class Status { Loaded, Missing, Rejected };
    Status status = Status::Missing;
    Problem problem = Problem::None;
    /// For the operator: what is wrong with a rejected file.
    QString detail;
    CellGrid rows;
    /// The template the schedule was saved from (1 to 7); 0 when the file does not say.
    int templateSlot = 0;
};

struct WriteResult {
    bool ok = false;
    /// For the operator: why the file could not be written.
    QString error;
    /// The file written over could not be read: where it was kept first.
    QString keptDamaged;
};

/// The bytes of a file holding these rows; with a template slot (1 to 7), it is recorded.
QByteArray encode(const CellGrid &rows, int templateSlot = 0);

/// Parses file content. A result that is not Loaded leaves rows empty.
ReadResult decode(const QByteArray &bytes);

/// Reads a schedule file. A missing file is Missing, not an error.
ReadResult read(const QString &path);
/// The schedule in a file read already (by a FileFollower), as read() makes it.
ReadResult interpret(const SafeFile::ReadResult &file, const QString &path);

/// Replaces the file atomically (SafeFile::replace): a failure at any point, a full disk
/// included, leaves the previous file whole.
WriteResult write(const QString &path, const CellGrid &rows, int templateSlot = 0);
/// The same with the bytes of a whole schedule file, which decode() has read: written as they
/// are, so that the file is byte for byte what another machine sent.
WriteResult writeBytes(const QString &path, const QByteArray &bytes);

}  // namespace ScheduleFile
