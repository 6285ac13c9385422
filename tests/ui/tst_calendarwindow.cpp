#include <sys/stat.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>

#include "ui/calendarwindow.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using Entry = SchoolCalendar::Entry;
using Kind = SchoolCalendar::Entry::Kind;
using DayKind = SchoolCalendar::Day::Kind;

const QList<Entry> kAutumn = {
    {QDate(2027, 10, 1), QDate(2027, 10, 7), Kind::Rest, 0, u"国庆"_s},
    {QDate(2027, 10, 9), QDate(2027, 10, 9), Kind::Weekday, 4, u"调休"_s},
    {QDate(2027, 10, 20), QDate(2027, 10, 21), Kind::Template, 3, u"期中考试"_s},
};

QTableWidget *tableOf(QWidget &window) { return window.findChild<QTableWidget *>(u"校历列表"_s); }

QCalendarWidget *monthOf(QWidget &window) {
    return window.findChild<QCalendarWidget *>(u"校历月历"_s);
}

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

QColor backgroundOf(QCalendarWidget *month, QDate date) {
    return month->dateTextFormat(date).background().color();
}

void click(QWidget &window, const QString &buttonName) {
    auto *button = window.findChild<QPushButton *>(buttonName);
    QVERIFY2(button, qPrintable(buttonName));
    QVERIFY2(button->isEnabled(), qPrintable(buttonName));
    button->click();
}

// The message box the window opened last, its text.
QString lastMessage(QWidget &window) {
    const QList<QMessageBox *> boxes = window.findChildren<QMessageBox *>();
    return boxes.isEmpty() ? QString() : boxes.last()->text();
}

}  // namespace

class TestCalendarWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The list shows each entry in the operator's words; the month shows each kind of day in
    // its colour, ordinary days in none, also after paging to another month and back.
    void showsEntriesAndColoursTheMonth() {
        CalendarWindow window(kAutumn, true, {});
        QCOMPARE(window.windowTitle(), u"校历"_s);
        QTableWidget *table = tableOf(window);
        QVERIFY(table);
        QCOMPARE(rowTexts(table), (QStringList{u"2027-10-01|2027-10-07|不响铃|国庆"_s,
                                               u"2027-10-09|2027-10-09|按周四|调休"_s,
                                               u"2027-10-20|2027-10-21|按模板三|期中考试"_s}));

        QCalendarWidget *month = monthOf(window);
        QVERIFY(month);
        month->setCurrentPage(2027, 9);
        month->setCurrentPage(2027, 10);
        QCOMPARE(backgroundOf(month, QDate(2027, 10, 1)), CalendarWindow::colourOf(DayKind::Rest));
        QCOMPARE(backgroundOf(month, QDate(2027, 10, 7)), CalendarWindow::colourOf(DayKind::Rest));
        QCOMPARE(backgroundOf(month, QDate(2027, 10, 9)),
                 CalendarWindow::colourOf(DayKind::Weekday));
        QCOMPARE(backgroundOf(month, QDate(2027, 10, 20)),
                 CalendarWindow::colourOf(DayKind::Template));
        QVERIFY(
            !month->dateTextFormat(QDate(2027, 10, 8)).hasProperty(QTextFormat::BackgroundBrush));
        QVERIFY(
            !month->dateTextFormat(QDate(2027, 10, 22)).hasProperty(QTextFormat::BackgroundBrush));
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
        month->setSelectedDate(QDate(2027, 12, 31));
        click(window, u"添加按钮"_s);
        auto *editor = window.findChild<CalendarEntryDialog *>();
        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->entry().from, QDate(2027, 12, 31));
        editor->findChild<QDateEdit *>(u"结束日期"_s)->setDate(QDate(2028, 1, 2));
        editor->findChild<QLineEdit *>(u"备注"_s)->setText(u"元旦"_s);
        editor->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();

        const Entry added{QDate(2027, 12, 31), QDate(2028, 1, 2), Kind::Rest, 0, u"元旦"_s};
        QCOMPARE(window.entries(), kAutumn + QList<Entry>{added});
        QCOMPARE(rowTexts(tableOf(window)).last(), u"2027-12-31|2028-01-02|不响铃|元旦"_s);
        month->setCurrentPage(2028, 1);
        QCOMPARE(backgroundOf(month, QDate(2028, 1, 2)), CalendarWindow::colourOf(DayKind::Rest));
    }

    // 修改 edits the chosen row in place; 删除 removes it and its colour from the month.
    void editsAndRemovesTheChosenRow() {
        CalendarWindow window(kAutumn, true, {});
        window.show();
        QTableWidget *table = tableOf(window);
        table->selectRow(1);
        click(window, u"修改按钮"_s);
        auto *editor = window.findChild<CalendarEntryDialog *>();
        QVERIFY(editor);
        QCOMPARE(editor->entry(), kAutumn[1]);
        editor->findChild<QComboBox *>(u"星期"_s)->setCurrentIndex(5);
        editor->accept();
        QCOMPARE(window.entries()[1].value, 6);
        QCOMPARE(table->item(1, 2)->text(), u"按周六"_s);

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
        QTest::newRow("Sunday's rows")
            << Entry{QDate(2027, 5, 8), QDate(2027, 5, 8), Kind::Weekday, 7, u"调休"_s};
        QTest::newRow("template seven")
            << Entry{QDate(2027, 6, 7), QDate(2027, 6, 9), Kind::Template, 7, u"高考"_s};
    }
    void editorRoundTrips() {
        QFETCH(Entry, entry);
        CalendarEntryDialog editor(true);
        editor.setEntry(entry);
        QCOMPARE(editor.entry(), entry);
    }

    // Choosing the kind and its value in the combos makes the entry.
    void editorMakesTheKindChosen_data() {
        QTest::addColumn<int>("kindIndex");
        QTest::addColumn<int>("valueIndex");
        QTest::addColumn<QString>("expected");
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
        QCOMPARE(weekday->isEnabled(), kindIndex == 1);
        QCOMPARE(slot->isEnabled(), kindIndex == 2);
        weekday->setCurrentIndex(valueIndex);
        slot->setCurrentIndex(valueIndex);
        QCOMPARE(CalendarWindow::kindText(editor.entry()), expected);
    }

    // Without templates the kind is not offered, yet a template entry edited there keeps it.
    void editorWithoutTemplates() {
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
        editor.findChild<QDateEdit *>(u"开始日期"_s)->setDate(QDate(2027, 10, 7));
        editor.findChild<QDateEdit *>(u"结束日期"_s)->setDate(QDate(2027, 10, 1));
        editor.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(editor.isVisible());
        QCOMPARE(editor.result(), int(QDialog::Rejected));
        QVERIFY(lastMessage(editor).contains(u"结束日期早于开始日期"_s));

        editor.findChild<QDateEdit *>(u"结束日期"_s)->setDate(QDate(2027, 10, 7));
        editor.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QVERIFY(!editor.isVisible());
        QCOMPARE(editor.result(), int(QDialog::Accepted));
    }

    // A file picked through the window's picker: its holidays are appended as rest days and
    // the message counts what was taken and left out.
    void importsAPickedFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"holidays.ics"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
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
        CalendarWindow window(kAutumn, true, [&] { return answer; });
        window.show();
        click(window, u"导入按钮"_s);
        QCOMPARE(window.entries(), kAutumn);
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
        QCOMPARE(::mkfifo(QFile::encodeName(*answer).constData(), 0600), 0);
        click(window, u"导入按钮"_s);
        QCOMPARE(window.entries(), kAutumn);
        QVERIFY(lastMessage(window).contains(u"管道"_s));
    }
};

QTEST_MAIN(TestCalendarWindow)
#include "tst_calendarwindow.moc"
