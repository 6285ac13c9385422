#include "solowindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "app/shared/followedschedule.h"
#include "app/shared/schedulestatus.h"
#include "editing/filereports.h"
#include "editing/operatordialogs.h"
#include "launch/autostart.h"
#include "playback/clock.h"
#include "playback/schedulerunner.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "station/station.h"
#include "ui/compactaboutwindow.h"
#include "ui/controls.h"
#include "ui/keptcolumnwidths.h"
#include "ui/scheduletableview.h"
#include "ui/statusline.h"
#include "ui/tablelayout.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const int kScheduleSlot = Edition::compact().scheduleSlot;

// The buttons on the right end at x 808, the template marks at y 336. A table whose columns
// need more room at the font in use widens, and the buttons and the window with it.
constexpr QSize kClientSize(824, 348);
constexpr QRect kTableRect(16, 64, 704, 232);
constexpr int kButtonsLeft = 736;

}  // namespace

SoloWindow::SoloWindow(Station &station, OperatorDialogs *dialogs, QWidget *parent)
    : QWidget(parent),
      m_station(station),
      m_dialogs(dialogs),
      m_table(station.table()),
      m_files(station.files()),
      m_rowCommands(m_table, *dialogs, this),
      m_pickers(Edition::compact(), m_table, *dialogs, this),
      m_history(m_table) {
    setObjectName(u"MainWindow"_s);
    // The title is marked while the table holds unsaved edits.
    setWindowTitle(u"校园Corvane（免费版）[*]"_s);
    // The status line runs along the bottom, below every other control.
    setFixedSize(kClientSize + QSize(0, StatusLine::kHeight));
    createControls();
    runStartupSteps();
}

SoloWindow::~SoloWindow() = default;

void SoloWindow::createControls() {
    m_tableView = new ScheduleTableView(&m_table, this);
    m_tableView->setGeometry(kTableRect);
    // Both a click and a double click open the pickers here.
    connect(m_tableView, &ScheduleTableView::cellClicked, this,
            [this](int row, int column) { m_pickers.onCellClick(row, column); });
    connect(m_tableView, &ScheduleTableView::cellDoubleClicked, this,
            [this](int row, int column) { m_pickers.onDoubleClick(row, column); });
    Controls::connectEditingKeys(this, *m_tableView, m_pickers, m_history, [this] { save(); });

    m_clockLabel = Controls::addClockLabel(this, QRect(272, 8, 224, 48));
    // Lies below the visible area; the clock keeps the weekday digit in it.
    m_weekdayLabel = Controls::addLabel(this, u"标签2"_s, u"标签"_s, QRect(152, 456, 312, 72));
    m_pickers.setMusicChosenHandler([this](const QString &path) { m_weekdayLabel->setText(path); });

    struct Button {
        QString name, caption;
        void (SoloWindow::*action)();
    };
    const Button buttons[] = {
        {u"试听按钮"_s, u"试听音乐"_s, &SoloWindow::preview},
        {u"停止按钮"_s, u"停止播放"_s, &SoloWindow::stop},
        {u"增加一行按钮"_s, u"增加一行"_s, &SoloWindow::addRow},
        {u"删除一行按钮"_s, u"删除一行"_s, &SoloWindow::deleteRow},
        {u"保存按钮"_s, u"模板保存"_s, &SoloWindow::save},
        {u"按钮1"_s, u"读取模板"_s, &SoloWindow::load},
        {u"版权按钮"_s, u"操作说明"_s, &SoloWindow::openAboutWindow},
    };
    int top = 60;
    for (const Button &button : buttons) {
        auto *control = Controls::addButton(this, button.name, button.caption,
                                            QRect(kButtonsLeft, top, 72, 32));
        connect(control, &QPushButton::clicked, this, button.action);
        m_sideButtons.append(control);
        top += 40;
    }

    // Seven template marks without templates behind them: a click only moves the mark.
    Controls::addTemplateButtons(this, {24, 125, 226, 327, 428, 529, 632}, 312, QSize(80, 24));

    m_statusLine = new StatusLine(m_table, &m_station.playLog(), this);
    m_statusLine->setGeometry(0, kClientSize.height(), kClientSize.width(), StatusLine::kHeight);
    m_scheduleStatus = new ScheduleStatus(*m_statusLine, m_station, *m_dialogs, this);

    connect(&m_station.runner(), &ScheduleRunner::timeShown, this, &SoloWindow::showSecond);
}

