/*
 * Qt Test cases for the school-calendar window and the entry editor it opens, driven through child
 * widgets found by object name. Each window is built from the kAutumn entries, a flag for whether
 * templates exist and an import file picker. The tests click its buttons, work the
 * CalendarEntryDialog, then compare entries(), the table's row texts and the month's date formats.
 * Other tests build the editor alone to check round trips, the kind combos, typed dates, keys,
 * refusals and the note field's width. initTestCase keeps the application font and cleanup
 * restores it after each test, because the placeholder test scales it; sys/stat.h supplies mkfifo
 * for the pipe import case.
 */
#include <sys/stat.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>

#include "ui/calendarwindow.h"
#include "ui/datefield.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Entry = SchoolCalendar::Entry;
using Kind = SchoolCalendar::Entry::Kind;
using DayKind = SchoolCalendar::Day::Kind;

// One entry of each kind: a seven-day rest span, a one-day swap with value 4 shown as 按周四, and a
// two-day template span with value 3 shown as 按模板三. Windows and editors are compared back against
// these, so editing them changes every expected row text and colour below.
const QList<Entry> kAutumn = {
    {QDate(2027, 10, 1), QDate(2027, 10, 7), Kind::Rest, 0, u"国庆"_s},
    {QDate(2027, 10, 9), QDate(2027, 10, 9), Kind::Weekday, 4, u"调休"_s},
    {QDate(2027, 10, 20), QDate(2027, 10, 21), Kind::Template, 3, u"期中考试"_s},
};

// Gives null when no table has that object name, which is why the tests QVERIFY the pointer before
// they use it.
QTableWidget *tableOf(QWidget &window) { return window.findChild<QTableWidget *>(u"校历列表"_s); }

QCalendarWidget *monthOf(QWidget &window) {
    return window.findChild<QCalendarWidget *>(u"校历月历"_s);
}

// Flattens the table into one string per row, with cells joined by '|', so a whole row can be
// compared in one QCOMPARE. For example, the first kAutumn row becomes
// 2027-10-01|2027-10-07|不响铃|国庆. It assumes every cell holds an item.
QStringList rowTexts(QTableWidget *table) {
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            cells.append(table->item(row, column)->text());
        }
        rows.append(cells.join(u'|'));
    }
    return rows;
}

// A date with no format still yields the default brush's colour here, so tests that expect an
// uncoloured day check hasProperty(BackgroundBrush) instead of this colour.
QColor backgroundOf(QCalendarWidget *month, QDate date) {
    return month->dateTextFormat(date).background().color();
}

// QVERIFY inside a void helper returns only from the helper, so a missing or disabled button marks
// the test failed while the caller's next lines still run.
void click(QWidget &window, const QString &buttonName) {
    auto *button = window.findChild<QPushButton *>(buttonName);
    QVERIFY2(button, qPrintable(buttonName));
    QVERIFY2(button->isEnabled(), qPrintable(buttonName));
    button->click();
}

// The message box the window opened last, its text.
QString lastMessage(QWidget &window) {
    // Takes the last message box found among the window's children as the one opened last. When no
    // box was ever opened it gives an empty string, and the cancelled import case relies on that.
    const QList<QMessageBox *> boxes = window.findChildren<QMessageBox *>();
    return boxes.isEmpty() ? QString() : boxes.last()->text();
}

}  // namespace

