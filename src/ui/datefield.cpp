/*
 * Provides a one-line date entry that accepts several written forms, including full-width ones,
 * and keeps date() in step with the text. Every text change, typed or set, passes through
 * readText(): it parses the text, colours it red when it names no date and signals a newly named
 * valid date. keyPressEvent handles the stepping keys and the month popup itself, and it gathers
 * the characters typed in one go in m_typed, so that a whole date typed beside an old one replaces
 * it. Focus and mouse presses end that run.
 */
#include "datefield.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>

using namespace Qt::Literals::StringLiterals;

namespace {

// Digits and the separators a date is written with, also as a Chinese input method types them
// (full-width); the validator refuses any other character.
const QString kDateCharacters = u"0-9０-９\\-/.－／．年月日 "_s;

// Maps full-width digits and separators to ASCII, so "２０２６／１２／１９" becomes "2026/12/19". 年, 月 and 日
// stay as they are, since parse() accepts them.
QString halfWidth(const QString &text) {
    QString plain = text;
    for (QChar &c : plain) {
        if (c >= u'０' && c <= u'９') {
            c = QChar(c.unicode() - u'０' + u'0');
        } else if (c == u'－') {
            c = u'-';
        } else if (c == u'／') {
            c = u'/';
        } else if (c == u'．') {
            c = u'.';
        }
    }
    return plain;
}

bool isDateText(const QString &typed) {
    // Unlike the validator's pattern, this one needs at least one character, so a key with no
    // text, such as Shift or an arrow, never counts as typing.
    static const QRegularExpression characters(u"^["_s + kDateCharacters + u"]+$"_s);
    return characters.match(typed).hasMatch();
}

}  // namespace

DateField::DateField(QWidget *parent) : QLineEdit(parent) {
    // The validator limits only which characters may stand, not their order, so half-typed dates
    // are allowed and readText() judges them.
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(u"["_s + kDateCharacters + u"]*"_s), this));
    setPlaceholderText(u"如 2026-12-19"_s);
    setToolTip(u"输入日期，如 2026-12-19；↑↓ 加减一天，Alt+↓ 打开月历"_s);
    QAction *pick = addAction(style()->standardIcon(QStyle::SP_ArrowDown), TrailingPosition);
    pick->setToolTip(u"从月历中选择（Alt+↓）"_s);
    connect(pick, &QAction::triggered, this, &DateField::openMonth);
    connect(this, &QLineEdit::textChanged, this, &DateField::readText);
    // Shown in one form once the operator leaves it, whichever form was typed.
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (m_date.isValid()) setDate(m_date);
    });
}

QDate DateField::parse(const QString &text) {
    static const QRegularExpression parts(
        u"^(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,2})\\s*日?$"_s);
    static const QRegularExpression digits(u"^(\\d{4})(\\d{2})(\\d{2})$"_s);
    // Example: "2026年1月5日" matches the first pattern as 2026, 1 and 5, and "20261219" matches only
    // the second. "2026-13-40" matches, but QDate refuses month 13, so the result is invalid.
    const QString plain = halfWidth(text).trimmed();
    QRegularExpressionMatch match = parts.match(plain);
    if (!match.hasMatch()) match = digits.match(plain);
    if (!match.hasMatch()) return {};
    return QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
}

void DateField::setDate(QDate date) {
    // A set date is not typing, so the typed run ends. setText() then reaches readText() through
    // textChanged, which updates m_date and signals.
    m_typed.clear();
    setText(date.isValid() ? date.toString(u"yyyy-MM-dd"_s) : QString());
}

void DateField::readText() {
    const QDate date = parse(text());
    // A default palette, set whenever the date is valid, undoes an earlier red. An empty text is
    // invalid too, so it is also marked red.
    QPalette shown;
    if (!date.isValid()) shown.setColor(QPalette::Text, QColor(0xc0, 0, 0));
    setPalette(shown);
    // An invalid date is stored without a signal, so listeners keep the last valid date.
    if (date == m_date) return;
    m_date = date;
    if (date.isValid()) Q_EMIT dateChanged(date);
}

void DateField::keyPressEvent(QKeyEvent *event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Checked before the switch, which would otherwise take Alt+Down as a step back of one day.
    if (event->key() == Qt::Key_F4 ||
        (event->key() == Qt::Key_Down && (modifiers & Qt::AltModifier))) {
        openMonth();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Up:
            stepBy(1, 0);
            return;
        case Qt::Key_Down:
            stepBy(-1, 0);
            return;
        case Qt::Key_PageUp:
            stepBy(0, 1);
            return;
        case Qt::Key_PageDown:
            stepBy(0, -1);
            return;
        default:
            break;
    }
    const QString typed = event->text();
    const bool typing = isDateText(typed) &&
                        !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Any other key, such as a Ctrl shortcut, Backspace or an arrow, ends the typed run, so a
    // later date is judged only by what is typed after it.
    if (!typing) m_typed.clear();
    QLineEdit::keyPressEvent(event);
    if (!typing) return;
    m_typed += typed;
    // A whole date typed over another, or beside it, is the date meant: whatever part was
    // selected or wherever the cursor stood, the text around it is not kept.
    if (!parse(text()).isValid() && parse(m_typed).isValid()) {
        // Example: with the cursor after "2026-12-19", typing "2027-01-02" leaves
        // "2026-12-192027-01-02", which parses to nothing. m_typed holds that new date, so the
        // text becomes it alone.
        const QString kept = m_typed;
        setText(kept);
        m_typed = kept;
    }
}

void DateField::focusInEvent(QFocusEvent *event) {
    // The cursor may now stand anywhere, so what was typed earlier no longer lies beside it.
    m_typed.clear();
    QLineEdit::focusInEvent(event);
}

void DateField::mousePressEvent(QMouseEvent *event) {
    m_typed.clear();
    QLineEdit::mousePressEvent(event);
}

void DateField::stepBy(int days, int months) {
    // There is nothing to step from while the text names no date. Months are added first: one
    // month from 2026-01-31 gives 2026-02-28, because QDate::addMonths keeps to the month's last
    // day.
    if (!m_date.isValid()) return;
    setDate(m_date.addMonths(months).addDays(days));
    // Selected, so that a date typed next replaces it.
    selectAll();
}

void DateField::openMonth() {
    // Made once and kept; the QPointer becomes null if the popup is deleted, and it is then made
    // again.
    if (!m_month) {
        m_month = new QCalendarWidget(this);
        m_month->setObjectName(u"月历"_s);
        m_month->setWindowFlags(Qt::Popup);
        m_month->setFirstDayOfWeek(Qt::Monday);
        m_month->setGridVisible(true);
        const auto choose = [this](QDate date) {
            setDate(date);
            m_month->close();
            setFocus(Qt::PopupFocusReason);
            selectAll();
        };
        // A click or Enter on a day takes it; Escape closes the month and keeps the date.
        connect(m_month, &QCalendarWidget::clicked, this, choose);
        connect(m_month, &QCalendarWidget::activated, this, choose);
    }
    // Opens at today when the field names no date.
    m_month->setSelectedDate(m_date.isValid() ? m_date : QDate::currentDate());
    m_month->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen *shown = screen()) {
        const QRect room = shown->availableGeometry();
        // Kept inside the screen's free area horizontally, and moved above the field when it would
        // reach past the bottom.
        at.setX(qBound(room.left(), at.x(), room.right() - m_month->width()));
        if (at.y() + m_month->height() > room.bottom()) {
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_month->height());
        }
    }
    m_month->move(at);
    m_month->show();
    m_month->setFocus(Qt::PopupFocusReason);
}
