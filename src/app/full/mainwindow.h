#pragma once

#include <QDate>
#include <QWidget>
#include <functional>

#include "editing/cellpickers.h"
#include "editing/edithistory.h"
#include "editing/rowcommands.h"
#include "schedule/filefollower.h"
#include "schedule/templatestore.h"

class FollowedSchedule;
class KeptTemplates;
class OperatorDialogs;
class ScheduleStatus;
class PlayLog;
class QButtonGroup;
class QLabel;
class ScheduleRunner;
class ScheduleTable;
class SchoolCalendar;
class ScheduleTableView;
class SpeechEngine;
class SpeechPanel;
class StatusLine;

/// The full player's one window: the schedule table, the clock, the playback and editing
/// buttons, the template buttons and the speech panel. It shows and edits the schedule; the
/// runner plays it.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    /// What the window works with, handed in so that tests can supply their own.
    struct Services {
        /// The folder of the schedule files, asked afresh whenever a path is formed.
        std::function<QString()> runDirectory;
        OperatorDialogs *dialogs = nullptr;
        /// Opens a file with the desktop's program for it.
        std::function<bool(const QString &path)> openFile;
        SpeechEngine *speech = nullptr;
        /// The schedule the window shows and edits (seven columns) and the runner that
        /// plays it; both outlive the window.
        ScheduleTable *table = nullptr;
        ScheduleRunner *runner = nullptr;
        /// Where what played is written; none in tests that do not look at it.
        PlayLog *playLog = nullptr;
        /// The school calendar the runner follows, read from its file at start; none in tests
        /// that do not look at it.
        SchoolCalendar *calendar = nullptr;
        /// The template files' rows the runner plays on template days, whose problems the
        /// window shows; none in tests that do not look at them.
        KeptTemplates *templates = nullptr;
        /// How the followers of the active schedule's and the calendar's files look at them:
        /// stat(2), or a test's stand-in.
        FileFollower::Look look = &FileFollower::signatureOf;
    };

    explicit MainWindow(const Services &services, QWidget *parent = nullptr);
    ~MainWindow() override;

    ScheduleTableView &tableView() { return *m_tableView; }
    StatusLine &statusLine() { return *m_statusLine; }
    /// Where the sound goes, for the status line; `silent` when no device plays it.
    void showOutputState(const QString &text, bool silent);

    /// Writes the table as the active schedule and as the checked template; reports a
    /// write that failed.
    void SaveAndActivate();
    /// Replaces the table by template n (1 to 7); reports a file that cannot be loaded. With
    /// unsaved edits it asks first; cancelled, the template shown stays checked.
    void LoadTemplate(int slot);
    void addRow();
    void deleteRow();
    /// Plays the cursor row's music on its zones; the channel's repeat counter stays.
    void preview();
    void StopAll();
    /// Opens the about window modally, without a parent, and shows this window again after.
    void openAboutWindow();
    EditHistory &history() { return m_history; }

protected:
    /// With unsaved edits, asks first; cancelled (or the save failed), the window stays.
    void closeEvent(QCloseEvent *event) override;

private:
    /// Asks what to do with unsaved edits, and saves if told to (as "保存并启用" into
    /// `slot`). True when the edits may be dropped now.
    bool settleUnsavedEdits(int slot);
    void createControls();
    void runStartupSteps();
    /// Widens the table to its laid-out columns, and the window and the speech panel with it.
    void fitToTable();
    void reportLoadFailure(const TemplateStore::Failure &failure);
    /// Reads a version of the active schedule's file into the table and checks the template
    /// it was saved from.
    std::optional<TemplateStore::Failure> applyActiveSchedule(const SafeFile::ReadResult &file);
    void showSecond(const QString &nowText, const QString &weekdayDigit);

    Services m_services;
    ScheduleTable &m_table;
    TemplateStore m_templates;
    RowCommands m_rowCommands;
    CellPickers m_pickers;
    EditHistory m_history;
    int m_shownSlot = 1;  // the template whose rows the table holds

    ScheduleTableView *m_tableView = nullptr;
    QLabel *m_clockLabel = nullptr;
    QLabel *m_weekdayLabel = nullptr;
    QButtonGroup *m_templateButtons = nullptr;
    SpeechPanel *m_speechPanel = nullptr;
    StatusLine *m_statusLine = nullptr;
    ScheduleStatus *m_scheduleStatus = nullptr;
    FollowedSchedule *m_activeScheduleFile = nullptr;
};
