#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "audio/filesource.h"

class Clock;
class ScheduleTable;

/// Finds the music files of a schedule that cannot be played before their rows are due, and
/// marks them in the table (ScheduleTable::setFileProblem): every file when the table is
/// loaded, a file when its cell changes, and once a minute the files of the rows due within
/// the hour, since files vanish from shares. The files are checked on a thread of the watch's
/// own, so a share that hangs never holds up the window; there too the first line of each text
/// read aloud is read, which names it in the table.
class MusicFileWatch : public QObject {
    Q_OBJECT

public:
    /// Why a file cannot be played, or nothing when it can. Runs on the watch's thread.
    using Check = std::function<std::optional<FileProblem>(const QString &path)>;

    MusicFileWatch(ScheduleTable &table, const Clock &clock, Check check = &FileSource::check,
                   QObject *parent = nullptr);
    /// Does not wait for a check that hangs: the thread is left to end by itself.
    ~MusicFileWatch() override;

    /// Starts the minute's checks. A schedule loaded since the watch was made (a model
    /// reset) has been checked already.
    void start();
    /// Checks the files of the rows due within the next hour.
    void checkDueSoon();
    /// Checks these files again, each once however often it is named.
    void checkFiles(const QStringList &paths);

Q_SIGNALS:
    /// A file was checked; `problem` is empty when it can be played.
    void fileChecked(const QString &path, const QString &problem);
    /// A text file was checked: its first line that holds text when it can be read aloud, the
    /// empty text otherwise (ScheduleTable::setSpokenLine).
    void textRead(const QString &path, const QString &firstLine);

private:
    struct Shared;
    void checkRows(int firstRow, int lastRow);
    void onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                       const QList<int> &roles);

    ScheduleTable &m_table;
    const Clock &m_clock;
    std::shared_ptr<Shared> m_shared;
    QTimer m_minuteTimer;
};
