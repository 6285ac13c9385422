#pragma once

#include <QDate>
#include <QDialog>

class QDateEdit;
class QTableWidget;

/// Shows one day of the play log, oldest first, failures in red. Read only: it reads the
/// files afresh when the day changes or 刷新 is pressed, and never writes them.
class PlayLogWindow : public QDialog {
    Q_OBJECT

public:
    /// Shows today's events of the log in `folder`.
    explicit PlayLogWindow(const QString &folder, QWidget *parent = nullptr);

    /// Shows the events of `day`, read afresh even if it is the day shown.
    void setDate(QDate day);
    QDate date() const;
    /// Reads the shown day again and scrolls to its latest event.
    void reload();

private:
    QString m_folder;
    QDateEdit *m_date;
    QTableWidget *m_table;
};
