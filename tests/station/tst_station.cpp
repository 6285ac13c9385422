#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

#include "fakemp3.h"
#include "fakeplayer.h"
#include "playback/schedulerunner.h"
#include "playback/streamoutlet.h"
#include "playback/zoneoutlet.h"
#include "schedule/celltexts.h"
#include "schedule/kepttemplates.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "schedulegrid.h"
#include "station/station.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDate kMonday(2026, 12, 14);

// A bell at each time, every day, on the left where the edition has zones.
CellGrid rowsAt(const Edition &edition, const QStringList &times) {
    QList<QStringList> rows;
    for (const QString &time : times)
        rows.append({time, {}, u"1"_s, u"1,2,3,4,5,6,7,"_s, u"/bell.mp3"_s, u"左,"_s});
    return numberedGrid(rows, edition.columns());
}

bool writeBytes(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// A station of an edition in a folder of its own, on a fake clock and fake players, with what
// it tells its views written down as lines ("schedule read at start", "calendar rejected
// <path>").
class Rig {
public:
    explicit Rig(const Edition &edition, const Station::Disk &disk = {})
        : station(edition, m_dir.path(),
                  {.clock = &m_clock,
                   .outlet = edition.zones ? static_cast<Outlet *>(&m_zones) : &m_oneStream},
                  disk) {
        const auto at = [](bool atStart) { return atStart ? u" at start"_s : QString(); };
        QObject::connect(&station, &Station::scheduleRead, &station, [this, at](bool atStart) {
            told.append(u"schedule read"_s + at(atStart));
        });
        QObject::connect(&station, &Station::scheduleMissing, &station, [this, at](bool atStart) {
            told.append(u"schedule missing"_s + at(atStart));
        });
        QObject::connect(
            &station, &Station::scheduleRejected, &station,
            [this, at](const TemplateStore::Failure &failure, bool atStart) {
                told.append(u"schedule rejected"_s + at(atStart) + u' ' + failure.path);
            });
        QObject::connect(&station, &Station::scheduleHeld, &station,
                         [this](const SafeFile::ReadResult &file) {
                             told.append(u"schedule held"_s);
                             held = file;
                         });
        QObject::connect(&station, &Station::calendarRead, &station, [this, at](bool atStart) {
            told.append(u"calendar read"_s + at(atStart));
        });
        QObject::connect(&station, &Station::calendarRemoved, &station, [this](bool hadEntries) {
            told.append(hadEntries ? u"calendar removed with entries"_s : u"calendar removed"_s);
        });
        QObject::connect(
            &station, &Station::calendarRejected, &station,
            [this, at](const TemplateStore::Failure &failure, bool atStart) {
                told.append(u"calendar rejected"_s + at(atStart) + u' ' + failure.path);
            });
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    bool writeSchedule(const QStringList &times) {
        return ScheduleFile::write(station.schedulePath(), rowsAt(station.edition(), times)).ok;
    }
    // Whether the bell starts at `time`, on the day after the last one asked about (the clock
    // only goes forward).
    bool ringsAt(const QString &time) {
        m_left.take();
        m_stream.calls.clear();
        m_day = m_day.isValid() ? m_day.addDays(1) : kMonday;
        m_clock.now = QDateTime(m_day, QTime::fromString(time, u"HH:mm:ss"_s).addMSecs(-998));
        station.runner().clockTicker().fire();
        return (m_left.take() + std::exchange(m_stream.calls, {}))
            .join(u' ')
            .contains(u"/bell.mp3"_s);
    }

private:
    QTemporaryDir m_dir;
    FakeClock m_clock;
    FakePlayer m_left, m_right, m_both;
    FakeMp3 m_stream;
    ZoneOutlet m_zones{m_left, m_right, m_both};
    StreamOutlet m_oneStream{m_stream};
    QDate m_day;

public:
    Station station;
    QStringList told;
    std::optional<SafeFile::ReadResult> held;
};

}  // namespace

// A station is built from its edition: the table's columns, and whether template days play a
// template's rows (read from its file beside the clock) or the schedule's own. It reads its
// schedule file and calendar and follows them on disk: a version another program writes is
// played, a damaged one leaves the last good one playing, and each step is told to the views.
class TestStation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The music file watch marks a row's text file as its edition's player would open it: a
    // text to read aloud in the full player, so a missing or blank one is marked and a good
    // one is not; in the compact player a file that is not playable audio.
    void fileWatchMarksTextsByEdition_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QString>("good");
        QTest::addColumn<QString>("blank");
        QTest::addColumn<QString>("gone");
        QTest::newRow("full") << Edition::full() << QString()
                              << u"无法朗读：文件里只有空白，没有要读的文字"_s << u"找不到文件"_s;
        QTest::newRow("compact")
            << Edition::compact()
            << u"不是可播放的音频文件（精简版不朗读文本文件，要朗读请用完整版）"_s
            << u"不是可播放的音频文件（精简版不朗读文本文件，要朗读请用完整版）"_s
            << u"找不到文件"_s;
    }
    void fileWatchMarksTextsByEdition() {
        QFETCH(Edition, edition);
        QFETCH(QString, good);
        QFETCH(QString, blank);
        QFETCH(QString, gone);
        Rig rig(edition);
        QVERIFY(writeBytes(rig.path(u"notice.txt"_s), u"请同学们做好上课准备"_s.toUtf8()));
        QVERIFY(writeBytes(rig.path(u"blank.txt"_s), "\n  \n"));
        QList<QStringList> rows;
        for (const QString &name : {u"notice.txt"_s, u"blank.txt"_s, u"gone.txt"_s}) {
            rows.append({u"08:00:00"_s, {}, u"1"_s, u"1,"_s, rig.path(name), u"左,"_s});
        }
        QVERIFY(
            ScheduleFile::write(rig.station.schedulePath(), numberedGrid(rows, edition.columns()))
                .ok);
        rig.station.start();
        ScheduleTable &table = rig.station.table();
        // Checked in row order, one after another: once the last is marked, the others have
        // been checked.
        QTRY_COMPARE(table.fileProblem(rig.path(u"gone.txt"_s)), gone);
        QCOMPARE(table.fileProblem(rig.path(u"blank.txt"_s)), blank);
        QCOMPARE(table.fileProblem(rig.path(u"notice.txt"_s)), good);
    }

    void templateDaysByEdition_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<QString>("heard");
        QTest::newRow("full") << Edition::full() << u"/exam.mp3"_s;
        QTest::newRow("compact") << Edition::compact() << u"/own.mp3"_s;
    }
    void templateDaysByEdition() {
        QFETCH(Edition, edition);
        QFETCH(QString, heard);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(ScheduleFile::write(folder.filePath(u"3.bfb"_s),
                                    numberedGridOf({u"08:00:00||1|1,|/exam.mp3|左,右,"_s}))
                    .ok);
        FakeClock clock;
        clock.now = QDateTime(kMonday, QTime(7, 59, 59, 2));
        FakePlayer left, right, both;
        FakeMp3 stream;
        ZoneOutlet zones(left, right, both);
        StreamOutlet oneStream(stream);
        Outlet &outlet = edition.zones ? static_cast<Outlet &>(zones) : oneStream;

        Station station(edition, folder.path(), {.clock = &clock, .outlet = &outlet});
        QCOMPARE(station.table().ColumnCount(), edition.columns());
        QCOMPARE(station.table().RowCount(), edition.freshRows());
        QCOMPARE(station.templates() != nullptr, edition.followsTemplates);
        QCOMPARE(station.engine(), nullptr);
        QCOMPARE(station.output(), nullptr);
        station.load();
        QStringList own{u"08:00:00||1|1,|/own.mp3"_s};
        if (edition.zones) own.first() += u"|左,右,"_s;
        station.table().replaceCells(numberedGridOf(own));
        station.calendar().setEntries(
            {{kMonday, kMonday, SchoolCalendar::Entry::Kind::Template, 3, u"期末考试"_s}});
        station.runner().calendarChanged();
        if (KeptTemplates *templates = station.templates()) {
            QTRY_VERIFY(templates->table(3) != nullptr);
        }

        station.runner().clockTicker().fire();
        const QStringList calls = both.calls + stream.calls;
        QCOMPARE(calls.filter(u"/"_s).size(), 1);
        QVERIFY2(calls.filter(u"/"_s).first().contains(heard), qPrintable(calls.join(u", "_s)));
    }

    // The edition's own schedule file ("0.bfb", "1.bfb") is read at load and again whenever it
    // is replaced; a damaged version or none leaves the rows read before playing.
    void scheduleFollowedOnDisk_data() { editionColumn(); }
    void scheduleFollowedOnDisk() {
        QFETCH(Edition, edition);
        Rig rig(edition);
        QCOMPARE(rig.station.schedulePath(), rig.path(u"%1.bfb"_s.arg(edition.scheduleSlot)));
        QVERIFY(rig.writeSchedule({u"08:00:00"_s}));
        rig.station.load();
        QCOMPARE(rig.told, QStringList{u"schedule read at start"_s});
        QVERIFY(rig.ringsAt(u"08:00:00"_s));

        rig.told.clear();
        QVERIFY(rig.writeSchedule({u"09:00:00"_s, u"10:00:00"_s}));
        QTRY_COMPARE(rig.told, QStringList{u"schedule read"_s});
        QVERIFY(!rig.ringsAt(u"08:00:00"_s));
        QVERIFY(rig.ringsAt(u"09:00:00"_s));

        rig.told.clear();
        QVERIFY(writeBytes(rig.station.schedulePath(), "{\"rows\": "));
        QTRY_COMPARE(rig.told, QStringList{u"schedule rejected "_s + rig.station.schedulePath()});
        QVERIFY(rig.ringsAt(u"10:00:00"_s));

        rig.told.clear();
        QVERIFY(QFile::remove(rig.station.schedulePath()));
        QTRY_COMPARE(rig.told, QStringList{u"schedule missing"_s});
        QVERIFY(rig.ringsAt(u"09:00:00"_s));
    }

    // No schedule file at load, or a damaged one: nothing rings until a good one comes.
    void scheduleArrivesLater_data() {
        QTest::addColumn<Edition>("edition");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("full, none") << Edition::full() << false;
        QTest::newRow("full, damaged") << Edition::full() << true;
        QTest::newRow("compact, none") << Edition::compact() << false;
        QTest::newRow("compact, damaged") << Edition::compact() << true;
    }
    void scheduleArrivesLater() {
        QFETCH(Edition, edition);
        QFETCH(bool, damaged);
        Rig rig(edition);
        if (damaged) QVERIFY(writeBytes(rig.station.schedulePath(), "not a schedule"));
        rig.station.load();
        QCOMPARE(rig.told,
                 QStringList{damaged ? u"schedule rejected at start "_s + rig.station.schedulePath()
                                     : u"schedule missing at start"_s});
        QVERIFY(!rig.ringsAt(u"08:00:00"_s));

        rig.told.clear();
        QVERIFY(rig.writeSchedule({u"08:00:00"_s}));
        QTRY_COMPARE(rig.told, QStringList{u"schedule read"_s});
        QVERIFY(rig.ringsAt(u"08:00:00"_s));
    }

    // The calendar beside the schedule is read at load and followed: a damaged version leaves
    // the calendar read before deciding, and once it is removed every day rings as its weekday.
    void calendarFollowedOnDisk_data() { editionColumn(); }
    void calendarFollowedOnDisk() {
        QFETCH(Edition, edition);
        Rig rig(edition);
        const QString path = rig.path(SchoolCalendar::fileName());
        QCOMPARE(rig.station.calendarPath(), path);
        using Kind = SchoolCalendar::Entry::Kind;
        QVERIFY(SchoolCalendar::write(path, {{kMonday, kMonday, Kind::Weekday, 6, u"调休"_s}})
                    .isEmpty());
        QVERIFY(rig.writeSchedule({u"08:00:00"_s}));
        rig.station.load();
        QCOMPARE(rig.told, (QStringList{u"schedule read at start"_s, u"calendar read at start"_s}));
        QCOMPARE(rig.station.calendar().entries().size(), 1);

        rig.told.clear();
        QVERIFY(
            SchoolCalendar::write(path, {{kMonday, kMonday.addDays(9), Kind::Rest, 0, u"寒假"_s}})
                .isEmpty());
        QTRY_COMPARE(rig.told, QStringList{u"calendar read"_s});
        QVERIFY(!rig.ringsAt(u"08:00:00"_s));

        rig.told.clear();
        QVERIFY(writeBytes(path, "{"));
        QTRY_COMPARE(rig.told, QStringList{u"calendar rejected "_s + path});
        QVERIFY(!rig.ringsAt(u"08:00:00"_s));

        rig.told.clear();
        QVERIFY(QFile::remove(path));
        QTRY_COMPARE(rig.told, QStringList{u"calendar removed with entries"_s});
        QVERIFY(rig.ringsAt(u"08:00:00"_s));
    }

    // While the table holds unsaved edits a new version is not read but offered to the view
    // that holds them, which may have it read; the edited rows play meanwhile. What a view
    // saves itself and acknowledges is no new version.
    void unsavedEditsHoldTheScheduleBack_data() { editionColumn(); }
    void unsavedEditsHoldTheScheduleBack() {
        QFETCH(Edition, edition);
        Rig rig(edition);
        QVERIFY(rig.writeSchedule({u"08:00:00"_s}));
        rig.station.load();
        ScheduleTable &table = rig.station.table();
        table.SetCell(1, Column::PlayTime, u"08:30:00"_s);

        rig.told.clear();
        QVERIFY(rig.writeSchedule({u"09:00:00"_s}));
        QTRY_COMPARE(rig.told, QStringList{u"schedule held"_s});
        QCOMPARE(table.CellText(1, Column::PlayTime), u"08:30:00"_s);
        QVERIFY(rig.ringsAt(u"08:30:00"_s));

        rig.told.clear();
        QVERIFY(rig.held);
        rig.station.applySchedule(*rig.held);
        QCOMPARE(rig.told, QStringList{u"schedule read"_s});
        QVERIFY(!table.isModified());
        QVERIFY(rig.ringsAt(u"09:00:00"_s));

        rig.told.clear();
        table.SetCell(1, Column::PlayTime, u"10:00:00"_s);
        QVERIFY(!rig.station.files().saveTemplate(table, edition.scheduleSlot));
        rig.station.acknowledgeSchedule();
        QTest::qWait(800);  // longer than a write takes to settle
        QCOMPARE(rig.told, QStringList());
    }

    // The schedule's folder on a share that stops answering for 20 s, from the start: every
    // row of those seconds starts on its second, and nothing is missed. What the share held
    // meanwhile is read once it answers again.
    void hungShareHoldsUpNoSecond() {
        constexpr int kHangSeconds = 20;
        QTemporaryDir folder;
        auto share = std::make_shared<HungShare>();
        WallClock clock;
        FakePlayer left, right, both;
        ZoneOutlet outlet(left, right, both);
        Station station(Edition::full(), folder.path(), {.clock = &clock, .outlet = &outlet},
                        {.look =
                             [share](const QString &path) {
                                 // Answered as the file was when asked.
                                 const auto signature = FileFollower::signatureOf(path);
                                 share->hold();
                                 return signature;
                             },
                         .playLog = {}});
        const qint64 firstDue = (clock.currentMSecsSinceEpoch() / 1000 + 3) * 1000;
        QStringList times;
        for (int row = 0; row < kHangSeconds - 3; ++row)
            times.append(
                QDateTime::fromMSecsSinceEpoch(firstDue + row * 1000).toString(u"HH:mm:ss"_s));
        QVERIFY(ScheduleFile::write(station.schedulePath(), rowsAt(Edition::full(), times)).ok);
        QStringList missed;
        connect(&station.runner(), &ScheduleRunner::played, this, [&missed](const PlayEvent &e) {
            if (e.event == u"missed"_s) missed.append(PlayLog::formatLine(e));
        });
        bool reread = false;
        connect(&station, &Station::scheduleRead, this,
                [&reread](bool atStart) { reread = reread || !atStart; });

        station.start();
        share->hangUntil = QDateTime::currentMSecsSinceEpoch() + kHangSeconds * 1000;
        // Looked at on the clock's third second, or at once for the write below.
        QTRY_VERIFY_WITH_TIMEOUT(share->held, 5000);
        // Replaced while the share hangs: read once it answers.
        QVERIFY(
            ScheduleFile::write(station.schedulePath(), rowsAt(Edition::full(), {u"23:59:58"_s}))
                .ok);
        QTRY_VERIFY_WITH_TIMEOUT(reread, (kHangSeconds + 10) * 1000);

        QStringList expected;
        for (const QString &time : std::as_const(times))
            expected.append(u"start /bell.mp3 @%1.000"_s.arg(time));
        QStringList started = left.calls.filter(u"start"_s);
        QCOMPARE(started.mid(0, expected.size()), expected);
        QCOMPARE(missed, QStringList());
    }

private:
    static void editionColumn() {
        QTest::addColumn<Edition>("edition");
        QTest::newRow("full") << Edition::full();
        QTest::newRow("compact") << Edition::compact();
    }

    // Every look at the folder waits until the share answers again.
    struct HungShare {
        std::atomic<qint64> hangUntil = 0;
        std::atomic<bool> held = false;
        void hold() {
            while (QDateTime::currentMSecsSinceEpoch() < hangUntil) {
                held = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    };
};

QTEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
