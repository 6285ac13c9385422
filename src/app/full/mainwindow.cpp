#include "mainwindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "app/shared/followedschedule.h"
#include "app/shared/schedulestatus.h"
#include "editing/filereports.h"
#include "editing/operatordialogs.h"
#include "launch/autostart.h"
#include "playback/clock.h"
#include "playback/schedulerunner.h"
#include "records/playlog.h"
#include "schedule/celltexts.h"
#include "schedule/kepttemplates.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "ui/aboutwindow.h"
#include "ui/controls.h"
#include "ui/keptcolumnwidths.h"
#include "ui/scheduletableview.h"
#include "ui/speechpanel.h"
#include "ui/statusline.h"
#include "ui/tablelayout.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The rightmost control ends at x 832 and the template buttons at y 384; the window
// leaves a margin around them. A table whose columns need more room at the font in use
// widens, and the speech panel and the window with it.
constexpr QSize kClientSize(848, 396);
constexpr QRect kTableRect(16, 64, 488, 232);

QString templateName(int slot) {
    static const QString kNames[] = {u"模板一"_s, u"模板二"_s, u"模板三"_s, u"模板四"_s,
                                     u"模板五"_s, u"模板六"_s, u"模板七"_s};
    return slot >= 1 && slot <= 7 ? kNames[slot - 1] : QString();
}

}  // namespace

MainWindow::MainWindow(const Services &services, QWidget *parent)
    : QWidget(parent),
      m_services(services),
      m_table(*services.table),
      m_templates(services.runDirectory),
      m_rowCommands(m_table, *services.dialogs, this),
      m_pickers(CellPickers::Variant::Full, m_table, *services.dialogs, this),
      m_history(m_table) {
    setObjectName(u"MainWindow"_s);
    // The title is marked while the table holds unsaved edits.
    setWindowTitle(u"Quillmere[*]"_s);
    // The status line runs along the bottom, below every other control.
    setFixedSize(kClientSize + QSize(0, StatusLine::kHeight));
    createControls();
    runStartupSteps();
}

MainWindow::~MainWindow() = default;

void MainWindow::createControls() {
    m_tableView = new ScheduleTableView(&m_table, this);
    m_tableView->setGeometry(kTableRect);
    connect(m_tableView, &ScheduleTableView::cellClicked, this,
            [this](int row, int column) { m_pickers.onCellClick(row, column); });
    connect(m_tableView, &ScheduleTableView::cellDoubleClicked, this,
            [this](int row, int column) { m_pickers.onDoubleClick(row, column); });
    Controls::connectEditingKeys(this, *m_tableView, m_pickers, m_history,
                                 [this] { SaveAndActivate(); });

    m_clockLabel = Controls::addClockLabel(this, QRect(240, 8, 224, 48));
    // Lies below the visible area; the clock keeps the weekday digit in it.
    m_weekdayLabel = Controls::addLabel(this, u"标签2"_s, u"标签"_s, QRect(96, 512, 312, 72));
    m_pickers.setMusicChosenHandler([this](const QString &path) { m_weekdayLabel->setText(path); });

    struct Button {
        QString name, caption;
        int left;
        void (MainWindow::*action)();
    };
    const Button buttons[] = {
        {u"试听按钮"_s, u"试听音乐"_s, 16, &MainWindow::preview},
        {u"停止按钮"_s, u"停止播放"_s, 97, &MainWindow::StopAll},
        {u"增加一行按钮"_s, u"增加一行"_s, 178, &MainWindow::addRow},
        {u"删除一行按钮"_s, u"删除一行"_s, 259, &MainWindow::deleteRow},
        {u"保存按钮"_s, u"保存并启用"_s, 340, &MainWindow::SaveAndActivate},
        {u"版权按钮"_s, u"操作说明"_s, 424, &MainWindow::openAboutWindow},
    };
    for (const Button &button : buttons) {
        connect(
            Controls::addButton(this, button.name, button.caption, QRect(button.left, 308, 72, 32)),
            &QPushButton::clicked, this, button.action);
    }

    m_templateButtons =
        Controls::addTemplateButtons(this, {24, 93, 162, 231, 300, 369, 440}, 360, QSize(64, 24));
    // Clicking the checked button loads its template again, as any click does.
    connect(m_templateButtons, &QButtonGroup::idClicked, this, &MainWindow::LoadTemplate);

    m_speechPanel = new SpeechPanel(*m_services.speech, this);
    if (PlayLog *playLog = m_services.playLog) {
        connect(m_speechPanel, &SpeechPanel::readingStarted, playLog,
                [playLog](const QString &text) {
                    PlayEvent event;
                    event.event = u"speech"_s;
                    event.detail = text.simplified().left(200);
                    playLog->append(event);
                });
    }

    m_statusLine = new StatusLine(m_table, m_services.playLog, this);
    m_statusLine->setGeometry(0, kClientSize.height(), kClientSize.width(), StatusLine::kHeight);
    m_scheduleStatus = new ScheduleStatus(*m_statusLine, m_table, *m_services.runner,
                                          {.runDirectory = m_services.runDirectory,
                                           .dialogs = m_services.dialogs,
                                           .calendar = m_services.calendar,
                                           .look = m_services.look},
                                          this);
    const auto showTemplate = [this](int slot) {
        if (slot >= 1 && slot <= 7) m_statusLine->setTemplateName(u"当前："_s + templateName(slot));
    };
    connect(m_templateButtons, &QButtonGroup::idToggled, this, [showTemplate](int slot, bool on) {
        if (on) showTemplate(slot);
    });
    showTemplate(m_templateButtons->checkedId());

    ScheduleRunner *runner = m_services.runner;
    connect(runner, &ScheduleRunner::timeShown, this, &MainWindow::showSecond);
}

