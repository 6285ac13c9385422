#pragma once

#include <QDate>
#include <QWidget>
#include <functional>

#include "editing/cellpickers.h"
#include "editing/edithistory.h"
#include "editing/rowcommands.h"
#include "schedule/templatestore.h"

class FollowedSchedule;
class OperatorDialogs;
class ScheduleStatus;
class PlayLog;
class QLabel;
class QPushButton;
class ScheduleRunner;
class ScheduleTable;
class SchoolCalendar;
class ScheduleTableView;
class StatusLine;

/// The compact player's one window: a six-column schedule kept in one file, "1.bfb", played
/// on one stream, with the row and file buttons on the right.
class SoloWindow : public QWidget {
    Q_OBJECT

public:
    struct Services {
        /// The folder of the schedule file, asked afresh whenever its path is formed.
        std::function<QString()> runDirectory;
        OperatorDialogs *dialogs = nullptr;
        /// The schedule the window shows and edits (six columns) and the runner that plays
        /// it on the one stream; both outlive the window.
        ScheduleTable *table = nullptr;
        ScheduleRunner *runner = nullptr;
        /// Where what played is written; none in tests that do not look at it.
        PlayLog *playLog = nullptr;
        /// The school calendar the runner follows, read from its file at start; none in tests
        /// that do not look at it.
        SchoolCalendar *calendar = nullptr;
    };

    explicit SoloWindow(const Services &services, QWidget *parent = nullptr);
    ~SoloWindow() override;

    ScheduleTableView &tableView() { return *m_tableView; }
    StatusLine &statusLine() { return *m_statusLine; }
    /// Where the sound goes, for the status line; `silent` when no device plays it.
    void showOutputState(const QString &text, bool silent);

    /// "模板保存": writes the table to the schedule file; a failure is reported.
    void save();
    /// "读取模板": replaces the table by the schedule file; an unreadable file is reported. With
    /// unsaved edits it asks first.
    void load();
    void preview();
    void stop();
    void addRow();
    void deleteRow();
    void openAboutWindow();
    EditHistory &history() { return m_history; }

protected:
    /// With unsaved edits, asks first; cancelled (or the save failed), the window stays.
    void closeEvent(QCloseEvent *event) override;

private:
    /// Asks what to do with unsaved edits, and saves if told to ("模板保存"). True when the
    /// edits may be dropped now.
    bool settleUnsavedEdits();

    void createControls();
    void runStartupSteps();
    /// Widens the table to its laid-out columns, and the window with it; the buttons on the
    /// right move over.
    void fitToTable();
    void showSecond(const QString &nowText, const QString &weekdayDigit);

    Services m_services;
    ScheduleTable &m_table;
    TemplateStore m_files;
    RowCommands m_rowCommands;
    CellPickers m_pickers;
    EditHistory m_history;

    ScheduleTableView *m_tableView = nullptr;
    QLabel *m_clockLabel = nullptr;
    QLabel *m_weekdayLabel = nullptr;
    QList<QPushButton *> m_sideButtons;
    StatusLine *m_statusLine = nullptr;
    ScheduleStatus *m_scheduleStatus = nullptr;
    FollowedSchedule *m_scheduleFile = nullptr;
};
