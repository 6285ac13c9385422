#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>

#include "app/full/mainwindow.h"
#include "countedlooks.h"
#include "fakedialogs.h"
#include "fakeplayer.h"
#include "fakespeech.h"
#include "office/officewindow.h"
#include "placement.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/zoneoutlet.h"
#include "records/playlog.h"
#include "schedule/celltexts.h"
#include "schedule/filefollower.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "station/station.h"
#include "ui/calendarwindow.h"
#include "ui/keptfolders.h"
#include "ui/playlogwindow.h"
#include "ui/scheduletableview.h"
#include "ui/statusline.h"

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(OperatorDialogs::UnsavedAnswer)

namespace {

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString caption(QWidget *widget) {
    if (auto *label = qobject_cast<QLabel *>(widget)) return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) return button->text();
    if (auto *edit = qobject_cast<QPlainTextEdit *>(widget)) return edit->toPlainText();
    return {};
}

// Where a control goes when the table widens for its columns.
enum Follows { Stays, Widens, MovesRight };

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_font = QApplication::font(); }
    void init() {
        m_dir.emplace();
        m_folder = m_dir->path();
        m_looks = {};
        m_disk = {.look = m_looks.look(), .playLog = {}};
        m_dialogs.emplace();
        m_clock.now = QDateTime(QDate(2026, 12, 14), QTime(7, 59, 59, 500));  // a Monday
        m_left = {};
        m_right = {};
        m_both = {};
        for (FakePlayer *player : {&m_left, &m_right, &m_both}) player->plays.clock = &m_clock;
    }
    void cleanup() {
        m_window.reset();
        m_station.reset();
        m_dialogs.reset();
        m_dir.reset();
        QApplication::setFont(m_font);
    }

    // The controls at their places, the table as wide as its columns need at the font in use;
    // and where each goes when the operator makes the window larger: the table takes the room,
    // the others keep to their corners, the speech text box grows taller with the window.
    void controlsArePlaced_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("follows");  // the table, when it widens for its columns
        QTest::addColumn<int>("edges");    // the window's, that it keeps to as it grows
        const int table = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;
        const int bottomLeft = Qt::BottomEdge;
        const int bottomRight = Qt::BottomEdge | Qt::RightEdge;
        QTest::newRow("table") << u"高级表格1"_s << QRect(16, 64, 488, 232) << QString()
                               << int(Widens) << table;
        QTest::newRow("clock") << u"标签1"_s << QRect(240, 8, 224, 48) << u"00:00:00"_s
                               << int(Stays) << 0;
        QTest::newRow("preview") << u"试听按钮"_s << QRect(16, 308, 72, 32) << u"试听音乐"_s
                                 << int(Stays) << bottomLeft;
        QTest::newRow("stop") << u"停止按钮"_s << QRect(97, 308, 72, 32) << u"停止播放"_s
                              << int(Stays) << bottomLeft;
        QTest::newRow("add") << u"增加一行按钮"_s << QRect(178, 308, 72, 32) << u"增加一行"_s
                             << int(Stays) << bottomLeft;
        QTest::newRow("delete") << u"删除一行按钮"_s << QRect(259, 308, 72, 32) << u"删除一行"_s
                                << int(Stays) << bottomLeft;
        QTest::newRow("save") << u"保存按钮"_s << QRect(340, 308, 72, 32) << u"保存并启用"_s
                              << int(Stays) << bottomLeft;
        QTest::newRow("about") << u"版权按钮"_s << QRect(424, 308, 72, 32) << u"操作说明"_s
                               << int(Stays) << bottomLeft;
        const QStringList numbers = {u"一"_s, u"二"_s, u"三"_s, u"四"_s, u"五"_s, u"六"_s, u"七"_s};
        const int lefts[] = {24, 93, 162, 231, 300, 369, 440};
        for (int slot = 1; slot <= 7; ++slot) {
            QTest::addRow("template %d", slot)
                << u"模板单选框%1"_s.arg(slot) << QRect(lefts[slot - 1], 360, 64, 24)
                << u"模板"_s + numbers[slot - 1] << int(Stays) << bottomLeft;
        }
        QTest::newRow("speech text")
            << u"文本转语音编辑框"_s << QRect(520, 64, 296, 184) << QString() << int(MovesRight)
            << int(Qt::TopEdge | Qt::BottomEdge | Qt::RightEdge);
        QTest::newRow("voices") << u"组合框1"_s << QRect(520, 256, 240, 20) << QString()
                                << int(MovesRight) << bottomRight;
        QTest::newRow("voice") << u"按钮1"_s << QRect(768, 256, 64, 24) << u"语音库"_s
                               << int(MovesRight) << bottomRight;
        QTest::newRow("read") << u"按钮2"_s << QRect(568, 288, 80, 32) << u"读文本"_s
                              << int(MovesRight) << bottomRight;
        QTest::newRow("stop reading") << u"按钮3"_s << QRect(664, 288, 80, 32) << u"停止朗读"_s
                                      << int(MovesRight) << bottomRight;
        QTest::newRow("rate") << u"滑块条1"_s << QRect(528, 328, 232, 40) << QString()
                              << int(MovesRight) << bottomRight;
        QTest::newRow("rate label")
            << u"标签3"_s << QRect(760, 326, 56, 32) << u"语速"_s << int(MovesRight) << bottomRight;
        QTest::newRow("emergency broadcast")
            << u"紧急广播按钮"_s << QRect(696, 12, 120, 40) << u"紧急广播"_s << int(MovesRight)
            << int(Qt::RightEdge);
        QTest::newRow("weekday holder")
            << u"标签2"_s << QRect(96, 512, 312, 72) << u"标签"_s << int(Stays) << bottomLeft;
    }
    void controlsArePlaced() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(int, follows);
        QFETCH(int, edges);
        MainWindow &window = open();
        auto *control = window.findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        // The table is as wide as its columns need at the font in use, at least as shown here.
        const int wider = window.tableView().width() - 488;
        QCOMPARE(wider, qMax(0, window.tableView().laidOutWidth() - 488));
        QRect expected = geometry;
        if (follows == Widens) expected.setWidth(geometry.width() + wider);
        if (follows == MovesRight) expected.translate(wider, 0);
        QCOMPARE(control->geometry(), expected);
        QCOMPARE(::caption(control), caption);
        // Every visible control lies inside the window; the weekday holder lies below it.
        QCOMPARE(window.rect().contains(expected), name != u"标签2"_s);
        QCOMPARE(window.minimumSize(), window.size());

        const QSize larger = window.size() + QSize(160, 120);
        window.resize(larger);
        QTRY_COMPARE(window.size(), larger);
        expected = grownWith(expected, Qt::Edges::fromInt(edges), QSize(160, 120));
        QTRY_COMPARE(control->geometry(), expected);
        QCOMPARE(window.rect().contains(expected), name != u"标签2"_s);
        QCOMPARE(window.statusLine().geometry(), QRect(0, larger.height() - StatusLine::kHeight,
                                                       larger.width(), StatusLine::kHeight));
    }

    void startsWithLaidOutTableWithoutActiveSchedule() {
        MainWindow &window = open();
        QCoreApplication::processEvents();
        QCOMPARE(m_table->RowCount(), 5);
        QCOMPARE(m_table->CellText(0, Column::Zones), u"分区播放"_s);
        QCOMPARE(m_table->CellText(4, Column::RowNumber), u"4"_s);
        QCOMPARE(m_table->CellText(1, Column::PlayTime), QString());
        QVERIFY(radio(1)->isChecked());
        QVERIFY(m_dialogs->shown.isEmpty());
        auto *rate = window.findChild<QSlider *>(u"滑块条1"_s);
        QCOMPARE(rate->value(), 2);
        QCOMPARE(rate->maximum(), 10);
    }

    void startsWithActiveSchedule() {
        CellGrid grid(3, QStringList(7));
        grid[2][Column::MusicFile] = u"/srv/bells/放学.mp3"_s;
        QVERIFY(ScheduleFile::write(path(0), grid).ok);
        open();
        QCOMPARE(m_table->cells(), grid);
        QVERIFY(radio(1)->isChecked());
    }

    // A damaged active schedule is reported after the window is up, and kept on disk.
    void damagedActiveScheduleIsReportedNotLoaded() {
        QFile file(path(0));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a schedule");
        file.close();

        open();
        QVERIFY(m_dialogs->shown.isEmpty());
        QTRY_COMPARE(m_dialogs->shown, QStringList{u"error"_s});
        QVERIFY(m_dialogs->lastText.contains(path(0)));
        QCOMPARE(m_table->RowCount(), 5);
        QCOMPARE(m_table->CellText(0, Column::PlayTime), u"播放时间"_s);
        QCOMPARE(readAll(path(0)), QByteArray("not a schedule"));
    }

    // Saved with template three, restarted: template three is checked, so saving again goes
    // there and never over template one. An active schedule from before, which does not say,
    // came from template one.
    void activeScheduleRemembersItsTemplate() {
        {
            open();
            QTest::mouseClick(radio(3), Qt::LeftButton);
            m_table->SetCell(1, Column::PlayTime, u"08:00:00"_s);
            QTest::mouseClick(button(u"保存按钮"_s), Qt::LeftButton);
            QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
                     (QStringList{u"0.bfb"_s, u"3.bfb"_s}));
        }
        open();
        QVERIFY(radio(3)->isChecked());
        QCOMPARE(m_window->statusLine().templateText(), u"当前：模板三"_s);
        QCOMPARE(m_table->CellText(1, Column::PlayTime), u"08:00:00"_s);
        m_table->SetCell(1, Column::PlayTime, u"08:30:00"_s);
        QTest::mouseClick(button(u"保存按钮"_s), Qt::LeftButton);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), (QStringList{u"0.bfb"_s, u"3.bfb"_s}));
        QCOMPARE(ScheduleFile::read(path(3)).rows[1][Column::PlayTime], u"08:30:00"_s);

        QVERIFY(ScheduleFile::write(path(0), m_table->cells()).ok);  // without the template
        open();
        QVERIFY(radio(1)->isChecked());
    }

    // Leaving a table with unsaved edits asks first: saved as "保存并启用" would (into the
    // template shown), dropped, or kept with its template still checked. Without edits, a
    // click loads at once, as before. The active schedule saved on the way is the window's
    // own, not read back over the template loaded.
    void unsavedEditsAskBeforeTemplateSwitch_data() {
        QTest::addColumn<OperatorDialogs::UnsavedAnswer>("answer");
        QTest::addColumn<QString>("shownAfter");
        QTest::addColumn<QStringList>("filesAfter");
        QTest::addColumn<int>("checkedAfter");
        using Answer = OperatorDialogs::UnsavedAnswer;
        QTest::newRow("save") << Answer::Save << u"09:00:00"_s
                              << QStringList{u"0.bfb"_s, u"1.bfb"_s, u"2.bfb"_s} << 2;
        QTest::newRow("don't save")
            << Answer::Discard << u"09:00:00"_s << QStringList{u"2.bfb"_s} << 2;
        QTest::newRow("cancel") << Answer::Cancel << u"08:00:00"_s << QStringList{u"2.bfb"_s} << 1;
    }
    void unsavedEditsAskBeforeTemplateSwitch() {
        QFETCH(OperatorDialogs::UnsavedAnswer, answer);
        QFETCH(QString, shownAfter);
        QFETCH(QStringList, filesAfter);
        QFETCH(int, checkedAfter);
        CellGrid templateTwo(3, QStringList(7));
        templateTwo[1][Column::PlayTime] = u"09:00:00"_s;
        QVERIFY(ScheduleFile::write(path(2), templateTwo).ok);
        MainWindow &window = open();
        QVERIFY(!window.isWindowModified());
        m_table->SetCell(1, Column::PlayTime, u"08:00:00"_s);
        QVERIFY(window.isWindowModified());
        m_dialogs->unsavedAnswer = answer;
        QTest::mouseClick(radio(2), Qt::LeftButton);
        QCOMPARE(m_dialogs->shown, QStringList{u"unsaved"_s});
        QCOMPARE(m_table->CellText(1, Column::PlayTime), shownAfter);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), filesAfter);
        QVERIFY(radio(checkedAfter)->isChecked());
        if (answer == OperatorDialogs::UnsavedAnswer::Save) {
            QCOMPARE(ScheduleFile::read(path(1)).rows[1][Column::PlayTime], u"08:00:00"_s);
            QVERIFY(settle(path(0)));  // the save has been looked at
            QCOMPARE(m_table->CellText(1, Column::PlayTime), shownAfter);
            QVERIFY(radio(checkedAfter)->isChecked());
        }
        if (answer != OperatorDialogs::UnsavedAnswer::Cancel) {
            QVERIFY(!window.isWindowModified());
            m_dialogs->shown.clear();
            QTest::mouseClick(radio(2), Qt::LeftButton);  // nothing unsaved: no question
            QVERIFY(m_dialogs->shown.isEmpty());
        }
    }

    void unsavedEditsAskBeforeClosing_data() {
        QTest::addColumn<OperatorDialogs::UnsavedAnswer>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("saved");
        using Answer = OperatorDialogs::UnsavedAnswer;
        QTest::newRow("save") << Answer::Save << true << true;
        QTest::newRow("don't save") << Answer::Discard << true << false;
        QTest::newRow("cancel") << Answer::Cancel << false << false;
    }
    void unsavedEditsAskBeforeClosing() {
        QFETCH(OperatorDialogs::UnsavedAnswer, answer);
        QFETCH(bool, closes);
        QFETCH(bool, saved);
        MainWindow &window = open();
        QVERIFY(window.close());  // nothing unsaved
        QVERIFY(m_dialogs->shown.isEmpty());
        window.show();
        m_table->SetCell(1, Column::PlayTime, u"08:00:00"_s);
        m_dialogs->unsavedAnswer = answer;
        QCOMPARE(window.close(), closes);
        QCOMPARE(m_dialogs->shown, QStringList{u"unsaved"_s});
        QCOMPARE(window.isVisible(), !closes);
        QCOMPARE(QFile::exists(path(0)), saved);
    }

    // A week's schedule with the keyboard alone: Enter edits a typed cell and opens a
    // picker's dialog, Delete clears, Ctrl+Z and Ctrl+Shift+Z undo and redo, Ctrl+S saves, and
    // Tab leaves the table.
    void keyboardAlone() {
        MainWindow &window = open();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ScheduleTableView &view = window.tableView();
        view.setFocus();
        view.setCurrentCell(1, Column::PlayTime);
        QTest::keyClick(&view, Qt::Key_Return);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText(u"08:00:00"_s);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(m_table->CellText(1, Column::PlayTime), u"08:00:00"_s);

        m_dialogs->weekdaysAnswer = u"1,2,3,4,5,"_s;
        view.setCurrentCell(1, Column::Weekdays);
        QTest::keyClick(&view, Qt::Key_F2);
        QCOMPARE(m_dialogs->shown, QStringList{u"weekdays"_s});
        QCOMPARE(m_table->CellText(1, Column::Weekdays), u"1,2,3,4,5,"_s);
        QCoreApplication::processEvents();

        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(m_table->CellText(1, Column::Weekdays), QString());
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(m_table->CellText(1, Column::Weekdays), u"1,2,3,4,5,"_s);
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m_table->CellText(1, Column::Weekdays), QString());

        QTest::keyClick(&view, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(ScheduleFile::read(path(0)).rows[1][Column::PlayTime], u"08:00:00"_s);
        QVERIFY(!window.isWindowModified());

        QTest::keyClick(&view, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != &view);
        QVERIFY(QApplication::focusWidget() != nullptr);
    }

    // The school calendar beside the schedules is read at start: the runner follows it and the
    // status line says what today is. A damaged one is reported, left as it is, and ignored.
    void calendarAtStart() {
        const QString path = m_dir->filePath(SchoolCalendar::fileName());
        const QDate today = m_clock.now.date();
        QVERIFY(SchoolCalendar::write(
                    path, {{today, today, SchoolCalendar::Entry::Kind::Rest, 0, u"冬至"_s}})
                    .isEmpty());
        MainWindow &window = open();
        QCOMPARE(m_station->calendar().entries().size(), 1);
        m_runner->clockTicker().fire();
        QCOMPARE(window.statusLine().todayText(), u"今天：冬至 — 不响铃"_s);

        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format": "quillmere-calendar", "version": 1, "days": [{"rest": true}]})");
        file.close();
        const QByteArray damaged = readAll(path);
        open();
        QTRY_COMPARE(m_dialogs->shown, QStringList{u"file problem"_s});
        QCOMPARE(m_dialogs->lastTitle, u"校历读取失败"_s);
        QVERIFY(m_dialogs->lastText.contains(u"每天按星期响铃"_s));
        QVERIFY(m_station->calendar().entries().isEmpty());
        QCOMPARE(readAll(path), damaged);
        m_runner->clockTicker().fire();
        QCOMPARE(m_window->statusLine().todayText(), QString());
    }

    // The question about a replaced schedule stays open for a minute while the clock runs:
    // every row of that minute starts on its second. A second replacement in that minute asks
    // nothing more, and it is the version read once the operator agrees.
    void openQuestionHoldsUpNoSecond() {
        WallClock clock;
        open(clock);
        const qint64 firstDue = (clock.currentMSecsSinceEpoch() / 1000 + 3) * 1000;
        CellGrid rows{QStringList(7)};
        QStringList expected;
        for (int row = 0; row < 12; ++row) {
            const QString time =
                QDateTime::fromMSecsSinceEpoch(firstDue + row * 5000).toString(u"HH:mm:ss"_s);
            rows.append({QString::number(row + 1),
                         time,
                         {},
                         u"1"_s,
                         u"1,2,3,4,5,6,7,"_s,
                         u"/bell-%1.mp3"_s.arg(row + 1),
                         u"左,"_s});
            expected.append(u"start /bell-%1.mp3 @%2.000"_s.arg(row + 1).arg(time));
        }
        m_table->replaceCells(rows);  // unsaved: a replacement asks first
        m_runner->start();

        CellGrid newest = rows;
        newest[1][Column::PlayTime] = u"23:59:59"_s;
        m_dialogs->whileConfirming = [&] {
            QVERIFY(ScheduleFile::write(path(0), newest).ok);
            QTest::qWait(60'000);
        };
        QVERIFY(ScheduleFile::write(path(0), rows).ok);
        QTRY_VERIFY_WITH_TIMEOUT(m_table->CellText(1, Column::PlayTime) == u"23:59:59"_s, 75'000);
        QCOMPARE(m_dialogs->shown, QStringList{u"confirm"_s});
        QCOMPARE(m_left.calls.filter(u"start"_s), expected);
    }

    // The calendar file replaced by another program is followed at once; a damaged one is
    // reported and the calendar read before goes on deciding.
    void replacedCalendarIsFollowed() {
        MainWindow &window = open();
        m_runner->clockTicker().fire();
        QCOMPARE(window.statusLine().todayText(), QString());
        const QString path = m_dir->filePath(SchoolCalendar::fileName());
        const QDate today = m_clock.now.date();
        QVERIFY(SchoolCalendar::write(
                    path, {{today, today, SchoolCalendar::Entry::Kind::Rest, 0, u"冬至"_s}})
                    .isEmpty());
        QTRY_COMPARE(window.statusLine().todayText(), u"今天：冬至 — 不响铃"_s);
        QCOMPARE(m_station->calendar().entries().size(), 1);

        QSaveFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{");
        QVERIFY(damaged.commit());
        QTRY_COMPARE(m_dialogs->shown, QStringList{u"file problem"_s});
        QCOMPARE(m_dialogs->lastTitle, u"校历读取失败"_s);
        // What is true: the calendar read before still decides.
        QVERIFY(m_dialogs->lastText.contains(u"仍按原来的校历响铃"_s));
        QCOMPARE(m_station->calendar().entries().size(), 1);
        QCOMPARE(window.statusLine().todayText(), u"今天：冬至 — 不响铃"_s);

        // Damaged again and again: each version told, in one box rewritten; a good file
        // closes it.
        for (const char *bytes : {"{{", "[", "{\"days\": 1}"}) {
            const qsizetype told = m_dialogs->shown.size();
            QSaveFile again(path);
            QVERIFY(again.open(QIODevice::WriteOnly));
            again.write(bytes);
            QVERIFY(again.commit());
            QTRY_COMPARE(m_dialogs->shown.size(), told + 1);
        }
        QCOMPARE(m_dialogs->fileProblems.size(), 1);
        QVERIFY(SchoolCalendar::write(path, {}).isEmpty());
        QTRY_VERIFY(m_dialogs->fileProblems.empty());
    }

    // "今日停铃": one click rests today (a bell walked ahead is taken back), is saved, is still
    // there after a restart, and a second click rings again.
    void restTodayOnAndOff() {
        MainWindow &window = open();
        m_table->replaceCells(
            {QStringList(7),
             {u"1"_s, u"08:00:00"_s, {}, u"1"_s, u"1,"_s, u"/bell.mp3"_s, u"左,"_s}});
        m_runner->clockTicker().fire();  // 07:59:59: walks 08:00:00
        QCOMPARE(m_left.take(),
                 (QStringList{u"levels 100,0"_s, u"start /bell.mp3 @08:00:00.000"_s}));
        auto *rest = window.statusLine().findChild<QAbstractButton *>(u"今日停铃按钮"_s);
        QVERIFY(rest->isVisible() && !rest->isChecked());
        QTest::mouseClick(rest, Qt::LeftButton);
        QVERIFY(rest->isChecked());
        QCOMPARE(m_left.take(), QStringList{u"cancel"_s});
        QCOMPARE(window.statusLine().todayText(), u"今天：今日停铃 — 不响铃"_s);
        const QString path = m_dir->filePath(SchoolCalendar::fileName());
        QCOMPARE(SchoolCalendar::read(path).entries.size(), 1);

        MainWindow &again = open();
        rest = again.statusLine().findChild<QAbstractButton *>(u"今日停铃按钮"_s);
        QVERIFY(rest->isChecked());
        QTest::mouseClick(rest, Qt::LeftButton);
        QVERIFY(!rest->isChecked());
        QVERIFY(SchoolCalendar::read(path).entries.isEmpty());
        QCOMPARE(again.statusLine().todayText(), QString());
    }

    // "校历" on the status line: the entries edited in the calendar window are saved on OK and
    // followed at once.
    void calendarWindowFromTheStatusLine() {
        MainWindow &window = open();
        m_runner->clockTicker().fire();
        const QDate today = m_clock.now.date();
        QTimer::singleShot(0, this, [today] {
            auto *calendar = qobject_cast<CalendarWindow *>(QApplication::activeModalWidget());
            QVERIFY(calendar);
            calendar->addEntry({today, today, SchoolCalendar::Entry::Kind::Weekday, 6, u"调休"_s});
            calendar->accept();
        });
        QTest::mouseClick(window.statusLine().findChild<QAbstractButton *>(u"校历按钮"_s),
                          Qt::LeftButton);
        QCOMPARE(SchoolCalendar::read(m_dir->filePath(SchoolCalendar::fileName())).entries.size(),
                 1);
        QCOMPARE(m_station->calendar().dayOf(today).weekdayDigit, u"6"_s);
        QCOMPARE(window.statusLine().todayText(), u"今天：调休 — 按周六的安排"_s);
    }

    // A folder with a campus file shows "校园" on the status line, which opens one window,
    // brought forward again by the next click; a campus file that cannot be used says why.
    void campusWindowFromTheStatusLine_data() {
        QTest::addColumn<QByteArray>("campus");  // empty: no file
        QTest::addColumn<bool>("opens");

        QTest::newRow("no campus file") << QByteArray() << false;
        // Nothing listens on that port: the window opens and keeps trying.
        QTest::newRow("campus file")
            << QByteArray(
                   "{\"format\": \"quillmere-campus\", \"version\": 1, \"broker\": "
                   "\"mqtt://127.0.0.1:1\", \"site\": \"north\", \"player\": \"hall\", "
                   "\"follow\": \"main\"}")
            << true;
        QTest::newRow("campus file without a broker")
            << QByteArray(
                   "{\"format\": \"quillmere-campus\", \"version\": 1, \"site\": "
                   "\"north\"}")
            << false;
    }
    void campusWindowFromTheStatusLine() {
        QFETCH(QByteArray, campus);
        QFETCH(bool, opens);
        if (!campus.isEmpty()) {
            QFile file(m_dir->filePath(u"campus.json"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(campus);
        }
        MainWindow &window = open();
        auto *link = window.statusLine().findChild<QAbstractButton *>(u"校园按钮"_s);
        QCOMPARE(link->isVisible(), !campus.isEmpty());
        if (campus.isEmpty()) return;
        QTest::mouseClick(link, Qt::LeftButton);
        if (!opens) {
            QCOMPARE(m_dialogs->shown, QStringList{u"error"_s});
            QVERIFY2(m_dialogs->lastText.startsWith(u"校园设置文件（campus.json）不能用："_s),
                     qPrintable(m_dialogs->lastText));
            QVERIFY(!window.campusWindow());
            return;
        }
        QWidget *campusWindow = window.campusWindow();
        QVERIFY(campusWindow && campusWindow->isVisible());
        QCOMPARE(campusWindow->findChild<QLineEdit *>(u"日程名称"_s)->text(), u"main"_s);
        campusWindow->close();
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(window.campusWindow(), campusWindow);  // the same one, shown again
        QVERIFY(campusWindow->isVisible());
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void failedSaveIsReported() {
        QVERIFY(QDir(m_dir->path()).mkdir(u"0.bfb"_s));
        open();
        m_table->SetCell(1, Column::PlayTime, u"08:00:00"_s);
        QTest::mouseClick(button(u"保存按钮"_s), Qt::LeftButton);
        QCOMPARE(m_dialogs->shown, QStringList{u"error"_s});
        QCOMPARE(m_dialogs->lastTitle, u"保存失败"_s);
        QVERIFY(m_dialogs->lastText.contains(path(0)));
        QVERIFY(m_dialogs->lastText.contains(u"原因：同名的文件夹挡住了"_s));
        QVERIFY(!m_dialogs->lastText.contains(path(1)));
        QVERIFY(QFile::exists(path(1)));
    }

    void rowButtonsActAtCursor() {
        MainWindow &window = open();
        window.tableView().setCurrentCell(2, Column::EndTime);
        QTest::mouseClick(button(u"增加一行按钮"_s), Qt::LeftButton);
        QCOMPARE(m_table->RowCount(), 6);
        QCOMPARE(window.tableView().CursorRow(), 2);
        m_table->SetCell(3, Column::PlayTime, u"kept"_s);

        m_dialogs->confirmAnswer = true;
        QTest::mouseClick(button(u"删除一行按钮"_s), Qt::LeftButton);
        QCOMPARE(m_dialogs->lastText, u"确定删除第2行吗？"_s);
        QCOMPARE(m_table->RowCount(), 5);
        QCOMPARE(m_table->CellText(2, Column::PlayTime), u"kept"_s);
        QCOMPARE(m_table->CellText(4, Column::RowNumber), u"4"_s);
    }

    // A click on a music cell goes through the file dialog set up at start, which opens in the
    // user's music folder the first time (where it opens later: tst_schedulewindow).
    void musicPickerUsesFileDialogSettings() {
        MainWindow &window = open();
        m_dialogs->fileAnswer = u"/srv/bells/上课.wav"_s;
        ScheduleTableView &view = window.tableView();
        const QRect cell = view.visualRect(m_table->index(0, Column::MusicFile - 1));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(m_dialogs->shown, QStringList{u"file"_s});
        QCOMPARE(m_dialogs->lastFileDialog.title, u"请选择需要的文件："_s);
        QCOMPARE(m_dialogs->lastFileDialog.filter,
                 u"音乐文件或朗读文本 (*.mp3 *.MP3 *.wav *.WAV *.txt *.TXT)"_s);
        QCOMPARE(m_dialogs->lastFileDialog.initialFolder,
                 KeptFolders::defaultFolder(KeptFolders::Kind::Music));
        QCOMPARE(m_table->cells().at(1),
                 (QStringList{u"1"_s, {}, {}, u"1"_s, {}, u"/srv/bells/上课.wav"_s, u"左,右,"_s}));
        QCOMPARE(window.findChild<QLabel *>(u"标签2"_s)->text(), u"/srv/bells/上课.wav"_s);
    }

    // Each second shows on the clock, and rows start on their zones at their second: walked a
    // second ahead and handed over with the time they are heard at.
    void clockPlaysRowsAtTheirSecond() {
        open();
        m_table->replaceCells(
            {QStringList(7),
             {u"1"_s, u"08:00:00"_s, u"08:00:02"_s, u"2"_s, u"1,"_s, u"/bell.wav"_s, u"左,"_s}});
        m_runner->clockTicker().fire();
        QCOMPARE(label(u"标签1"_s), u"07:59:59"_s);
        QCOMPARE(label(u"标签2"_s), u"1"_s);
        QCOMPARE(m_left.take(),
                 (QStringList{u"levels 100,0"_s, u"start /bell.wav @08:00:00.000"_s}));
        QCOMPARE(m_outlet->channels().left().repeatsLeft(), 0);  // until its second comes

        m_clock.now = m_clock.now.addMSecs(600);
        m_runner->clockTicker().fire();
        QCOMPARE(label(u"标签1"_s), u"08:00:00"_s);
        QVERIFY(m_left.calls.isEmpty());
        QCOMPARE(m_outlet->channels().left().repeatsLeft(), 1);

        m_clock.now = m_clock.now.addSecs(2);
        m_runner->clockTicker().fire();  // 08:00:01 caught up, then 08:00:02 ends the row late
        QCOMPARE(label(u"标签1"_s), u"08:00:02"_s);
        QCOMPARE(m_left.take(), QStringList{u"stop"_s});
    }

    void previewAndStopButtons() {
        MainWindow &window = open();
        m_table->replaceCells(
            {QStringList(7), {u"1"_s, {}, {}, u"3"_s, {}, u"/preview.mp3"_s, u"左,右,"_s}});
        QTest::mouseClick(button(u"试听按钮"_s), Qt::LeftButton);  // no row current yet
        QVERIFY(m_both.calls.isEmpty());
        window.tableView().setCurrentCell(1, Column::PlayTime);
        QTest::mouseClick(button(u"试听按钮"_s), Qt::LeftButton);
        QCOMPARE(m_both.take(), (QStringList{u"levels 100,100"_s, u"start /preview.mp3"_s}));
        QTest::mouseClick(button(u"停止按钮"_s), Qt::LeftButton);
        for (FakePlayer *player : {&m_left, &m_right, &m_both}) {
            QCOMPARE(player->calls, QStringList{u"stop"_s});
        }
    }

    // The about window opens modally, on its own, and the main window is shown after it.
    void aboutButtonOpensAboutWindow() {
        MainWindow &window = open();
        QString opened;
        QTimer::singleShot(0, this, [&opened] {
            QWidget *about = QApplication::activeModalWidget();
            QVERIFY(about);
            opened = about->objectName();
            QVERIFY(!about->parentWidget());
            about->close();
        });
        QTest::mouseClick(button(u"版权按钮"_s), Qt::LeftButton);
        QCOMPARE(opened, u"AboutWindow"_s);
        QVERIFY(window.isVisible());
    }

    // A template never saved: choosing it says so and offers an empty table for it; declined,
    // the rows shown and their template's mark stay.
    void neverSavedTemplateIsOffered_data() {
        QTest::addColumn<bool>("agree");
        QTest::newRow("emptied") << true;
        QTest::newRow("declined") << false;
    }
    void neverSavedTemplateIsOffered() {
        QFETCH(bool, agree);
        MainWindow &window = open();
        m_table->replaceCells({QStringList(7),
                               {u"1"_s,
                                u"08:45:00"_s,
                                {},
                                u"1"_s,
                                u"1,2,3,4,5,"_s,
                                u"/铃声/上课铃.mp3"_s,
                                u"左,"_s}});
        m_table->markSaved();
        m_dialogs->confirmAnswer = agree;
        QTest::mouseClick(radio(5), Qt::LeftButton);
        QCOMPARE(m_dialogs->shown, QStringList{u"confirm"_s});
        QCOMPARE(m_dialogs->lastTitle, u"模板五是空的"_s);
        QCOMPARE(radio(5)->isChecked(), agree);
        QCOMPARE(radio(1)->isChecked(), !agree);
        QCOMPARE(m_table->CellText(1, Column::PlayTime), agree ? QString() : u"08:45:00"_s);
        QCOMPARE(m_table->RowCount(), agree ? Edition::full().freshRows() + 1 : 2);
        QCOMPARE(window.statusLine().templateText(), agree ? u"当前：模板五"_s : u"当前：模板一"_s);
        QVERIFY(!window.isWindowModified());
        // Saved now, it is that template's file.
        if (agree) {
            window.SaveAndActivate();
            QVERIFY(QFile::exists(m_dir->filePath(u"5.bfb"_s)));
        }
    }

    // The status line names the template in use as it changes, and shows edits unsaved until
    // they are saved or a template is loaded over them.
    void statusLineFollowsTheTemplate() {
        MainWindow &window = open();
        StatusLine &status = window.statusLine();
        const CellGrid rows = {
            QStringList(7),
            {u"1"_s, u"08:45:00"_s, {}, u"1"_s, u"1,2,3,4,5,"_s, u"/铃声/上课铃.mp3"_s, u"左,"_s}};
        m_table->replaceCells(rows);
        QCOMPARE(status.templateText(), u"当前：模板一"_s);
        m_dialogs->unsavedAnswer = OperatorDialogs::UnsavedAnswer::Discard;
        // Template three was never saved: emptied for it, as the operator agrees.
        QTest::mouseClick(radio(3), Qt::LeftButton);
        QCOMPARE(status.templateText(), u"当前：模板三"_s);
        QVERIFY(!status.showsUnsaved());
        m_table->replaceCells(rows);

        QVERIFY(status.showsUnsaved());  // the rows put in above
        window.SaveAndActivate();
        QVERIFY(!status.showsUnsaved());
        m_table->SetCell(1, Column::PlayCount, u"2"_s);
        QVERIFY(status.showsUnsaved());
        QTest::mouseClick(radio(3), Qt::LeftButton);  // loads template three, as saved
        QVERIFY(!status.showsUnsaved());
    }

    // A scheduled start that fails marks its row number with the reason until the row plays.
    void failedStartMarksItsRow() {
        open();
        m_table->replaceCells(
            {QStringList(7),
             {u"1"_s, u"08:00:00"_s, {}, u"1"_s, u"1,"_s, u"/gone.mp3"_s, u"左,"_s}});
        m_left.plays.report = PlayReport::failed(true, u"找不到文件"_s);
        m_runner->clockTicker().fire();
        m_clock.now = m_clock.now.addSecs(1);
        m_runner->clockTicker().fire();
        QCOMPARE(m_table->headerData(0, Qt::Vertical, ScheduleTable::RowFailureRole).toString(),
                 u"找不到文件"_s);
        m_left.plays.report = PlayReport::heard();
        m_window->tableView().setCurrentCell(1, Column::PlayTime);
        m_runner->preview(1);
        m_clock.now = m_clock.now.addSecs(1);
        m_runner->clockTicker().fire();
        QCOMPARE(m_table->headerData(0, Qt::Vertical, ScheduleTable::RowFailureRole).toString(),
                 QString());
    }

    // The voice and rate the schedule's texts are read with are the panel's, kept in the
    // settings file beside the schedules for the next start.
    void spokenVoiceIsKept() {
        MainWindow &window = open();
        window.findChild<QComboBox *>(u"组合框1"_s)->setCurrentIndex(1);
        QTest::mouseClick(button(u"按钮1"_s), Qt::LeftButton);
        window.findChild<QSlider *>(u"滑块条1"_s)->setValue(6);
        QFile settings(QDir(m_folder).filePath(Edition::full().settingsFile()));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(settings.readAll());
        QVERIFY2(written.contains(u"[speech]"_s) && written.contains(u"rate=6"_s),
                 qPrintable(written));

        MainWindow &again = open();
        QCOMPARE(again.findChild<QComboBox *>(u"组合框1"_s)->currentIndex(), 1);
        QCOMPARE(again.findChild<QSlider *>(u"滑块条1"_s)->value(), 6);
        QCOMPARE(m_speech.calls.last(), u"select "_s + m_speech.voices[1].engineName);
    }

    // The play log: what played and what was read aloud land in it; a log that cannot be
    // written is said once in the status line until it can again; the status line opens it.
    void playLogFromTheStatusLine() {
        // The station's folder, where the log goes, does not exist yet.
        const QString folder = m_dir->filePath(u"log"_s);
        m_folder = folder;
        m_disk.playLog = {.rotateAtBytes = 1 << 20, .keptFiles = 5, .retryMs = 50};
        MainWindow &window = open();
        PlayLog &playLog = m_station->playLog();
        connect(m_runner, &ScheduleRunner::played, &playLog, &PlayLog::append);
        m_table->replaceCells(
            {QStringList(7),
             {u"1"_s, u"08:00:00"_s, {}, u"1"_s, u"1,"_s, u"/bell.wav"_s, u"左,"_s}});
        m_runner->clockTicker().fire();
        m_clock.now = m_clock.now.addSecs(1);
        m_runner->clockTicker().fire();
        window.findChild<QPlainTextEdit *>()->setPlainText(u"请同学们到操场集合"_s);
        QTest::mouseClick(button(u"按钮2"_s), Qt::LeftButton);

        QTRY_COMPARE(window.statusLine().logProblemText(), u"播放记录无法写入：文件夹不存在"_s);
        QVERIFY(QDir().mkpath(folder));
        QTRY_COMPARE(window.statusLine().logProblemText(), QString());
        QVERIFY(playLog.waitForWritten());
        // The start on the test clock's day, the speech on the real one (maybe the same).
        QList<PlayEvent> logged = PlayLog::readDay(folder, m_clock.now.date());
        if (QDate::currentDate() != m_clock.now.date()) {
            logged += PlayLog::readDay(folder, QDate::currentDate());
        }
        QCOMPARE(logged.size(), 2);
        const auto start = std::find_if(logged.begin(), logged.end(),
                                        [](const PlayEvent &e) { return e.event == u"start"_s; });
        const auto speech = std::find_if(logged.begin(), logged.end(),
                                         [](const PlayEvent &e) { return e.event == u"speech"_s; });
        QVERIFY(start != logged.end() && speech != logged.end());
        QCOMPARE(start->time, QDateTime(QDate(2026, 12, 14), QTime(8, 0)));
        QCOMPARE(speech->detail, u"请同学们到操场集合"_s);

        QTest::mouseClick(window.statusLine().findChild<QAbstractButton *>(u"播放记录按钮"_s),
                          Qt::LeftButton);
        PlayLogWindow *log = window.statusLine().playLogWindow();
        QVERIFY(log && log->isVisible());
        QCOMPARE(log->windowTitle(), u"播放记录"_s);
    }

private:
    QString label(const QString &name) const { return m_window->findChild<QLabel *>(name)->text(); }

    MainWindow &open() { return open(m_clock); }
    MainWindow &open(const Clock &clock) {
        m_window.reset();
        m_station.reset();
        m_outlet.emplace(m_left, m_right, m_both);
        m_station.emplace(Edition::full(), m_folder,
                          Station::Sound{.clock = &clock, .outlet = &*m_outlet}, m_disk);
        m_table = &m_station->table();
        m_runner = &m_station->runner();
        m_window.emplace(*m_station, MainWindow::Services{
                                         .dialogs = &*m_dialogs,
                                         .openFile = [](const QString &) { return true; },
                                         .speech = &m_speech,
                                     });
        m_station->load();  // once the window is there to show it
        m_window->show();
        return *m_window;
    }
    // Lets the clock pass until the window's follower of `path` has looked at it three times.
    bool settle(const QString &path) {
        return m_looks.settle(path, [this] { m_runner->clockTicker().fire(); });
    }
    QString path(int slot) const { return m_dir->filePath(u"%1.bfb"_s.arg(slot)); }
    QRadioButton *radio(int slot) const {
        return m_window->findChild<QRadioButton *>(u"模板单选框%1"_s.arg(slot));
    }
    QAbstractButton *button(const QString &name) const {
        return m_window->findChild<QAbstractButton *>(name);
    }

    std::optional<QTemporaryDir> m_dir;
    std::optional<FakeDialogs> m_dialogs;
    FakeClock m_clock;
    FakeSpeech m_speech;
    FakePlayer m_left, m_right, m_both;
    std::optional<ZoneOutlet> m_outlet;
    // The station's folder and how it meets the disk, for the next open().
    QString m_folder;
    Station::Disk m_disk;
    CountedLooks m_looks;
    std::optional<Station> m_station;
    ScheduleTable *m_table = nullptr;  // the station's
    ScheduleRunner *m_runner = nullptr;
    std::optional<MainWindow> m_window;
    QFont m_font;
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