void MainWindow::showOutputState(const QString &text, bool silent) {
    m_statusLine->setOutput(text, silent);
}

void MainWindow::runStartupSteps() {
    m_speechPanel->start();
    m_tableView->LayOut(TableLayout::full());
    fitToTable();
    KeptColumnWidths::keep(*m_tableView, m_services.runDirectory, u"quillmere.ini"_s);
    m_table.markSaved();  // laid out, nothing edited yet
    m_pickers.setFileDialog({
        .title = u"请选择需要的文件："_s,
        .filter = u"音乐文件 (*.mp3 *.MP3 *.wav *.WAV)"_s,
        .initialFolder = m_services.runDirectory(),
    });
    const QString activePath = m_templates.TemplatePath(TemplateStore::kActiveSlot);
    if (const auto failure =
            applyActiveSchedule(SafeFile::read(activePath, ScheduleFile::kMaxFileBytes))) {
        // Reported once the event loop runs, so the window comes up first.
        QTimer::singleShot(0, this, [this, failure = *failure] { reportLoadFailure(failure); });
    }
    setWindowModified(m_table.isModified());
    m_scheduleStatus->start();
    if (KeptTemplates *templates = m_services.templates) {
        templates->followProblems(this, [this](const QString &path, const QString &problem) {
            FileReports::showTemplateProblem(*m_services.dialogs, this, path, problem);
        });
    }
    m_activeScheduleFile = new FollowedSchedule(
        activePath, m_table, *m_services.dialogs, this,
        [this](const SafeFile::ReadResult &file) { return applyActiveSchedule(file); },
        m_services.look);
}

std::optional<TemplateStore::Failure> MainWindow::applyActiveSchedule(
    const SafeFile::ReadResult &file) {
    int activatedFrom = 1;
    const auto failure =
        m_templates.applyRead(m_table, TemplateStore::kActiveSlot, file, &activatedFrom);
    // The template the active schedule was saved from, so that the next save goes back there.
    if (QAbstractButton *button = m_templateButtons->button(activatedFrom); button && !failure) {
        button->setChecked(true);
        m_shownSlot = activatedFrom;
    }
    return failure;
}

void MainWindow::fitToTable() {
    const int wider = qMax(0, m_tableView->laidOutWidth() - kTableRect.width());
    m_tableView->resize(kTableRect.width() + wider, kTableRect.height());
    m_speechPanel->moveRight(wider);
    const QSize client = kClientSize + QSize(wider, 0);
    setFixedSize(client + QSize(0, StatusLine::kHeight));
    m_statusLine->setGeometry(0, client.height(), client.width(), StatusLine::kHeight);
}

void MainWindow::SaveAndActivate() {
    const auto failures = m_templates.SaveAndActivate(m_table, m_templateButtons->checkedId());
    // What was just written is no replacement by another program.
    if (m_activeScheduleFile) m_activeScheduleFile->acknowledge();
    FileReports::reportSaveFailures(*m_services.dialogs, this, failures, u"保存并启用"_s);
}

void MainWindow::LoadTemplate(int slot) {
    if (!settleUnsavedEdits(m_shownSlot)) {
        // The rows shown stay, and so does the button of their template.
        if (QAbstractButton *button = m_templateButtons->button(m_shownSlot)) {
            button->setChecked(true);
        }
        return;
    }
    m_shownSlot = slot;
    if (const auto failure = m_templates.LoadTemplate(m_table, slot)) reportLoadFailure(*failure);
}

bool MainWindow::settleUnsavedEdits(int slot) {
    if (!m_table.isModified()) return true;
    switch (m_services.dialogs->askUnsaved(
        this,
        u"表格里有未保存的修改。\n\n要先保存吗？（与“保存并启用”相同：保存为当前日程和%1）"_s.arg(
            templateName(slot)))) {
        case OperatorDialogs::UnsavedAnswer::Discard:
            return true;
        case OperatorDialogs::UnsavedAnswer::Cancel:
            return false;
        case OperatorDialogs::UnsavedAnswer::Save:
            break;
    }
    const QList<TemplateStore::Failure> failures = m_templates.SaveAndActivate(m_table, slot);
    FileReports::reportSaveFailures(*m_services.dialogs, this, failures, u"保存并启用"_s);
    return failures.isEmpty();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    if (settleUnsavedEdits(m_templateButtons->checkedId())) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::reportLoadFailure(const TemplateStore::Failure &failure) {
    FileReports::reportLoadFailure(*m_services.dialogs, this, failure);
}

void MainWindow::addRow() {
    const int column = m_tableView->CursorColumn();
    const int row = m_rowCommands.addRow(m_tableView->CursorRow());
    m_tableView->setCurrentCell(row, column > 0 ? column : Column::PlayTime);
}

void MainWindow::showSecond(const QString &nowText, const QString &weekdayDigit) {
    if (m_activeScheduleFile) m_activeScheduleFile->secondPassed();
    m_clockLabel->setText(nowText);
    m_weekdayLabel->setText(weekdayDigit);
}

void MainWindow::preview() { m_services.runner->preview(m_tableView->CursorRow()); }

void MainWindow::openAboutWindow() {
    Autostart autostart(Autostart::Program::full(), QCoreApplication::applicationFilePath(),
                        m_services.runDirectory());
    AboutWindow about({
        .runDirectory = m_services.runDirectory,
        .dialogs = m_services.dialogs,
        .openFile = m_services.openFile,
        .autostart = &autostart,
    });
    about.exec();
    show();
    raise();
    activateWindow();
}

void MainWindow::StopAll() { m_services.runner->StopAll(); }

void MainWindow::deleteRow() { m_rowCommands.deleteRow(m_tableView->CursorRow()); }
