#include "statusline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTime>

#include "records/playlog.h"
#include "schedule/scheduletable.h"
#include "ui/clocklabel.h"
#include "ui/playlogwindow.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QLabel *addPart(QHBoxLayout *layout, const QString &name, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    return label;
}

void setWarning(QLabel *label, bool warning) {
    label->setStyleSheet(warning ? u"color: #c00000; font-weight: bold;"_s : QString());
}

}  // namespace

StatusLine::StatusLine(const ScheduleTable &table, PlayLog *playLog, QWidget *parent)
    : QFrame(parent), m_playLog(playLog) {
    setObjectName(u"状态栏"_s);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 4, 0);
    layout->setSpacing(12);
    m_output = addPart(layout, u"声音输出标签"_s, this);
    auto *nextBellLayout = new QHBoxLayout;
    nextBellLayout->setSpacing(4);
    layout->addLayout(nextBellLayout);
    m_nextBell = addPart(nextBellLayout, u"下一次铃声标签"_s, this);
    // The countdown changes every second all day: drawn from pictures made once, at a fixed
    // width, so that a new count neither lays out the line nor rasterises text.
    m_countdown = new ClockLabel(this);
    m_countdown->setObjectName(u"倒计时标签"_s);
    m_countdown->setFixedSize(fontMetrics().horizontalAdvance(u"7天 00:00:00"_s) + 4,
                              fontMetrics().height() + 4);
    nextBellLayout->addWidget(m_countdown);
    layout->addStretch(1);
    m_today = addPart(layout, u"今天标签"_s, this);
    m_today->hide();
    m_template = addPart(layout, u"模板标签"_s, this);
    m_unsaved = addPart(layout, u"未保存标签"_s, this);
    m_unsaved->setText(u"● 有未保存的修改"_s);
    m_unsaved->setStyleSheet(u"color: #b35c00;"_s);
    m_unsaved->setVisible(table.isModified());
    connect(&table, &ScheduleTable::modifiedChanged, m_unsaved, &QLabel::setVisible);
    m_startProblem = addPart(layout, u"未响标签"_s, this);
    setWarning(m_startProblem, true);
    m_startProblem->hide();
    m_logProblem = addPart(layout, u"记录问题标签"_s, this);
    setWarning(m_logProblem, true);
    m_logProblem->hide();
    // Reached by Tab and by Alt and the underlined letter; a click leaves the focus where it is.
    m_restTodayButton = new QPushButton(u"今日停铃(&T)"_s, this);
    m_restTodayButton->setObjectName(u"今日停铃按钮"_s);
    m_restTodayButton->setCheckable(true);
    m_restTodayButton->setFlat(true);
    m_restTodayButton->setFocusPolicy(Qt::TabFocus);
    m_restTodayButton->hide();
    layout->addWidget(m_restTodayButton);
    connect(m_restTodayButton, &QPushButton::clicked, this, &StatusLine::restTodayClicked);
    m_calendarButton = new QPushButton(u"校历(&C)"_s, this);
    m_calendarButton->setObjectName(u"校历按钮"_s);
    m_calendarButton->setFlat(true);
    m_calendarButton->setFocusPolicy(Qt::TabFocus);
    m_calendarButton->hide();
    layout->addWidget(m_calendarButton);
    connect(m_calendarButton, &QPushButton::clicked, this, &StatusLine::calendarRequested);
    m_playLogButton = new QPushButton(u"播放记录(&L)"_s, this);
    m_playLogButton->setObjectName(u"播放记录按钮"_s);
    m_playLogButton->setFlat(true);
    m_playLogButton->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(m_playLogButton);
    m_playLogButton->setVisible(playLog != nullptr);
    connect(m_playLogButton, &QPushButton::clicked, this, &StatusLine::openPlayLog);
    if (playLog) {
        connect(playLog, &PlayLog::writeFailed, this, &StatusLine::setLogProblem);
        connect(playLog, &PlayLog::writeRecovered, this, [this] { setLogProblem({}); });
    }
}

void StatusLine::openPlayLog() {
    if (!m_playLog) return;
    if (!m_playLogWindow) {
        // A window of its own, so that the main window stays usable beside it.
        m_playLogWindow = new PlayLogWindow(m_playLog->folder(), window());
        m_playLogWindow->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        m_playLogWindow->reload();
    }
    m_playLogWindow->show();
    m_playLogWindow->raise();
    m_playLogWindow->activateWindow();
}

void StatusLine::setOutput(const QString &text, bool silent) {
    m_output->setText(silent ? text : u"声音：%1"_s.arg(text));
    m_output->setToolTip(silent ? u"没有可用的声音设备：铃声照常计时，但听不到"_s
                                : u"声音输出到：%1"_s.arg(text));
    setWarning(m_output, silent);
}

void StatusLine::setNextBell(const QString &lead, const QString &countdown) {
    // Set only when it changed: a label lays itself out again at each new text.
    if (m_nextBell->text() != lead) {
        m_nextBell->setText(lead);
        m_countdown->setVisible(!countdown.isEmpty());
    }
    if (m_countdown->text() != countdown) m_countdown->setText(countdown);
}

void StatusLine::setToday(const QString &described) {
    m_today->setText(u"今天："_s + described);
    m_today->setVisible(!described.isEmpty());
    // A day without bells is worth a second look.
    m_today->setStyleSheet(described.endsWith(u"不响铃"_s) ? u"color: #b35c00;"_s : QString());
}

QString StatusLine::todayText() const { return m_today->isHidden() ? QString() : m_today->text(); }

void StatusLine::setRestToday(bool resting, bool usable, const QString &why) {
    m_restTodayButton->setChecked(resting);
    m_restTodayButton->setEnabled(usable);
    m_restTodayButton->setToolTip(!usable   ? why
                                  : resting ? u"今天不响铃；再按一次恢复响铃"_s
                                            : u"今天不再响铃（只限今天）"_s);
    m_restTodayButton->show();
    m_calendarButton->show();
}

bool StatusLine::showsRestToday() const {
    return !m_restTodayButton->isHidden() && m_restTodayButton->isChecked();
}

void StatusLine::setTemplateName(const QString &name) {
    m_template->setText(name);
    m_template->setVisible(!name.isEmpty());
}

void StatusLine::setLogProblem(const QString &reason) {
    m_logProblem->setText(u"播放记录无法写入：%1"_s.arg(reason));
    m_logProblem->setVisible(!reason.isEmpty());
}

void StatusLine::setStartProblem(const QString &text) {
    m_startProblem->setText(text);
    m_startProblem->setToolTip(text.isEmpty() ? QString()
                                              : u"%1 起，详见播放记录"_s.arg(
                                                    QTime::currentTime().toString(u"HH:mm:ss"_s)));
    m_startProblem->setVisible(!text.isEmpty());
}

QString StatusLine::outputText() const { return m_output->text(); }
QString StatusLine::nextBellText() const {
    return m_countdown->isHidden() ? m_nextBell->text()
                                   : m_nextBell->text() + u' ' + m_countdown->text();
}
QString StatusLine::templateText() const {
    return m_template->isHidden() ? QString() : m_template->text();
}
bool StatusLine::showsUnsaved() const { return !m_unsaved->isHidden(); }
QString StatusLine::logProblemText() const {
    return m_logProblem->isHidden() ? QString() : m_logProblem->text();
}
QString StatusLine::startProblemText() const {
    return m_startProblem->isHidden() ? QString() : m_startProblem->text();
}
