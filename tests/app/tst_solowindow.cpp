/*
 * Drives the solo edition's window over a Station built on a fake clock, a fake MP3 player and
 * fake operator dialogs. Each test gets a fresh schedule folder, so the schedule file 1.bfb exists
 * only if the test writes it. open() rebuilds the station and the window over that folder, as a
 * restart would. The tests work the window through its table, its buttons and the clock ticker.
 * They check control placement, the save and load flow with its unsaved-edits prompt, error
 * reports, the music picker, timed and preview playback, and the about window.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/solo/solowindow.h"
#include "fakedialogs.h"
#include "fakemp3.h"
#include "fakeplayer.h"
#include "placement.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/streamoutlet.h"
#include "schedule/celltexts.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "station/station.h"
#include "ui/compactaboutwindow.h"
#include "ui/scheduletableview.h"

using namespace Qt::Literals::StringLiterals;

// QTest data columns need a registered metatype to carry the dialog answer.
Q_DECLARE_METATYPE(OperatorDialogs::UnsavedAnswer)

namespace {

// Where a control goes when the table widens for its columns.
enum Follows { Stays, Widens, MovesRight };

}  // namespace

class TestSoloWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Kept so cleanup can put the application font back after a test.
    void initTestCase() { m_font = QApplication::font(); }
    void init() {
        // A fresh folder and fresh fake dialogs each time, so no schedule file or recorded dialog
        // carries over between tests.
        m_dir.emplace();
        m_dialogs.emplace();
        m_playback = {};
        // Half a second before 08:00:00, so one added second lands inside 08:00:00, the play time
        // used by the clock test.
        m_clock.now = QDateTime(QDate(2026, 12, 15), QTime(7, 59, 59, 500));  // a Tuesday
    }
    void cleanup() {
        // The window, built over the station, goes first, so it never outlives the station.
        m_window.reset();
        m_station.reset();
        QApplication::setFont(m_font);
    }

    // The controls at their places, the table as wide as its columns need at the font in use;
    // and where each goes when the operator makes the window larger: the table takes the room,
    // the buttons keep to the top right corner. The one schedule has no template marks.
    void controlsArePlaced_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("follows");  // the table, when it widens for its columns
        QTest::addColumn<int>("edges");    // the window's, that it keeps to as it grows
        // The table keeps to all four edges and so grows both ways; 0 means the control keeps its
        // place.
        const int table = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;
        const int right = Qt::RightEdge;
        QTest::newRow("table") << u"高级表格1"_s << QRect(16, 64, 704, 232) << QString()
                               << int(Widens) << table;
        QTest::newRow("clock") << u"标签1"_s << QRect(272, 8, 224, 48) << u"00:00:00"_s
                               << int(Stays) << 0;
        QTest::newRow("preview") << u"试听按钮"_s << QRect(736, 60, 72, 32) << u"试听音乐"_s
                                 << int(MovesRight) << right;
        QTest::newRow("stop") << u"停止按钮"_s << QRect(736, 100, 72, 32) << u"停止播放"_s
                              << int(MovesRight) << right;
        QTest::newRow("add") << u"增加一行按钮"_s << QRect(736, 140, 72, 32) << u"增加一行"_s
                             << int(MovesRight) << right;
        QTest::newRow("delete") << u"删除一行按钮"_s << QRect(736, 180, 72, 32) << u"删除一行"_s
                                << int(MovesRight) << right;
        QTest::newRow("save") << u"保存按钮"_s << QRect(736, 220, 72, 32) << u"模板保存"_s
                              << int(MovesRight) << right;
        QTest::newRow("load") << u"按钮1"_s << QRect(736, 260, 72, 32) << u"读取模板"_s
                              << int(MovesRight) << right;
        QTest::newRow("about") << u"版权按钮"_s << QRect(736, 300, 72, 32) << u"操作说明"_s
                               << int(MovesRight) << right;
        QTest::newRow("emergency broadcast") << u"紧急广播按钮"_s << QRect(688, 12, 120, 40)
                                             << u"紧急广播"_s << int(MovesRight) << right;
        // The only row whose rectangle falls outside the window; the containment checks below
        // expect this.
        QTest::newRow("weekday holder") << u"标签2"_s << QRect(152, 456, 312, 72) << u"标签"_s
                                        << int(Stays) << int(Qt::BottomEdge);
    }
    void controlsArePlaced() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        QFETCH(int, follows);
        QFETCH(int, edges);
        SoloWindow &window = open();
        auto *control = window.findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        // The table is as wide as its columns need at the font in use, at least as shown here.
        const int wider = window.tableView().width() - 704;
        QCOMPARE(wider, qMax(0, window.tableView().laidOutWidth() - 704));
        QRect expected = geometry;
        if (follows == Widens) expected.setWidth(geometry.width() + wider);
        if (follows == MovesRight) expected.translate(wider, 0);
        QCOMPARE(control->geometry(), expected);
        if (auto *label = qobject_cast<QLabel *>(control)) QCOMPARE(label->text(), caption);
        if (auto *button = qobject_cast<QAbstractButton *>(control)) {
            QCOMPARE(button->text(), caption);
        }
        QCOMPARE(window.rect().contains(expected), name != u"标签2"_s);
        QVERIFY(!window.findChild<QWidget *>(u"文本转语音编辑框"_s));
        QVERIFY(!window.findChild<QRadioButton *>());
        // The window opens at its minimum size, so it can only be made larger.
        QCOMPARE(window.minimumSize(), window.size());

        const QSize larger = window.size() + QSize(160, 120);
        window.resize(larger);
        QTRY_COMPARE(window.size(), larger);
        // The expected rectangle after growth follows the window edges given for the row.
        expected = grownWith(expected, Qt::Edges::fromInt(edges), QSize(160, 120));
        QTRY_COMPARE(control->geometry(), expected);
        QCOMPARE(window.rect().contains(expected), name != u"标签2"_s);
    }

    // With no schedule file, the table shows a header row and four numbered empty rows in six
    // columns.
    void firstStartShowsSixColumnLayout() {
        SoloWindow &window = open();
        QCoreApplication::processEvents();
        QCOMPARE(
            m_table->cells(),
            (CellGrid{
                {{}, u"播放时间"_s, u"结束时间"_s, u"循环次数"_s, u"播放星期"_s, u"音乐文件"_s},
                {u"1"_s, {}, {}, {}, {}, {}},
                {u"2"_s, {}, {}, {}, {}, {}},
                {u"3"_s, {}, {}, {}, {}, {}},
                {u"4"_s, {}, {}, {}, {}, {}}}));
        // The layout's widths at least; the music file's gives way for the others down to 240.
        QHeaderView *header = window.tableView().horizontalHeader();
        // One width per view section, for play time, end time, count, weekdays and music file in
        // that order.
        const QList<int> widths = {80, 80, 60, 80, 240};
        for (int section = 0; section < widths.size(); ++section) {
            QVERIFY(header->sectionSize(section) >= widths[section]);
        }
        QCOMPARE(window.tableView().verticalHeader()->width(), 40);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // Save, edit, load: asked, the edit is dropped; a restart loads the file.
    void saveAndLoadUseTheOneFile() {
        // Saving writes exactly one file, 1.bfb, into the schedule folder.
        open();
        m_table->SetCell(1, Column::PlayTime, u"08:00:00"_s);
        QTest::mouseClick(button(u"保存按钮"_s), Qt::LeftButton);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{u"1.bfb"_s});

        // An edit made after saving, then a load answered with Discard: the prompt shows once and
        // the saved 08:00:00 returns.
        m_table->SetCell(1, Column::PlayTime, u"09:00:00"_s);
        m_dialogs->unsavedAnswer = OperatorDialogs::UnsavedAnswer::Discard;
        QTest::mouseClick(button(u"按钮1"_s), Qt::LeftButton);
        QCOMPARE(m_dialogs->shown, QStringList{u"unsaved"_s});
        QCOMPARE(m_table->CellText(1, Column::PlayTime), u"08:00:00"_s);
        m_dialogs->shown.clear();

        // Rebuilding over the same folder reads 1.bfb, so the saved time survives a restart with
        // no prompt.
        open();
        QCOMPARE(m_table->CellText(1, Column::PlayTime), u"08:00:00"_s);
        QCOMPARE(m_table->ColumnCount(), 6);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // "读取模板" and closing ask before unsaved edits go: saved ("模板保存"), dropped, or kept.
    void unsavedEditsAskBeforeLoadAndClose_data() {
        QTest::addColumn<OperatorDialogs::UnsavedAnswer>("answer");
        QTest::addColumn<QString>("shownAfterLoad");
        using Answer = OperatorDialogs::UnsavedAnswer;
        // With Save, the edit is written and then loaded back. With Discard, the file's 08:00:00
        // is loaded. With Cancel, the edit stays in the table and the file is left alone.
        QTest::newRow("save") << Answer::Save << u"09:00:00"_s;
        QTest::newRow("don't save") << Answer::Discard << u"08:00:00"_s;
        QTest::newRow("cancel") << Answer::Cancel << u"09:00:00"_s;
    }
    void unsavedEditsAskBeforeLoadAndClose() {
        QFETCH(OperatorDialogs::UnsavedAnswer, answer);
        QFETCH(QString, shownAfterLoad);
        SoloWindow &window = open();
        m_table->SetCell(1, Column::PlayTime, u"08:00:00"_s);
        window.save();
        m_table->SetCell(1, Column::PlayTime, u"09:00:00"_s);
        QVERIFY(window.isWindowModified());
        m_dialogs->unsavedAnswer = answer;
        window.load();
        QCOMPARE(m_dialogs->shown, QStringList{u"unsaved"_s});
        QCOMPARE(m_table->CellText(1, Column::PlayTime), shownAfterLoad);
        QCOMPARE(ScheduleFile::read(m_dir->filePath(u"1.bfb"_s)).rows[1][Column::PlayTime],
                 answer == OperatorDialogs::UnsavedAnswer::Save ? u"09:00:00"_s : u"08:00:00"_s);

        // A new edit makes the window modified again. The fake gives the same answer, so closing
        // is refused only for Cancel.
        m_table->SetCell(1, Column::PlayTime, u"10:00:00"_s);
        QCOMPARE(window.close(), answer != OperatorDialogs::UnsavedAnswer::Cancel);
    }

    // "{}" is not a schedule, so opening reports one error and keeps the default five rows.
    void unreadableFileAndFailedSaveAreReported() {
        QFile file(m_dir->filePath(u"1.bfb"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
        file.close();
        open();
        QTRY_COMPARE(m_dialogs->shown, QStringList{u"error"_s});
        QCOMPARE(m_table->RowCount(), 5);

        QVERIFY(file.remove());
        // A folder named 1.bfb stands in the way, so the save fails. The second error names that
        // path.
        QVERIFY(QDir(m_dir->path()).mkdir(u"1.bfb"_s));
        QTest::mouseClick(button(u"保存按钮"_s), Qt::LeftButton);
        QCOMPARE(m_dialogs->shown, (QStringList{u"error"_s, u"error"_s}));
        QVERIFY(m_dialogs->lastText.contains(m_dir->filePath(u"1.bfb"_s)));
    }

    // A single click on a music cell opens the MP3-only file dialog, as a double click does.
    void musicPickerOnClick() {
        SoloWindow &window = open();
        m_dialogs->fileAnswer = u"/srv/bells/ring.mp3"_s;
        ScheduleTableView &view = window.tableView();
        // View rows and columns are one less than cell rows and columns: view row 1 is cell row 2,
        // and the music file is column MusicFile - 1.
        const QRect cell = view.visualRect(m_table->index(1, Column::MusicFile - 1));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(m_dialogs->shown, QStringList{u"file"_s});
        QCOMPARE(m_dialogs->lastFileDialog.filter, u"音乐文件 (*.mp3 *.MP3)"_s);
        // Choosing a file fills the music cell and also sets the row's count to 1.
        QCOMPARE(m_table->cells().at(2),
                 (QStringList{u"2"_s, {}, {}, u"1"_s, {}, u"/srv/bells/ring.mp3"_s}));
    }

    void clockPreviewAndStopUseTheStream() {
        SoloWindow &window = open();
        // A header of six empty strings, then two rows. Row 1 plays at 08:00:00 with count -1 on
        // weekday 2. Row 2 has no play time and an end time of 08:00:01.
        m_table->replaceCells({QStringList(6),
                               {u"1"_s, u"08:00:00"_s, {}, u"-1"_s, u"2,"_s, u"/a.mp3"_s},
                               {u"2"_s, {}, u"08:00:01"_s, u"3"_s, {}, u"/b.mp3"_s}});
        // Ticks at 07:59:59.500, 08:00:00.500 and 08:00:01.500. The clock label shows 08:00:00,
        // the weekday label shows 2, and row 1's play and row 2's stop are logged with their whole
        // seconds.
        m_runner->clockTicker().fire();
        m_clock.now = m_clock.now.addSecs(1);
        m_runner->clockTicker().fire();
        QCOMPARE(window.findChild<QLabel *>(u"标签1"_s)->text(), u"08:00:00"_s);
        QCOMPARE(window.findChild<QLabel *>(u"标签2"_s)->text(), u"2"_s);
        m_clock.now = m_clock.now.addSecs(1);
        m_runner->clockTicker().fire();
        QCOMPARE(m_playback.calls,
                 (QStringList{u"play -1 /a.mp3 @08:00:00.000"_s, u"stop @08:00:01.000"_s}));

        m_playback.calls.clear();
        // Preview takes the row of the current cell, here row 2 with count 3 and /b.mp3. Manual
        // plays and stops carry no time.
        window.tableView().setCurrentCell(2, Column::PlayTime);
        QTest::mouseClick(button(u"试听按钮"_s), Qt::LeftButton);
        QTest::mouseClick(button(u"停止按钮"_s), Qt::LeftButton);
        QCOMPARE(m_playback.calls, (QStringList{u"play 3 /b.mp3"_s, u"stop"_s}));
    }

    // "操作说明" opens the compact about window over the window, which is shown again after.
    void aboutWindowShowsInstructions() {
        SoloWindow &window = open();
        QString title;
        QString text;
        // The click below returns only after the modal about window closes. This zero-delay timer
        // runs inside that window's event loop, reads its title and text, and closes it.
        QTimer::singleShot(0, this, [&] {
            auto *about = qobject_cast<CompactAboutWindow *>(QApplication::activeModalWidget());
            QVERIFY(about);
            title = about->windowTitle();
            text = about->findChild<QLabel *>(u"标签1"_s)->text();
            about->close();
        });
        QTest::mouseClick(button(u"版权按钮"_s), Qt::LeftButton);
        QCOMPARE(title, u"关于 Quillmere Solo"_s);
        QVERIFY2(text.startsWith(u"Quillmere Solo "_s), qPrintable(text));
        QVERIFY(window.isVisible());
    }

private:
    // Rebuilds the station and window from scratch over the current folder, so calling it twice
    // acts as a restart. m_table and m_runner point into the new station and stay valid only until
    // the next open() or cleanup.
    SoloWindow &open() {
        m_window.reset();
        m_station.reset();
        // The station plays through the fake clock and an outlet over the fake MP3 player, so
        // ticks are driven by hand and plays are logged as text.
        m_station.emplace(Edition::compact(), m_dir->path(),
                          Station::Sound{.clock = &m_clock, .outlet = &m_outlet});
        m_table = &m_station->table();
        m_runner = &m_station->runner();
        m_window.emplace(*m_station, &*m_dialogs);
        m_station->load();  // once the window is there to show it
        m_window->show();
        return *m_window;
    }
    QAbstractButton *button(const QString &name) const {
        return m_window->findChild<QAbstractButton *>(name);
    }

    std::optional<QTemporaryDir> m_dir;
    std::optional<FakeDialogs> m_dialogs;
    FakeClock m_clock;
    FakeMp3 m_playback;
    // Declared after m_playback, so the outlet is built over an already constructed player.
    StreamOutlet m_outlet{m_playback};
    std::optional<Station> m_station;
    ScheduleTable *m_table = nullptr;  // the station's
    ScheduleRunner *m_runner = nullptr;
    // Declared after m_station, so on destruction the window goes before the station.
    std::optional<SoloWindow> m_window;
    QFont m_font;
};

QTEST_MAIN(TestSoloWindow)
#include "tst_solowindow.moc"
