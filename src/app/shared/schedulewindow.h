#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>
#include <optional>

#include "editing/cellpickers.h"
#include "editing/edithistory.h"
#include "editing/rowcommands.h"
#include "files/safefile.h"
#include "schedule/templatestore.h"
#include "ui/controls.h"
#include "ui/keptfolders.h"

class AlertButton;
class CampusPlayer;
class EmergencyBroadcast;
class OperatorDialogs;
class QLabel;
class ScheduleStatus;
class ScheduleTable;
class ScheduleTableView;
class Station;
class StatusLine;
struct Edition;

/// What both programs' windows are: a view on a station that shows and edits its schedule in a
/// table, with the clock above it and the status line along the bottom, and previews and stops
/// through its runner. It tells what becomes of the schedule file the station follows, and asks
/// before a new version or closing drops unsaved edits. With a campus file beside the schedules
/// it plays on the campus too, and shows the connection on its status line. Each program's
/// window adds its own controls and says what saving means there.
class ScheduleWindow : public QWidget {
    Q_OBJECT

public:
    ~ScheduleWindow() override;

    /// The window's title: the product and the schedule folder's name, with the mark of unsaved
    /// edits ("Quillmere — 教学楼[*]"), so that copies on different folders tell apart.
    static QString titleFor(const Edition &edition, const QString &folder);

    ScheduleTableView &tableView() { return *m_tableView; }
    StatusLine &statusLine() { return *m_statusLine; }
    EditHistory &history() { return m_history; }
    /// The campus it plays on; none without a campus file.
    CampusPlayer *campus() { return m_campus.get(); }
    /// Where the sound goes, for the status line; `silent` when no device plays it.
    void showOutputState(const QString &text, bool silent);

    /// "增加一行": a row below the cursor's, which the cursor moves into.
    void addRow();
    /// "删除一行": the cursor's row, once the operator agrees.
    void deleteRow();
    /// "试听音乐": plays the cursor row's music where the runner plays the row; a zone
    /// channel's repeat counter stays. While an emergency broadcast holds the schedule it says
    /// so instead.
    void preview();
    /// "停止播放".
    void StopAll();

protected:
    /// Where the controls both windows have go; the status line runs along the bottom, below
    /// the client area.
    struct Frame {
        QSize client;
        QRect table;
        QRect clock;
        /// Below the visible area: the clock keeps the weekday digit in it.
        QRect weekday;
    };

    /// The table view of `station`'s schedule, with its pickers and editing keys, the clock and
    /// the weekday holder, placed as `frame` says, and the window's title. `station` and
    /// `dialogs` outlive the window.
    ScheduleWindow(Station &station, OperatorDialogs *dialogs, const Frame &frame, QWidget *parent);

    /// Called by each window's constructor once its own controls are in: adds the status line
    /// below them, lays the table out for the edition (as wide as its columns need, with the
    /// widths the operator kept), opens the window at the size the operator kept, and from then
    /// on shows what the station reads.
    void finishLayout();

    /// The red "紧急广播" button at `geometry` (F12 presses it too): starts an alert of the
    /// station's kinds, or ends the one that sounds; `speaks`: the program can read a text
    /// aloud. Each window places and anchors it as its layout needs.
    AlertButton *addAlertButton(const QRect &geometry, bool speaks);

    /// Where a control keeps its place as the window grows (the table takes the room): beside
    /// the window's edges in `edges`; none keeps it at the top left.
    void anchor(QWidget *control, Qt::Edges edges) { m_anchors.add(control, edges); }
    /// The table takes what the window grows by, the other controls keep to their corners.
    void resizeEvent(QResizeEvent *event) override;

    /// Asks what to do with unsaved edits (unsavedQuestion), and saves if told to (saveTable).
    /// True when the edits may be dropped now.
    bool settleUnsavedEdits();
    /// With bells still due today, asks first, and says how they ring without the window; with
    /// unsaved edits, asks too. Cancelled (or the save failed), the window stays.
    void closeEvent(QCloseEvent *event) override;
    /// The starts still to ring today, as the runner would ring them.
    int bellsLeftToday() const;
    /// A schedule file could not be loaded: says so; the table stays as it was.
    void reportLoadFailure(const TemplateStore::Failure &failure);

    Station &station() { return m_station; }
    OperatorDialogs &dialogs() { return *m_dialogs; }
    ScheduleTable &table();
    const TemplateStore &files() const;

    /// The question asked before unsaved edits are dropped.
    virtual QString unsavedQuestion() const = 0;
    /// Saves the table where the rows shown came from, as the save button does (Ctrl+S, or
    /// "保存" in answer to the question); a failure is reported. True when it was saved.
    virtual bool saveTable() = 0;
    /// The table widened by `wider` pixels for its columns: what lies to its right moves over.
    virtual void tableWidened(int wider) = 0;
    /// The station read a version of the schedule file into the table.
    virtual void scheduleRead() {}

private:
    /// Widens the table to its laid-out columns, and the window and the status line with it:
    /// the window's size then, its smallest.
    void fitToTable();
    void showSecond(const QString &nowText, const QString &weekdayDigit);
    /// A version of the schedule file came while the table holds unsaved edits: read only when
    /// the operator agrees. The question is asked from the event loop, one at a time: a version
    /// that comes while it is open is the one read when it is answered.
    void scheduleHeld(SafeFile::ReadResult file);
    /// One that cannot be read is reported once the window is up at start, and later in the
    /// file's problem box, which a good version closes. The table plays on as it was.
    void scheduleRejected(const TemplateStore::Failure &failure, bool atStart);
    /// The campus, when the folder has a campus file: started, and shown on the status line.
    void startCampus();

    Station &m_station;
    OperatorDialogs *m_dialogs;
    Frame m_frame;
    RowCommands m_rowCommands;
    CellPickers m_pickers;
    EditHistory m_history;
    KeptFolders m_folders;  // where the music file dialog opens

    ScheduleTableView *m_tableView = nullptr;
    QLabel *m_clockLabel = nullptr;
    QLabel *m_weekdayLabel = nullptr;
    StatusLine *m_statusLine = nullptr;
    ScheduleStatus *m_scheduleStatus = nullptr;
    Controls::Anchors m_anchors;
    bool m_asking = false;                        // about a version held back
    std::optional<SafeFile::ReadResult> m_newer;  // came while the question was open
    std::unique_ptr<CampusPlayer> m_campus;
    EmergencyBroadcast *m_broadcast = nullptr;
};
