/*
 * Lets the operator edit the school calendar's entry list, one entry at a time, and see the result
 * as coloured days in a month. CalendarWindow owns the list in m_entries. Each change (add,
 * replace, remove, import) updates that list and then calls showEntries, which rebuilds the table,
 * repaints the month and re-enables the buttons. Adding and editing open a CalendarEntryDialog
 * without blocking. Its accepted signal hands the edited entry back to addEntry or replaceEntry.
 * Importing reads the file through SafeFile and parses it with importIcs, then appends the events
 * it found.
 */
#include "calendarwindow.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include "files/safefile.h"
#include "schedule/icsimport.h"
#include "schedule/templatestore.h"
#include "ui/datefield.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Entry = SchoolCalendar::Entry;

// Monday first, so a weekday value of 1 to 7 is this array's index plus one, the same mapping
// entry() and kindText use.
const QString kWeekdays[] = {u"周一"_s, u"周二"_s, u"周三"_s, u"周四"_s,
                             u"周五"_s, u"周六"_s, u"周日"_s};

// A school's holidays for many years fit in a few hundred kilobytes.
constexpr qint64 kMaxIcsBytes = 16 * 1024 * 1024;

// The table's columns in display order; kColumnCount sizes both the table and the per-row text
// array in showEntries.
enum Column { kFrom, kTo, kKind, kNote, kColumnCount };

// The object name is the same Chinese text as the field's row label in the form.
DateField *dateField(const QString &name, QWidget *parent) {
    auto *field = new DateField(parent);
    field->setObjectName(name);
    return field;
}

// Wide enough for its placeholder at the font in use, with a character's room to spare,
// measured as QLineEdit measures its own size hint: the text, the margins it keeps inside its
// frame, and the frame.
void fitPlaceholder(QLineEdit *edit) {
    constexpr int kHorizontalMargin = 2;  // QLineEdit's, either side of the text
    const QMargins text = edit->textMargins();
    const QFontMetrics metrics = edit->fontMetrics();
    // The ideographic space is the spare character of room; the 2 px margin is counted on both
    // sides, plus any text margins set on the edit.
    const int inner = metrics.horizontalAdvance(edit->placeholderText() + u'　') +
                      2 * kHorizontalMargin + text.left() + text.right();
    QStyleOptionFrame option;
    option.initFrom(edit);
    // A frameless edit gets a line width of 0, so the style adds no frame around it.
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    // Only the width matters here; the height is taken from the edit's own size hint so that
    // sizeFromContents has a whole size to grow.
    const QSize fitting = edit->style()->sizeFromContents(
        QStyle::CT_LineEdit, &option, QSize(inner, edit->sizeHint().height()), edit);
    // This is only a minimum, so the form layout can still widen the field.
    edit->setMinimumWidth(fitting.width());
}

}  // namespace