void SoloWindow::showOutputState(const QString &text, bool silent) {
    m_statusLine->setOutput(text, silent);
}

void SoloWindow::runStartupSteps() {
    m_tableView->LayOut(TableLayout::of(Edition::compact()));
    fitToTable();
    KeptColumnWidths::keep(*m_tableView, runDirectory(), Edition::compact().settingsFile());
    m_table.markSaved();  // laid out, nothing edited yet
    m_pickers.setFileDialog(u"请选择需要的文件："_s, m_station.folder());
    m_scheduleStatus->start();
    new FollowedSchedule(m_station, *m_dialogs, this);
}

void SoloWindow::fitToTable() {
    const int wider = qMax(0, m_tableView->laidOutWidth() - kTableRect.width());
    m_tableView->resize(kTableRect.width() + wider, kTableRect.height());
    for (QPushButton *button : std::as_const(m_sideButtons)) {
        button->move(kButtonsLeft + wider, button->y());
    }
    const QSize client = kClientSize + QSize(wider, 0);
    setFixedSize(client + QSize(0, StatusLine::kHeight));
    m_statusLine->setGeometry(0, client.height(), client.width(), StatusLine::kHeight);
}

void SoloWindow::showSecond(const QString &nowText, const QString &weekdayDigit) {
    m_clockLabel->setText(nowText);
    m_weekdayLabel->setText(weekdayDigit);
}

void SoloWindow::save() {
    const auto failure = m_files.saveTemplate(m_table, kScheduleSlot);
    // What was just written is no replacement by another program.
    m_station.acknowledgeSchedule();
    if (failure) {
        FileReports::reportSaveFailures(*m_dialogs, this, {*failure}, u"模板保存"_s);
    }
}

bool SoloWindow::settleUnsavedEdits() {
    if (!m_table.isModified()) return true;
    switch (m_dialogs->askUnsaved(
        this, u"表格里有未保存的修改。\n\n要先保存吗？（与“模板保存”相同）"_s)) {
        case OperatorDialogs::UnsavedAnswer::Discard:
            return true;
        case OperatorDialogs::UnsavedAnswer::Cancel:
            return false;
        case OperatorDialogs::UnsavedAnswer::Save:
            break;
    }
    save();
    return !m_table.isModified();  // a failed save was reported and keeps the window
}

void SoloWindow::closeEvent(QCloseEvent *event) {
    if (settleUnsavedEdits()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void SoloWindow::load() {
    if (!settleUnsavedEdits()) return;
    if (const auto failure = m_files.LoadTemplate(m_table, kScheduleSlot)) {
        FileReports::reportLoadFailure(*m_dialogs, this, *failure);
    }
}

void SoloWindow::preview() { m_station.runner().preview(m_tableView->CursorRow()); }

void SoloWindow::stop() { m_station.runner().StopAll(); }

void SoloWindow::addRow() {
    const int column = m_tableView->CursorColumn();
    const int row = m_rowCommands.addRow(m_tableView->CursorRow());
    m_tableView->setCurrentCell(row, column > 0 ? column : Column::PlayTime);
}

void SoloWindow::deleteRow() { m_rowCommands.deleteRow(m_tableView->CursorRow()); }

void SoloWindow::openAboutWindow() {
    Autostart autostart(Edition::compact(), QCoreApplication::applicationFilePath(),
                        m_station.folder());
    CompactAboutWindow about({.dialogs = m_dialogs, .autostart = &autostart});
    about.exec();
    show();
    raise();
    activateWindow();
}

std::function<QString()> SoloWindow::runDirectory() const {
    return [&station = m_station] { return station.folder(); };
}
