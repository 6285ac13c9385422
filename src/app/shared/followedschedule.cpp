/*
 * Follows the schedule file through a FileFollower whose changed signal lands in replaced, which
 * reads each new version into the table through the apply function. While the reload question is
 * open, m_asking sends later versions to m_newer, and the newest one replaces the version being
 * handled once the question is answered.
 */
#include "followedschedule.h"

#include <QWidget>

#include "editing/filereports.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"

FollowedSchedule::FollowedSchedule(const QString &path, ScheduleTable &table,
                                   OperatorDialogs &dialogs, QWidget *window, Apply apply,
                                   FileFollower::Look look)
    : QObject(window),
      m_path(path),
      m_table(table),
      m_dialogs(dialogs),
      m_window(window),
      m_apply(std::move(apply)),
      m_follower(new FileFollower(path, ScheduleFile::kMaxFileBytes, std::move(look), this)) {
    connect(m_follower, &FileFollower::changed, this, &FollowedSchedule::replaced);
}

void FollowedSchedule::acknowledge() { m_follower->acknowledge(); }

void FollowedSchedule::secondPassed() { m_follower->secondPassed(); }

void FollowedSchedule::replaced(SafeFile::ReadResult file) {
    if (m_asking) {
        m_newer = std::move(file);
        return;
    }
    // Without unsaved edits the table follows the file without a question.
    if (m_table.isModified()) {
        // A file taken away leaves the table playing as it is, edits and all.
        if (file.status == SafeFile::ReadResult::Status::Missing) return;
        m_asking = true;
        const QPointer<FollowedSchedule> self(this);
        const bool read = FileReports::askReloadReplaced(m_dialogs, m_window, m_path);
        // This object may be destroyed while the question is open; its members are then untouched.
        if (!self) return;
        m_asking = false;
        if (m_newer) file = *std::exchange(m_newer, std::nullopt);
        if (!read) return;
    }
    // A missing file, whether or not there were edits, leaves the table as it is.
    if (file.status == SafeFile::ReadResult::Status::Missing) return;
    if (const auto failure = m_apply(file)) {
        FileReports::showReplacementFailure(m_dialogs, m_window, *failure);
    } else {
        FileReports::clearFileProblem(m_dialogs, m_window, m_path);
    }
}