// The kind combo stores each Entry::Kind as int item data, and every lookup goes through findData
// rather than the index, because the template item may be absent or appended later by setEntry.
CalendarEntryDialog::CalendarEntryDialog(bool templatesApply, QWidget *parent)
    : QDialog(parent),
      m_from(dateField(u"开始日期"_s, this)),
      m_to(dateField(u"结束日期"_s, this)),
      m_kind(new QComboBox(this)),
      m_weekday(new QComboBox(this)),
      m_template(new QComboBox(this)),
      m_note(new QLineEdit(this)) {
    setWindowTitle(u"校历条目"_s);
    m_kind->setObjectName(u"类型"_s);
    m_kind->addItem(u"不响铃"_s, int(Entry::Kind::Rest));
    m_kind->addItem(u"按星期…"_s, int(Entry::Kind::Weekday));
    if (templatesApply) m_kind->addItem(u"按模板…"_s, int(Entry::Kind::Template));
    m_weekday->setObjectName(u"星期"_s);
    for (const QString &name : kWeekdays) m_weekday->addItem(name);
    m_template->setObjectName(u"模板"_s);
    // Slots run from 1 to kLastSlot, so a slot's combo index is slot - 1, the same mapping
    // setEntry and entry() rely on.
    for (int slot = 1; slot <= TemplateStore::kLastSlot; ++slot) {
        m_template->addItem(TemplateStore::templateName(slot));
    }
    m_note->setObjectName(u"备注"_s);
    m_note->setPlaceholderText(u"如：国庆、调休、期末考试"_s);
    // Must follow setPlaceholderText, because it measures the placeholder.
    fitPlaceholder(m_note);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *form = new QFormLayout(this);
    form->addRow(u"开始日期"_s, m_from);
    form->addRow(u"结束日期"_s, m_to);
    form->addRow(u"这些天"_s, m_kind);
    form->addRow(u"按星期"_s, m_weekday);
    form->addRow(u"按模板"_s, m_template);
    form->addRow(u"备注"_s, m_note);
    form->addRow(buttons);

    // A holiday moved later keeps its length of at least one day without a second edit.
    connect(m_from, &DateField::dateChanged, this, [this](QDate from) {
        // Only the end is pushed forward; moving the start earlier leaves the end alone. Example:
        // 10-01 to 10-07 with the start moved to 10-09 gives 10-09 to 10-09.
        if (m_to->date() < from) m_to->setDate(from);
    });
    connect(m_kind, &QComboBox::currentIndexChanged, this, &CalendarEntryDialog::showKindValue);
    connect(buttons, &QDialogButtonBox::accepted, this, &CalendarEntryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // A default one-day rest entry for today, so the fields are never empty before a caller's
    // setEntry.
    setEntry({QDate::currentDate(), QDate::currentDate(), Entry::Kind::Rest, 0, {}});
}

void CalendarEntryDialog::setEntry(const Entry &entry) {
    // A dialog built without templates still gets the template item for an entry that already is
    // one, so findData below finds it and the kind is not lost. Once added, the item stays for the
    // dialog's life.
    if (entry.kind == Entry::Kind::Template && m_kind->findData(int(Entry::Kind::Template)) < 0) {
        m_kind->addItem(u"按模板…"_s, int(Entry::Kind::Template));
    }
    m_from->setDate(entry.from);
    m_to->setDate(entry.to);
    m_kind->setCurrentIndex(m_kind->findData(int(entry.kind)));
    // A stored value from 1 to 7 becomes combo index 0 to 6.
    if (entry.kind == Entry::Kind::Weekday) m_weekday->setCurrentIndex(entry.value - 1);
    if (entry.kind == Entry::Kind::Template) m_template->setCurrentIndex(entry.value - 1);
    m_note->setText(entry.note);
    // Called directly because currentIndexChanged does not fire when the kind's index is already
    // current, for example Rest on a fresh dialog.
    showKindValue();
}

Entry CalendarEntryDialog::entry() const {
    Entry entry;
    entry.from = m_from->date();
    entry.to = m_to->date();
    // The kind is read from the item's data, because indexes shift when the template item is
    // absent.
    entry.kind = Entry::Kind(m_kind->currentData().toInt());
    if (entry.kind == Entry::Kind::Weekday) entry.value = m_weekday->currentIndex() + 1;
    // For Rest, value is left at the Entry default; the weekday and template combos are ignored.
    if (entry.kind == Entry::Kind::Template) entry.value = m_template->currentIndex() + 1;
    // Trimmed, so a note of only spaces comes back empty.
    entry.note = m_note->text().trimmed();
    return entry;
}

// The checks run in order: start valid, end valid, end not before start. The first failure shows a
// message and keeps the dialog open. Only a passing entry reaches QDialog::accept, whose accepted
// signal the calendar window listens to.
void CalendarEntryDialog::accept() {
    const auto refuse = [this](QWidget *field, const QString &text) {
        // The box opens without blocking and deletes itself once closed.
        auto *box =
            new QMessageBox(QMessageBox::Warning, u"校历条目"_s, text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Back in the field once the box is closed, to type the date again.
        connect(box, &QMessageBox::finished, field, [field] { field->setFocus(); });
        box->open();
    };
    if (!m_from->date().isValid()) {
        refuse(m_from, u"开始日期不是有效的日期，请按 2026-12-19 的样子填写。"_s);
    } else if (!m_to->date().isValid()) {
        refuse(m_to, u"结束日期不是有效的日期，请按 2026-12-19 的样子填写。"_s);
    } else if (m_to->date() < m_from->date()) {
        refuse(m_to, u"结束日期早于开始日期，请改正后再确定。"_s);
    } else {
        QDialog::accept();
    }
}

// Disabling keeps each combo's index, so switching the kind back restores the earlier weekday or
// template.
void CalendarEntryDialog::showKindValue() {
    const auto kind = Entry::Kind(m_kind->currentData().toInt());
    m_weekday->setEnabled(kind == Entry::Kind::Weekday);
    m_template->setEnabled(kind == Entry::Kind::Template);
}

CalendarWindow::CalendarWindow(QList<Entry> entries, bool templatesApply, FilePicker pickIcsFile,
                               QWidget *parent)
    : QDialog(parent),
      m_entries(std::move(entries)),
      m_templatesApply(templatesApply),
      m_pickIcsFile(std::move(pickIcsFile)),
      m_month(new QCalendarWidget(this)),
      m_table(new QTableWidget(0, kColumnCount, this)),
      m_edit(new QPushButton(u"修改"_s, this)),
      m_remove(new QPushButton(u"删除"_s, this)) {
    setWindowTitle(u"校历"_s);
    resize(820, 460);

    m_month->setObjectName(u"校历月历"_s);
    // Monday first, matching kWeekdays.
    m_month->setFirstDayOfWeek(Qt::Monday);
    m_month->setGridVisible(true);

    // The colours' meaning, in the colours themselves.
    auto *legend = new QHBoxLayout;
    // The legend uses colourOf, just as paintMonth does, so the keys match the painted days. The
    // template key appears only when template days are painted.
    const auto addKey = [&](SchoolCalendar::Day::Kind kind, const QString &text) {
        auto *key = new QLabel(text, this);
        key->setStyleSheet(u"background: %1; padding: 2px 6px;"_s.arg(colourOf(kind).name()));
        legend->addWidget(key);
    };
    addKey(SchoolCalendar::Day::Kind::Rest, u"不响铃"_s);
    addKey(SchoolCalendar::Day::Kind::Weekday, u"按另一天的星期"_s);
    if (m_templatesApply) addKey(SchoolCalendar::Day::Kind::Template, u"按模板"_s);
    legend->addStretch();

    m_table->setObjectName(u"校历列表"_s);
    m_table->setHorizontalHeaderLabels({u"开始"_s, u"结束"_s, u"类型"_s, u"备注"_s});
    // The table is read-only; every change goes through CalendarEntryDialog. Single row selection
    // makes currentRow the one selected entry.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(kNote, QHeaderView::Stretch);

    // With autoDefault off, Enter does not press whichever of these buttons has focus.
    const auto button = [this](const QString &name, const QString &caption) {
        auto *made = new QPushButton(caption, this);
        made->setObjectName(name);
        made->setAutoDefault(false);
        return made;
    };
    QPushButton *add = button(u"添加按钮"_s, u"添加"_s);
    // m_edit and m_remove are made in the initializer list, so they get by hand what button()
    // gives the others.
    m_edit->setObjectName(u"修改按钮"_s);
    m_edit->setAutoDefault(false);
    m_remove->setObjectName(u"删除按钮"_s);
    m_remove->setAutoDefault(false);
    QPushButton *import = button(u"导入按钮"_s, u"导入 iCalendar…"_s);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto *left = new QVBoxLayout;
    left->addWidget(m_month);
    left->addLayout(legend);
    left->addStretch();
    auto *rowButtons = new QHBoxLayout;
    for (QPushButton *each : {add, m_edit, m_remove, import}) rowButtons->addWidget(each);
    rowButtons->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(m_table);
    right->addWidget(new QLabel(u"日期重叠时，以列表中靠后的条目为准。"_s, this));
    right->addLayout(rowButtons);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(box);

    // paintMonth only formats the dates around the shown page, so each page turn needs a repaint.
    connect(m_month, &QCalendarWidget::currentPageChanged, this, &CalendarWindow::paintMonth);
    // Selecting a row moves the month to the entry's first day. currentRow is -1 with nothing
    // selected, hence the bounds check.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        updateButtons();
        const int row = m_table->currentRow();
        if (row >= 0 && row < m_entries.size()) m_month->setSelectedDate(m_entries[row].from);
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &CalendarWindow::editSelected);
    // A new entry starts as one rest day on the date selected in the month. Its accepted signal
    // appends the edited entry.
    connect(add, &QPushButton::clicked, this, [this] {
        auto *editor = new CalendarEntryDialog(m_templatesApply, this);
        editor->setAttribute(Qt::WA_DeleteOnClose);
        const QDate day = m_month->selectedDate();
        editor->setEntry({day, day, Entry::Kind::Rest, 0, {}});
        connect(editor, &QDialog::accepted, this, [this, editor] { addEntry(editor->entry()); });
        editor->open();
    });
    connect(m_edit, &QPushButton::clicked, this, &CalendarWindow::editSelected);
    // With no current row this passes -1, which removeEntry ignores.
    connect(m_remove, &QPushButton::clicked, this, [this] { removeEntry(m_table->currentRow()); });
    connect(import, &QPushButton::clicked, this, [this] {
        // Nothing happens without a picker or when the operator cancels it.
        if (const std::optional<QString> path = m_pickIcsFile ? m_pickIcsFile() : std::nullopt) {
            importFile(*path);
        }
    });
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    showEntries();
}

// Normal gets an invalid colour, but paintMonth skips Normal days, so it is never painted. The
// trailing return covers values outside the enum.
QColor CalendarWindow::colourOf(SchoolCalendar::Day::Kind kind) {
    switch (kind) {
        case SchoolCalendar::Day::Kind::Normal:
            return {};
        case SchoolCalendar::Day::Kind::Rest:
            return QColor(0xf4, 0xc2, 0xc2);
        case SchoolCalendar::Day::Kind::Weekday:
            return QColor(0xc2, 0xdc, 0xf4);
        case SchoolCalendar::Day::Kind::Template:
            return QColor(0xf4, 0xe3, 0xa8);
    }
    return {};
}

// Both kinds need a value from 1 to 7; anything else shows a question mark instead of indexing
// past kWeekdays. Example: Weekday with value 3 gives "按周三".
QString CalendarWindow::kindText(const Entry &entry) {
    const bool inRange = entry.value >= 1 && entry.value <= 7;
    switch (entry.kind) {
        case Entry::Kind::Rest:
            return u"不响铃"_s;
        case Entry::Kind::Weekday:
            return inRange ? u"按"_s + kWeekdays[entry.value - 1] : u"按星期？"_s;
        case Entry::Kind::Template:
            return inRange ? u"按"_s + TemplateStore::templateName(entry.value) : u"按模板？"_s;
    }
    return {};
}

void CalendarWindow::addEntry(const Entry &entry) {
    m_entries.append(entry);
    showEntries();
    // Selecting the new last row also moves the month to its first day through the selection
    // handler.
    m_table->selectRow(int(m_entries.size() - 1));
}

// The row is fixed when the editor opens, so an out-of-range row is ignored rather than clamped.
void CalendarWindow::replaceEntry(int row, const Entry &entry) {
    if (row < 0 || row >= m_entries.size()) return;
    m_entries[row] = entry;
    showEntries();
    m_table->selectRow(row);
}

void CalendarWindow::removeEntry(int row) {
    if (row < 0 || row >= m_entries.size()) return;
    m_entries.removeAt(row);
    // Rows are rebuilt with no selection, so showEntries leaves edit and remove disabled.
    showEntries();
}

void CalendarWindow::importFile(const QString &path) {
    // A pipe or a device chosen in the dialog is refused rather than waited on.
    const SafeFile::ReadResult file = SafeFile::read(path, kMaxIcsBytes);
    // Only Loaded goes on. Each other status warns and imports nothing; default covers the rest
    // with SafeFile's own reason.
    switch (file.status) {
        case SafeFile::ReadResult::Status::Loaded:
            break;
        case SafeFile::ReadResult::Status::TooLarge:
            showMessage(true, u"%1 远大于任何校历文件，没有导入。"_s.arg(path));
            return;
        case SafeFile::ReadResult::Status::Missing:
            showMessage(true, u"无法读取 %1：找不到文件"_s.arg(path));
            return;
        default:
            showMessage(true, u"无法读取 %1：%2"_s.arg(path, file.reason));
            return;
    }
    const IcsImport imported = importIcs(file.bytes);
    // A parse error imports nothing, not a partial list.
    if (!imported.error.isEmpty()) {
        showMessage(true, u"%1：%2，没有导入。"_s.arg(path, imported.error));
        return;
    }
    // Imported entries go after the existing ones, in the order importIcs returns them.
    m_entries += imported.entries;
    showEntries();
    showMessage(false, u"导入了 %1 个假日；跳过了 %2 个有具体时间的事件和 %3 个重复事件"_s
                           .arg(imported.entries.size())
                           .arg(imported.skippedTimed)
                           .arg(imported.skippedRecurring));
}

// The single refresh path after any change to m_entries. Items are dropped and rebuilt for every
// row, then the month and buttons follow the new list.
void CalendarWindow::showEntries() {
    m_table->clearContents();
    m_table->setRowCount(int(m_entries.size()));
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries[i];
        // In Column order; dates are written as yyyy-MM-dd, e.g. 2026-10-01.
        const QString texts[kColumnCount] = {entry.from.toString(u"yyyy-MM-dd"_s),
                                             entry.to.toString(u"yyyy-MM-dd"_s), kindText(entry),
                                             entry.note};
        for (int column = 0; column < kColumnCount; ++column) {
            m_table->setItem(int(i), column, new QTableWidgetItem(texts[column]));
        }
    }
    paintMonth();
    updateButtons();
}

