#include "statusline.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTime>

#include "records/playlog.h"
#include "schedule/scheduletable.h"
#include "ui/clocklabel.h"
#include "ui/playlogwindow.h"

using namespace Qt::Literals::StringLiterals;

/// A part of the status line: a text in its forms, of which the line chooses the longest that
/// fits the room it gives.
class FittedLabel : public QLabel {
public:
    /// What is shortened when the shortest form does not fit.
    enum class Shorten {
        File,  ///< the file name in the last form; the rest stays whole
        End,   ///< the last form's end
        None,  ///< nothing: the last form is the shortest
    };

    FittedLabel(const QString &name, Shorten shorten, QWidget *parent)
        : QLabel(parent), m_shorten(shorten) {
        setObjectName(name);
        setTextFormat(Qt::PlainText);
        hide();
    }

    void setFitting(const StatusLine::Fitting &fitting, const QString &tip = {}) {
        m_fitting = fitting;
        setToolTip(tip.isEmpty() ? fitting.text : tip);
    }
    bool isSet() const { return !m_fitting.text.isEmpty(); }
    const QString &wholeText() const { return m_fitting.text; }

    int formCount() const { return int(m_fitting.shorter.size()) + 1; }
    int formWidth(int form) const { return textWidth(formText(form)); }
    /// The least room it is shown in: its last form with the file name cut to a few
    /// characters, or its end.
    int leastWidth() const {
        const QString last = formText(formCount() - 1);
        if (m_shorten == Shorten::File && !m_fitting.file.isEmpty() &&
            last.contains(m_fitting.file)) {
            return textWidth(QString(last).replace(m_fitting.file, m_fitting.file.left(1) + u'…'));
        }
        if (m_shorten == Shorten::None) return textWidth(last);
        return std::min(textWidth(last), textWidth(last.left(2) + u'…'));
    }
    /// Shows the longest form that fits `width`, or the last one shortened to it.
    void fit(int width) {
        for (int form = 0; form < formCount(); ++form) {
            if (formWidth(form) <= width) {
                setShown(formText(form));
                return;
            }
        }
        const QString last = formText(formCount() - 1);
        const QFontMetrics metrics = fontMetrics();
        if (m_shorten == Shorten::File && !m_fitting.file.isEmpty() &&
            last.contains(m_fitting.file)) {
            const int rest = textWidth(QString(last).remove(m_fitting.file));
            setShown(QString(last).replace(
                m_fitting.file,
                metrics.elidedText(m_fitting.file, Qt::ElideMiddle, std::max(0, width - rest))));
        } else {
            setShown(metrics.elidedText(last, Qt::ElideRight, width));
        }
    }
    /// What it shows, empty when hidden.
    QString shown() const { return isHidden() ? QString() : text(); }

private:
    QString formText(int form) const {
        return form == 0 ? m_fitting.text : m_fitting.shorter.value(form - 1);
    }
    int textWidth(const QString &text) const {
        // The label's own margins and a pixel of slack, so that no text is clipped.
        return fontMetrics().horizontalAdvance(text) + 2 * margin() + 2;
    }
    void setShown(const QString &text) {
        // Set only when it changed: a label lays itself out again at each new text.
        if (this->text() != text) setText(text);
    }

    Shorten m_shorten;
    StatusLine::Fitting m_fitting;
};

namespace {

constexpr int kSpacing = 12;
constexpr int kLeftMargin = 8;
constexpr int kRightMargin = 4;

void setWarning(QLabel *label, bool warning) {
    label->setStyleSheet(warning ? u"color: #c00000; font-weight: bold;"_s : QString());
}

StatusLine::Fitting plain(const QString &text, const QStringList &shorter = {}) {
    return {.text = text, .shorter = shorter, .file = {}};
}

}  // namespace

