#pragma once

#include <QDialog>
#include <array>

class QCheckBox;

/// Chooses the weekdays of a schedule row with seven check boxes, Monday to Sunday.
class WeekdayDialog : public QDialog {
    Q_OBJECT

public:
    explicit WeekdayDialog(QWidget *parent = nullptr);

    /// Checks the box of every day whose digit occurs in the cell's text; unchecks none.
    void setWeekdays(const QString &cellText);
    /// The canonical list of the checked days, such as "1,2,3,4,5,".
    QString weekdaysText() const;

    void selectAll();
    void selectNone();
    void invert();

private:
    std::array<QCheckBox *, 7> m_days{};
};
