#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QRadioButton>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <tuple>
#include <utility>

#include "app/full/mainwindow.h"
#include "app/solo/solowindow.h"
#include "columndrag.h"
#include "countedlooks.h"
#include "fakedialogs.h"
#include "fakemp3.h"
#include "fakeplayer.h"
#include "fakespeech.h"
#include "placement.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/streamoutlet.h"
#include "playback/zoneoutlet.h"
#include "schedule/celltexts.h"
#include "schedule/edition.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "station/station.h"
#include "ui/scheduletableview.h"
#include "ui/statusline.h"

using namespace Qt::Literals::StringLiterals;

// What both programs' windows do alike, each case run on the full window and the compact one;
// what differs between them (sizes, files, the controls of one window) comes with the row.
class TestScheduleWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_font = QApplication::font(); }
    void init() {
        m_dir.emplace();
        m_dialogs.emplace();
        m_clock.now = QDateTime(QDate(2026, 12, 15), QTime(7, 59, 59, 500));  // a Tuesday
        m_left = {};
        m_right = {};
        m_both = {};
        m_stream = {};
        for (FakePlayer *player : {&m_left, &m_right, &m_both}) player->plays.clock = &m_clock;
        m_stream.plays.clock = &m_clock;
    }
    void cleanup() {
        m_window.reset();
        m_station.reset();
        m_dialogs.reset();
        m_dir.reset();
        QApplication::setFont(m_font);
    }

    // At a larger font the columns widen to show their texts whole, and the table, what lies to
    // its right and the window make room: no control leaves the window or covers another.
    void controlsStayApartAtAnyFont_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<int>("clientWidth");
        QTest::addColumn<int>("tableWidth");
        QTest::addColumn<int>("playTimeWidth");  // the layout's, at least
        QTest::addColumn<QFont>("font");
        QFont larger = m_font;
        larger.setPointSize(14);
        QFont largest = m_font;
        largest.setPixelSize(30);
        const std::pair<const char *, QFont> fonts[] = {
            {"default", m_font}, {"14 points", larger}, {"30 pixels", largest}};
        for (const auto &[name, font] : fonts) {
            QTest::addRow("full, %s", name) << Edition::full() << 848 << 488 << 60 << font;
            QTest::addRow("compact, %s", name) << Edition::compact() << 824 << 704 << 80 << font;
        }
    }
    void controlsStayApartAtAnyFont() {
        QFETCH(Edition, edition);
        QFETCH(int, clientWidth);
        QFETCH(int, tableWidth);
        QFETCH(int, playTimeWidth);
        QFETCH(QFont, font);
        QApplication::setFont(font);
        ScheduleWindow &window = open(edition);
        ScheduleTableView &view = window.tableView();
        QVERIFY(view.width() >= view.laidOutWidth());
        QCOMPARE(view.horizontalHeader()->sectionSize(Column::PlayTime - 1),
                 qMax(playTimeWidth, view.minimumColumnWidth(Column::PlayTime)));
        QCOMPARE(window.width(), clientWidth + view.width() - tableWidth);
        QCOMPARE(window.statusLine().width(), window.width());
        const QString problem = placementProblem(window, u"标签2"_s);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A column width the operator drags is written to the program's own settings file beside
    // the schedules and kept by a load and a restart; a kept width too narrow for the column's
    // texts is held, and what the file holds that is no width of a column is passed over.
    void draggedWidthsAreKept_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<int>("dragged");  // a column, widened or narrowed by `by`
        QTest::addColumn<int>("by");
        QTest::addColumn<int>("untouched");
        QTest::addColumn<int>("loadSlot");  // the schedule file the load button reads
        QTest::addColumn<QString>("loadButton");
        QTest::addColumn<int>("rowNumberWidth");
        QTest::newRow("full: a template checked")
            << Edition::full() << int(Column::Weekdays) << 40 << int(Column::MusicFile) << 2
            << u"模板单选框2"_s << 30;
        QTest::newRow("compact: 读取模板") << Edition::compact() << int(Column::MusicFile) << -50
                                           << int(Column::Weekdays) << 1 << u"按钮1"_s << 40;
    }
    void draggedWidthsAreKept() {
        QFETCH(Edition, edition);
        QFETCH(int, dragged);
        QFETCH(int, by);
        QFETCH(int, untouched);
        QFETCH(int, loadSlot);
        QFETCH(QString, loadButton);
        QFETCH(int, rowNumberWidth);
        const QString settings = m_dir->filePath(edition.settingsFile());
        const QString draggedKey = u"columnWidths/%1"_s.arg(dragged);
        ScheduleWindow *window = &open(edition);
        QHeaderView *header = window->tableView().horizontalHeader();
        const int before = header->sectionSize(dragged - 1);
        const int untouchedWidth = header->sectionSize(untouched - 1);
        dragColumnEdge(header, dragged - 1, by);
        QCOMPARE(header->sectionSize(dragged - 1), before + by);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{edition.settingsFile()});
        QCOMPARE(QSettings(settings, QSettings::IniFormat).value(draggedKey).toInt(), before + by);
        const int tableWidth = window->tableView().width();

        QVERIFY(
            ScheduleFile::write(path(loadSlot), CellGrid(3, QStringList(edition.columns()))).ok);
        QTest::mouseClick(button(loadButton), Qt::LeftButton);
        QCOMPARE(m_station->table().RowCount(), 3);
        QCOMPARE(header->sectionSize(dragged - 1), before + by);

        window = &open(edition);
        header = window->tableView().horizontalHeader();
        QCOMPARE(header->sectionSize(dragged - 1), before + by);
        QCOMPARE(header->sectionSize(untouched - 1), untouchedWidth);
        QCOMPARE(window->tableView().width(), tableWidth);

        {
            QSettings edited(settings, QSettings::IniFormat);
            edited.setValue(u"columnWidths/1"_s, 10);
            edited.setValue(u"columnWidths/%1"_s.arg(untouched), u"wide"_s);
            edited.setValue(u"columnWidths/0"_s, 200);
            edited.setValue(u"columnWidths/9"_s, 300);
            edited.setValue(u"columnWidths/zones"_s, 300);
        }
        window = &open(edition);
        header = window->tableView().horizontalHeader();
        QCOMPARE(header->sectionSize(Column::PlayTime - 1),
                 window->tableView().minimumColumnWidth(Column::PlayTime));
        QCOMPARE(header->sectionSize(dragged - 1), before + by);
        QCOMPARE(header->sectionSize(untouched - 1), untouchedWidth);
        QCOMPARE(window->tableView().verticalHeader()->width(), rowNumberWidth);
        QCOMPARE(header->count(), edition.columns() - 1);
    }

    // Another program replaces the schedule file the window plays (a sync tool renames its copy
    // over it): the window reads it at once, or with unsaved edits only when the operator
    // agrees. What the window saves itself is no replacement, and a damaged file leaves the
    // table as it is.
    void replacedScheduleIsFollowed_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<bool>("marksTemplate");  // the template the file names is checked
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("shownAfter");
        const std::tuple<const char *, Edition, bool> editions[] = {
            {"full", Edition::full(), true}, {"compact", Edition::compact(), false}};
        for (const auto &[name, edition, marks] : editions) {
            QTest::addRow("%s, no edits: read at once", name)
                << edition << marks << false << false << u"09:00:00"_s;
            QTest::addRow("%s, edits dropped", name)
                << edition << marks << true << true << u"09:00:00"_s;
            QTest::addRow("%s, edits kept", name)
                << edition << marks << true << false << u"08:30:00"_s;
        }
    }
    void replacedScheduleIsFollowed() {
        QFETCH(Edition, edition);
        QFETCH(bool, marksTemplate);
        QFETCH(bool, edited);
        QFETCH(bool, agree);
        QFETCH(QString, shownAfter);
        const QString file = path(edition.scheduleSlot);
        ScheduleWindow &window = open(edition);
        ScheduleTable &table = m_station->table();
        table.SetCell(1, Column::PlayTime, u"08:00:00"_s);
        QTest::mouseClick(button(u"保存按钮"_s), Qt::LeftButton);
        if (edited) table.SetCell(1, Column::PlayTime, u"08:30:00"_s);
        // The window's own save goes unnoticed.
        QVERIFY(m_looks.settle(file, [this] { m_station->runner().clockTicker().fire(); }));
        QVERIFY(m_dialogs->shown.isEmpty());

        m_dialogs->confirmAnswer = agree;
        CellGrid replaced = table.cells();
        replaced[1][Column::PlayTime] = u"09:00:00"_s;
        QVERIFY(ScheduleFile::write(file, replaced, 3).ok);
        if (edited) {
            QTRY_COMPARE(m_dialogs->shown, QStringList{u"confirm"_s});
            QVERIFY(m_dialogs->lastText.contains(file));
        } else {
            QTRY_COMPARE(table.CellText(1, Column::PlayTime), shownAfter);
            QVERIFY(m_dialogs->shown.isEmpty());
        }
        QCOMPARE(table.CellText(1, Column::PlayTime), shownAfter);
        QCOMPARE(radio(3)->isChecked(), marksTemplate && shownAfter == u"09:00:00"_s);
        QCOMPARE(window.isWindowModified(), shownAfter == u"08:30:00"_s);

        m_dialogs->shown.clear();
        QSaveFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a schedule");
        QVERIFY(damaged.commit());
        if (!edited || agree) {
            QTRY_COMPARE(m_dialogs->shown, QStringList{u"file problem"_s});
            QVERIFY(m_dialogs->fileProblems.contains(file));
        } else {
            QTRY_COMPARE(m_dialogs->shown, QStringList{u"confirm"_s});
        }
        QCOMPARE(table.CellText(1, Column::PlayTime), shownAfter);
    }

    // The status line, below every other control: where the sound goes, a start nobody heard,
    // the next bell (today's, or across days when nothing else rings today), the template in
    // use where there are templates, and unsaved edits, each as it changes.
    void statusLineTellsAtAGlance_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QSize>("client");
        QTest::addColumn<int>("tableWidth");
        QTest::addColumn<QStringList>("bell");  // time, weekdays, music
        QTest::addColumn<QString>("nextBell");
        QTest::addColumn<QString>("templateText");
        QTest::newRow("full: a bell today")
            << Edition::full() << QSize(848, 396) << 488
            << QStringList{u"08:45:00"_s, u"1,2,3,4,5,"_s, u"/铃声/上课铃.mp3"_s}
            << u"下一次 08:45:00 第1行 上课铃.mp3，还有 00:45:01"_s << u"当前：模板一"_s;
        QTest::newRow("compact: none more today")
            << Edition::compact() << QSize(824, 348) << 704
            << QStringList{u"07:30:00"_s, u"1,3,5,"_s, u"/bells/早操.mp3"_s}
            << u"今天没有更多铃声；下一次 明天 07:30:00 第1行 早操.mp3，还有 23:30:01"_s
            << QString();
    }
    void statusLineTellsAtAGlance() {
        QFETCH(Edition, edition);
        QFETCH(QSize, client);
        QFETCH(int, tableWidth);
        QFETCH(QStringList, bell);
        QFETCH(QString, nextBell);
        QFETCH(QString, templateText);
        ScheduleWindow &window = open(edition);
        const int width = client.width() + window.tableView().width() - tableWidth;
        QCOMPARE(window.size(), QSize(width, client.height() + StatusLine::kHeight));
        QCOMPARE(window.statusLine().geometry(),
                 QRect(0, client.height(), width, StatusLine::kHeight));
        StatusLine &status = window.statusLine();
        window.showOutputState(u"无声音输出：静音运行"_s, true);
        QCOMPARE(status.outputText(), u"无声音输出：静音运行"_s);
        window.showOutputState(u"ALSA：default"_s, false);
        QCOMPARE(status.outputText(), u"声音：ALSA：default"_s);
        // A start nobody heard stays said until one is heard.
        ScheduleRunner &runner = m_station->runner();
        Q_EMIT runner.rowFailed(2, u"无声音输出，未听到"_s);
        QCOMPARE(status.startProblemText(), u"第2行没有响：无声音输出，未听到"_s);
        Q_EMIT runner.rowHeard(3);
        QCOMPARE(status.startProblemText(), QString());
        QCOMPARE(status.templateText(), templateText);

        QCOMPARE(status.nextBellText(), u"今天没有更多铃声"_s);
        QStringList row = {u"1"_s, bell[0], {}, u"1"_s, bell[1], bell[2]};
        if (edition.zones) row.append(u"左,"_s);
        m_station->table().replaceCells({QStringList(edition.columns()), row});
        runner.clockTicker().fire();
        QCOMPARE(status.nextBellText(), nextBell);

        QVERIFY(status.showsUnsaved());  // the row put in above
        QTest::mouseClick(button(u"保存按钮"_s), Qt::LeftButton);
        QVERIFY(!status.showsUnsaved());
        m_station->table().SetCell(1, Column::PlayCount, u"2"_s);
        QVERIFY(status.showsUnsaved());
    }

    // The editing keys pressed on the window, as the operator presses them: Enter chooses a
    // music file and leaves the row ready to play it, Ctrl+Z undoes that as one step, and both
    // Ctrl+Shift+Z and Ctrl+Y redo it, whatever keys the platform gives redo (xcb: Ctrl+Shift+Z
    // alone; offscreen: Ctrl+Y first). Run on xcb too (tst_schedulewindow_xcb).
    void editingKeys_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<int>("redoKeys");  // a QKeyCombination
        const QKeyCombination keys[] = {Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::CTRL | Qt::Key_Y};
        for (const Edition *edition : {&Edition::full(), &Edition::compact()}) {
            for (const QKeyCombination key : keys) {
                QTest::addRow("%s, %s", qPrintable(edition->programName),
                              qPrintable(QKeySequence(key).toString()))
                    << *edition << key.toCombined();
            }
        }
    }
    void editingKeys() {
        QFETCH(Edition, edition);
        QFETCH(int, redoKeys);
        const QKeyCombination redo = QKeyCombination::fromCombined(redoKeys);
        ScheduleWindow &window = open(edition);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ScheduleTableView &view = window.tableView();
        ScheduleTable &table = m_station->table();
        view.setFocus();
        view.setCurrentCell(1, Column::MusicFile);
        m_dialogs->fileAnswer = u"/srv/bells/上课.mp3"_s;
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(m_dialogs->shown, QStringList{u"file"_s});
        const QStringList chosen = table.cells().at(1);
        QCOMPARE(chosen.value(Column::MusicFile), u"/srv/bells/上课.mp3"_s);
        QCOMPARE(chosen.value(Column::PlayCount), u"1"_s);
        QCOMPARE(chosen.value(Column::Zones), edition.zones ? u"左,右,"_s : QString());
        QCoreApplication::processEvents();  // the choice becomes a step of its own

        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(table.CellText(1, Column::MusicFile), QString());
        QCOMPARE(table.CellText(1, Column::Zones), QString());
        QTest::keyClick(&window, redo.key(), redo.keyboardModifiers());
        QCOMPARE(table.cells().at(1), chosen);
    }