StatusLine::StatusLine(const ScheduleTable &table, PlayLog *playLog, QWidget *parent)
    : QFrame(parent), m_table(table), m_playLog(playLog) {
    setObjectName(u"状态栏"_s);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    using Shorten = FittedLabel::Shorten;
    m_alert = new FittedLabel(u"紧急广播标签"_s, Shorten::End, this);
    setWarning(m_alert, true);
    m_output = new FittedLabel(u"声音输出标签"_s, Shorten::End, this);
    m_scheduleProblem = new FittedLabel(u"日程问题标签"_s, Shorten::End, this);
    setWarning(m_scheduleProblem, true);
    m_clockProblem = new FittedLabel(u"时钟问题标签"_s, Shorten::None, this);
    setWarning(m_clockProblem, true);
    m_main = new FittedLabel(u"下一次铃声标签"_s, Shorten::File, this);
    // The countdown changes every second all day: drawn from pictures made once, at a fixed
    // width, so that a new count neither lays out the line nor rasterises text.
    m_countdown = new ClockLabel(this);
    m_countdown->setObjectName(u"倒计时标签"_s);
    m_countdown->hide();
    m_today = new FittedLabel(u"今天标签"_s, Shorten::End, this);
    m_template = new FittedLabel(u"模板标签"_s, Shorten::None, this);
    m_unsaved = new FittedLabel(u"未保存标签"_s, Shorten::None, this);
    m_unsaved->setFitting(plain(u"● 有未保存的修改"_s, {u"● 未保存"_s}), u"表格里有未保存的修改"_s);
    m_unsaved->setStyleSheet(u"color: #b35c00;"_s);
    m_startProblem = new FittedLabel(u"未响标签"_s, Shorten::End, this);
    setWarning(m_startProblem, true);
    m_logProblem = new FittedLabel(u"记录问题标签"_s, Shorten::End, this);
    setWarning(m_logProblem, true);
    m_campus = new FittedLabel(u"校园标签"_s, Shorten::End, this);

    // Reached by Tab and by Alt and the underlined letter; a click leaves the focus where it is.
    const auto addButton = [this](const QString &name, const QString &caption) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->setFlat(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->hide();
        m_buttons.append(button);
        return button;
    };
    m_restTodayButton = addButton(u"今日停铃按钮"_s, u"今日停铃(&T)"_s);
    m_restTodayButton->setCheckable(true);
    connect(m_restTodayButton, &QPushButton::clicked, this, &StatusLine::restTodayClicked);
    m_calendarButton = addButton(u"校历按钮"_s, u"校历(&C)"_s);
    connect(m_calendarButton, &QPushButton::clicked, this, &StatusLine::calendarRequested);
    m_campusButton = addButton(u"校园按钮"_s, u"校园(&M)"_s);
    m_campusButton->setToolTip(u"校园里所有的播放器，发布日程和发送命令"_s);
    connect(m_campusButton, &QPushButton::clicked, this, &StatusLine::campusRequested);
    m_playLogButton = addButton(u"播放记录按钮"_s, u"播放记录(&L)"_s);
    m_playLogButton->setVisible(playLog != nullptr);
    connect(m_playLogButton, &QPushButton::clicked, this, &StatusLine::openPlayLog);

    connect(&table, &ScheduleTable::modifiedChanged, this, [this] { fitParts(); });
    if (playLog) {
        connect(playLog, &PlayLog::writeFailed, this, &StatusLine::setLogProblem);
        connect(playLog, &PlayLog::writeRecovered, this, [this] { setLogProblem({}); });
    }
    fitParts();
}

StatusLine::~StatusLine() = default;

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
    const QString shown = silent ? text : u"声音：%1"_s.arg(text);
    m_output->setFitting(
        plain(shown, silent ? QStringList{u"没有声音设备"_s} : QStringList{}),
        silent ? u"没有可用的声音设备：铃声照常计时，但听不到"_s : u"声音输出到：%1"_s.arg(text));
    setWarning(m_output, silent);
    fitParts();
}

void StatusLine::setNextBell(const Fitting &lead, const QString &countdown) {
    // Laid out again only when the lead changed: the countdown changes every second.
    const bool sameLead = lead.text == m_nextBell.text && lead.shorter == m_nextBell.shorter &&
                          countdown.isEmpty() == m_nextBellCountdown.isEmpty();
    m_nextBell = lead;
    m_nextBellCountdown = countdown;
    if (!m_playing.text.isEmpty()) return;
    if (sameLead) {
        if (m_countdown->text() != countdown) m_countdown->setText(countdown);
        return;
    }
    showMain();
}

void StatusLine::setPlaying(const Fitting &text, const QString &countdown) {
    const bool sameText = text.text == m_playing.text && text.shorter == m_playing.shorter &&
                          countdown.isEmpty() == m_playingCountdown.isEmpty();
    m_playing = text;
    m_playingCountdown = countdown;
    if (sameText) {
        if (m_countdown->text() != countdown) m_countdown->setText(countdown);
        return;
    }
    showMain();
}

