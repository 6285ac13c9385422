#include "solowindow.h"

#include <QCoreApplication>
#include <QPushButton>

#include "editing/filereports.h"
#include "launch/autostart.h"
#include "schedule/scheduletable.h"
#include "station/station.h"
#include "ui/alertbutton.h"
#include "ui/compactaboutwindow.h"
#include "ui/controls.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const int kScheduleSlot = Edition::compact().scheduleSlot;

// The buttons on the right end at x 808; below the table, y 312 to 336 stays free. A table
// whose columns need more room at the font in use widens, and the buttons and the window with
// it. This is the window's smallest size; what the operator drags it larger by goes to the
// table.
constexpr QSize kClientSize(824, 348);
constexpr QRect kTableRect(16, 64, 704, 232);
constexpr int kButtonsLeft = 736;
// The emergency broadcast's button heads the column of buttons, right of the clock; wider than
// they are, for its longer caption, its right edge in line with theirs.
constexpr QRect kAlertRect(688, 12, 120, 40);

}  // namespace

SoloWindow::SoloWindow(Station &station, OperatorDialogs *dialogs, QWidget *parent)
    : ScheduleWindow(station, dialogs,
                     {.client = kClientSize,
                      .table = kTableRect,
                      .clock = QRect(272, 8, 224, 48),
                      .weekday = QRect(152, 456, 312, 72)},
                     parent) {
    struct Button {
        QString name, caption;
        void (SoloWindow::*action)();
    };
    const Button buttons[] = {
        {u"试听按钮"_s, u"试听音乐"_s, &SoloWindow::preview},
        {u"停止按钮"_s, u"停止播放"_s, &SoloWindow::StopAll},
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
        // Right of the table, they keep to the top right corner as the window grows.
        anchor(control, Qt::RightEdge);
        m_sideButtons.append(control);
        top += 40;
    }

    // No speech here: the kinds that read a text are offered greyed.
    m_alertButton = addAlertButton(kAlertRect, false);
    anchor(m_alertButton, Qt::RightEdge);

    finishLayout();
}

SoloWindow::~SoloWindow() = default;

void SoloWindow::tableWidened(int wider) {
    for (QPushButton *button : std::as_const(m_sideButtons)) {
        button->move(kButtonsLeft + wider, button->y());
    }
    m_alertButton->move(kAlertRect.left() + wider, kAlertRect.top());
}

void SoloWindow::save() {
    QStringList kept;
    const auto failure = files().saveTemplate(table(), kScheduleSlot, &kept);
    // What was just written is no replacement by another program.
    if (failure) {
        station().acknowledgeSchedule();
    } else {
        station().scheduleSaved();
    }
    FileReports::reportKeptDamaged(dialogs(), this, kept);
    if (failure) FileReports::reportSaveFailures(dialogs(), this, {*failure}, u"模板保存"_s);
}

bool SoloWindow::saveTable() {
    save();
    return !table().isModified();  // a failed save was reported and keeps the edits
}

QString SoloWindow::unsavedQuestion() const {
    return u"表格里有未保存的修改。\n\n要先保存吗？（与“模板保存”相同）"_s;
}

void SoloWindow::load() {
    if (!settleUnsavedEdits()) return;
    bool missing = false;
    if (const auto failure = files().LoadTemplate(table(), kScheduleSlot, &missing)) {
        reportLoadFailure(*failure);
    } else if (missing) {
        dialogs().reportError(
            this, u"没有保存过的日程"_s,
            u"还没有保存过日程文件：\n%1\n\n表格没有改动。"_s.arg(station().schedulePath()));
    }
}

void SoloWindow::openAboutWindow() {
    Autostart autostart(Edition::compact(), QCoreApplication::applicationFilePath(),
                        station().folder());
    CompactAboutWindow about({.dialogs = &dialogs(), .autostart = &autostart});
    about.exec();
    show();
    raise();
    activateWindow();
}
