#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "files/safefile.h"
#include "schedule/filefollower.h"
#include "schedule/templatestore.h"

class OperatorDialogs;
class QWidget;
class ScheduleTable;

/// The schedule file a window shows, followed on disk. A version another program wrote is read
/// into the table, after asking when the table holds unsaved edits. The question is asked from
/// the event loop, one at a time: a version that comes while it is open is the one read when
/// it is answered. A version that cannot be read is told in the file's problem box, which a
/// good one closes; the table plays on as it was.
class FollowedSchedule : public QObject {
    Q_OBJECT

public:
    /// Reads a version of the file into the table, as TemplateStore::applyRead does.
    using Apply =
        std::function<std::optional<TemplateStore::Failure>(const SafeFile::ReadResult &file)>;

    /// `look` is how the file is looked at: stat(2), or a test's stand-in (see FileFollower).
    FollowedSchedule(const QString &path, ScheduleTable &table, OperatorDialogs &dialogs,
                     QWidget *window, Apply apply,
                     FileFollower::Look look = &FileFollower::signatureOf);

    /// What is on disk now was written or read by the window itself.
    void acknowledge();
    /// Called each second by the clock; returns at once.
    void secondPassed();

private:
    void replaced(SafeFile::ReadResult file);

    QString m_path;
    ScheduleTable &m_table;
    OperatorDialogs &m_dialogs;
    QPointer<QWidget> m_window;
    Apply m_apply;
    FileFollower *m_follower;
    bool m_asking = false;
    std::optional<SafeFile::ReadResult> m_newer;  // came while the question was open
};