void StatusLine::showMain() {
    const bool playing = !m_playing.text.isEmpty();
    const QString &countdown = playing ? m_playingCountdown : m_nextBellCountdown;
    m_main->setFitting(playing ? m_playing : m_nextBell);
    // Green while something plays, as the row in the table is.
    m_main->setStyleSheet(playing ? u"color: #1d6b1d;"_s : QString());
    m_countdown->setText(countdown);
    fitParts();
}

void StatusLine::setAlert(const Fitting &text) {
    // Set each second while an alert sounds: laid out again only when a form changed.
    if (text.text == m_alertShown.text && text.shorter == m_alertShown.shorter) return;
    m_alertShown = text;
    m_alert->setFitting(text);
    fitParts();
}

void StatusLine::setScheduleProblem(const Fitting &text) {
    m_scheduleProblem->setFitting(text);
    fitParts();
}

void StatusLine::setClockProblem(const QString &problem) {
    // Said about once a minute: laid out again only when it changed (the tooltip is the
    // problem, empty while there is none).
    if (problem == m_clockProblem->toolTip()) return;
    m_clockProblem->setFitting(problem.isEmpty() ? Fitting{} : plain(u"时钟未同步"_s), problem);
    fitParts();
}

void StatusLine::setToday(const QString &described) {
    m_today->setFitting(described.isEmpty() ? Fitting{}
                                            : plain(u"今天："_s + described, {described}));
    // A day without bells is worth a second look.
    m_today->setStyleSheet(described.endsWith(u"不响铃"_s) ? u"color: #b35c00;"_s : QString());
    fitParts();
}

QString StatusLine::todayText() const {
    return m_today->isSet() ? m_today->wholeText() : QString();
}

void StatusLine::setRestToday(bool resting, bool usable, const QString &why) {
    m_restTodayButton->setChecked(resting);
    m_restTodayButton->setEnabled(usable);
    m_restTodayButton->setToolTip(!usable   ? why
                                  : resting ? u"今天不响铃；再按一次恢复响铃"_s
                                            : u"今天不再响铃（只限今天）"_s);
    if (m_restTodayButton->isHidden()) {
        m_restTodayButton->show();
        m_calendarButton->show();
        fitParts();
    }
}

bool StatusLine::showsRestToday() const {
    return !m_restTodayButton->isHidden() && m_restTodayButton->isChecked();
}

void StatusLine::setCampusLink(bool shown) {
    if (m_campusButton->isHidden() != shown) return;
    m_campusButton->setVisible(shown);
    fitParts();
}

void StatusLine::setTemplateName(const QString &name) {
    m_template->setFitting(name.isEmpty() ? Fitting{}
                                          : plain(name, {QString(name).remove(u"当前："_s)}));
    fitParts();
}

void StatusLine::setLogProblem(const QString &reason) {
    m_logProblem->setFitting(
        reason.isEmpty() ? Fitting{}
                         : plain(u"播放记录无法写入：%1"_s.arg(reason), {u"播放记录无法写入"_s}));
    fitParts();
}

void StatusLine::setStartProblem(const QString &text) {
    const qsizetype colon = text.indexOf(u'：');
    m_startProblem->setFitting(
        plain(text, colon > 0 ? QStringList{text.left(colon)} : QStringList{}),
        text.isEmpty()
            ? QString()
            : u"%1\n%2 起，详见播放记录"_s.arg(text, QTime::currentTime().toString(u"HH:mm:ss"_s)));
    fitParts();
}

void StatusLine::setCampus(const Fitting &text, const QString &tip, bool trouble) {
    m_campus->setFitting(text, tip);
    setWarning(m_campus, trouble);
    fitParts();
}

void StatusLine::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    fitParts();
}

bool StatusLine::event(QEvent *event) {
    const bool handled = QFrame::event(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::PolishRequest) {
        fitParts();
    }
    return handled;
}

