#include "followedschedule.h"

#include <QTimer>
#include <QWidget>

#include "editing/filereports.h"
#include "station/station.h"

FollowedSchedule::FollowedSchedule(Station &station, OperatorDialogs &dialogs, QWidget *window)
    : QObject(window), m_station(station), m_dialogs(dialogs), m_window(window) {
    connect(&station, &Station::scheduleHeld, this, &FollowedSchedule::held);
    connect(&station, &Station::scheduleRejected, this, &FollowedSchedule::rejected);
    connect(&station, &Station::scheduleRead, this, [this](bool atStart) {
        if (!atStart) FileReports::clearFileProblem(m_dialogs, m_window, m_station.schedulePath());
    });
}

void FollowedSchedule::rejected(const TemplateStore::Failure &failure, bool atStart) {
    if (atStart) {
        // Reported once the event loop runs, so the window comes up first.
        QTimer::singleShot(0, this, [this, failure] {
            FileReports::reportLoadFailure(m_dialogs, m_window, failure);
        });
    } else {
        FileReports::showReplacementFailure(m_dialogs, m_window, failure);
    }
}

void FollowedSchedule::held(SafeFile::ReadResult file) {
    if (m_asking) {
        m_newer = std::move(file);
        return;
    }
    // A file taken away leaves the table playing as it is, edits and all.
    if (file.status == SafeFile::ReadResult::Status::Missing) return;
    m_asking = true;
    const QPointer<FollowedSchedule> self(this);
    const bool read = FileReports::askReloadReplaced(m_dialogs, m_window, m_station.schedulePath());
    if (!self) return;
    m_asking = false;
    if (m_newer) file = *std::exchange(m_newer, std::nullopt);
    if (read) m_station.applySchedule(file);
}