void CalendarWindow::paintMonth() {
    // A fresh SchoolCalendar is built from the current list on each repaint, so the colours always
    // follow m_entries.
    SchoolCalendar calendar;
    calendar.setEntries(m_entries);
    // Clears every date's format; the grid shows a few days of the months on either side.
    m_month->setDateTextFormat(QDate(), QTextCharFormat());
    const QDate first(m_month->yearShown(), m_month->monthShown(), 1);
    // From 13 days before the 1st to 13 days after the next month's 1st. For October 2026 that is
    // 2026-09-18 through 2026-11-14.
    const QDate last = first.addMonths(1).addDays(13);
    for (QDate date = first.addDays(-13); date <= last; date = date.addDays(1)) {
        const SchoolCalendar::Day day = calendar.dayOf(date);
        if (day.kind == SchoolCalendar::Day::Kind::Normal) continue;
        // Template days stay uncoloured when templates don't apply, as the legend omits their key.
        if (day.kind == SchoolCalendar::Day::Kind::Template && !m_templatesApply) continue;
        QTextCharFormat format;
        format.setBackground(colourOf(day.kind));
        format.setToolTip(SchoolCalendar::describe(day, m_templatesApply));
        m_month->setDateTextFormat(date, format);
    }
}

// Used by both the edit button and a double-click. The row captured here is where the edited entry
// will go.
void CalendarWindow::editSelected() {
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_entries.size()) return;
    auto *editor = new CalendarEntryDialog(m_templatesApply, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setEntry(m_entries[row]);
    connect(editor, &QDialog::accepted, this,
            [this, editor, row] { replaceEntry(row, editor->entry()); });
    editor->open();
}

void CalendarWindow::updateButtons() {
    // With row selection, any selected item means a whole entry is chosen.
    const bool chosen = !m_table->selectedItems().isEmpty();
    m_edit->setEnabled(chosen);
    m_remove->setEnabled(chosen);
}

// Failures show as warnings and the rest as information. The box opens without blocking and
// deletes itself once closed.
void CalendarWindow::showMessage(bool failure, const QString &text) {
    auto *box = new QMessageBox(failure ? QMessageBox::Warning : QMessageBox::Information,
                                u"校历"_s, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
