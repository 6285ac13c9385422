#include "mainwindow.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

#include "campus/campusconfig.h"
#include "editing/filereports.h"
#include "launch/autostart.h"
#include "office/officewindow.h"
#include "records/playlog.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "schedule/templatestore.h"
#include "station/station.h"
#include "ui/aboutwindow.h"
#include "ui/alertbutton.h"
#include "ui/controls.h"
#include "ui/settingsfile.h"
#include "ui/speechpanel.h"
#include "ui/statusline.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The rightmost control ends at x 832 and the template buttons at y 384; the window
// leaves a margin around them. A table whose columns need more room at the font in use
// widens, and the speech panel and the window with it. This is the window's smallest size;
// what the operator drags it larger by goes to the table.
constexpr QSize kClientSize(848, 396);
constexpr QRect kTableRect(16, 64, 488, 232);
// The settings file's group of the voice and rate the schedule's texts are read with.
const QString kSpeechGroup = u"speech"_s;
// The emergency broadcast's button: at the top right, right of the clock and above the speech
// panel, the one free place in sight; the row below the table is full.
constexpr QRect kAlertRect(696, 12, 120, 40);

}  // namespace

MainWindow::MainWindow(Station &station, const Services &services, QWidget *parent)
    : ScheduleWindow(station, services.dialogs,
                     {.client = kClientSize,
                      .table = kTableRect,
                      .clock = QRect(240, 8, 224, 48),
                      .weekday = QRect(96, 512, 312, 72)},
                     parent),
      m_services(services) {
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
    // Below the table, they keep to the bottom left corner as the window grows.
    for (const Button &button : buttons) {
        QPushButton *control =
            Controls::addButton(this, button.name, button.caption, QRect(button.left, 308, 72, 32));
        connect(control, &QPushButton::clicked, this, button.action);
        anchor(control, Qt::BottomEdge);
    }

    m_templateButtons =
        Controls::addTemplateButtons(this, {24, 93, 162, 231, 300, 369, 440}, 360, QSize(64, 24));
    for (QAbstractButton *button : m_templateButtons->buttons()) anchor(button, Qt::BottomEdge);
    // Clicking the checked button loads its template again, as any click does.
    connect(m_templateButtons, &QButtonGroup::idClicked, this, &MainWindow::LoadTemplate);

    m_speechPanel = new SpeechPanel(*m_services.speech, this);
    PlayLog *playLog = &station.playLog();
    connect(m_speechPanel, &SpeechPanel::readingStarted, playLog, [playLog](const QString &text) {
        PlayEvent event;
        event.event = u"speech"_s;
        event.detail = text.simplified().left(200);
        playLog->append(event);
    });
    m_speechPanel->start();
    keepSpokenVoice(station);
    // Right of the table: the text box grows taller, the rest keeps to the bottom right corner.
    for (QWidget *control : m_speechPanel->controls()) {
        anchor(control, control == m_speechPanel->textBox()
                            ? Qt::TopEdge | Qt::BottomEdge | Qt::RightEdge
                            : Qt::BottomEdge | Qt::RightEdge);
    }

    // It keeps to the top right corner as the window grows.
    m_alertButton = addAlertButton(kAlertRect, true);
    anchor(m_alertButton, Qt::RightEdge);

    finishLayout();
    const auto showTemplate = [this](int slot) {
        if (slot >= 1 && slot <= 7)
            statusLine().setTemplateName(u"当前："_s + TemplateStore::templateName(slot));
    };
    connect(m_templateButtons, &QButtonGroup::idToggled, this, [showTemplate](int slot, bool on) {
        if (on) showTemplate(slot);
    });
    showTemplate(m_templateButtons->checkedId());

    // A folder with a campus file is part of a campus: the office's window is a click away.
    statusLine().setCampusLink(
        QFileInfo::exists(QDir(station.folder()).filePath(CampusConfig::fileName())));
    connect(&statusLine(), &StatusLine::campusRequested, this, &MainWindow::openCampusWindow);
}

MainWindow::~MainWindow() = default;

// The schedule's texts are read with the panel's voice and rate: the choice kept in the settings
// file at the start, then each new one, kept there for the next start.
void MainWindow::keepSpokenVoice(Station &station) {
    const QString settings = QDir(station.folder()).filePath(station.edition().settingsFile());
    QString voice;
    int rate = -1;
    for (const auto &[key, value] : SettingsFile::readGroup(settings, kSpeechGroup)) {
        if (key == u"voice"_s) voice = value;
        if (key == u"rate"_s) rate = value.toInt();
    }
    if (!voice.isEmpty() || rate >= 0) m_speechPanel->choose(voice, rate);
    station.setSpokenVoice(m_speechPanel->chosenVoice(), m_speechPanel->rate());
    connect(m_speechPanel, &SpeechPanel::voiceChosen, this,
            [&station, settings](const QString &chosen, int chosenRate) {
                station.setSpokenVoice(chosen, chosenRate);
                SettingsFile::writeGroup(
                    settings, kSpeechGroup,
                    {{u"voice"_s, chosen}, {u"rate"_s, QString::number(chosenRate)}});
            });
}

