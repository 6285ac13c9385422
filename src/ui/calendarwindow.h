#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

#include "schedule/schoolcalendar.h"

class DateField;
class QCalendarWidget;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

/// Edits one entry of the school calendar: its first and last day, what those days are, and
/// a note. Dates are typed whole (DateField). A date that is none, or an entry that ends before
/// it begins, is refused with a message.
class CalendarEntryDialog : public QDialog {
    Q_OBJECT

public:
    /// Without templates (the compact player) the kind "按模板…" is offered only to an entry
    /// that already has it, so that editing its dates keeps it.
    explicit CalendarEntryDialog(bool templatesApply, QWidget *parent = nullptr);

    void setEntry(const SchoolCalendar::Entry &entry);
    SchoolCalendar::Entry entry() const;

    void accept() override;

private:
    void showKindValue();

    DateField *m_from;
    DateField *m_to;
    QComboBox *m_kind;
    QComboBox *m_weekday;
    QComboBox *m_template;
    QLineEdit *m_note;
};

/// The school calendar "校历": a month whose days are coloured by what they are, and the list
/// of entries with which the operator adds, edits, removes and imports holidays. Dumb: it
/// takes the entries and gives back the edited list; the caller saves them on OK.
class CalendarWindow : public QDialog {
    Q_OBJECT

public:
    /// Asks the operator for an iCalendar file; nothing when they cancel.
    using FilePicker = std::function<std::optional<QString>()>;

    /// `templatesApply` is false for the compact player, which has no templates: its template
    /// days are not coloured and new entries cannot be template days.
    CalendarWindow(QList<SchoolCalendar::Entry> entries, bool templatesApply,
                   FilePicker pickIcsFile, QWidget *parent = nullptr);

    QList<SchoolCalendar::Entry> entries() const { return m_entries; }

    /// The background of a day in the month, by what the day is; invalid for an ordinary day.
    static QColor colourOf(SchoolCalendar::Day::Kind kind);
    /// The kind column's text: "不响铃", "按周一", "按模板三".
    static QString kindText(const SchoolCalendar::Entry &entry);

public Q_SLOTS:
    void addEntry(const SchoolCalendar::Entry &entry);
    void replaceEntry(int row, const SchoolCalendar::Entry &entry);
    void removeEntry(int row);
    /// Appends the all-day events of an iCalendar file as rest days and says how many it took
    /// and left out, or why it took none.
    void importFile(const QString &path);

private:
    void showEntries();
    void paintMonth();
    void editSelected();
    void updateButtons();
    void showMessage(bool failure, const QString &text);

    QList<SchoolCalendar::Entry> m_entries;
    bool m_templatesApply;
    FilePicker m_pickIcsFile;
    QCalendarWidget *m_month;
    QTableWidget *m_table;
    QPushButton *m_edit;
    QPushButton *m_remove;
};
