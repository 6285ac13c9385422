/*
 * Builds a fixed-size dialog of seven check boxes, one per day from Monday to Sunday, with buttons
 * to check all, none or the opposite, and one to confirm. setWeekdays reads a schedule cell's text
 * into the boxes through CellText::weekdaysFromText, and weekdaysText turns the checked boxes back
 * into cell text through CellText::weekdaysText. Both use the same index for a day, 0 for Monday
 * up to 6 for Sunday, in m_days and in CellText::WeekdaySet.
 */
#include "weekdaydialog.h"

#include <QCheckBox>
#include <QPushButton>

#include "schedule/celltexts.h"

using namespace Qt::Literals::StringLiterals;

WeekdayDialog::WeekdayDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(u"选择播放星期"_s);
    setFixedSize(248, 230);

    const QStringList names = {u"星期一"_s, u"星期二"_s, u"星期三"_s, u"星期四"_s,
                               u"星期五"_s, u"星期六"_s, u"星期日"_s};
    const int tops[] = {11, 41, 71, 101, 131, 161, 195};
    for (int day = 0; day < 7; ++day) {
        auto *box = new QCheckBox(names[day], this);
        box->setObjectName(names[day]);
        box->setGeometry(24, tops[day], 80, 24);
        m_days[day] = box;
    }

    const auto addButton = [this](const QString &name, const QString &caption, int top) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->setGeometry(136, top, 88, 32);
        // Turning auto-default off keeps a focused button from taking Enter, so Enter always
        // reaches the confirm button that is made the default below.
        button->setAutoDefault(false);
        return button;
    };
    connect(addButton(u"全选按钮"_s, u"全选"_s, 24), &QPushButton::clicked, this,
            &WeekdayDialog::selectAll);
    connect(addButton(u"全不选按钮"_s, u"全不选"_s, 69), &QPushButton::clicked, this,
            &WeekdayDialog::selectNone);
    connect(addButton(u"反选按钮"_s, u"反选"_s, 114), &QPushButton::clicked, this,
            &WeekdayDialog::invert);
    QPushButton *confirm = addButton(u"确认"_s, u"确认"_s, 160);
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
}

// Because no box is unchecked here, calling this on a dialog whose boxes are already checked adds
// the cell's days to those checks.
void WeekdayDialog::setWeekdays(const QString &cellText) {
    const CellText::WeekdaySet days = CellText::weekdaysFromText(cellText);
    for (int day = 0; day < 7; ++day) {
        if (days[day]) m_days[day]->setChecked(true);
    }
}

// Index day of m_days fills index day of the set, so the text lists the checked days in order from
// Monday to Sunday.
QString WeekdayDialog::weekdaysText() const {
    CellText::WeekdaySet days{};
    for (int day = 0; day < 7; ++day) days[day] = m_days[day]->isChecked();
    return CellText::weekdaysText(days);
}

void WeekdayDialog::selectAll() {
    for (QCheckBox *box : m_days) box->setChecked(true);
}

void WeekdayDialog::selectNone() {
    for (QCheckBox *box : m_days) box->setChecked(false);
}

// Each box is flipped on its own: with Monday and Friday checked, the other five end up checked
// and those two end up unchecked.
void WeekdayDialog::invert() {
    for (QCheckBox *box : m_days) box->setChecked(!box->isChecked());
}
