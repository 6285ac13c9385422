#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include "console/headlessplayer.h"
#include "fakeplayer.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedule/templatestore.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDate kMonday(2026, 12, 14);

CellGrid rowsAt(const QStringList &times) {
    CellGrid grid{QStringList(7)};
    for (qsizetype r = 0; r < times.size(); ++r) {
        grid.append({QString::number(r + 1),
                     times[r],
                     {},
                     u"1"_s,
                     u"1,2,3,4,5,6,7,"_s,
                     u"/bell.mp3"_s,
                     u"左,"_s});
    }
    return grid;
}

bool writeBytes(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

// The player without a window plays what its folder's files say as they are replaced, keeps
// the last good table and calendar when a replacement is damaged, and says each step.
class TestHeadlessPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir.emplace();
        m_left = {};
        m_log.clear();
        m_day = {};
        m_table.emplace(1, 7);
        m_files.emplace([this] { return m_dir->path(); });
        m_calendar.setEntries({});
        m_runner.emplace(*m_table, m_clock,
                         std::array<MediaPlayer *, 3>{&m_left, &m_right, &m_both});
        m_runner->setCalendar(&m_calendar);
        m_player.emplace(ConsoleProgram::full(), m_dir->path(),
                         HeadlessPlayer::Parts{.table = &*m_table,
                                               .runner = &*m_runner,
                                               .calendar = &m_calendar,
                                               .files = &*m_files},
                         [this](const QString &line) { m_log.append(line); });
    }
    void cleanup() {
        m_player.reset();
        m_runner.reset();
    }

    void scheduleFollowedOnDisk() {
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        m_player->start();
        QVERIFY(m_log.join(u'\n').contains(u"已读取日程 %1：1 行"_s.arg(schedulePath())));
        QVERIFY(ringsAt(u"08:00:00"_s));

        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"09:00:00"_s, u"10:00:00"_s})).ok);
        QTRY_VERIFY(m_log.last().contains(u"已重新读取日程"_s));
        QVERIFY(m_log.last().contains(u"2 行"_s));
        QVERIFY(!ringsAt(u"08:00:00"_s));
        QVERIFY(ringsAt(u"09:00:00"_s));

        QVERIFY(writeBytes(schedulePath(), "{\"rows\": "));
        QTRY_VERIFY(m_log.last().contains(u"无法读取"_s));
        QVERIFY(m_log.last().contains(u"继续按原来的日程（2 行）"_s));
        QVERIFY(ringsAt(u"10:00:00"_s));

        QVERIFY(QFile::remove(schedulePath()));
        QTRY_VERIFY(m_log.last().contains(u"不见了"_s));
        QVERIFY(ringsAt(u"09:00:00"_s));
    }

    // No file at start: nothing rings until one appears; a damaged one at start is said too.
    void scheduleArrivesLater() {
        m_player->start();
        QVERIFY(m_log.join(u'\n').contains(u"没有日程文件"_s));
        QVERIFY(!ringsAt(u"08:00:00"_s));
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        QTRY_VERIFY(m_log.last().contains(u"已重新读取日程"_s));
        QVERIFY(ringsAt(u"08:00:00"_s));
    }

    void calendarFollowedOnDisk() {
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        m_player->start();
        const QString path = m_dir->filePath(SchoolCalendar::fileName());
        using Kind = SchoolCalendar::Entry::Kind;
        QVERIFY(
            SchoolCalendar::write(path, {{kMonday, kMonday.addDays(9), Kind::Rest, 0, u"寒假"_s}})
                .isEmpty());
        QTRY_VERIFY(m_log.last().contains(u"已重新读取校历"_s));
        QVERIFY(!ringsAt(u"08:00:00"_s));

        QVERIFY(writeBytes(path, "{"));
        QTRY_VERIFY(m_log.last().contains(u"继续按原来的校历"_s));
        QVERIFY(!ringsAt(u"08:00:00"_s));

        QVERIFY(QFile::remove(path));
        QTRY_VERIFY(m_log.last().contains(u"每天按星期响铃"_s));
        QVERIFY(ringsAt(u"08:00:00"_s));
    }

    // What plays goes to the log as the play log writes it.
    void playEventsLogged() {
        QVERIFY(ScheduleFile::write(schedulePath(), rowsAt({u"08:00:00"_s})).ok);
        m_player->start();
        m_log.clear();
        m_runner->StopAll();
        QVERIFY(!m_log.isEmpty());
        QVERIFY(m_log.last().contains(u"\tstop\t"_s));
    }

private:
    QString schedulePath() const { return m_dir->filePath(u"0.bfb"_s); }
    // Whether a row starts on the left at `time`, on the day after the last one asked about
    // (the clock only goes forward).
    bool ringsAt(const QString &time) {
        m_left.take();
        m_day = m_day.isValid() ? m_day.addDays(1) : kMonday;
        m_clock.now = QDateTime(m_day, QTime::fromString(time, u"HH:mm:ss"_s).addMSecs(-998));
        m_runner->clockTicker().fire();
        return m_left.take().join(u' ').contains(u"start /bell.mp3"_s);
    }

    std::optional<QTemporaryDir> m_dir;
    FakeClock m_clock;
    FakePlayer m_left, m_right, m_both;
    SchoolCalendar m_calendar;
    std::optional<ScheduleTable> m_table;
    std::optional<TemplateStore> m_files;
    std::optional<ScheduleRunner> m_runner;
    std::optional<HeadlessPlayer> m_player;
    QStringList m_log;
    QDate m_day;
};

QTEST_GUILESS_MAIN(TestHeadlessPlayer)
#include "tst_headlessplayer.moc"
