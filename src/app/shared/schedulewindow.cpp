/*
 * Base widget for both programs' windows. The constructor builds the table view and the clock and
 * weekday labels, and wires cell clicks to the pickers. A subclass must call finishLayout once its
 * own controls exist. That call adds the status line and ScheduleStatus, fits the window to the
 * table, restores kept sizes, then subscribes to the station's schedule events and starts the
 * campus player. Controls registered through anchor are moved by m_anchors on each resize. Unsaved
 * edits are settled through the subclass's unsavedQuestion and saveTable, on close and when a new
 * schedule version arrives; m_asking and m_newer keep that reload question to one at a time.
 */
#include "schedulewindow.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "app/shared/emergencybroadcast.h"
#include "app/shared/schedulestatus.h"
#include "campus/campusplayer.h"
#include "editing/filereports.h"
#include "editing/operatordialogs.h"
#include "launch/buildinfo.h"
#include "playback/clock.h"
#include "playback/schedulerunner.h"
#include "playback/todaysbells.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "station/station.h"
#include "ui/alertbutton.h"
#include "ui/controls.h"
#include "ui/keptcolumnwidths.h"
#include "ui/keptwindowsize.h"
#include "ui/scheduletableview.h"
#include "ui/statusline.h"
#include "ui/tablelayout.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Title of the music file dialog, set at layout and again after each choice.
const QString kMusicDialogTitle = u"请选择需要的文件："_s;

}  // namespace

