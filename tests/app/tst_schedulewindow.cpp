#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>
#include <tuple>
#include <utility>

#include "app/full/mainwindow.h"
#include "app/solo/solowindow.h"
#include "brokerserver.h"
#include "campus/campusconfig.h"
#include "campus/office.h"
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
#include "schedule/alertkinds.h"
#include "schedule/celltexts.h"
#include "schedule/edition.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "station/alertcontrol.h"
#include "station/station.h"
#include "ui/calendarwindow.h"
#include "ui/keptfolders.h"
#include "ui/playlogwindow.h"
#include "ui/scheduletableview.h"
#include "ui/statusline.h"

using namespace Qt::Literals::StringLiterals;

// How long a file replaced by another program may take to be read: the follower looks every
// 3 s besides inotify, and a machine busy with a build stretches that; the default 5 s of the
// QTRY macros is not enough there.
constexpr int kFollowedWithinMs = 15000;

// What both programs' windows do alike, each case run on the full window and the compact one;
// what differs between them (sizes, files, the controls of one window) comes with the row.
class TestScheduleWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_font = QApplication::font(); }
    void init() {
        m_dir.emplace();
        m_folder = m_dir->path();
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

    // The title names the product and the schedule folder, so that two copies on different
    // folders tell apart; a "[*]" in the folder's name is text, the mark of unsaved edits
    // comes after it.
    void titleNamesTheFolder_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("title");
        QTest::newRow("full") << Edition::full() << u"教学楼"_s << u"Quillmere — 教学楼"_s;
        QTest::newRow("compact") << Edition::compact() << u"操场 2"_s
                                 << u"Quillmere Solo — 操场 2"_s;
        QTest::newRow("the mark in the name")
            << Edition::full() << u"a[*]b"_s << u"Quillmere — a[*]b"_s;
    }
    void titleNamesTheFolder() {
        QFETCH(Edition, edition);
        QFETCH(QString, folder);
        QFETCH(QString, title);
        QCOMPARE(ScheduleWindow::titleFor(edition, u"/srv/bells/"_s + folder),
                 ScheduleWindow::titleFor(edition, u"/srv/bells/"_s + folder + u"/"_s));
        QVERIFY(QDir(m_dir->path()).mkpath(folder));
        m_folder = m_dir->filePath(folder);
        ScheduleWindow &window = open(edition);
        QCOMPARE(window.windowHandle()->title(), title);
        m_station->table().SetCell(1, Column::PlayTime, u"08:00:00"_s);
        QTRY_COMPARE(window.windowHandle()->title(), title + u'*');
    }

    // The window opens at its laid-out size, which is also its smallest. A size the operator
    // drags it to is written to the settings file beside the schedules, with the column
    // widths kept there, and the next start opens at it; a kept size smaller than the
    // controls need is held to their size.
    void draggedSizeIsKept_data() {
        QTest::addColumn<Edition>("edition");
        QTest::newRow("full") << Edition::full();
        QTest::newRow("compact") << Edition::compact();
    }
    void draggedSizeIsKept() {
        QFETCH(Edition, edition);
        const QString settings = m_dir->filePath(edition.settingsFile());
        ScheduleWindow *window = &open(edition);
        const QSize laidOut = window->size();
        QCOMPARE(window->minimumSize(), laidOut);
        const QRect table = window->tableView().geometry();
        QHeaderView *header = window->tableView().horizontalHeader();
        dragColumnEdge(header, Column::Weekdays - 1, 30);
        const int weekdays = header->sectionSize(Column::Weekdays - 1);
        QVERIFY(!QFile::exists(settings) ||
                !QSettings(settings, QSettings::IniFormat).contains(u"window/width"_s));

        const QSize larger = laidOut + QSize(300, 200);
        window->resize(larger);
        QTRY_COMPARE(window->tableView().geometry(), table.adjusted(0, 0, 300, 200));
        QTRY_COMPARE(QSettings(settings, QSettings::IniFormat).value(u"window/width"_s).toInt(),
                     larger.width());
        QSettings written(settings, QSettings::IniFormat);
        QCOMPARE(written.value(u"window/height"_s).toInt(), larger.height());
        QCOMPARE(written.value(u"columnWidths/%1"_s.arg(int(Column::Weekdays))).toInt(), weekdays);

        window = &open(edition);
        QCOMPARE(window->size(), larger);
        QCOMPARE(window->minimumSize(), laidOut);
        QCOMPARE(window->tableView().geometry(), table.adjusted(0, 0, 300, 200));
        QCOMPARE(window->tableView().horizontalHeader()->sectionSize(Column::Weekdays - 1),
                 weekdays);

        {
            QSettings edited(settings, QSettings::IniFormat);
            edited.setValue(u"window/width"_s, 100);
            edited.setValue(u"window/height"_s, laidOut.height() + 50);
        }
        window = &open(edition);
        QCOMPARE(window->size(), QSize(laidOut.width(), laidOut.height() + 50));
        QCOMPARE(window->tableView().geometry(), table.adjusted(0, 0, 0, 50));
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
        if (marksTemplate) QCOMPARE(radio(3)->isChecked(), shownAfter == u"09:00:00"_s);
        QCOMPARE(window.isWindowModified(), shownAfter == u"08:30:00"_s);

        m_dialogs->shown.clear();
        QSaveFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a schedule");
        QVERIFY(damaged.commit());
        if (!edited || agree) {
            QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->shown, QStringList{u"file problem"_s},
                                      kFollowedWithinMs);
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

    // A schedule file that cannot be read leaves an empty table: the status line says so in red
    // for as long as it lasts, and the save that writes over the file keeps it beside first and
    // says where.
    void silentDayIsNeverQuiet_data() { addEditions(); }
    void silentDayIsNeverQuiet() {
        QFETCH(Edition, edition);
        const QString file = path(edition.scheduleSlot);
        const QByteArray damaged = "{\"rows\": [[\"1\", \"08:00:00\"";
        {
            QSaveFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(damaged);
            QVERIFY(out.commit());
        }
        ScheduleWindow &window = open(edition);
        StatusLine &status = window.statusLine();
        QVERIFY2(status.scheduleProblemText().endsWith(u"今天不会响铃"_s),
                 qPrintable(status.scheduleProblemText()));
        QVERIFY(status.toolTip().contains(u"日程文件无法读取："_s));
        QTRY_COMPARE(m_dialogs->shown, QStringList{u"error"_s});  // the box at start
        m_dialogs->shown.clear();

        // Rows typed since play on: the line says so, still in red.
        m_station->table().SetCell(1, Column::PlayTime, u"09:00:00"_s);
        m_station->table().SetCell(1, Column::Weekdays, u"1,2,3,4,5,"_s);
        QTest::mouseClick(button(u"保存按钮"_s), Qt::LeftButton);
        QCOMPARE(status.scheduleProblemText(), QString());
        QCOMPARE(m_dialogs->shown, QStringList{u"error"_s});
        const QStringList kept =
            QDir(m_dir->path()).entryList({QFileInfo(file).fileName() + u".damaged-*"_s});
        QCOMPARE(kept.size(), 1);
        QVERIFY(m_dialogs->lastText.contains(m_dir->filePath(kept[0])));
        QFile keptFile(m_dir->filePath(kept[0]));
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), damaged);
        QCOMPARE(ScheduleFile::read(file).status, ScheduleFile::ReadResult::Status::Loaded);

        // Damaged again by another program, with rows in the table: they play on.
        {
            QSaveFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("not a schedule");
            QVERIFY(out.commit());
        }
        QTRY_VERIFY_WITH_TIMEOUT(status.scheduleProblemText().endsWith(u"仍按之前的日程响铃"_s),
                                 kFollowedWithinMs);
    }

    // A clock that no time service keeps makes every bell wrong: both windows say so in red
    // from their first second, with how to fix it as the tooltip, and follow what the clock
    // says from one minute to the next; a clock that cannot be asked says nothing.
    void unsynchronisedClockIsSaid_data() {
        QTest::addColumn<Edition>("edition");
        QTest::newRow("full") << Edition::full();
        QTest::newRow("compact") << Edition::compact();
    }
    void unsynchronisedClockIsSaid() {
        QFETCH(Edition, edition);
        const ClockSync unsynchronised{.known = true,
                                       .synchronised = false,
                                       .estimatedErrorUs = 16'000'000,
                                       .maximumErrorUs = 16'000'000};
        m_clock.sync = unsynchronised;
        ScheduleWindow &window = open(edition);
        StatusLine &status = window.statusLine();
        QCOMPARE(status.clockProblemText(), u"时钟未同步"_s);
        const auto *label = status.findChild<QLabel *>(u"时钟问题标签"_s);
        QVERIFY(label->styleSheet().contains(u"#c00000"_s));
        QVERIFY2(label->toolTip().contains(u"chrony"_s) &&
                     label->toolTip().contains(u"systemd-timesyncd"_s),
                 qPrintable(label->toolTip()));
        QVERIFY(!status.nextBellText().isEmpty());

        ScheduleRunner &runner = m_station->runner();
        const auto minuteLater = [this, &runner](const ClockSync &sync) {
            m_clock.sync = sync;
            m_clock.now = m_clock.now.addSecs(60);
            runner.clockTicker().fire();
        };
        minuteLater({.known = true,
                     .synchronised = true,
                     .estimatedErrorUs = 800,
                     .maximumErrorUs = 40'000});
        QCOMPARE(status.clockProblemText(), QString());
        minuteLater(unsynchronised);
        QCOMPARE(status.clockProblemText(), u"时钟未同步"_s);
        minuteLater(ClockSync{});
        QCOMPARE(status.clockProblemText(), QString());
    }

    // While a row or a preview plays, the table marks its row, the status line says what and
    // where with the time left, and "停止播放" stands out until it ends.
    void playingIsShown_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("end");
        QTest::addColumn<qint64>("lengthSeconds");  // as the player reports it
        QTest::addColumn<QString>("said");          // at 08:00:30
        QTest::newRow("full, three plays") << Edition::full() << u"3"_s << QString() << qint64(90)
                                           << u"正在播放 第1行 上课铃.mp3 左，还剩 00:04:00"_s;
        QTest::newRow("full, cut by the end time")
            << Edition::full() << u"1"_s << u"08:01:00"_s << qint64(90)
            << u"正在播放 第1行 上课铃.mp3 左，还剩 00:00:30"_s;
        QTest::newRow("compact, two plays")
            << Edition::compact() << u"2"_s << QString() << qint64(180)
            << u"正在播放 第1行 上课铃.mp3，还剩 00:02:30"_s;
        QTest::newRow("compact, until stopped")
            << Edition::compact() << u"-1"_s << QString() << qint64(-1)
            << u"正在播放 第1行 上课铃.mp3，直到停止播放"_s;
        QTest::newRow("compact, until the end time")
            << Edition::compact() << u"-1"_s << u"08:10:00"_s << qint64(-1)
            << u"正在播放 第1行 上课铃.mp3，还剩 00:09:30"_s;
    }
    void playingIsShown() {
        QFETCH(Edition, edition);
        QFETCH(QString, count);
        QFETCH(QString, end);
        QFETCH(qint64, lengthSeconds);
        QFETCH(QString, said);
        ScheduleWindow &window = open(edition);
        QStringList row = {u"1"_s, u"08:00:00"_s,   end,
                           count,  u"1,2,3,4,5,"_s, u"/铃声/上课铃.mp3"_s};
        if (edition.zones) row.append(u"左,"_s);
        m_station->table().replaceCells({QStringList(edition.columns()), row});
        const QDateTime due(QDate(2026, 12, 15), QTime(8, 0));
        for (FakePlays *plays : {&m_left.plays, &m_stream.plays}) {
            plays->report.heardAtNs = due.toMSecsSinceEpoch() * 1'000'000;
            plays->report.lengthNs =
                lengthSeconds < 0 ? PlayReport::kEndless : lengthSeconds * 1'000'000'000;
        }
        StatusLine &status = window.statusLine();
        ScheduleTable &table = m_station->table();
        auto *stop = qobject_cast<QPushButton *>(button(u"停止按钮"_s));
        ScheduleRunner &runner = m_station->runner();
        runner.clockTicker().fire();  // 07:59:59: walks 08:00:00
        m_clock.now = due.addMSecs(5);
        runner.clockTicker().fire();
        m_clock.now = due.addSecs(30);
        runner.clockTicker().fire();
        QCOMPARE(status.playingText(), said);
        QCOMPARE(status.nextBellText(), QString());
        QVERIFY(table.index(0, 0).data(ScheduleTable::PlayingRole).toBool());
        QVERIFY(table.headerData(0, Qt::Vertical, ScheduleTable::PlayingRole).toBool());
        QVERIFY(stop->font().bold());

        QTest::mouseClick(stop, Qt::LeftButton);
        QCOMPARE(status.playingText(), QString());
        QVERIFY(!status.nextBellText().isEmpty());
        QVERIFY(!table.index(0, 0).data(ScheduleTable::PlayingRole).toBool());
        QVERIFY(!stop->font().bold());

        window.tableView().setCurrentCell(1, Column::MusicFile);
        QTest::mouseClick(button(u"试听按钮"_s), Qt::LeftButton);
        QVERIFY2(status.playingText().startsWith(u"正在试听 第1行 上课铃.mp3"_s),
                 qPrintable(status.playingText()));
        QVERIFY(table.index(0, 0).data(ScheduleTable::PlayingRole).toBool());
    }

    // Closing stops the bells: with starts still due today the operator is asked first, told
    // how many and how bells ring without the window; with none, the window just closes.
    void closingAsksWhileBellsAreDue_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QStringList>("starts");
        QTest::addColumn<int>("due");  // at 07:59:59
        QTest::newRow("full, two of three to come")
            << Edition::full() << QStringList{u"07:00:00"_s, u"08:00:00"_s, u"12:00:00"_s} << 2;
        QTest::newRow("compact, one to come")
            << Edition::compact() << QStringList{u"07:00:00"_s, u"18:30:00"_s} << 1;
        QTest::newRow("full, all rung") << Edition::full() << QStringList{u"07:00:00"_s} << 0;
    }
    void closingAsksWhileBellsAreDue() {
        QFETCH(Edition, edition);
        QFETCH(QStringList, starts);
        QFETCH(int, due);
        ScheduleWindow &window = open(edition);
        CellGrid cells = {QStringList(edition.columns())};
        for (const QString &start : starts) {
            QStringList row = {QString::number(cells.size()), start, {}, u"1"_s, u"1,2,3,4,5,"_s,
                               u"/铃声/上课铃.mp3"_s};
            if (edition.zones) row.append(u"左,右,"_s);
            cells.append(row);
        }
        m_station->table().replaceCells(cells);
        m_station->table().markSaved();
        m_dialogs->confirmAnswer = false;
        if (due == 0) {
            QVERIFY(window.close());
            QVERIFY(m_dialogs->shown.isEmpty());
            return;
        }
        QVERIFY(!window.close());
        QCOMPARE(m_dialogs->shown, QStringList{u"confirm"_s});
        QVERIFY2(m_dialogs->lastText.contains(u"关闭后今天剩下的 %1 次铃声不会响"_s.arg(due)),
                 qPrintable(m_dialogs->lastText));
        QVERIFY(m_dialogs->lastText.contains(u"开机自动启动"_s));
        QCOMPARE(m_dialogs->lastText.contains(u"systemctl --user enable"_s), edition.zones);
        QVERIFY(window.isVisible());
        m_dialogs->confirmAnswer = true;
        QVERIFY(window.close());
    }

    // Tab goes from the table through the window's controls and, last, the status line's
    // 今日停铃, 校历 and 播放记录, then back to the table; Shift+Tab from the table goes back to
    // 播放记录.
    void tabReachesEveryButton_data() { addEditions(); }
    void tabReachesEveryButton() {
        QFETCH(Edition, edition);
        ScheduleWindow &window = open(edition);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget *table = &window.tableView();
        table->setFocus();
        QStringList reached;
        do {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget()->objectName());
        } while (QApplication::focusWidget() != table && reached.size() < 50);
        const QStringList statusButtons = {u"今日停铃按钮"_s, u"校历按钮"_s, u"播放记录按钮"_s};
        QVERIFY2(reached.size() > 4 && reached.last() == table->objectName() &&
                     reached.mid(reached.size() - 4, 3) == statusButtons &&
                     reached.first() == u"试听按钮"_s,
                 qPrintable(reached.join(u", "_s)));
        QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), u"播放记录按钮"_s);
    }

    // The status line's buttons answer Alt and their underlined letter wherever the focus is:
    // Alt+T rests today and rings again, Alt+C opens the calendar, Alt+L the play log. No
    // other control of the window has these keys, or a press would only move the focus.
    void statusLineButtonsHaveKeys_data() { addEditions(); }
    void statusLineButtonsHaveKeys() {
        QFETCH(Edition, edition);
        ScheduleWindow &window = open(edition);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.tableView().setFocus();
        const QDate today = m_clock.now.date();
        // A button's key presses it as a click would, the press shown for a moment.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
        QTRY_VERIFY(window.statusLine().showsRestToday());
        QVERIFY(m_station->calendar().restsToday(today));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
        QTRY_VERIFY(!window.statusLine().showsRestToday());

        bool calendarOpened = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&calendarOpened] {
            auto *calendar = qobject_cast<CalendarWindow *>(QApplication::activeModalWidget());
            if (!calendar) return;
            calendarOpened = true;
            calendar->reject();
        });
        closer.start(10);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
        QTRY_VERIFY(calendarOpened);
        closer.stop();

        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_L, Qt::AltModifier);
        QTRY_VERIFY(window.statusLine().playLogWindow() &&
                    window.statusLine().playLogWindow()->isVisible());
    }

    // The music file dialog (Enter on a 音乐文件 cell) and the calendar's import dialog open in
    // the user's folders at first, then each where its last file was chosen, also after a
    // restart and after a column width was kept in the same settings file; a kept folder since
    // removed opens the first folder again.
    void fileDialogsOpenWhereTheLastFileWas_data() { addEditions(); }
    void fileDialogsOpenWhereTheLastFileWas() {
        QFETCH(Edition, edition);
        const QString music = m_dir->filePath(u"铃声"_s);
        const QString holidays = m_dir->filePath(u"假日"_s);
        QVERIFY(QDir().mkpath(music) && QDir().mkpath(holidays));
        const QString musicFirst = KeptFolders::defaultFolder(KeptFolders::Kind::Music);
        const QString icsFirst = KeptFolders::defaultFolder(KeptFolders::Kind::Calendar);

        ScheduleWindow *window = &open(edition);
        QCOMPARE(musicDialogFolder(*window, music + u"/上课铃.mp3"_s), musicFirst);
        QCOMPARE(musicDialogFolder(*window, music + u"/下课铃.mp3"_s), music);
        QCOMPARE(importDialogFolder(*window, holidays + u"/2027.ics"_s), icsFirst);
        QCOMPARE(importDialogFolder(*window, holidays + u"/2028.ics"_s), holidays);
        dragColumnEdge(window->tableView().horizontalHeader(), Column::PlayTime - 1, 20);

        window = &open(edition);
        QCOMPARE(musicDialogFolder(*window, {}), music);
        QCOMPARE(importDialogFolder(*window, {}), holidays);

        QVERIFY(QDir(music).removeRecursively());
        window = &open(edition);
        QCOMPARE(musicDialogFolder(*window, {}), musicFirst);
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

    // With a campus file the window plays on the campus and says so on its status line: the
    // connection, and its loss; the office's "今日停铃" shows on the button as the operator's
    // own click would. A campus file with a problem is said there in red, and nothing connects.
    void campusOnTheStatusLine_data() { addEditions(); }
    void campusOnTheStatusLine() {
        QFETCH(Edition, edition);
        BrokerServer broker;
        if (!broker.skipReason().isEmpty()) QSKIP(qPrintable(broker.skipReason()));
        QVERIFY(broker.start());
        const QByteArray campus =
            "{\"format\": \"quillmere-campus\", \"version\": 1, \"broker\": \"" +
            broker.url().toUtf8() + "\", \"site\": \"north\", \"player\": \"hall\"";
        QVERIFY(writeFile(CampusConfig::fileName(), campus + ", \"passwordFile\": \"none\"}"));
        QCOMPARE(open(edition).statusLine().campusText(), u"校园：未连接（配置有误）"_s);

        QVERIFY(writeFile(CampusConfig::fileName(), campus + "}"));
        ScheduleWindow &window = open(edition);
        QTRY_COMPARE_WITH_TIMEOUT(window.statusLine().campusText(), u"校园：已连接"_s, 10000);
        Office office(broker.port(), u"office"_s);
        QTRY_VERIFY_WITH_TIMEOUT(office.isConnected(), 10000);
        const auto rest =
            office.command(u"north"_s, u"hall"_s, R"({"id": "1", "cmd": "rest-today"})");
        QVERIFY(rest && rest->ok);
        QTRY_VERIFY(window.statusLine().showsRestToday());
        QCOMPARE(window.statusLine().todayText(), u"今天：今日停铃 — 不响铃"_s);

        broker.kill();
        QTRY_COMPARE_WITH_TIMEOUT(window.statusLine().campusText(), u"校园：与代理断开，照常响铃"_s,
                                  10000);
    }

    // "紧急广播" (or F12) asks for a kind, then once whether to start it: started by the window,
    // the schedule held, the button then ends it and the status line says it. Declined or
    // cancelled, nothing sounds. The compact player cannot read a text aloud: such a kind is
    // offered greyed, with the reason.
    void alertButtonStartsTheKindChosen_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("confirmed");
        for (const Edition &edition : {Edition::full(), Edition::compact()}) {
            const char *name = edition.zones ? "full" : "compact";
            QTest::addRow("%s, clicked", name) << edition << false << true << true;
            QTest::addRow("%s, F12", name) << edition << true << true << true;
            QTest::addRow("%s, declined", name) << edition << false << true << false;
            QTest::addRow("%s, chooser cancelled", name) << edition << true << false << true;
        }
    }
    void alertButtonStartsTheKindChosen() {
        QFETCH(Edition, edition);
        QFETCH(bool, byKey);
        QFETCH(bool, chosen);
        QFETCH(bool, confirmed);
        ScheduleWindow &window = open(edition);
        QAbstractButton *alert = button(u"紧急广播按钮"_s);
        QCOMPARE(alert->text(), u"紧急广播"_s);
        QVERIFY(alert->toolTip().contains(u"F12"_s));
        if (chosen) {
            m_dialogs->alertChoices = {
                {.action = AlertChoice::Action::Start, .name = u"火警疏散"_s}};
        }
        m_dialogs->confirmAnswer = confirmed;
        if (byKey) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            window.tableView().setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        } else {
            QTest::mouseClick(alert, Qt::LeftButton);
        }
        const QStringList asked =
            chosen ? QStringList{u"alert"_s, u"confirm"_s} : QStringList{u"alert"_s};
        QTRY_COMPARE(m_dialogs->shown, asked);

        // The kinds as the folder has them (the built-in ones), the first preselected.
        QStringList offered;
        for (const AlertOffer &offer : std::as_const(m_dialogs->lastOffers)) {
            offered.append(offer.name + u'|' + offer.described + u'|' + offer.unavailable);
        }
        const QString zones = edition.zones ? u" · 左右"_s : QString();
        QCOMPARE(offered, (QStringList{
                              u"火警疏散|提示音：警报%1 · 直到结束|"_s.arg(zones),
                              u"紧急封闭|%1%2 · 直到结束|%3"_s.arg(
                                  AlertKinds::builtIn()[1].describe(), zones,
                                  edition.zones ? QString() : u"本程序不能朗读文字"_s),
                              u"解除警报|提示音：解除%1 · 播放 1 次|"_s.arg(zones),
                          }));
        if (chosen) {
            QCOMPARE(
                m_dialogs->lastText,
                u"开始紧急广播“火警疏散”？\n这会停止正在播放的铃声，并暂停日程，直到结束广播。"_s);
        }

        const bool started = chosen && confirmed;
        const std::optional<ActiveAlert> &active = m_station->alerts().active();
        QCOMPARE(active.has_value(), started);
        QCOMPARE(m_station->runner().held().has_value(), started);
        QCOMPARE(alert->text(), started ? u"结束紧急广播"_s : u"紧急广播"_s);
        QCOMPARE(window.statusLine().alertText(),
                 started ? u"紧急广播：火警疏散 · 已进行 0:00 · 由窗口开始"_s : QString());
        if (started) {
            QCOMPARE(active->kind.name, u"火警疏散"_s);
            QCOMPARE(active->by, AlertControl::byWindow());
        }
    }

    // An alert started elsewhere (the command line, the campus) shows on the button at once;
    // the button ends it after one question, and declined it sounds on.
    void alertButtonFollowsAndEnds_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("full") << Edition::full() << false << true;
        QTest::newRow("full, F12") << Edition::full() << true << true;
        QTest::newRow("full, declined") << Edition::full() << false << false;
        QTest::newRow("compact, F12") << Edition::compact() << true << true;
        QTest::newRow("compact, declined") << Edition::compact() << false << false;
    }
    void alertButtonFollowsAndEnds() {
        QFETCH(Edition, edition);
        QFETCH(bool, byKey);
        QFETCH(bool, confirmed);
        ScheduleWindow &window = open(edition);
        QAbstractButton *alert = button(u"紧急广播按钮"_s);
        QCOMPARE(m_station->alerts().start(u"解除警报"_s, AlertControl::byCommandLine()),
                 QString());
        QCOMPARE(alert->text(), u"结束紧急广播"_s);
        QCOMPARE(window.statusLine().alertText(),
                 u"紧急广播：解除警报 · 已进行 0:00 · 由命令行开始"_s);

        m_dialogs->confirmAnswer = confirmed;
        if (byKey) {
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window));
            window.tableView().setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
        } else {
            QTest::mouseClick(alert, Qt::LeftButton);
        }
        QTRY_COMPARE(m_dialogs->shown, QStringList{u"confirm"_s});
        QCOMPARE(m_dialogs->lastText, u"结束紧急广播“解除警报”？\n日程从下一秒起照常响铃。"_s);
        QCOMPARE(m_station->alerts().active().has_value(), !confirmed);
        QCOMPARE(m_station->runner().held().has_value(), !confirmed);
        QCOMPARE(alert->text(), confirmed ? u"紧急广播"_s : u"结束紧急广播"_s);
        QCOMPARE(window.statusLine().alertText().isEmpty(), confirmed);

        // Ended elsewhere too, the button follows.
        if (!confirmed) {
            QCOMPARE(m_station->alerts().stop(AlertControl::byCampus(u"office-1"_s)), QString());
            QCOMPARE(alert->text(), u"紧急广播"_s);
            QCOMPARE(window.statusLine().alertText(), QString());
        }
    }

    // The status line counts the alert's time on the clock's tick, in hours once it is long.
    void statusLineCountsTheAlert_data() { addEditions(); }
    void statusLineCountsTheAlert() {
        QFETCH(Edition, edition);
        ScheduleWindow &window = open(edition);
        ScheduleRunner &runner = m_station->runner();
        QCOMPARE(m_station->alerts().start(u"火警疏散"_s, AlertControl::byCampus(u"office-1"_s)),
                 QString());
        const QString by = u" · 由%1开始"_s.arg(AlertControl::byCampus(u"office-1"_s));
        const std::pair<int, QString> counts[] = {
            {59, u"0:59"_s}, {192, u"3:12"_s}, {3792, u"1:03:12"_s}};
        const QDateTime since = m_clock.now;
        for (const auto &[seconds, said] : counts) {
            m_clock.now = since.addSecs(seconds);
            runner.clockTicker().fire();
            QCOMPARE(window.statusLine().alertText(),
                     u"紧急广播：火警疏散 · 已进行 "_s + said + by);
        }
        // In red, before the next bell.
        auto *label = window.statusLine().findChild<QLabel *>(u"紧急广播标签"_s);
        QVERIFY(label->styleSheet().contains(u"#c00000"_s));
        QVERIFY(label->x() < window.statusLine().findChild<QLabel *>(u"下一次铃声标签"_s)->x());
        QCOMPARE(m_station->alerts().stop(AlertControl::byWindow()), QString());
        runner.clockTicker().fire();
        QCOMPARE(window.statusLine().alertText(), QString());
    }

    // While an alert holds the schedule "试听音乐" says why nothing sounds; ended, it plays.
    void previewWhileAlertSoundsIsRefused_data() { addEditions(); }
    void previewWhileAlertSoundsIsRefused() {
        QFETCH(Edition, edition);
        ScheduleWindow &window = open(edition);
        QStringList row = {u"1"_s, {}, {}, u"1"_s, {}, u"/铃声/上课铃.mp3"_s};
        if (edition.zones) row.append(u"左,"_s);
        m_station->table().replaceCells({QStringList(edition.columns()), row});
        window.tableView().setCurrentCell(1, Column::MusicFile);
        QCOMPARE(m_station->alerts().start(u"火警疏散"_s, AlertControl::byWindow()), QString());
        QTest::mouseClick(button(u"试听按钮"_s), Qt::LeftButton);
        QCOMPARE(m_dialogs->shown, QStringList{u"error"_s});
        QCOMPARE(m_dialogs->lastText, u"紧急广播进行中，不能试听"_s);
        QVERIFY(m_station->runner().nowPlaying().isEmpty());

        QCOMPARE(m_station->alerts().stop(AlertControl::byWindow()), QString());
        QTest::mouseClick(button(u"试听按钮"_s), Qt::LeftButton);
        QCOMPARE(m_dialogs->shown, QStringList{u"error"_s});
        QCOMPARE(m_station->runner().nowPlaying().size(), 1);
    }

    // "编辑紧急广播…" in the chooser opens the kinds dialog; what it gives back is saved beside
    // the schedules, read back from the file, and offered from then on. A file that cannot be
    // read is said in the dialog; a failed save is told and the dialog opens again on the
    // edits, so nothing typed is lost.
    void alertKindsAreEditedAndSaved_data() { addEditions(); }
    void alertKindsAreEditedAndSaved() {
        QFETCH(Edition, edition);
        const QString path = QDir(m_folder).filePath(AlertKinds::fileName());
        // A folder where the file goes: it can be neither read nor replaced.
        QVERIFY(QDir(m_folder).mkdir(AlertKinds::fileName()));
        open(edition);
        QVERIFY(!m_station->alerts().kindsProblem().isEmpty());
        QList<AlertKind> edited = AlertKinds::builtIn();
        edited[0].name = u"全校疏散"_s;
        edited[0].plays = 2;
        edited.append({u"演练"_s, AlertKind::Sound::File, u"/srv/bells/drill.mp3"_s, u"左,"_s, 1});
        m_dialogs->alertChoices = {{.action = AlertChoice::Action::EditKinds, .name = {}}};
        m_dialogs->kindsAnswers = {edited, std::nullopt};
        QTest::mouseClick(button(u"紧急广播按钮"_s), Qt::LeftButton);
        QCOMPARE(m_dialogs->shown, (QStringList{u"alert"_s, u"alert kinds"_s, u"error"_s,
                                                u"alert kinds"_s, u"alert"_s}));
        QVERIFY2(m_dialogs->lastKindsProblem.contains(m_station->alerts().kindsProblem()),
                 qPrintable(m_dialogs->lastKindsProblem));
        QCOMPARE(m_dialogs->lastKinds, edited);
        QCOMPARE(m_dialogs->lastKindsZones, edition.zones);
        QCOMPARE(m_station->alerts().kinds(), AlertKinds::builtIn());

        // Once the file can be written: saved, read back as edited, and offered to choose.
        QVERIFY(QDir(m_folder).rmdir(AlertKinds::fileName()));
        m_dialogs->shown.clear();
        m_dialogs->alertChoices = {{.action = AlertChoice::Action::EditKinds, .name = {}},
                                   {.action = AlertChoice::Action::Start, .name = u"演练"_s}};
        m_dialogs->kindsAnswers = {edited};
        QTest::mouseClick(button(u"紧急广播按钮"_s), Qt::LeftButton);
        QCOMPARE(m_dialogs->shown,
                 (QStringList{u"alert"_s, u"alert kinds"_s, u"alert"_s, u"confirm"_s}));
        const AlertKinds::ReadResult read = AlertKinds::read(path);
        QCOMPARE(int(read.status), int(AlertKinds::ReadResult::Status::Loaded));
        QCOMPARE(read.kinds, edited);
        QCOMPARE(m_station->alerts().kinds(), edited);
        QStringList offered;
        for (const AlertOffer &offer : std::as_const(m_dialogs->lastOffers)) {
            offered.append(offer.name);
        }
        QCOMPARE(offered, (QStringList{u"全校疏散"_s, u"紧急封闭"_s, u"解除警报"_s, u"演练"_s}));
        QCOMPARE(m_station->alerts().active()->kind, edited[3]);
    }