// Each private slot is one test case run by QTEST_MAIN; a slot ending in _data fills the rows for
// the slot of the same name without it.
class TestCalendarWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The font is saved once so cleanup can restore it; without that, the 1.5 times font from the
    // placeholder test would carry into every later test.
    void initTestCase() { m_font = QApplication::font(); }
    void cleanup() { QApplication::setFont(m_font); }

    // The list shows each entry in the operator's words; the month shows each kind of day in
    // its colour, ordinary days in none, also after paging to another month and back.
    void showsEntriesAndColoursTheMonth() {
        // true means templates exist. The picker is empty because no import is clicked in this
        // test.
        CalendarWindow window(kAutumn, true, {});
        QCOMPARE(window.windowTitle(), u"校历"_s);
        QTableWidget *table = tableOf(window);
        QVERIFY(table);
        // The kind column spells out the value: Weekday 4 is 按周四, Template 3 is 按模板三, and Rest
        // shows no value.
        QCOMPARE(rowTexts(table), (QStringList{u"2027-10-01|2027-10-07|不响铃|国庆"_s,
                                               u"2027-10-09|2027-10-09|按周四|调休"_s,
                                               u"2027-10-20|2027-10-21|按模板三|期中考试"_s}));

        QCalendarWidget *month = monthOf(window);
        QVERIFY(month);
        month->setCurrentPage(2027, 9);
        month->setCurrentPage(2027, 10);
        // Both ends of 10-01..10-07 carry the rest colour, so the span includes its first and last
        // day.
        QCOMPARE(backgroundOf(month, QDate(2027, 10, 1)), CalendarWindow::colourOf(DayKind::Rest));
        QCOMPARE(backgroundOf(month, QDate(2027, 10, 7)), CalendarWindow::colourOf(DayKind::Rest));
        QCOMPARE(backgroundOf(month, QDate(2027, 10, 9)),
                 CalendarWindow::colourOf(DayKind::Weekday));
        QCOMPARE(backgroundOf(month, QDate(2027, 10, 20)),
                 CalendarWindow::colourOf(DayKind::Template));
        // 10-08 lies between the rest span and the 10-09 swap, and 10-22 is the day after the
        // template span ends on 10-21. Neither may have any background property at all, not even a
        // white one.
        QVERIFY(
            !month->dateTextFormat(QDate(2027, 10, 8)).hasProperty(QTextFormat::BackgroundBrush));
        QVERIFY(
            !month->dateTextFormat(QDate(2027, 10, 22)).hasProperty(QTextFormat::BackgroundBrush));
        // The tooltip is the note, an em dash, then the kind text.
        QCOMPARE(month->dateTextFormat(QDate(2027, 10, 1)).toolTip(), u"国庆 — 不响铃"_s);
        // The three colours tell the kinds apart.
        QCOMPARE(QSet<QRgb>({CalendarWindow::colourOf(DayKind::Rest).rgb(),
                             CalendarWindow::colourOf(DayKind::Weekday).rgb(),
                             CalendarWindow::colourOf(DayKind::Template).rgb()})
                     .size(),
                 3);
    }

    // The compact player has no templates: its template days look ordinary.
    void compactPlayerLeavesTemplateDaysPlain() {
        // false means no templates. 10-20, inside the template span, gets no brush, while 10-02,
        // inside the rest span, keeps its rest colour.
        CalendarWindow window(kAutumn, false, {});
        QCalendarWidget *month = monthOf(window);
        month->setCurrentPage(2027, 10);
        QVERIFY(
            !month->dateTextFormat(QDate(2027, 10, 20)).hasProperty(QTextFormat::BackgroundBrush));
        QCOMPARE(backgroundOf(month, QDate(2027, 10, 2)), CalendarWindow::colourOf(DayKind::Rest));
    }

    // 添加 opens the editor on the day chosen in the month; its OK appends the entry, which the
    // list and the month show and entries() gives back.
    void addsThroughTheEditor() {
        CalendarWindow window(kAutumn, true, {});
        window.show();
        QCalendarWidget *month = monthOf(window);
        // The day selected in the month becomes the new entry's start. The kind defaults to Rest
        // with value 0, as the expected entry below shows.
        month->setSelectedDate(QDate(2027, 12, 31));
        click(window, u"添加按钮"_s);
        auto *editor = window.findChild<CalendarEntryDialog *>();
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->entry().from, QDate(2027, 12, 31));
        // Only the end and the note are changed, so the span runs across the year end, from
        // 2027-12-31 to 2028-01-02.
        editor->findChild<DateField *>(u"结束日期"_s)->setDate(QDate(2028, 1, 2));
        editor->findChild<QLineEdit *>(u"备注"_s)->setText(u"元旦"_s);
        editor->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();

        const Entry added{QDate(2027, 12, 31), QDate(2028, 1, 2), Kind::Rest, 0, u"元旦"_s};
        // The added entry comes after the three existing ones, in entries() as in the table's last
        // row.
        QCOMPARE(window.entries(), kAutumn + QList<Entry>{added});
        QCOMPARE(rowTexts(tableOf(window)).last(), u"2027-12-31|2028-01-02|不响铃|元旦"_s);
        // Paging to January checks that the colour also reaches the span's days in the next year.
        month->setCurrentPage(2028, 1);
        QCOMPARE(backgroundOf(month, QDate(2028, 1, 2)), CalendarWindow::colourOf(DayKind::Rest));
    }

    // 修改 edits the chosen row in place; 删除 removes it and its colour from the month.
    void editsAndRemovesTheChosenRow() {
        CalendarWindow window(kAutumn, true, {});
        window.show();
        QTableWidget *table = tableOf(window);
        // Row 1 is the 10-09 swap, a Weekday entry with value 4.
        table->selectRow(1);
        click(window, u"修改按钮"_s);
        auto *editor = window.findChild<CalendarEntryDialog *>();
        QVERIFY(editor);
        QCOMPARE(editor->entry(), kAutumn[1]);
        // Weekday combo index 5 gives value 6, shown as 按周六. The combo lists Monday first, so the
        // value is the index plus one.
        editor->findChild<QComboBox *>(u"星期"_s)->setCurrentIndex(5);
        // accept() is called directly instead of clicking OK, and the window still takes the edit.
        editor->accept();
        QCOMPARE(window.entries()[1].value, 6);
        QCOMPARE(table->item(1, 2)->text(), u"按周六"_s);

        // Removing row 0, the rest span, leaves the edited swap and the template span in that
        // order. 10-03, once a rest day, must then lose its brush.
        table->selectRow(0);
        click(window, u"删除按钮"_s);
        Entry edited = kAutumn[1];
        edited.value = 6;
        QCOMPARE(window.entries(), (QList<Entry>{edited, kAutumn[2]}));
        QCOMPARE(table->rowCount(), 2);
        QCalendarWidget *month = monthOf(window);
        month->setCurrentPage(2027, 10);
        QVERIFY(
            !month->dateTextFormat(QDate(2027, 10, 3)).hasProperty(QTextFormat::BackgroundBrush));
    }

    // The editor gives back what it shows, for each kind of day.
    void editorRoundTrips_data() {
        QTest::addColumn<Entry>("entry");
        QTest::newRow("rest") << Entry{QDate(2027, 5, 1), QDate(2027, 5, 5), Kind::Rest, 0,
                                       u"劳动节"_s};
        // Value 7 is the highest tested: Sunday for a Weekday entry and the seventh template for a
        // Template entry.
        QTest::newRow("Sunday's rows")
            << Entry{QDate(2027, 5, 8), QDate(2027, 5, 8), Kind::Weekday, 7, u"调休"_s};
        QTest::newRow("template seven")
            << Entry{QDate(2027, 6, 7), QDate(2027, 6, 9), Kind::Template, 7, u"高考"_s};
    }
    void editorRoundTrips() {
        QFETCH(Entry, entry);
        // The editor is built on its own, without a window; true allows the template kind.
        CalendarEntryDialog editor(true);
        editor.setEntry(entry);
        QCOMPARE(editor.entry(), entry);
    }

    // Choosing the kind and its value in the combos makes the entry.
    void editorMakesTheKindChosen_data() {
        QTest::addColumn<int>("kindIndex");
        QTest::addColumn<int>("valueIndex");
        QTest::addColumn<QString>("expected");
        // Each row gives the kind combo index, the index set on both value combos, and the text
        // kindText should give. For Rest the value index 3 has no effect; for 按星期, index 2 is
        // Wednesday; for 按模板, index 4 is template five.
        QTest::newRow("不响铃") << 0 << 3 << u"不响铃"_s;
        QTest::newRow("按星期 Wednesday") << 1 << 2 << u"按周三"_s;
        QTest::newRow("按模板 five") << 2 << 4 << u"按模板五"_s;
    }
    void editorMakesTheKindChosen() {
        QFETCH(int, kindIndex);
        QFETCH(int, valueIndex);
        QFETCH(QString, expected);
        CalendarEntryDialog editor(true);
        auto *kind = editor.findChild<QComboBox *>(u"类型"_s);
        QCOMPARE(kind->count(), 3);
        kind->setCurrentIndex(kindIndex);
        auto *weekday = editor.findChild<QComboBox *>(u"星期"_s);
        auto *slot = editor.findChild<QComboBox *>(u"模板"_s);
        // Only the value combo for the chosen kind is enabled. Both are still set below, so the
        // entry must take its value from the enabled one.
        QCOMPARE(weekday->isEnabled(), kindIndex == 1);
        QCOMPARE(slot->isEnabled(), kindIndex == 2);
        weekday->setCurrentIndex(valueIndex);
        slot->setCurrentIndex(valueIndex);
        // kindText is static on CalendarWindow and gives the same words the table's kind column
        // shows.
        QCOMPARE(CalendarWindow::kindText(editor.entry()), expected);
    }

    // Without templates the kind is not offered, yet a template entry edited there keeps it.
    void editorWithoutTemplates() {
        // With false, only two kinds are offered. Yet kAutumn[2], a Template entry, goes in
        // through setEntry and comes back out of entry() unchanged.
        CalendarEntryDialog editor(false);
        auto *kind = editor.findChild<QComboBox *>(u"类型"_s);
        QCOMPARE(kind->count(), 2);
        editor.setEntry(kAutumn[2]);
        QCOMPARE(editor.entry(), kAutumn[2]);
    }

    // An end before the start is refused with a message and the editor stays open.
    void editorRefusesAnEndBeforeTheStart() {
        CalendarEntryDialog editor(true);
        editor.show();
        // The start is 10-07 and the end 10-01, six days before it.
        editor.findChild<DateField *>(u"开始日期"_s)->setDate(QDate(2027, 10, 7));
        editor.findChild<DateField *>(u"结束日期"_s)->setDate(QDate(2027, 10, 1));
        editor.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(editor.isVisible());
        // result() stays Rejected because the dialog never closed.
        QCOMPARE(editor.result(), int(QDialog::Rejected));
        QVERIFY(lastMessage(editor).contains(u"结束日期早于开始日期"_s));

        // An end equal to the start, a one-day span, is accepted, so only an end strictly earlier
        // than the start is refused.
        editor.findChild<DateField *>(u"结束日期"_s)->setDate(QDate(2027, 10, 7));
        editor.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!editor.isVisible());
        QCOMPARE(editor.result(), int(QDialog::Accepted));
    }

    // A date typed in one go is that date, whatever part of the field was selected or wherever
    // the cursor stood: Tab in (all selected), Ctrl+A, the year or the day selected as a double
    // click selects them, the cursor left after a click. The end follows a start typed later.
    void typedDateIsThatDate_data() {
        // Each row gives the field typed into, how it is entered or what is selected first, the
        // keys typed, and the expected date. Every row starts with 2026-12-12 in both fields.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("expected");
        const QString from = u"开始日期"_s;
        const QString to = u"结束日期"_s;
        // Tab from the start field lands in the end field with all its text selected, so
        // 2026-12-19 replaces the whole date.
        QTest::newRow("Tab in, typed over the year")
            << to << u"tab"_s << u"2026-12-19"_s << QDate(2026, 12, 19);
        QTest::newRow("Shift+Tab in")
            << from << u"backtab"_s << u"2027-01-01"_s << QDate(2027, 1, 1);
        QTest::newRow("Ctrl+A") << from << u"select all"_s << u"2027-01-01"_s << QDate(2027, 1, 1);
        QTest::newRow("year selected")
            << from << u"year"_s << u"2026-12-19"_s << QDate(2026, 12, 19);
        QTest::newRow("month selected") << to << u"month"_s << u"2027-01-01"_s << QDate(2027, 1, 1);
        QTest::newRow("day selected") << to << u"day"_s << u"2026-12-19"_s << QDate(2026, 12, 19);
        QTest::newRow("cursor at the end")
            << from << u"end"_s << u"2027-01-01"_s << QDate(2027, 1, 1);
        QTest::newRow("cursor at the start")
            << to << u"start"_s << u"2027-01-01"_s << QDate(2027, 1, 1);
        // Short, slashed and digits-only forms each parse to a full date; once Tab leaves the
        // field, the text is rewritten as yyyy-MM-dd.
        QTest::newRow("short form") << to << u"tab"_s << u"2027-1-5"_s << QDate(2027, 1, 5);
        QTest::newRow("slashes") << to << u"year"_s << u"2027/10/01"_s << QDate(2027, 10, 1);
        QTest::newRow("digits only")
            << from << u"select all"_s << u"20271001"_s << QDate(2027, 10, 1);
        // Typing a part over a part is ordinary editing.
        QTest::newRow("the day alone") << to << u"day"_s << u"19"_s << QDate(2026, 12, 19);
        QTest::newRow("the year alone") << from << u"year"_s << u"2027"_s << QDate(2027, 12, 12);
    }
    void typedDateIsThatDate() {
        QFETCH(QString, field);
        QFETCH(QString, how);
        QFETCH(QString, typed);
        QFETCH(QDate, expected);
        CalendarEntryDialog editor(true);
        // Both ends start on the same day, so any later start typed pushes the end forward, as the
        // last check expects.
        const QDate shown(2026, 12, 12);
        editor.setEntry({shown, shown, Kind::Rest, 0, {}});
        editor.show();
        editor.activateWindow();
        // Key and mouse events reach the field only once the dialog is the active window;
        // otherwise the focus check below fails.
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        auto *from = editor.findChild<DateField *>(u"开始日期"_s);
        auto *to = editor.findChild<DateField *>(u"结束日期"_s);
        auto *typedInto = editor.findChild<DateField *>(field);
        if (how == u"tab"_s) {
            from->setFocus();
            QTest::keyClick(from, Qt::Key_Tab);
        } else if (how == u"backtab"_s) {
            to->setFocus();
            QTest::keyClick(to, Qt::Key_Backtab, Qt::ShiftModifier);
        } else {
            // A click at x 4, halfway down, focuses the field with the cursor near the start of
            // its text. The cases below change the selection or cursor from there.
            QTest::mouseClick(typedInto, Qt::LeftButton, {}, QPoint(4, typedInto->height() / 2));
            if (how == u"select all"_s) QTest::keyClick(typedInto, Qt::Key_A, Qt::ControlModifier);
            // Offsets in yyyy-MM-dd: the year is characters 0 to 3, the month 5 and 6, the day 8
            // and 9.
            if (how == u"year"_s) typedInto->setSelection(0, 4);
            if (how == u"month"_s) typedInto->setSelection(5, 2);
            if (how == u"day"_s) typedInto->setSelection(8, 2);
            if (how == u"end"_s) QTest::keyClick(typedInto, Qt::Key_End);
            if (how == u"start"_s) QTest::keyClick(typedInto, Qt::Key_Home);
        }
        // Makes sure each way in actually put focus on the field being typed into before any keys
        // are sent.
        QCOMPARE(QApplication::focusWidget(), typedInto);
        QTest::keyClicks(typedInto, typed);
        QCOMPARE(typedInto->date(), expected);
        // Tab leaves the field, so it rewrites its text in canonical form. For example, 2027-1-5
        // is shown as 2027-01-05.
        QTest::keyClick(typedInto, Qt::Key_Tab);
        QCOMPARE(typedInto->text(), expected.toString(u"yyyy-MM-dd"_s));
        const Entry entry = editor.entry();
        QCOMPARE(field == u"开始日期"_s ? entry.from : entry.to, expected);
        // A typed start moves the end to the later of its old date and the new start. For example,
        // a start of 2026-12-19 moves the end from 2026-12-12 to 2026-12-19.
        if (field == u"开始日期"_s) QCOMPARE(entry.to, qMax(shown, expected));
    }

    // One Tab a date: start, end, then the kind of day.
    void oneTabADate() {
        CalendarEntryDialog editor(true);
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        auto *from = editor.findChild<DateField *>(u"开始日期"_s);
        from->setFocus();
        // Keys go to whatever has focus, just as a user's Tab would, so one Tab must leave each
        // date field rather than step through the date's parts.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), u"结束日期"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), u"类型"_s);
    }

    // The arrows step a day, Page Up and Page Down a month; F4 opens a month whose Enter takes
    // the day chosen in it.
    void keysStepAndPickFromTheMonth() {
        CalendarEntryDialog editor(true);
        // These dates are chosen for month lengths: one day back from 2027-03-01 is 02-28.
        editor.setEntry({QDate(2027, 1, 31), QDate(2027, 3, 1), Kind::Rest, 0, {}});
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        auto *to = editor.findChild<DateField *>(u"结束日期"_s);
        to->setFocus();
        // Down steps one day back and Up one day forward. PageUp then steps a month forward, from
        // 03-01 to 04-01.
        QTest::keyClick(to, Qt::Key_Down);
        QCOMPARE(to->date(), QDate(2027, 2, 28));
        QTest::keyClick(to, Qt::Key_Up);
        QCOMPARE(to->date(), QDate(2027, 3, 1));
        QTest::keyClick(to, Qt::Key_PageUp);
        QCOMPARE(to->date(), QDate(2027, 4, 1));

        // F4 opens a calendar that is a child of the field. QTRY_VERIFY waits, since showing it
        // may take a turn of the event loop.
        QTest::keyClick(to, Qt::Key_F4);
        auto *month = to->findChild<QCalendarWidget *>();
        QVERIFY(month);
        QTRY_VERIFY(month->isVisible());
        QCOMPARE(month->selectedDate(), QDate(2027, 4, 1));
        QWidget *inMonth = QApplication::focusWidget();
        QVERIFY(inMonth && month->isAncestorOf(inMonth));
        // Right moves the selection one day, from 04-01 to 04-02, and Return takes that day and
        // closes the calendar.
        QTest::keyClick(inMonth, Qt::Key_Right);
        QTest::keyClick(inMonth, Qt::Key_Return);
        QTRY_VERIFY(!month->isVisible());
        QCOMPARE(to->date(), QDate(2027, 4, 2));
    }

    // A text that is no date is refused at OK, and the editor stays open.
    void editorRefusesWhatIsNoDate_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("said");
        // 2027-02-30 is a day that does not exist, 2027-1 has no day part, and the empty row types
        // nothing after the field is cleared.
        QTest::newRow("no such day")
            << u"开始日期"_s << u"2027-02-30"_s << u"开始日期不是有效的日期"_s;
        QTest::newRow("cut short") << u"结束日期"_s << u"2027-1"_s << u"结束日期不是有效的日期"_s;
        QTest::newRow("empty") << u"结束日期"_s << QString() << u"结束日期不是有效的日期"_s;
    }
    void editorRefusesWhatIsNoDate() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, said);
        CalendarEntryDialog editor(true);
        editor.show();
        auto *date = editor.findChild<DateField *>(field);
        // Selecting all and pressing Delete clears the field, so only the typed text remains.
        date->selectAll();
        date->setFocus();
        QTest::keyClick(date, Qt::Key_Delete);
        QTest::keyClicks(date, typed);
        QVERIFY(!date->date().isValid());
        // While the text is no valid date, it is drawn in dark red, RGB 192,0,0.
        QCOMPARE(date->palette().color(QPalette::Text), QColor(0xc0, 0, 0));
        editor.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.result(), int(QDialog::Rejected));
        // The message begins with the field's own label, so it names which of the two dates is
        // wrong.
        QVERIFY2(lastMessage(editor).startsWith(said), qPrintable(lastMessage(editor)));
    }

    // The note's example is shown whole, at the usual font and at one and a half times it (as
    // at 144 DPI): the field is as wide as Qt needs to draw it without cutting it short.
    void notePlaceholderShownWhole_data() {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("96 DPI") << 1.0;
        QTest::newRow("144 DPI") << 1.5;
    }
    void notePlaceholderShownWhole() {
        QFETCH(qreal, scale);
        QFont font = m_font;
        // pixelSize() is -1 for a font sized in points, so the test scales whichever unit the font
        // already uses.
        if (font.pixelSize() > 0) {
            font.setPixelSize(qRound(font.pixelSize() * scale));
        } else {
            font.setPointSizeF(font.pointSizeF() * scale);
        }
        QApplication::setFont(font);
        CalendarEntryDialog editor(true);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto *note = editor.findChild<QLineEdit *>(u"备注"_s);
        QCOMPARE(note->placeholderText(), u"如：国庆、调休、期末考试"_s);
        // The option is filled as QLineEdit fills it for painting, so subElementRect gives the
        // same contents rectangle the field draws in.
        QStyleOptionFrame option;
        option.initFrom(note);
        option.lineWidth = note->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, note);
        // Where QLineEdit draws its text: inside the frame, its text margins and 2 px a side.
        const QRect contents =
            note->style()->subElementRect(QStyle::SE_LineEditContents, &option, note);
        const int room = contents.marginsRemoved(note->textMargins()).width() - 2 * 2;
        QVERIFY2(room >= note->fontMetrics().horizontalAdvance(note->placeholderText()),
                 qPrintable(u"%1 < %2"_s.arg(room).arg(
                     note->fontMetrics().horizontalAdvance(note->placeholderText()))));
    }

    // A file picked through the window's picker: its holidays are appended as rest days and
    // the message counts what was taken and left out.
    void importsAPickedFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"holidays.ics"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two events. The all-day one has an exclusive DTEND of 20270506, so it becomes 05-01 to
        // 05-05. The second is timed, at 14:00 on 05-12, and must be skipped. Lines end in CRLF,
        // as iCalendar requires.
        file.write(
            u"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Quillmere//Test//ZH\r\n"
            "BEGIN:VEVENT\r\nUID:1\r\nDTSTAMP:20270101T000000Z\r\n"
            "DTSTART;VALUE=DATE:20270501\r\nDTEND;VALUE=DATE:20270506\r\n"
            "SUMMARY:劳动节\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:2\r\nDTSTAMP:20270101T000000Z\r\n"
            "DTSTART:20270512T140000\r\nSUMMARY:家长会\r\nEND:VEVENT\r\n"
            "END:VCALENDAR\r\n"_s.toUtf8());
        file.close();

        int picks = 0;
        // The picker returns the path and counts its calls; one click must ask it exactly once.
        CalendarWindow window(kAutumn, true, [&]() -> std::optional<QString> {
            ++picks;
            return path;
        });
        window.show();
        click(window, u"导入按钮"_s);
        QCOMPARE(picks, 1);
        QCOMPARE(window.entries().size(), kAutumn.size() + 1);
        QCOMPARE(window.entries().last(),
                 (Entry{QDate(2027, 5, 1), QDate(2027, 5, 5), Kind::Rest, 0, u"劳动节"_s}));
        QCOMPARE(rowTexts(tableOf(window)).last(), u"2027-05-01|2027-05-05|不响铃|劳动节"_s);
        // The message counts one holiday taken, one timed event skipped and no duplicates.
        QCOMPARE(lastMessage(window),
                 u"导入了 1 个假日；跳过了 1 个有具体时间的事件和 0 个重复事件"_s);
    }

    // A cancelled pick changes nothing; a file that is no calendar says so and adds nothing.
    void importTakesNothingFromNothing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"notes.ics"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("shopping list\n");
        file.close();

        std::optional<QString> answer;
        // The picker returns whatever answer holds at each click, so one window covers a cancelled
        // pick (nullopt), a text file, a path that does not exist, and a named pipe.
        CalendarWindow window(kAutumn, true, [&] { return answer; });
        window.show();
        click(window, u"导入按钮"_s);
        QCOMPARE(window.entries(), kAutumn);
        // A cancelled pick opens no message box at all.
        QCOMPARE(lastMessage(window), QString());

        answer = path;
        click(window, u"导入按钮"_s);
        QCOMPARE(window.entries(), kAutumn);
        QVERIFY(lastMessage(window).contains(u"不是 iCalendar 文件"_s));

        answer = dir.filePath(u"gone.ics"_s);
        click(window, u"导入按钮"_s);
        QCOMPARE(window.entries(), kAutumn);
        QVERIFY(lastMessage(window).startsWith(u"无法读取"_s));

        // A pipe chosen in the dialog is refused, not waited on.
        answer = dir.filePath(u"pipe.ics"_s);
        // mkfifo creates a named pipe at that path. Opening a FIFO to read it blocks until a
        // writer appears, so the window has to refuse it by its kind, or this test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(*answer).constData(), 0600), 0);
        click(window, u"导入按钮"_s);
        QCOMPARE(window.entries(), kAutumn);
        QVERIFY(lastMessage(window).contains(u"管道"_s));
    }

private:
    // The application font as it was at start, restored by cleanup.
    QFont m_font;
};

QTEST_MAIN(TestCalendarWindow)
#include "tst_calendarwindow.moc"
