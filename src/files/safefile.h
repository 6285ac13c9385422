#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

/// Reading and writing the programs' own files so that neither can hurt: a write that does not
/// reach the disk whole (a full disk, a quota, a file size limit) leaves the previous file as
/// it was, and a read never waits on a pipe or a device, nor takes more than its limit.
namespace SafeFile {

struct WriteResult {
    bool ok = false;
    /// The system's error number of the call that failed (0 when none said).
    int error = 0;
    /// For the operator, in Chinese: why the file could not be written.
    QString reason;
};

/// Replaces the file atomically: the bytes go unbuffered into a temporary file beside it, so
/// that a failing write is seen where it happens, are synced to the disk, and only then is the
/// temporary file renamed over the old one. On any failure the old file stays whole.
WriteResult replace(const QString &path, const QByteArray &bytes);

/// For the operator, in Chinese: why writing `path` failed. Told by what the path and its
/// folder are now (a folder in the way, no folder, no permission), then by the system's error
/// number `error` of the call that failed (0 when none); `systemText` when neither tells.
QString writeFailureReason(const QString &path, int error, const QString &systemText);

struct KeptCopy {
    /// Where the copy is; empty when none could be made.
    QString path;
    /// For the operator, in Chinese, when none could be made.
    QString reason;
};

/// Keeps the file at `path`, which is about to be replaced although it could not be read,
/// beside it as "<name>.damaged-YYYYMMDD-HHMMSS" for `stamp` (with "-2", "-3" ... when that
/// is taken): a second link to it where the folder allows, else a copy. Nothing is written
/// over an existing file.
KeptCopy keepCopy(const QString &path, const QDateTime &stamp);

struct ReadResult {
    enum class Status {
        Loaded,
        Missing,     ///< no such file (a link to nothing included)
        Refused,     ///< not a regular file: a folder, a pipe, a device, a socket
        TooLarge,    ///< more than the limit
        Unreadable,  ///< exists but cannot be read
    };
    Status status = Status::Missing;
    QByteArray bytes;
    /// For the operator, in Chinese, when not Loaded.
    QString reason;
};

/// Opens a regular file for reading without waiting (links followed), for a reader that goes
/// through it piece by piece: the file descriptor, or -1 with `status` and `reason` set as
/// read() sets them.
int openRegular(const QString &path, ReadResult::Status *status, QString *reason);

/// Reads a whole file of at most `limit` bytes. Links are followed; what they lead to must be
/// a regular file. At most `limit` + 1 bytes are read, whatever size the file reports (a
/// device says 0), and opening never waits (a pipe without a writer).
ReadResult read(const QString &path, qint64 limit);

/// What became of a replace that keeps a file it could not read.
struct KeptWrite {
    /// Why nothing was written, in Chinese; empty when the file was replaced.
    QString error;
    /// Where the file that was there is kept, when it was.
    QString keptDamaged;
};
/// Replaces the file at `path` with `bytes`. A file there that is too large, or whose bytes
/// `readable` refuses, may be the only copy of someone's work: it is kept beside first
/// (keepCopy), and when it cannot be, nothing is written. What is no regular file, or cannot
/// be opened, is no copy of anything, and the write says why it fails. `kind` names the file
/// in the reason ("校历").
KeptWrite replaceKeepingUnreadable(const QString &path, const QByteArray &bytes, qint64 limit,
                                   const std::function<bool(const QByteArray &)> &readable,
                                   const QString &kind = {});

}  // namespace SafeFile
