#pragma once

#include <QWidget>
#include <functional>

#include "compacttick.h"
#include "editing/cellpickers.h"
#include "editing/rowcommands.h"
#include "schedule/scheduletable.h"
#include "schedule/templatestore.h"

class Clock;
class Mp3Playback;
class OperatorDialogs;
class QLabel;
class ScheduleTableView;
class SecondTicker;

/// The compact player's one window: a six-column schedule kept in one file, "1.bfb", played
/// on one stream, with the row and file buttons on the right.
class SoloWindow : public QWidget {
    Q_OBJECT

public:
    struct Services {
        /// The folder of the schedule file, asked afresh whenever its path is formed.
        std::function<QString()> runDirectory;
        OperatorDialogs *dialogs = nullptr;
        const Clock *clock = nullptr;
        Mp3Playback *playback = nullptr;
    };

    explicit SoloWindow(const Services &services, QWidget *parent = nullptr);
    ~SoloWindow() override;

    ScheduleTable &Table() { return m_table; }
    ScheduleTableView &TableView() { return *m_tableView; }
    SecondTicker &ClockTicker() { return *m_clockTicker; }

    /// "模板保存": writes the table to the schedule file; a failure is reported.
    void Save();
    /// "读取模板": replaces the table by the schedule file; an unreadable file is reported.
    void Load();
    void Preview();
    void Stop();
    void AddRow();
    void DeleteRow();
    void OpenAboutWindow();

private:
    static constexpr int kScheduleSlot = 1;

    void createControls();
    void runStartupSteps();
    void onSecond(const QDateTime &second);

    Services m_services;
    ScheduleTable m_table;
    TemplateStore m_files;
    RowCommands m_rowCommands;
    CellPickers m_pickers;
    CompactClockTick m_clockTick;

    ScheduleTableView *m_tableView = nullptr;
    QLabel *m_clockLabel = nullptr;
    QLabel *m_weekdayLabel = nullptr;
    SecondTicker *m_clockTicker = nullptr;
};
