/*
 * Tests the play log window by writing events through PlayLog into a temporary folder, building a
 * PlayLogWindow on that folder, and reading its table back by object name. The checks cover
 * ordering within a day, filtering by the chosen date, the names shown for each event word, red
 * text for failures, opening scrolled to the newest row, and refreshing.
 */
#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "records/playlog.h"
#include "ui/playlogwindow.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Row 0 stands for an event with no schedule row, so it gets empty zones and path; any other row
// gets "左," and a path built from its number, e.g. row 2 gives /srv/bells/row2.mp3.
PlayEvent logged(const QDateTime &time, const QString &word, int row, const QString &detail = {}) {
    PlayEvent e;
    e.time = time;
    e.event = word;
    e.row = row;
    e.zones = row == 0 ? QString() : u"左,"_s;
    e.path = row == 0 ? QString() : u"/srv/bells/row%1.mp3"_s.arg(row);
    e.detail = detail;
    return e;
}

// Waits until every appended event is written, so a window built afterwards reads all of them.
void writeLog(const QString &folder, const QList<PlayEvent> &events) {
    PlayLog log(folder);
    for (const PlayEvent &e : events) log.append(e);
    QVERIFY(log.waitForWritten());
}

// Found by object name; this is null if no such child exists, which the caller checks before use.
QTableWidget *tableOf(PlayLogWindow &window) {
    return window.findChild<QTableWidget *>(u"记录表格"_s);
}

/// The texts of one table row, its columns joined by "|".
QString rowText(QTableWidget *table, int row) {
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column) {
        // Every cell in the row must have an item, since its text is read without a null check.
        cells.append(table->item(row, column)->text());
    }
    return cells.join(u'|');
}

// True only if every column is exactly Qt::red; one cell in another colour makes the row count as
// not red.
bool isRed(QTableWidget *table, int row) {
    for (int column = 0; column < table->columnCount(); ++column) {
        if (table->item(row, column)->foreground().color() != QColor(Qt::red)) return false;
    }
    return true;
}

}  // namespace

class TestPlayLogWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Today's events in the order they happened, a failure in red; picking another day in
    // the date box shows that day's.
    void showsChosenDay() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Tied to the real date because the window opens on today.
        const QDate today = QDate::currentDate();
        const QDate yesterday = today.addDays(-1);
        writeLog(
            dir.path(),
            {
                logged(QDateTime(yesterday, QTime(16, 30)), u"start"_s, 9),
                logged(QDateTime(today, QTime(8, 0, 0, 3)), u"start"_s, 1, u"heard 3 ms late"_s),
                logged(QDateTime(today, QTime(8, 0, 1)), u"missing"_s, 2, u"no such file"_s),
                logged(QDateTime(today, QTime(8, 40)), u"end"_s, 1),
            });

        PlayLogWindow window(dir.path());
        QCOMPARE(window.windowTitle(), u"播放记录"_s);
        QCOMPARE(window.date(), today);
        QTableWidget *table = tableOf(window);
        QVERIFY(table);
        // Only the three events from today are shown; yesterday's at 16:30 is left out.
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(rowText(table, 0),
                 u"08:00:00.003|开始|1|左,|/srv/bells/row1.mp3|heard 3 ms late"_s);
        QCOMPARE(rowText(table, 1),
                 u"08:00:01.000|找不到文件|2|左,|/srv/bells/row2.mp3|no such file"_s);
        QCOMPARE(rowText(table, 2), u"08:40:00.000|结束|1|左,|/srv/bells/row1.mp3|"_s);
        QVERIFY(!isRed(table, 0));
        QVERIFY(isRed(table, 1));
        QVERIFY(!isRed(table, 2));

        // Setting the date box alone reloads the table, with no separate call.
        window.findChild<QDateEdit *>(u"日期选择"_s)->setDate(yesterday);
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(rowText(table, 0), u"16:30:00.000|开始|9|左,|/srv/bells/row9.mp3|"_s);
        QVERIFY(!isRed(table, 0));

        // A day with no logged events leaves the table empty.
        window.setDate(today.addDays(1));
        QCOMPARE(table->rowCount(), 0);
    }

    // Every event word the log writes has a Chinese name; a word not known is shown as is,
    // and each failure is drawn in red.
    void namesEveryEvent() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList words = {u"start"_s,  u"repeat"_s,  u"end"_s,     u"halt"_s,
                                   u"stop"_s,   u"preview"_s, u"missing"_s, u"unplayable"_s,
                                   u"missed"_s, u"speech"_s,  u"output"_s,  u"rewound"_s};
        const QStringList names = {u"开始"_s,     u"重播"_s, u"结束"_s,       u"停止于结束时间"_s,
                                   u"手动停止"_s, u"试听"_s, u"找不到文件"_s, u"无法播放"_s,
                                   u"未播放"_s,   u"朗读"_s, u"声音输出"_s,   u"rewound"_s};
        const QDate day(2026, 12, 13);
        QList<PlayEvent> events;
        for (int i = 0; i < words.size(); ++i) {
            // Events one minute apart keep the rows in the same order as the words, and row i is
            // the event's row, so the first has row 0.
            events.append(logged(QDateTime(day, QTime(8, i)), words[i], i));
        }
        writeLog(dir.path(), events);

        PlayLogWindow window(dir.path());
        window.setDate(day);
        QTableWidget *table = tableOf(window);
        QCOMPARE(table->rowCount(), words.size());
        for (int i = 0; i < words.size(); ++i) {
            QCOMPARE(table->item(i, 1)->text(), names[i]);
            // Only these three words count as failures; every other word, including the unknown
            // one, keeps the usual colour.
            const bool failure =
                words[i] == u"missing"_s || words[i] == u"unplayable"_s || words[i] == u"missed"_s;
            QCOMPARE(isRed(table, i), failure);
        }
        QCOMPARE(table->item(0, 2)->text(), QString());  // no row: an empty cell, not "0"
    }

    // A long day opens on its latest events; 刷新 reads what was written since and keeps the
    // newest in view.
    void showsNewestAndRefreshes() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDate day(2026, 12, 13);
        QList<PlayEvent> events;
        // Sixty rows are more than the viewport shows, so the first row must be out of view when
        // the window opens.
        for (int i = 0; i < 60; ++i) {
            events.append(logged(QDateTime(day, QTime(8, i)), u"start"_s, i + 1));
        }
        writeLog(dir.path(), events);

        PlayLogWindow window(dir.path());
        window.setDate(day);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTableWidget *table = tableOf(window);
        const auto lastRowInView = [table] {
            const QRect last = table->visualItemRect(table->item(table->rowCount() - 1, 0));
            return table->viewport()->rect().contains(last);
        };
        QVERIFY(!table->viewport()->rect().contains(table->visualItemRect(table->item(0, 0))));
        QVERIFY(lastRowInView());

        // Written after the window has loaded, so the table keeps 60 rows until the refresh button
        // is clicked.
        writeLog(dir.path(), {logged(QDateTime(day, QTime(9, 30)), u"missed"_s, 61)});
        QCOMPARE(table->rowCount(), 60);
        QTest::mouseClick(window.findChild<QPushButton *>(u"刷新按钮"_s), Qt::LeftButton);
        QCOMPARE(table->rowCount(), 61);
        QCOMPARE(table->item(60, 1)->text(), u"未播放"_s);
        QVERIFY(lastRowInView());
    }
};

// A full application object is needed, since the test builds widgets.
QTEST_MAIN(TestPlayLogWindow)
#include "tst_playlogwindow.moc"
