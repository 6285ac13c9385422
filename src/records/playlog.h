#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

/// One line of the play log: what happened, when, on which row and zones, with which file.
struct PlayEvent {
    /// Local time, to the millisecond.
    QDateTime time;
    /// "start", "repeat", "end", "halt", "stop", "preview", "missing", "unplayable", "missed",
    /// "speech", "output", "alert", "alert-end" or "held" (a start an alert held).
    QString event;
    /// The schedule row, 0 for none ("-" in the file).
    int row = 0;
    /// The zones text, empty for none ("-").
    QString zones;
    /// The music file, empty for none ("-").
    QString path;
    /// Free text: how late the first sample was heard, why something failed, the output's
    /// new state.
    QString detail;

    bool operator==(const PlayEvent &) const = default;
    /// A failure the operator should see: a missing or unplayable file, a missed second.
    bool isFailure() const;
};

/// The play log: `plays.log` in a folder, UTF-8, one event a line, tab-separated. Appending
/// never blocks the caller: lines are written and flushed on a thread of the log's own. A
/// write that fails is reported once (writeFailed) and tried again; the lines wait meanwhile.
/// The file is rotated at a size limit to `plays.log.1` ... `plays.log.5`.
class PlayLog : public QObject {
    Q_OBJECT

public:
    struct Options {
        qint64 rotateAtBytes = 10 * 1024 * 1024;
        int keptFiles = 5;
        /// How long a failed write waits before it is tried again.
        int retryMs = 5000;
    };

    static QString fileName();  // "plays.log"

    PlayLog(const QString &folder, const Options &options, QObject *parent = nullptr);
    explicit PlayLog(const QString &folder, QObject *parent = nullptr);
    /// Writes what is queued, waiting for it a short while at most.
    ~PlayLog() override;

    /// Queues the event for writing. Any thread; never waits on the disk. An event without a
    /// time is stamped with the current one.
    void append(const PlayEvent &event);
    /// Waits until every queued line was written or failed to be; for tests and closing.
    /// True once all are written; false at the timeout or as soon as a write fails.
    bool waitForWritten(int timeoutMs = 5000);
    /// Writes that failed since the log was opened: while the disk refuses, one each retryMs.
    int failedWrites() const;
    QString folder() const;

    /// The line as written, without its newline; tabs, line breaks and backslashes in the
    /// fields are escaped (\t, \n, \r, \\). An empty event, zones or path, and row 0, are written
    /// "-", and one that is just "-" is written "\-".
    static QString formatLine(const PlayEvent &event);
    static std::optional<PlayEvent> parseLine(QStringView line);
    /// The events of one day from the log and its rotated files, oldest first. Lines that do
    /// not parse are left out.
    static QList<PlayEvent> readDay(const QString &folder, const QDate &day);

Q_SIGNALS:
    /// An event was queued, stamped (its line: formatLine()); from the thread that appended it.
    void appended(const PlayEvent &event);
    /// A write failed after writing had worked (or at the first write); the reason in Chinese.
    /// Emitted once until writing works again.
    void writeFailed(const QString &reason);
    /// Writing works again after a failure.
    void writeRecovered();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
