/*
 * Checks the campus window built over a CampusOffice: what its command, alert and publish buttons
 * send through the wire, which dialogs they raise, and how its tables colour, count and fit
 * players. init builds a fresh folder, wire, dialogs object, office and window for each test
 * function, and cleanup tears them down. Each test feeds statuses and replies into the office with
 * feedStatus and feedReply, and flushes its batched models. It then finds widgets by object name,
 * clicks them, and compares what the wire recorded with what the dialogs object logged in shown
 * and lastText.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <optional>

#include "campus/campusoffice.h"
#include "campuswire.h"
#include "fakedialogs.h"
#include "files/safefile.h"
#include "office/officewindow.h"
#include "schedule/schedulefile.h"
#include "schedule/schoolcalendar.h"
#include "schedule/templatestore.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A one-row table whose only bell plays `bell` at 08:00:00. Different bell names give different
// bytes, and so different content hashes, which is how the tests tell the table from a template
// and an old schedule from the published one.
QByteArray scheduleBytes(const QString &bell) {
    return ScheduleFile::encode({{u"序号"_s, u"开始时间"_s, u"结束时间"_s, u"文件"_s},
                                 {u"1"_s, u"08:00:00"_s, QString(), bell}});
}

}  // namespace

// The "校园" window on an office fed directly: what its buttons send and publish, and how
// it shows a campus of a thousand players.
class TestOfficeWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Built in dependency order: the office needs the wire, and the window needs the office and
    // the dialogs. emplace replaces whatever the previous test left, so no state carries over
    // between test functions.
    void init() {
        m_dir.emplace();
        m_wire.emplace();
        m_dialogs.emplace();
        // The 20 ms batch interval delays model updates; tests call flush() or use QTRY_ rather
        // than waiting for it.
        m_office.emplace(m_wire->wire(),
                         CampusOffice::Options{.answerTimeout = 10s, .batchInterval = 20ms});
        m_office->setConnected(true);
        m_window.emplace(*m_office,
                         PublishSources{.table = [] { return scheduleBytes(u"table.mp3"_s); },
                                        .folder = m_dir->path(),
                                        .defaultName = u"main"_s},
                         *m_dialogs);
        m_window->show();
    }
    // The window holds the office by reference, so it must go first; resetting the office before
    // it would leave the window pointing at a destroyed office.
    void cleanup() {
        m_window.reset();
        m_office.reset();
    }

    // The buttons send their command to the players selected, or, asked first, to every one
    // online; each command and its answer are listed.
    void commandsGoToThePlayersChosen_data() {
        QTest::addColumn<QList<int>>("selected");  // rows
        QTest::addColumn<bool>("toAll");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("button");
        // Each entry reads "site/player command", in the order the wire received them.
        QTest::addColumn<QStringList>("sent");
        // Can exceed the number sent: a selected offline player still gets a row in the answer
        // list.
        QTest::addColumn<int>("listed");     // in the list of answers
        QTest::addColumn<QString>("shown");  // the dialog shown; empty for none

        // The rows: north/gym, north/hall (offline), south/lab.
        QTest::newRow("one selected") << QList<int>{2} << false << true << u"停止按钮"_s
                                      << QStringList{u"south/lab 停止播放"_s} << 1 << QString();
        // Rows 1 and 0 are chosen, but north/hall is offline: nothing goes to it, yet both appear
        // in the answer list.
        QTest::newRow("two selected, the offline one not sent to")
            << QList<int>{1, 0} << false << true << u"今日停铃按钮"_s
            << QStringList{u"north/gym 今日停铃"_s} << 2 << QString();
        // No row selected; "send to all" targets the two online players of three, after one
        // confirmation.
        QTest::newRow("all online, asked")
            << QList<int>{} << true << true << u"恢复响铃按钮"_s
            << QStringList{u"north/gym 恢复今日响铃"_s, u"south/lab 恢复今日响铃"_s} << 2
            << u"confirm"_s;
        // A selection exists, but "all" was asked for and the question declined, so nothing is
        // sent or listed.
        QTest::newRow("all, declined") << QList<int>{2} << true << false << u"停止按钮"_s
                                       << QStringList{} << 0 << u"confirm"_s;
        // With no selection and no "all", the window reports an error and asks nothing.
        QTest::newRow("none selected")
            << QList<int>{} << false << true << u"停止按钮"_s << QStringList{} << 0 << u"error"_s;
    }
    void commandsGoToThePlayersChosen() {
        QFETCH(QList<int>, selected);
        QFETCH(bool, toAll);
        QFETCH(bool, confirmed);
        QFETCH(QString, button);
        QFETCH(QStringList, sent);
        QFETCH(int, listed);
        QFETCH(QString, shown);
        feedCampus();
        QTableView *players = view(u"播放器表格"_s);
        // Select is additive, so each listed row joins the selection rather than replacing it.
        for (int row : selected) {
            players->selectionModel()->select(
                players->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        m_window->findChild<QRadioButton *>(toAll ? u"发给全部"_s : u"发给选中"_s)->click();
        // Set before the click, because the question is answered during the click itself.
        m_dialogs->confirmAnswer = confirmed;
        click(button);
        QCOMPARE(m_wire->commands(), sent);
        // At most one dialog per press: the one named in the row, or none.
        QCOMPARE(m_dialogs->shown, shown.isEmpty() ? QStringList() : QStringList{shown});
        if (toAll) {
            QVERIFY2(m_dialogs->lastText.contains(u"全部 2 台"_s), qPrintable(m_dialogs->lastText));
        }

        // Listed, newest first, each waiting until it is answered.
        QTableView *answers = view(u"回答列表"_s);
        // QTRY because the answer list follows the office's batched updates.
        QTRY_COMPARE(answers->model()->rowCount(), listed);
        if (sent.isEmpty()) return;
        // The row formula treats the table as entries in reverse. If two rows are listed and the
        // first waiting entry is at index 1, it sits at row 2 - 1 - 1 = 0, the top.
        const std::deque<SentCommand> &entries = m_office->commands().entries();
        const auto first = std::find_if(entries.begin(), entries.end(), [](const SentCommand &e) {
            return e.state == SentCommand::State::Waiting;
        });
        QVERIFY(first != entries.end());
        const QModelIndex result =
            answers->model()->index(listed - 1 - int(first - entries.begin()), CommandLog::kResult);
        QCOMPARE(result.data().toString(), u"等待回答…"_s);
        // A refusal (false plus a reason) turns the cell into "未执行：" followed by the reason, in
        // dark red.
        feedReply(*m_office, first->site, first->player, first->command.id, false, u"没有在播放"_s);
        QTRY_COMPARE(result.data().toString(), u"未执行：没有在播放"_s);
        QCOMPARE(result.data(Qt::ForegroundRole).value<QColor>(), QColor(0xc0, 0x00, 0x00));
    }

    // "紧急广播…" sends the start of the alert named (a built-in name, or one typed) and
    // "结束紧急广播…" its end, each after one question, to the players selected or to every
    // online one; they are listed with their answers as any command. No name, nothing is sent.
    void alertsGoToThePlayersChosen_data() {
        QTest::addColumn<QList<int>>("selected");  // rows
        QTest::addColumn<bool>("toAll");
        // A null string leaves the combo box untouched, so its first name "火警疏散" is used. Typed
        // names are tested with surrounding spaces to show they are trimmed.
        QTest::addColumn<QString>("typed");  // the name typed; none: the first offered
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("asked");  // the question; empty: an error is shown instead

        // The rows: north/gym, north/hall (offline), south/lab.
        const QString consequence =
            u"\n播放器会停止正在播放的铃声，并暂停日程，直到结束广播。"
            u"没有这个名称的播放器会回答未执行。"_s;
        // Rows 2 then 0 are selected, yet north/gym is sent first: commands follow the table's
        // order, not the order of selection.
        QTest::newRow("start, two selected")
            << QList<int>{2, 0} << false << QString() << u"紧急广播按钮"_s << true
            << QStringList{u"north/gym 开始警报：火警疏散"_s, u"south/lab 开始警报：火警疏散"_s}
            << u"向选中的 2 台播放器发送紧急广播“火警疏散”？"_s + consequence;
        QTest::newRow("start a name typed, one selected")
            << QList<int>{2} << false << u" 地震演练 "_s << u"紧急广播按钮"_s << true
            << QStringList{u"south/lab 开始警报：地震演练"_s}
            << u"向播放器 south/lab 发送紧急广播“地震演练”？"_s + consequence;
        QTest::newRow("start, declined")
            << QList<int>{2} << false << QString() << u"紧急广播按钮"_s << false << QStringList{}
            << u"向播放器 south/lab 发送紧急广播“火警疏散”？"_s + consequence;
        // The count in the question is of online players only: 2, with north/hall offline.
        QTest::newRow("end, all online")
            << QList<int>{} << true << QString() << u"结束紧急广播按钮"_s << true
            << QStringList{u"north/gym 停止警报"_s, u"south/lab 停止警报"_s}
            << u"向全部 2 台在线播放器发送“结束紧急广播”？\n播放器的日程从下一秒起照常响铃。"_s;
        // Only spaces trim to an empty name, so an error is shown and no question is asked.
        QTest::newRow("start, no name") << QList<int>{2} << false << u"  "_s << u"紧急广播按钮"_s
                                        << true << QStringList{} << QString();
    }
    void alertsGoToThePlayersChosen() {
        QFETCH(QList<int>, selected);
        QFETCH(bool, toAll);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(bool, confirmed);
        QFETCH(QStringList, sent);
        QFETCH(QString, asked);
        feedCampus();
        auto *names = m_window->findChild<QComboBox *>(u"紧急广播名称"_s);
        QStringList offered;
        for (int i = 0; i < names->count(); ++i) offered.append(names->itemText(i));
        // The three built-in names, in this order. The box is also editable, so any other name can
        // be typed.
        QCOMPARE(offered, (QStringList{u"火警疏散"_s, u"紧急封闭"_s, u"解除警报"_s}));
        QVERIFY(names->isEditable());
        // isNull, not isEmpty, so that the "  " row still types its spaces.
        if (!typed.isNull()) names->setEditText(typed);
        QTableView *players = view(u"播放器表格"_s);
        for (int row : selected) {
            players->selectionModel()->select(
                players->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        m_window->findChild<QRadioButton *>(toAll ? u"发给全部"_s : u"发给选中"_s)->click();
        m_dialogs->confirmAnswer = confirmed;
        click(button);
        QCOMPARE(m_wire->commands(), sent);
        // Exactly one dialog either way: the confirmation when a question is expected, else the
        // error.
        QCOMPARE(m_dialogs->shown, QStringList{asked.isEmpty() ? u"error"_s : u"confirm"_s});
        if (!asked.isEmpty()) QCOMPARE(m_dialogs->lastText, asked);

        // Listed as sent, each waiting for its answer, which shows when it comes.
        QTableView *answers = view(u"回答列表"_s);
        // None of these rows choose the offline player, so every listed row was sent.
        QTRY_COMPARE(answers->model()->rowCount(), int(sent.size()));
        if (sent.isEmpty()) return;
        // Replying to the front entry with success and no reason must move at least one entry out
        // of Waiting.
        const SentCommand &first = m_office->commands().entries().front();
        feedReply(*m_office, first.site, first.player, first.command.id, true, {});
        QTRY_VERIFY(std::any_of(
            m_office->commands().entries().begin(), m_office->commands().entries().end(),
            [](const SentCommand &e) { return e.state != SentCommand::State::Waiting; }));
    }

    // The table on screen or a template, under the name typed, to one site or every site
    // seen, with the calendar when asked: sent retained as the players read it; what cannot
    // be sent says why and sends nothing.
    void publishesTheScheduleChosen_data() {
        // Matched through findData on the combo's item data, not through its position.
        QTest::addColumn<int>("source");  // 0: the table; 1 to 7: a template
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("site");  // empty: all
        QTest::addColumn<bool>("withCalendar");
        QTest::addColumn<QStringList>("topics");
        QTest::addColumn<QString>("problem");  // the error shown; empty: published

        // Expected topics come from CampusTopics::schedule(site, name); "every site" means the two
        // sites feedCampus made known.
        const QString north = CampusTopics::schedule(u"north"_s, u"main"_s);
        const QString south = CampusTopics::schedule(u"south"_s, u"main"_s);
        QTest::newRow("the table to every site")
            << 0 << u"main"_s << QString() << false << QStringList{north, south} << QString();
        QTest::newRow("template three to one site, with the calendar")
            << 3 << u"exam"_s << u"south"_s << true
            << QStringList{CampusTopics::schedule(u"south"_s, u"exam"_s)} << QString();
        // Template 5 is never written to the folder, so the window names it as unsaved.
        QTest::newRow("a template never saved")
            << 5 << u"main"_s << QString() << false << QStringList{} << u"模板五还没有保存过"_s;
        QTest::newRow("no name") << 0 << u"  "_s << QString() << false << QStringList{}
                                 << u"请填写日程名称"_s;
        // A name with an inner space is refused, and the message quotes it.
        QTest::newRow("a name of spaces") << 0 << u"term 2"_s << QString() << false << QStringList{}
                                          << u"日程名称“term 2”不能用"_s;
        // Template 4 is written as cut-off JSON. The message begins with this prefix, followed by
        // the reason, hence startsWith below.
        QTest::newRow("a damaged template")
            << 4 << u"main"_s << QString() << false << QStringList{} << u"日程不能发布："_s;
    }
    void publishesTheScheduleChosen() {
        QFETCH(int, source);
        QFETCH(QString, name);
        QFETCH(QString, site);
        QFETCH(bool, withCalendar);
        QFETCH(QStringList, topics);
        QFETCH(QString, problem);
        feedCampus();
        // Points at the same folder as the window's PublishSources, so the files written here are
        // the ones the window reads.
        const TemplateStore files([this] { return m_dir->path(); });
        const QByteArray third = scheduleBytes(u"exam.mp3"_s);
        QVERIFY(SafeFile::replace(files.TemplatePath(3), third).ok);
        QVERIFY(SafeFile::replace(files.TemplatePath(4), "{\"format\": \"quillmere-sch").ok);
        // An empty calendar, written under its own file name; pushes sent with the calendar must
        // carry exactly these bytes.
        const QByteArray calendar = SchoolCalendar::encode({});
        QVERIFY(SafeFile::replace(m_dir->filePath(SchoolCalendar::fileName()), calendar).ok);

        auto *name_ = m_window->findChild<QLineEdit *>(u"日程名称"_s);
        QCOMPARE(name_->text(), u"main"_s);  // the office's own player's
        name_->setText(name);
        auto *sources = m_window->findChild<QComboBox *>(u"日程来源"_s);
        sources->setCurrentIndex(sources->findData(source));
        auto *sites = m_window->findChild<QComboBox *>(u"发布站点"_s);
        // One "all" entry plus one entry per site seen.
        QCOMPARE(sites->count(), 3);  // all, north, south
        sites->setCurrentIndex(site.isEmpty() ? 0 : sites->findData(site));
        m_window->findChild<QCheckBox *>(u"连同校历"_s)->setChecked(withCalendar);
        click(u"发布按钮"_s);

        QStringList sent;
        // Each message must be retained and decode as a SchedulePush holding either the on-screen
        // table's bytes (source 0) or template 3's.
        for (const CampusWire::Message &message : m_wire->sent) {
            QVERIFY(message.retain);
            sent.append(message.topic);
            QString why;
            const std::optional<SchedulePush> push = SchedulePush::fromJson(message.payload, &why);
            QVERIFY2(push, qPrintable(why));
            QCOMPARE(push->schedule, source == 0 ? scheduleBytes(u"table.mp3"_s) : third);
            QCOMPARE(push->calendar.has_value(), withCalendar);
            if (withCalendar) QCOMPARE(*push->calendar, calendar);
        }
        QCOMPARE(sent, topics);
        // On success the confirmation is the only dialog and the result label reports it. On
        // failure only the error appears, before any question.
        if (problem.isEmpty()) {
            QCOMPARE(m_dialogs->shown, QStringList{u"confirm"_s});
            QVERIFY(m_window->findChild<QLabel *>(u"发布结果"_s)->text().contains(u"已发布"_s));
        } else {
            // Told before anything is asked.
            QVERIFY2(m_dialogs->shown == QStringList{u"error"_s},
                     qPrintable(m_dialogs->shown.join(u' ') + u' ' + m_dialogs->lastText));
            QVERIFY2(m_dialogs->lastText.startsWith(problem), qPrintable(m_dialogs->lastText));
        }
    }

    // An offline player greyed, what is worth a look in red, the summary above.
    void marksAndSummary() {
        // Feeds retained schedule messages for both sites as if received, publishing the new.mp3
        // version. south/lab's hash matches it; north/gym's old.mp3 does not.
        feedCampus();
        SchedulePush push;
        push.schedule = scheduleBytes(u"new.mp3"_s);
        for (const QString &site : {u"north"_s, u"south"_s}) {
            m_office->receive(CampusTopics::schedule(site, u"main"_s), push.toJson(), true,
                              QDateTime::currentDateTimeUtc());
        }
        // Flushes so the table reflects the publication now, not after the batch interval.
        m_office->players().flush();
        QAbstractItemModel *model = view(u"播放器表格"_s)->model();
        const auto colour = [model](int row, int column) {
            return model->index(row, column).data(Qt::ForegroundRole).value<QColor>();
        };
        QCOMPARE(model->index(0, SeenPlayers::kName).data().toString(), u"north/gym"_s);
        QCOMPARE(colour(0, SeenPlayers::kSchedule), QColor(0xc0, 0x00, 0x00));  // old version
        QCOMPARE(colour(0, SeenPlayers::kName), QColor());
        QCOMPARE(colour(2, SeenPlayers::kSchedule), QColor());  // the published version
        // Offline rows are grey even in the sound column.
        QCOMPARE(colour(1, SeenPlayers::kSound), QColor(0x80, 0x80, 0x80));  // offline
        QCOMPARE(model->index(1, SeenPlayers::kOnline).data().toString().left(3), u"离线 "_s);
        // Only north/gym counts as not running the published version.
        QCOMPARE(m_window->findChild<QLabel *>(u"播放器统计"_s)->text(),
                 u"共 3 台播放器，2 台在线，1 台的日程不是发布版本"_s);
        // The reason given on disconnecting must appear in the connection label.
        m_office->setConnected(false, u"服务器没有回应"_s);
        QVERIFY(m_window->findChild<QLabel *>(u"连接状态"_s)->text().contains(u"服务器没有回应"_s));
    }

    // A campus of twenty as an operator sees it: each text whole in its column at the widths
    // the window opens with. With QUILLMERE_SHOW_SECONDS set, the window stays that long, to
    // be looked at (xvfb-run, then `import -window root`).
    void twentyPlayersFitTheirColumns() {
        // Player i's fields vary by different moduli so that combinations mix. i%5==4 has no
        // schedule name, i%6==5 the old hash, i%3==0 tomorrow's bell, i%8==3 an unsynchronised
        // clock, i%7==2 a failure, i==11 dropped events, i==6 a clock 2.4 s ahead, and i%9==8 (8
        // and 17) is offline.
        const QByteArray published = scheduleBytes(u"term.mp3"_s);
        SchedulePush push;
        push.schedule = published;
        const QStringList sites = {u"north"_s, u"south"_s, u"east-annex"_s};
        for (const QString &site : sites) {
            m_office->receive(CampusTopics::schedule(site, u"main"_s), push.toJson(), true,
                              QDateTime::currentDateTimeUtc());
        }
        const QStringList names = {u"hall"_s,  u"gym"_s,     u"library"_s, u"canteen"_s,
                                   u"lab-1"_s, u"lab-2"_s,   u"gate"_s,    u"office"_s,
                                   u"music"_s, u"art_room"_s};
        const QStringList sounds = {u"默认声卡"_s, u"USB 音箱（左、右）"_s, u"没有声音设备"_s,
                                    u"HDMI 输出"_s};
        const QStringList todays = {u"上课日"_s, u"国庆 — 不响铃"_s, u"调休 — 按周六的安排"_s,
                                    u"今日停铃"_s};
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 20; ++i) {
            PlayerStatus status =
                statusOf(sounds[i % 4], i % 5 == 4 ? QString() : u"main"_s,
                         contentHash(i % 6 == 5 ? scheduleBytes(u"old"_s) : published));
            status.nextBell =
                i % 3 ? u"08:%1:00 第%2行"_s.arg(i + 10).arg(i % 9 + 1) : u"明天 07:55:00 第1行"_s;
            status.today = todays[i % 4];
            status.clock.synchronised = i % 8 != 3;
            status.lastFailure = i % 7 == 2 ? u"第3行没有响：找不到文件 bell.mp3"_s : QString();
            status.droppedEvents = i == 11 ? 12 : 0;
            status.sentAt = now.addMSecs(i == 6 ? 2400 : -40);
            status.online = i % 9 != 8;
            // Sites cycle by i%3, and the "-b" suffix for i >= 10 keeps all 20 site/name keys
            // distinct.
            const QString site = sites[i % 3];
            const QString name = names[i % 10] + (i >= 10 ? u"-b"_s : QString());
            // Offline players are first seen online an hour earlier, then fed offline, so their
            // row has an earlier sighting to show.
            if (!status.online) {
                PlayerStatus was = status;
                was.online = true;
                was.sentAt = now.addSecs(-3600);
                feedStatus(*m_office, site, name, was, false, now.addSecs(-3600));
            }
            feedStatus(*m_office, site, name, status, false, now);
        }
        m_office->players().flush();
        // Stop goes to the first four keys. One is answered yes and one no; the other two stay
        // waiting, so the answer list shows each kind.
        CampusCommand stop;
        stop.kind = CampusCommand::Kind::Stop;
        const QStringList keys = m_office->players().keys().mid(0, 4);
        const QStringList ids = m_office->sendCommand(stop, keys);
        // Keys are "site/name"; section splits them at the first slash.
        feedReply(*m_office, keys[0].section(u'/', 0, 0), keys[0].section(u'/', 1), ids[0], true);
        feedReply(*m_office, keys[1].section(u'/', 0, 0), keys[1].section(u'/', 1), ids[1], false,
                  u"现在没有在播放"_s);
        m_office->commands().flush();
        // The fixed size at which column widths are judged.
        m_window->resize(1180, 680);
        QVERIFY(QTest::qWaitForWindowExposed(&*m_window));

        QTableView *players = view(u"播放器表格"_s);
        QCOMPARE(players->model()->rowCount(), 20);
        const QFontMetrics metrics = players->fontMetrics();
        QStringList cut;
        for (int column = 0; column < SeenPlayers::kColumnCount; ++column) {
            // An 8-pixel allowance for the cell's margins. Any cell or header wider than what
            // remains is collected and reported together.
            const int room = players->columnWidth(column) - 8;  // the cell's margins
            for (int row = 0; row < 20; ++row) {
                const QString text = players->model()->index(row, column).data().toString();
                if (metrics.horizontalAdvance(text) > room) cut.append(text);
            }
            const QString header = players->model()->headerData(column, Qt::Horizontal).toString();
            if (metrics.horizontalAdvance(header) > room) cut.append(header);
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u" | "_s)));
        // qEnvironmentVariableIntValue yields 0 when the variable is unset or not a number, so
        // normal runs do not wait.
        if (const int seconds = qEnvironmentVariableIntValue("QUILLMERE_SHOW_SECONDS")) {
            QTest::qWait(seconds * 1000);
        }
    }

    // A thousand players publishing: one batch of their statuses reaches the window as one
    // update, measured from the batch to the window painted.
    void thousandPlayersStayResponsive() {
        m_window->resize(1180, 680);
        QVERIFY(QTest::qWaitForWindowExposed(&*m_window));
        // 50 players per site give 20 sites. Each hash comes from i, so none matches a published
        // version. i%7==0 flags 0, 7, …, 994: 143 unsynchronised clocks.
        const auto feedAll = [this](const QString &sound) {
            for (int i = 0; i < 1000; ++i) {
                PlayerStatus status =
                    statusOf(sound, u"main"_s, contentHash(QByteArray::number(i)));
                status.clock.synchronised = i % 7 != 0;
                feedStatus(*m_office, u"site%1"_s.arg(i / 50), u"room%1"_s.arg(i), status);
            }
        };
        QElapsedTimer timer;
        feedAll(u"默认声卡"_s);
        timer.start();
        m_office->players().flush();
        // processEvents delivers the queued model updates and repaint paints synchronously, so the
        // timer spans from flush to painted window.
        QApplication::processEvents();
        m_window->repaint();
        const qint64 firstMs = timer.elapsed();
        QCOMPARE(view(u"播放器表格"_s)->model()->rowCount(), 1000);

        QList<qint64> batches;
        // Rounds alternate the sound text (USB on 0, 2 and 4), so every round changes all 1000
        // rows relative to the previous one.
        for (int round = 0; round < 5; ++round) {
            feedAll(round % 2 ? u"默认声卡"_s : u"USB 音箱"_s);
            timer.start();
            m_office->players().flush();
            QApplication::processEvents();
            m_window->repaint();
            batches.append(timer.elapsed());
        }
        // Sorted, so that index 2 of 5 is the median.
        std::sort(batches.begin(), batches.end());
        qInfo(
            "1000 players: the first batch in %lld ms, a batch of 1000 changes in %lld ms "
            "(median of 5)",
            firstMs, batches[2]);
        QCOMPARE(m_window->findChild<QLabel *>(u"播放器统计"_s)->text(),
                 u"共 1000 台播放器，1000 台在线，1000 台的日程不是发布版本，143 台时钟有问题"_s);
        // Well under a frame's worth of waiting for the operator, on a shared machine.
        QVERIFY2(batches[2] < 250, qPrintable(u"%1 ms"_s.arg(batches[2])));
    }

private:
    // Three players on two sites, one of them offline.
    void feedCampus() {
        // Fed out of key order on purpose; the keys check below shows the table sorts by site/name
        // regardless.
        feedStatus(*m_office, u"south"_s, u"lab"_s,
                   statusOf(u"默认声卡"_s, u"main"_s, contentHash(scheduleBytes(u"new.mp3"_s))));
        PlayerStatus gone = statusOf(u"功放"_s);
        gone.online = false;
        // north/hall is seen online first, then offline, so it is known but counted offline.
        feedStatus(*m_office, u"north"_s, u"hall"_s, statusOf(u"功放"_s));
        feedStatus(*m_office, u"north"_s, u"hall"_s, gone);
        feedStatus(*m_office, u"north"_s, u"gym"_s,
                   statusOf(u"默认声卡"_s, u"main"_s, contentHash(scheduleBytes(u"old.mp3"_s))));
        m_office->players().flush();
        QCOMPARE(m_office->players().keys(),
                 (QStringList{u"north/gym"_s, u"north/hall"_s, u"south/lab"_s}));
    }
    QTableView *view(const QString &name) const { return m_window->findChild<QTableView *>(name); }
    // Records a failure naming the button when no push button has that object name.
    void click(const QString &name) {
        auto *button = m_window->findChild<QPushButton *>(name);
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Held in optionals so init can rebuild each one per test. Destruction runs in reverse
    // declaration order, so the window goes before the office.
    std::optional<QTemporaryDir> m_dir;
    std::optional<CampusWire> m_wire;
    std::optional<FakeDialogs> m_dialogs;
    std::optional<CampusOffice> m_office;
    std::optional<OfficeWindow> m_window;
};

// Creates the QApplication the widgets need and runs each private slot, with init and cleanup
// around it.
QTEST_MAIN(TestOfficeWindow)
#include "tst_officewindow.moc"
