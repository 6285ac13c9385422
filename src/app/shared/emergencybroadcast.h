#pragma once

#include <QList>
#include <QObject>

#include "editing/operatordialogs.h"

class AlertButton;
class QWidget;
class Station;

/// The emergency broadcast as both windows offer it: the red button asks for a kind, then once
/// whether to start it, and starts it on the station; while one sounds the same button ends
/// it, after one question. The button follows the station's alert wherever it was started (the
/// command line, the campus). The chooser opens the kinds dialog, which saves beside the
/// schedules; a failed save is told and the dialog opens again on the edits.
class EmergencyBroadcast : public QObject {
    Q_OBJECT

public:
    /// `speaks`: the program can read a text aloud; where it cannot, the kinds that read one
    /// are offered greyed, with the reason. `station` and `dialogs` outlive it.
    EmergencyBroadcast(AlertButton &button, Station &station, OperatorDialogs &dialogs, bool speaks,
                       QWidget *window);

    /// What the button does: starts an alert, or ends the one that sounds.
    void press();

private:
    void begin();
    void end();
    void editKinds();
    QList<AlertOffer> offers() const;
    /// The button shows whether an alert sounds.
    void follow();

    AlertButton &m_button;
    Station &m_station;
    OperatorDialogs &m_dialogs;
    bool m_speaks;
    QWidget *m_window;
};
