#pragma once

#include <QObject>
#include <QPointer>
#include <optional>

#include "files/safefile.h"
#include "schedule/templatestore.h"

class OperatorDialogs;
class QWidget;
class Station;

/// What a window tells of the schedule file its station reads and follows. A version another
/// program wrote while the table holds unsaved edits is read only when the operator agrees;
/// the question is asked from the event loop, one at a time: a version that comes while it is
/// open is the one read when it is answered. A file that cannot be read at start is reported
/// once the window is up; a later version that cannot be read is told in the file's problem
/// box, which a good one closes. The table plays on as it was.
class FollowedSchedule : public QObject {
    Q_OBJECT

public:
    FollowedSchedule(Station &station, OperatorDialogs &dialogs, QWidget *window);

private:
    void held(SafeFile::ReadResult file);
    void rejected(const TemplateStore::Failure &failure, bool atStart);

    Station &m_station;
    OperatorDialogs &m_dialogs;
    QPointer<QWidget> m_window;
    bool m_asking = false;
    std::optional<SafeFile::ReadResult> m_newer;  // came while the question was open
};