private:
    // The edition's window on a station of its own, on the test's clock and fake players.
    ScheduleWindow &open(const Edition &edition) {
        const bool full = edition.kind == Edition::Kind::Full;
        m_window.reset();
        m_station.reset();
        m_outlet.reset();
        if (full) {
            m_outlet = std::make_unique<ZoneOutlet>(m_left, m_right, m_both);
        } else {
            m_outlet = std::make_unique<StreamOutlet>(m_stream);
        }
        m_station.emplace(full ? Edition::full() : Edition::compact(), m_dir->path(),
                          Station::Sound{.clock = &m_clock, .outlet = m_outlet.get()},
                          Station::Disk{.look = m_looks.look(), .playLog = {}});
        if (full) {
            m_window = std::make_unique<MainWindow>(
                *m_station, MainWindow::Services{
                                .dialogs = &*m_dialogs,
                                .openFile = [](const QString &) { return true; },
                                .speech = &m_speech,
                            });
        } else {
            m_window = std::make_unique<SoloWindow>(*m_station, &*m_dialogs);
        }
        m_station->load();  // once the window is there to show it
        m_window->show();
        return *m_window;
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
    FakeMp3 m_stream;
    std::unique_ptr<Outlet> m_outlet;
    CountedLooks m_looks;
    std::optional<Station> m_station;
    std::unique_ptr<ScheduleWindow> m_window;
    QFont m_font;
};

QTEST_MAIN(TestScheduleWindow)
#include "tst_schedulewindow.moc"