private:
    bool writeFile(const QString &name, const QByteArray &bytes) const {
        QSaveFile file(QDir(m_folder).filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
               file.commit();
    }
    static void addEditions() {
        QTest::addColumn<Edition>("edition");
        QTest::newRow("full") << Edition::full();
        QTest::newRow("compact") << Edition::compact();
    }
    // Where the music file dialog opened for Enter on the first row's music cell; it answers
    // `chosen` (nothing: cancelled).
    QString musicDialogFolder(ScheduleWindow &window, const std::optional<QString> &chosen) {
        m_dialogs->fileAnswer = chosen;
        m_dialogs->lastFileDialog = {};
        ScheduleTableView &view = window.tableView();
        view.setFocus();
        view.setCurrentCell(1, Column::MusicFile);
        QTest::keyClick(&view, Qt::Key_Return);
        return m_dialogs->lastFileDialog.initialFolder;
    }
    // Where the calendar window's import dialog opened; it answers `chosen`.
    QString importDialogFolder(ScheduleWindow &window, const std::optional<QString> &chosen) {
        m_dialogs->fileAnswer = chosen;
        m_dialogs->lastFileDialog = {};
        QTimer::singleShot(0, this, [] {
            auto *calendar = qobject_cast<CalendarWindow *>(QApplication::activeModalWidget());
            if (!calendar) return;
            calendar->findChild<QAbstractButton *>(u"导入按钮"_s)->click();
            calendar->reject();
        });
        QTest::mouseClick(window.statusLine().findChild<QAbstractButton *>(u"校历按钮"_s),
                          Qt::LeftButton);
        return m_dialogs->lastFileDialog.initialFolder;
    }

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
        m_station.emplace(full ? Edition::full() : Edition::compact(), m_folder,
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
    QString m_folder;  // the schedule folder: the temporary one, or a folder in it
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