void MainWindow::tableWidened(int wider) {
    m_speechPanel->moveRight(wider);
    m_alertButton->move(kAlertRect.left() + wider, kAlertRect.top());
}

void MainWindow::scheduleRead() {
    const int savedFrom = station().scheduleTemplate();
    if (QAbstractButton *button = m_templateButtons->button(savedFrom)) {
        button->setChecked(true);
        m_shownSlot = savedFrom;
    }
}

void MainWindow::SaveAndActivate() { saveAndActivate(m_templateButtons->checkedId()); }

bool MainWindow::saveTable() { return saveAndActivate(m_shownSlot); }

bool MainWindow::saveAndActivate(int slot) {
    QStringList kept;
    const QList<TemplateStore::Failure> failures = files().SaveAndActivate(table(), slot, &kept);
    // What was just written is no replacement by another program.
    const bool scheduleWritten =
        slot >= 1 && slot <= TemplateStore::kLastSlot &&
        std::none_of(failures.begin(), failures.end(), [this](const TemplateStore::Failure &f) {
            return f.path == station().schedulePath();
        });
    if (scheduleWritten) {
        station().scheduleSaved();
    } else {
        station().acknowledgeSchedule();
    }
    FileReports::reportKeptDamaged(dialogs(), this, kept);
    FileReports::reportSaveFailures(dialogs(), this, failures, u"保存并启用"_s);
    return failures.isEmpty();
}

void MainWindow::LoadTemplate(int slot) {
    if (!settleUnsavedEdits()) {
        // The rows shown stay, and so does the button of their template.
        if (QAbstractButton *button = m_templateButtons->button(m_shownSlot)) {
            button->setChecked(true);
        }
        return;
    }
    bool missing = false;
    if (const auto failure = files().LoadTemplate(table(), slot, &missing)) {
        reportLoadFailure(*failure);
    } else if (missing && !offerEmptyTemplate(slot)) {
        if (QAbstractButton *button = m_templateButtons->button(m_shownSlot)) {
            button->setChecked(true);
        }
        return;
    }
    m_shownSlot = slot;
}

bool MainWindow::offerEmptyTemplate(int slot) {
    const QString name = TemplateStore::templateName(slot);
    if (!dialogs().confirm(this, u"%1是空的"_s.arg(name),
                           u"%1还没有保存过。\n\n要清空表格来编辑%1吗？清空后表格里没有铃声，"
                           u"直到你填好并按“保存并启用”，或换回别的模板。\n\n"
                           u"不清空：表格里仍是原来的日程。"_s.arg(name))) {
        return false;
    }
    ScheduleTable &shown = table();
    CellGrid cells;
    QStringList header;
    for (int column = 0; column < shown.ColumnCount(); ++column) {
        header.append(shown.CellText(0, column));
    }
    cells.append(header);
    for (int row = 1; row <= station().edition().freshRows(); ++row) {
        QStringList cellsOfRow(shown.ColumnCount());
        cellsOfRow[Column::RowNumber] = QString::number(row);
        cells.append(cellsOfRow);
    }
    shown.replaceCells(cells);
    shown.markSaved();
    return true;
}

QString MainWindow::unsavedQuestion() const {
    return u"表格里有未保存的修改。\n\n要先保存吗？（与“保存并启用”相同：保存为当前日程和%1）"_s
        .arg(TemplateStore::templateName(m_shownSlot));
}

void MainWindow::openCampusWindow() {
    if (!m_campusWindow) {
        m_campusWindow =
            OfficeWindow::open(station().folder(),
                               {.table = [this] { return ScheduleFile::encode(table().cells()); },
                                .folder = station().folder(),
                                .defaultName = {}},
                               dialogs(), this);
        if (!m_campusWindow) return;
    }
    m_campusWindow->show();
    m_campusWindow->raise();
    m_campusWindow->activateWindow();
}

OfficeWindow *MainWindow::campusWindow() const { return m_campusWindow; }

void MainWindow::openAboutWindow() {
    Autostart autostart(Edition::full(), QCoreApplication::applicationFilePath(),
                        station().folder());
    AboutWindow about({
        .runDirectory = [&station = station()] { return station.folder(); },
        .dialogs = m_services.dialogs,
        .openFile = m_services.openFile,
        .autostart = &autostart,
    });
    about.exec();
    show();
    raise();
    activateWindow();
}
