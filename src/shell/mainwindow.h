#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "editing/cellpickers.h"
#include "editing/rowcommands.h"
#include "playback/clocktick.h"
#include "playback/playbackchannel.h"
#include "schedule/scheduletable.h"
#include "schedule/templatestore.h"

class Clock;
class MediaPlayer;
class OperatorDialogs;
class QButtonGroup;
class QLabel;
class QPushButton;
class QTimer;
class ScheduleTableView;
class SecondTicker;
class SpeechEngine;
class SpeechPanel;

/// The full player's one window: the schedule table, the clock, the playback and editing
/// buttons, the template buttons and the speech panel.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    /// What the window works with, handed in so that tests can supply their own.
    struct Services {
        /// The folder of the schedule files, asked afresh whenever a path is formed.
        std::function<QString()> runDirectory;
        OperatorDialogs *dialogs = nullptr;
        const Clock *clock = nullptr;
        /// Opens a file with the desktop's program for it.
        std::function<bool(const QString &path)> openFile;
        SpeechEngine *speech = nullptr;
        /// The media players of the left-zone, right-zone and both-zones channels.
        std::array<MediaPlayer *, 3> players{};
    };

    explicit MainWindow(const Services &services, QWidget *parent = nullptr);
    ~MainWindow() override;

    ScheduleTable &Table() { return m_table; }
    ScheduleTableView &TableView() { return *m_tableView; }
    PlaybackChannels &Channels() { return m_channels; }
    SecondTicker &ClockTicker() { return *m_clockTicker; }

    /// Writes the table as the active schedule and as the checked template; reports a
    /// write that failed.
    void SaveAndActivate();
    /// Replaces the table by template n (1 to 7); reports a file that cannot be loaded.
    void LoadTemplate(int slot);
    void AddRow();
    void DeleteRow();
    /// Plays the cursor row's music on its zones; the channel's repeat counter stays.
    void Preview();
    void StopAll();
    /// Opens the about window modally, without a parent, and shows this window again after.
    void OpenAboutWindow();

private:
    void createControls();
    void runStartupSteps();
    void reportLoadFailure(const TemplateStore::Failure &failure);
    void onSecond(const QDateTime &second);

    Services m_services;
    ScheduleTable m_table;
    TemplateStore m_templates;
    RowCommands m_rowCommands;
    CellPickers m_pickers;
    PlaybackChannels m_channels;
    ClockTick m_clockTick;

    ScheduleTableView *m_tableView = nullptr;
    QLabel *m_clockLabel = nullptr;
    QLabel *m_weekdayLabel = nullptr;
    QButtonGroup *m_templateButtons = nullptr;
    SpeechPanel *m_speechPanel = nullptr;
    SecondTicker *m_clockTicker = nullptr;
    QTimer *m_replayTimer = nullptr;
};