void StatusLine::fitParts() {
    const QFontMetrics metrics = fontMetrics();
    m_countdown->setFixedSize(metrics.horizontalAdvance(u"7天 00:00:00"_s) + 4,
                              std::min(metrics.height() + 4, height()));
    const bool countdownShown = !m_countdown->text().isEmpty();

    // The buttons at the right end, as wide as their captions.
    int right = width() - kRightMargin;
    for (auto button = m_buttons.rbegin(); button != m_buttons.rend(); ++button) {
        if ((*button)->isHidden()) continue;
        const QSize size = (*button)->sizeHint();
        right -= size.width();
        (*button)->setGeometry(right, (height() - size.height()) / 2, size.width(), size.height());
    }

    struct Part {
        FittedLabel *label;
        int extra = 0;   // beside it: the countdown
        int width = -1;  // the room given to its text; -1: hidden
    };
    const bool unsaved = m_table.isModified();
    // By weight.
    QList<Part> parts;
    for (FittedLabel *label : {m_alert, m_scheduleProblem, m_main, m_clockProblem, m_startProblem,
                               m_logProblem, m_campus, m_unsaved, m_today, m_template, m_output}) {
        if (!label->isSet() || (label == m_unsaved && !unsaved)) continue;
        parts.append({label, label == m_main && countdownShown ? m_countdown->width() + 4 : 0});
    }
    // First each part's least, by weight: the alert, the schedule's problem and what plays or
    // comes in their shortest form where it fits, the others shortened. Then as much more as
    // fits, by weight.
    int room = right - kLeftMargin;
    for (Part &part : parts) {
        const bool first =
            part.label == m_alert || part.label == m_scheduleProblem || part.label == m_main;
        const int shortest = part.label->formWidth(part.label->formCount() - 1);
        const int least = part.label->leastWidth();
        if (first && shortest + part.extra + kSpacing <= room) {
            part.width = shortest;
        } else if (least + part.extra + kSpacing <= room) {
            part.width = least;
        } else {
            continue;
        }
        room -= part.width + part.extra + kSpacing;
    }
    for (Part &part : parts) {
        if (part.width < 0) continue;
        const int most = part.width + room;
        int best = part.width;
        for (int form = part.label->formCount() - 1; form >= 0; --form) {
            const int width = part.label->formWidth(form);
            if (width <= most) best = std::max(best, width);
        }
        // Short of its last form: as much of it as the room holds.
        if (best < part.label->formWidth(part.label->formCount() - 1)) best = most;
        room -= best - part.width;
        part.width = best;
    }

    // Placed: the alert, the output, the schedule's and the clock's problems and what plays or
    // comes from the left; the others against the buttons.
    const auto widthOf = [&parts](const FittedLabel *label) {
        for (const Part &part : parts) {
            if (part.label == label) return part.width;
        }
        return -1;
    };
    const auto place = [this, &widthOf](FittedLabel *label, int x) {
        const int width = widthOf(label);
        if (width < 0) {
            label->hide();
            return 0;
        }
        label->fit(width);
        label->setGeometry(x, 0, width, height());
        label->show();
        return width;
    };
    int left = kLeftMargin;
    for (FittedLabel *label : {m_alert, m_output, m_scheduleProblem, m_clockProblem, m_main}) {
        const int width = place(label, left);
        if (width > 0) left += width + (label == m_main ? 4 : kSpacing);
    }
    const bool mainShown = !m_main->isHidden();
    m_countdown->setVisible(mainShown && countdownShown);
    if (!m_countdown->isHidden()) {
        m_countdown->move(left, (height() - m_countdown->height()) / 2);
    }
    int end = right - kSpacing;
    for (FittedLabel *label :
         {m_logProblem, m_startProblem, m_campus, m_unsaved, m_template, m_today}) {
        const int width = widthOf(label);
        if (width >= 0) end -= width;
        if (place(label, end) > 0) end -= kSpacing;
    }
    QStringList whole;
    for (const Part &part : parts) whole.append(part.label->toolTip());
    setToolTip(whole.join(u'\n'));
}

QString StatusLine::alertText() const { return m_alert->shown(); }
QString StatusLine::outputText() const { return m_output->shown(); }
QString StatusLine::nextBellText() const {
    if (!m_playing.text.isEmpty()) return {};
    const QString lead = m_main->shown();
    return m_countdown->isHidden() ? lead : lead + u' ' + m_countdown->text();
}
QString StatusLine::playingText() const {
    if (m_playing.text.isEmpty()) return {};
    const QString lead = m_main->shown();
    return m_countdown->isHidden() ? lead : lead + u' ' + m_countdown->text();
}
QString StatusLine::scheduleProblemText() const { return m_scheduleProblem->shown(); }
QString StatusLine::clockProblemText() const { return m_clockProblem->shown(); }
QString StatusLine::templateText() const { return m_template->shown(); }
bool StatusLine::showsUnsaved() const { return !m_unsaved->isHidden(); }
QString StatusLine::logProblemText() const { return m_logProblem->shown(); }
QString StatusLine::startProblemText() const { return m_startProblem->shown(); }
QString StatusLine::campusText() const { return m_campus->shown(); }
