#pragma once

#include <QDate>
#include <QWidget>
#include <functional>

#include "editing/cellpickers.h"
#include "editing/edithistory.h"
#include "editing/rowcommands.h"
#include "schedule/templatestore.h"

class OperatorDialogs;
class QLabel;
class QPushButton;
class ScheduleStatus;
class ScheduleTable;
class ScheduleTableView;
class Station;
class StatusLine;

/// The compact player's one window: a six-column schedule kept in one file, "1.bfb", played
/// on one stream, with the row and file buttons on the right.
class SoloWindow : public QWidget {
    Q_OBJECT

public:
    /// Shows and edits the schedule of `station` (the compact edition's), which outlives it.
    SoloWindow(Station &station, OperatorDialogs *dialogs, QWidget *parent = nullptr);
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
    /// The station's folder, for the parts that ask for it afresh.
    std::function<QString()> runDirectory() const;

    Station &m_station;
    OperatorDialogs *m_dialogs;
    ScheduleTable &m_table;
    const TemplateStore &m_files;
    RowCommands m_rowCommands;
    CellPickers m_pickers;
    EditHistory m_history;

    ScheduleTableView *m_tableView = nullptr;
    QLabel *m_clockLabel = nullptr;
    QLabel *m_weekdayLabel = nullptr;
    QList<QPushButton *> m_sideButtons;
    StatusLine *m_statusLine = nullptr;
    ScheduleStatus *m_scheduleStatus = nullptr;
};