// The row commands, pickers and history are built from the station's table before the body runs,
// so the editing keys below can use them.
ScheduleWindow::ScheduleWindow(Station &station, OperatorDialogs *dialogs, const Frame &frame,
                               QWidget *parent)
    : QWidget(parent),
      m_station(station),
      m_dialogs(dialogs),
      m_frame(frame),
      m_rowCommands(station.table(), *dialogs, this),
      m_pickers(station.edition(), station.table(), *dialogs, this),
      m_history(station.table()),
      m_folders(station.folder(), station.edition().settingsFile()) {
    setObjectName(u"MainWindow"_s);
    setWindowTitle(titleFor(station.edition(), station.folder()));
    // The status line runs along the bottom, below every other control.
    resize(frame.client + QSize(0, StatusLine::kHeight));

    // Only the table and labels are made here; the status line comes in finishLayout, and
    // m_statusLine stays null until then, so showOutputState needs finishLayout first.
    m_tableView = new ScheduleTableView(&station.table(), this);
    m_tableView->setGeometry(frame.table);
    anchor(m_tableView, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    // The pickers decide, by the edition, what a click and a double click open.
    connect(m_tableView, &ScheduleTableView::cellClicked, this,
            [this](int row, int column) { m_pickers.onCellClick(row, column); });
    connect(m_tableView, &ScheduleTableView::cellDoubleClicked, this,
            [this](int row, int column) { m_pickers.onDoubleClick(row, column); });
    // The save lambda calls the virtual saveTable only later, on a key press, when the subclass's
    // override is in place.
    Controls::connectEditingKeys(this, *m_tableView, m_pickers, m_history, [this] { saveTable(); });

    m_clockLabel = Controls::addClockLabel(this, frame.clock);
    // An empty edge set keeps the clock at the top left.
    anchor(m_clockLabel, {});
    m_weekdayLabel = Controls::addLabel(this, u"标签2"_s, u"标签"_s, frame.weekday);
    // Below the visible area however tall the window grows.
    anchor(m_weekdayLabel, Qt::BottomEdge);
    // After each choice the path is shown in the weekday label and remembered as the music folder,
    // so the next dialog opens there.
    m_pickers.setMusicChosenHandler([this](const QString &path) {
        m_weekdayLabel->setText(path);
        m_folders.remember(KeptFolders::Kind::Music, path);
        m_pickers.setFileDialog(kMusicDialogTitle, m_folders.folder(KeptFolders::Kind::Music));
    });
}

ScheduleWindow::~ScheduleWindow() = default;

QString ScheduleWindow::titleFor(const Edition &edition, const QString &folder) {
    // cleanPath drops a trailing separator so that fileName yields the last folder; for the root
    // folder the name is empty, and the path itself is used.
    const QString path = QDir::cleanPath(folder);
    QString name = QFileInfo(path).fileName();
    // Qt shows a doubled [*][*] as a literal [*], so a folder named a[*]b keeps its text, and only
    // the appended [*] becomes the modified mark.
    if (name.isEmpty()) name = path;  // the root folder
    // "[*]" in the folder's name is text; the one at the end marks unsaved edits.
    return edition.productName + u" — "_s + name.replace(u"[*]"_s, u"[*][*]"_s) + u"[*]"_s;
}

ScheduleTable &ScheduleWindow::table() { return m_station.table(); }

const TemplateStore &ScheduleWindow::files() const { return m_station.files(); }

void ScheduleWindow::finishLayout() {
    // The status line is added here, after the subclass's controls, and placed just below the
    // client area.
    m_statusLine = new StatusLine(table(), &m_station.playLog(), this);
    m_statusLine->setGeometry(0, m_frame.client.height(), m_frame.client.width(),
                              StatusLine::kHeight);
    anchor(m_statusLine, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    m_scheduleStatus = new ScheduleStatus(*m_statusLine, m_station, *m_dialogs, this);
    connect(&m_station.runner(), &ScheduleRunner::timeShown, this, &ScheduleWindow::showSecond);

    const Edition &edition = m_station.edition();
    m_tableView->LayOut(TableLayout::of(edition));
    // Fitting needs both the table laid out for the edition and the status line just created.
    fitToTable();
    KeptColumnWidths::keep(
        *m_tableView, [&station = m_station] { return station.folder(); }, edition.settingsFile());
    KeptWindowSize::keep(
        *this, [&station = m_station] { return station.folder(); }, edition.settingsFile());
    // Marked saved after layout, so laying out does not count as an edit; the title's mark
    // follows.
    table().markSaved();  // laid out, nothing edited yet
    setWindowModified(table().isModified());
    m_pickers.setFileDialog(kMusicDialogTitle, m_folders.folder(KeptFolders::Kind::Music));
    m_scheduleStatus->start();
    // While something plays, "停止播放" stands out as the way to end it.
    connect(m_scheduleStatus, &ScheduleStatus::playingChanged, this, [this](bool playing) {
        // The stop button is found by object name, so a window without it simply gets no bold.
        if (auto *stop = findChild<QPushButton *>(u"停止按钮"_s)) {
            QFont font = stop->font();
            font.setBold(playing);
            stop->setFont(font);
        }
    });

    connect(&m_station, &Station::scheduleRead, this, [this](bool atStart) {
        // At start there is no problem box yet; later, a good read closes the schedule file's box
        // before the subclass hook runs.
        if (!atStart) FileReports::clearFileProblem(*m_dialogs, this, m_station.schedulePath());
        scheduleRead();
    });
    connect(&m_station, &Station::scheduleRejected, this, &ScheduleWindow::scheduleRejected);
    connect(&m_station, &Station::scheduleHeld, this, &ScheduleWindow::scheduleHeld);
    connect(&m_station, &Station::templateProblem, this,
            [this](const QString &path, const QString &problem) {
                FileReports::showTemplateProblem(*m_dialogs, this, path, problem);
            });
    startCampus();
}

void ScheduleWindow::startCampus() {
    m_campus = CampusPlayer::forStation(
        m_station, {.name = m_station.edition().programName, .version = BuildInfo::version()});
    // Without a campus file forStation gives nothing; campus() then stays null and the line shows
    // no campus state.
    if (!m_campus) return;
    const auto show = [this] {
        const CampusPlayer::State state = m_campus->state();
        m_statusLine->setCampus({.text = state.text, .shorter = {state.shorter}, .file = {}},
                                state.detail, state.trouble);
    };
    connect(m_campus.get(), &CampusPlayer::stateChanged, this, show);
    m_campus->start();
    // Called once directly so the line shows the state before the first change.
    show();
}

void ScheduleWindow::fitToTable() {
    // The table only grows: laid out at 900 with a 760 frame gives wider 140, and a 700 layout
    // gives 0 and keeps the frame width.
    const int wider = qMax(0, m_tableView->laidOutWidth() - m_frame.table.width());
    m_tableView->resize(m_frame.table.width() + wider, m_frame.table.height());
    tableWidened(wider);
    const QSize client = m_frame.client + QSize(wider, 0);
    const QSize laidOut = client + QSize(0, StatusLine::kHeight);
    m_statusLine->setGeometry(0, client.height(), client.width(), StatusLine::kHeight);
    // The anchors take the laid-out size as their base, then place the controls for the size
    // actually reached; the minimum keeps the window from shrinking below the layout.
    m_anchors.settle(laidOut);
    setMinimumSize(laidOut);
    resize(laidOut);
    m_anchors.apply(size());
}

void ScheduleWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_anchors.apply(size());
}

void ScheduleWindow::showOutputState(const QString &text, bool silent) {
    m_statusLine->setOutput(text, silent);
}

void ScheduleWindow::showSecond(const QString &nowText, const QString &weekdayDigit) {
    m_clockLabel->setText(nowText);
    m_weekdayLabel->setText(weekdayDigit);
}

void ScheduleWindow::addRow() {
    const int column = m_tableView->CursorColumn();
    const int row = m_rowCommands.addRow(m_tableView->CursorRow());
    // A cursor before the first column moves to the play-time column of the new row.
    m_tableView->setCurrentCell(row, column > 0 ? column : Column::PlayTime);
}

void ScheduleWindow::deleteRow() { m_rowCommands.deleteRow(m_tableView->CursorRow()); }

void ScheduleWindow::preview() {
    // The runner refuses while the schedule is held; the operator is told why nothing sounds.
    if (m_station.runner().held()) {
        m_dialogs->reportError(this, u"不能试听"_s, u"紧急广播进行中，不能试听"_s);
        return;
    }
    m_station.runner().preview(m_tableView->CursorRow());
}

AlertButton *ScheduleWindow::addAlertButton(const QRect &geometry, bool speaks) {
    auto *button = new AlertButton(this);
    button->setGeometry(geometry);
    // The broadcast controller is parented to the window and drives the button it is given.
    m_broadcast = new EmergencyBroadcast(*button, m_station, *m_dialogs, speaks, this);
    return button;
}

void ScheduleWindow::StopAll() { m_station.runner().StopAll(); }

void ScheduleWindow::reportLoadFailure(const TemplateStore::Failure &failure) {
    FileReports::reportLoadFailure(*m_dialogs, this, failure);
}

bool ScheduleWindow::settleUnsavedEdits() {
    if (!table().isModified()) return true;
    // Discard lets the edits go, Cancel keeps the window, and Save falls through so that
    // saveTable's result decides.
    switch (m_dialogs->askUnsaved(this, unsavedQuestion())) {
        case OperatorDialogs::UnsavedAnswer::Discard:
            return true;
        case OperatorDialogs::UnsavedAnswer::Cancel:
            return false;
        case OperatorDialogs::UnsavedAnswer::Save:
            break;
    }
    return saveTable();
}

int ScheduleWindow::bellsLeftToday() const {
    const QDateTime now =
        QDateTime::fromMSecsSinceEpoch(m_station.runner().clock().currentMSecsSinceEpoch());
    // HH:mm:ss text orders like the clock because its fields are zero-padded. A bell due at this
    // very second is not counted, and only bells whose takenBy is 0 are counted.
    const QString nowText = now.toString(u"HH:mm:ss"_s);
    const TodaysBells bells = todaysBells(m_station.table(), now.date(), &m_station.calendar(),
                                          m_station.edition(), m_station.runner().templateTables());
    return int(std::count_if(bells.bells.begin(), bells.bells.end(), [&nowText](const auto &bell) {
        return bell.takenBy == 0 && bell.handledAt > nowText;
    }));
}

void ScheduleWindow::closeEvent(QCloseEvent *event) {
    // The bells stop with the window: said first, since the answer may keep it open.
    if (const int left = bellsLeftToday(); left > 0) {
        // Which advice is given depends on whether the edition has zones.
        const QString keepRinging =
            m_station.edition().zones
                ? u"不开窗口也要响铃：在“操作说明”里勾选“开机自动启动”，或启用后台服务"
                  u"（systemctl --user enable --now quillmere）。"_s
                : u"要在开机后自动响铃：在“操作说明”里勾选“开机自动启动”。"_s;
        if (!m_dialogs->confirm(
                this, u"关闭后不再响铃"_s,
                u"关闭后今天剩下的 %1 次铃声不会响。\n\n%2\n\n仍要关闭吗？"_s.arg(left).arg(
                    keepRinging))) {
            // Ignoring the event keeps the window open and the unsaved edits untouched.
            event->ignore();
            return;
        }
    }
    if (settleUnsavedEdits()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void ScheduleWindow::scheduleRejected(const TemplateStore::Failure &failure, bool atStart) {
    if (atStart) {
        // Reported once the event loop runs, so the window comes up first.
        QTimer::singleShot(0, this, [this, failure] { reportLoadFailure(failure); });
    } else {
        FileReports::showReplacementFailure(*m_dialogs, this, failure);
    }
}

void ScheduleWindow::scheduleHeld(SafeFile::ReadResult file) {
    // While the question is open, each later version overwrites m_newer, so only the newest is
    // read once it is answered.
    if (m_asking) {
        m_newer = std::move(file);
        return;
    }
    // A file taken away leaves the table playing as it is, edits and all.
    if (file.status == SafeFile::ReadResult::Status::Missing) return;
    m_asking = true;
    // The question runs a modal dialog with its own event loop, during which the window may be
    // deleted; the QPointer shows whether it still exists.
    const QPointer<ScheduleWindow> self(this);
    const bool read = FileReports::askReloadReplaced(*m_dialogs, this, m_station.schedulePath());
    if (!self) return;
    m_asking = false;
    // A version that arrived meanwhile replaces the one asked about, and std::exchange leaves
    // m_newer empty for the next question.
    if (m_newer) file = *std::exchange(m_newer, std::nullopt);
    // If the operator declines, the version is dropped and the table keeps its edits.
    if (read) m_station.applySchedule(file);
}
