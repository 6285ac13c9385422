#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "app/shared/schedulewindow.h"

class AlertButton;
class OfficeWindow;
class OperatorDialogs;
class QButtonGroup;
class SpeechEngine;
class SpeechPanel;
class Station;

/// The full player's one window: the schedule table, the clock, the playback and editing
/// buttons, the template buttons, the speech panel and the emergency broadcast's button. It shows
/// and edits the schedule; the station plays it.
class MainWindow : public ScheduleWindow {
    Q_OBJECT

public:
    /// What the window works with besides its station, handed in so that tests can supply
    /// their own.
    struct Services {
        OperatorDialogs *dialogs = nullptr;
        /// Opens a file with the desktop's program for it.
        std::function<bool(const QString &path)> openFile;
        SpeechEngine *speech = nullptr;
    };

    /// Shows and edits the schedule of `station` (the full edition's), which outlives it.
    MainWindow(Station &station, const Services &services, QWidget *parent = nullptr);
    ~MainWindow() override;

    /// Writes the table as the active schedule and as the checked template; reports a
    /// write that failed.
    void SaveAndActivate();
    /// Replaces the table by template n (1 to 7); reports a file that cannot be loaded. With
    /// unsaved edits it asks first; cancelled, the template shown stays checked.
    void LoadTemplate(int slot);
    /// Opens the about window modally, without a parent, and shows this window again after.
    void openAboutWindow();
    /// Opens the campus window on the folder's campus file, or brings it to the front: one
    /// for the program's life, with its own link to the broker from its first opening.
    void openCampusWindow();
    OfficeWindow *campusWindow() const;

protected:
    QString unsavedQuestion() const override;
    /// As "保存并启用", into the template whose rows the table shows.
    bool saveTable() override;
    /// The speech panel and the emergency broadcast's button move over.
    void tableWidened(int wider) override;
    /// Checks the template the active schedule was saved from, so that the next save goes
    /// back there.
    void scheduleRead() override;

private:
    void keepSpokenVoice(Station &station);
    bool saveAndActivate(int slot);
    /// The template was never saved: asks whether to empty the table for it. True when it did.
    bool offerEmptyTemplate(int slot);

    Services m_services;
    int m_shownSlot = 1;  // the template whose rows the table holds
    QButtonGroup *m_templateButtons = nullptr;
    SpeechPanel *m_speechPanel = nullptr;
    AlertButton *m_alertButton = nullptr;
    QPointer<OfficeWindow> m_campusWindow;
};
