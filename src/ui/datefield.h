#pragma once

#include <QDate>
#include <QLineEdit>
#include <QPointer>

class QCalendarWidget;

/// A date typed as one text ("2026-12-19"; also "2026/12/19", "2026.12.19", "20261219",
/// "2026-1-5"), not in year, month and day sections: one Tab enters and leaves it, and a date
/// typed in one go is that date wherever the cursor stood or whatever part was selected. The
/// arrows step a day, Page Up and Page Down a month; Alt+Down or F4 opens a month to pick from.
/// A text that is no date is shown red, and date() is then invalid.
class DateField : public QLineEdit {
    Q_OBJECT

public:
    explicit DateField(QWidget *parent = nullptr);

    /// The date the text names; invalid while it names none.
    QDate date() const { return m_date; }
    void setDate(QDate date);

    /// The date a text names, or an invalid date.
    static QDate parse(const QString &text);

Q_SIGNALS:
    /// The text names another date than before.
    void dateChanged(QDate date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void readText();
    void stepBy(int days, int months);
    void openMonth();

    QDate m_date;
    // What was typed since the last key that did not type, for a date typed over another.
    QString m_typed;
    QPointer<QCalendarWidget> m_month;
};
