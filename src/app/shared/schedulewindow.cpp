#include "schedulewindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "app/shared/schedulestatus.h"
#include "editing/filereports.h"
#include "editing/operatordialogs.h"
#include "playback/schedulerunner.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "station/station.h"
#include "ui/controls.h"
#include "ui/keptcolumnwidths.h"
#include "ui/keptwindowsize.h"
#include "ui/scheduletableview.h"
#include "ui/statusline.h"
#include "ui/tablelayout.h"

using namespace Qt::Literals::StringLiterals;

ScheduleWindow::ScheduleWindow(Station &station, OperatorDialogs *dialogs, const Frame &frame,
                               QWidget *parent)
    : QWidget(parent),
      m_station(station),
      m_dialogs(dialogs),
      m_frame(frame),
      m_rowCommands(station.table(), *dialogs, this),
      m_pickers(station.edition(), station.table(), *dialogs, this),
      m_history(station.table()) {
    setObjectName(u"MainWindow"_s);
    setWindowTitle(titleFor(station.edition(), station.folder()));
    // The status line runs along the bottom, below every other control.
    resize(frame.client + QSize(0, StatusLine::kHeight));

    m_tableView = new ScheduleTableView(&station.table(), this);
    m_tableView->setGeometry(frame.table);
    anchor(m_tableView, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    // The pickers decide, by the edition, what a click and a double click open.
    connect(m_tableView, &ScheduleTableView::cellClicked, this,
            [this](int row, int column) { m_pickers.onCellClick(row, column); });
    connect(m_tableView, &ScheduleTableView::cellDoubleClicked, this,
            [this](int row, int column) { m_pickers.onDoubleClick(row, column); });
    Controls::connectEditingKeys(this, *m_tableView, m_pickers, m_history, [this] { saveTable(); });

    m_clockLabel = Controls::addClockLabel(this, frame.clock);
    anchor(m_clockLabel, {});
    m_weekdayLabel = Controls::addLabel(this, u"标签2"_s, u"标签"_s, frame.weekday);
    // Below the visible area however tall the window grows.
    anchor(m_weekdayLabel, Qt::BottomEdge);
    m_pickers.setMusicChosenHandler([this](const QString &path) { m_weekdayLabel->setText(path); });
}

ScheduleWindow::~ScheduleWindow() = default;

QString ScheduleWindow::titleFor(const Edition &edition, const QString &folder) {
    const QString path = QDir::cleanPath(folder);
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty()) name = path;  // the root folder
    // "[*]" in the folder's name is text; the one at the end marks unsaved edits.
    return edition.productName + u" — "_s + name.replace(u"[*]"_s, u"[*][*]"_s) + u"[*]"_s;
}

ScheduleTable &ScheduleWindow::table() { return m_station.table(); }

const TemplateStore &ScheduleWindow::files() const { return m_station.files(); }

void ScheduleWindow::finishLayout() {
    m_statusLine = new StatusLine(table(), &m_station.playLog(), this);
    m_statusLine->setGeometry(0, m_frame.client.height(), m_frame.client.width(),
                              StatusLine::kHeight);
    anchor(m_statusLine, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    m_scheduleStatus = new ScheduleStatus(*m_statusLine, m_station, *m_dialogs, this);
    connect(&m_station.runner(), &ScheduleRunner::timeShown, this, &ScheduleWindow::showSecond);

    const Edition &edition = m_station.edition();
    m_tableView->LayOut(TableLayout::of(edition));
    fitToTable();
    KeptColumnWidths::keep(
        *m_tableView, [&station = m_station] { return station.folder(); }, edition.settingsFile());
    KeptWindowSize::keep(
        *this, [&station = m_station] { return station.folder(); }, edition.settingsFile());
    table().markSaved();  // laid out, nothing edited yet
    setWindowModified(table().isModified());
    m_pickers.setFileDialog(u"请选择需要的文件："_s, m_station.folder());
    m_scheduleStatus->start();

    connect(&m_station, &Station::scheduleRead, this, [this](bool atStart) {
        if (!atStart) FileReports::clearFileProblem(*m_dialogs, this, m_station.schedulePath());
        scheduleRead();
    });
    connect(&m_station, &Station::scheduleRejected, this, &ScheduleWindow::scheduleRejected);
    connect(&m_station, &Station::scheduleHeld, this, &ScheduleWindow::scheduleHeld);
    connect(&m_station, &Station::templateProblem, this,
            [this](const QString &path, const QString &problem) {
                FileReports::showTemplateProblem(*m_dialogs, this, path, problem);
            });
}

void ScheduleWindow::fitToTable() {
    const int wider = qMax(0, m_tableView->laidOutWidth() - m_frame.table.width());
    m_tableView->resize(m_frame.table.width() + wider, m_frame.table.height());
    tableWidened(wider);
    const QSize client = m_frame.client + QSize(wider, 0);
    const QSize laidOut = client + QSize(0, StatusLine::kHeight);
    m_statusLine->setGeometry(0, client.height(), client.width(), StatusLine::kHeight);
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
    m_tableView->setCurrentCell(row, column > 0 ? column : Column::PlayTime);
}

void ScheduleWindow::deleteRow() { m_rowCommands.deleteRow(m_tableView->CursorRow()); }

void ScheduleWindow::preview() { m_station.runner().preview(m_tableView->CursorRow()); }

void ScheduleWindow::StopAll() { m_station.runner().StopAll(); }

void ScheduleWindow::reportLoadFailure(const TemplateStore::Failure &failure) {
    FileReports::reportLoadFailure(*m_dialogs, this, failure);
}

bool ScheduleWindow::settleUnsavedEdits() {
    if (!table().isModified()) return true;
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

void ScheduleWindow::closeEvent(QCloseEvent *event) {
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
    if (m_asking) {
        m_newer = std::move(file);
        return;
    }
    // A file taken away leaves the table playing as it is, edits and all.
    if (file.status == SafeFile::ReadResult::Status::Missing) return;
    m_asking = true;
    const QPointer<ScheduleWindow> self(this);
    const bool read = FileReports::askReloadReplaced(*m_dialogs, this, m_station.schedulePath());
    if (!self) return;
    m_asking = false;
    if (m_newer) file = *std::exchange(m_newer, std::nullopt);
    if (read) m_station.applySchedule(file);
}
