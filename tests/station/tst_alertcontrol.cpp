#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "fakealertsound.h"
#include "fakeplayer.h"
#include "playback/schedulerunner.h"
#include "playback/zoneoutlet.h"
#include "schedule/scheduletable.h"
#include "schedulegrid.h"
#include "station/alertcontrol.h"
#include "station/station.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QDateTime kMonday(QDate(2026, 12, 14), QTime(7, 59, 59));

// A full player's station in a folder, on a fake clock, fake players and a fake alert sound; a
// second rig on the same folder is the player started again.
class Rig {
public:
    explicit Rig(const QString &folder, const QDateTime &now = kMonday.addMSecs(2))
        : station(Edition::full(), folder,
                  {.clock = &clock, .outlet = &zones, .output = nullptr, .alert = &sound}) {
        clock.now = now;
        for (FakePlayer *player : {&left, &right, &both}) player->plays.clock = &clock;
        // The runner's lines reach the play log through the output, which a test has not.
        const auto note = [this](const PlayEvent &event) {
            log.append(u"%1 %2 %3"_s.arg(event.event).arg(event.row).arg(event.detail));
        };
        QObject::connect(&station.playLog(), &PlayLog::appended, &station, note);
        QObject::connect(&station.runner(), &ScheduleRunner::played, &station, note);
        station.load();
    }
    // The wake 2 ms into 07:59:59 plus `second`.
    void secondAt(int second) {
        clock.now = kMonday.addSecs(second).addMSecs(2);
        station.runner().clockTicker().fire();
    }
    QStringList starts() { return (left.take() + right.take() + both.take()).filter(u"start"_s); }

    FakeClock clock;
    FakePlayer left, right, both;
    ZoneOutlet zones{left, right, both};
    FakeAlertSound sound;
    Station station;
    QStringList log;
};

}  // namespace

// The emergency broadcast on a station: an alert holds the schedule while it sounds and is
// logged with who asked; it ends by a request or by itself, and the schedule plays again from
// the next second; it sounds again after a restart until someone ends it.
class TestAlertControl : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir.emplace();
        m_rig.emplace(m_dir->path());
        m_rig->station.table().replaceCells(numberedGrid(
            {{u"08:00:00"_s, {}, u"1"_s, u"1,2,3,4,5,6,7,"_s, u"/a.mp3"_s, u"左,"_s},
             {u"08:00:02"_s, {}, u"1"_s, u"1,2,3,4,5,6,7,"_s, u"/b.mp3"_s, u"右,"_s}}));
    }

    // Started between the walk ahead and a row's second, the row is held; ended, the next row
    // rings on its second.
    void holdsTheScheduleUntilEnded() {
        Rig &rig = *m_rig;
        QSignalSpy changed(&rig.station.alerts(), &AlertControl::activeChanged);
        rig.secondAt(0);  // walks 08:00:00
        rig.starts();
        rig.clock.now = kMonday.addMSecs(500);
        QCOMPARE(rig.station.alerts().start(u"火警疏散"_s, AlertControl::byWindow()), QString());
        QCOMPARE(rig.sound.take(), (QStringList{u"prepare 3"_s, u"start 火警疏散 alarm"_s}));
        QCOMPARE(changed.size(), 1);
        QVERIFY(QFile::exists(m_dir->filePath(ActiveAlert::fileName())));
        rig.secondAt(1);
        rig.secondAt(2);  // walks 08:00:02
        QCOMPARE(rig.starts(), QStringList());
        QVERIFY(rig.log.contains(u"alert 0 火警疏散，由窗口开始"_s));
        QVERIFY(rig.log.contains(u"held 1 紧急广播：火警疏散，未播放"_s));

        rig.clock.now = kMonday.addSecs(2).addMSecs(300);  // 08:00:01.300
        QCOMPARE(rig.station.alerts().stop(AlertControl::byCommandLine()), QString());
        QCOMPARE(rig.sound.take(), QStringList{u"stop"_s});
        QVERIFY(!rig.station.alerts().active());
        QVERIFY(!QFile::exists(m_dir->filePath(ActiveAlert::fileName())));
        QCOMPARE(rig.log.filter(u"alert-end"_s),
                 QStringList{u"alert-end 0 火警疏散，由命令行结束，持续 1 秒"_s});
        QCOMPARE(rig.starts(), QStringList{u"start /b.mp3 @08:00:02.000"_s});
        QCOMPARE(rig.station.alerts().stop(AlertControl::byWindow()), u"没有正在进行的紧急广播"_s);
    }

    void unknownNameRefused() {
        const QString why = m_rig->station.alerts().start(u"地震"_s, AlertControl::byCommandLine());
        QVERIFY2(why.contains(u"地震"_s) && why.contains(u"火警疏散、紧急封闭、解除警报"_s),
                 qPrintable(why));
        QVERIFY(!m_rig->station.alerts().active());
        QVERIFY(!m_rig->station.runner().held());
    }

    // A power cut while an alert sounds: started again, the player sounds it again, with
    // its first start kept, and the schedule stays held until someone ends it.
    void soundsAgainAfterARestart() {
        QCOMPARE(m_rig->station.alerts().start(u"紧急封闭"_s, AlertControl::byCampus(u"office"_s)),
                 QString());
        const QDateTime since = m_rig->station.alerts().active()->since;
        m_rig.reset();  // no stop: the process is gone
        Rig again(m_dir->path(), kMonday.addSecs(60));
        QVERIFY(again.station.alerts().active());
        QCOMPARE(again.station.alerts().active()->since, since);
        QCOMPARE(again.station.alerts().active()->by, u"校园：office"_s);
        QVERIFY(again.sound.calls.contains(u"start 紧急封闭 紧急封闭。"_s));
        QVERIFY(again.station.runner().held());
        QVERIFY(again.log.filter(u"程序重新启动后继续"_s).size() == 1);
        QCOMPARE(again.station.alerts().secondsSounding(), 59);
    }

    // A kind played a set number of times ends by itself; one that cannot sound sounds the
    // alarm tone instead.
    void endsByItselfOrFallsBackToTheAlarm() {
        Rig &rig = *m_rig;
        QCOMPARE(rig.station.alerts().start(u"解除警报"_s, AlertControl::byWindow()), QString());
        rig.sound.now = AlertSound::State::Finished;
        QTRY_VERIFY(!rig.station.alerts().active());
        QVERIFY(!rig.station.runner().held());
        QCOMPARE(rig.log.filter(u"alert-end"_s).size(), 1);
        QVERIFY(rig.log.filter(u"alert-end"_s).first().contains(u"播放完毕"_s));

        QList<AlertKind> kinds = AlertKinds::builtIn();
        kinds.append({u"演练"_s, AlertKind::Sound::File, u"/gone.mp3"_s, u"左,"_s, -1});
        QCOMPARE(rig.station.alerts().saveKinds(kinds), QString());
        rig.sound.take();
        QCOMPARE(rig.station.alerts().start(u"演练"_s, AlertControl::byWindow()), QString());
        rig.sound.now = AlertSound::State::Failed;
        QTRY_COMPARE(rig.sound.calls, (QStringList{u"start 演练 /gone"_s, u"start 演练 alarm"_s}));
        QVERIFY(rig.station.alerts().active());
        QCOMPARE(rig.log.filter(u"改响警报音"_s).size(), 1);
    }

    // A damaged alerts.json is reported, and the built-in kinds stay available.
    void damagedKindsLeaveTheBuiltInOnes() {
        m_rig.reset();
        QFile file(m_dir->filePath(AlertKinds::fileName()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"format\": \"quillmere-alerts\", \"version\": 1, \"alerts\": [{}]}");
        file.close();
        Rig rig(m_dir->path());
        QVERIFY(!rig.station.alerts().kindsProblem().isEmpty());
        QCOMPARE(rig.station.alerts().kinds(), AlertKinds::builtIn());
        QCOMPARE(rig.log.filter(u"紧急广播文件无法读取"_s).size(), 1);
        QCOMPARE(rig.station.alerts().start(u"火警疏散"_s, AlertControl::byWindow()), QString());
    }

    // Another alert replaces the one that sounds: the schedule stays held throughout.
    void anotherAlertReplacesTheFirst() {
        Rig &rig = *m_rig;
        rig.station.alerts().start(u"火警疏散"_s, AlertControl::byWindow());
        rig.station.alerts().start(u"紧急封闭"_s, AlertControl::byWindow());
        QCOMPARE(rig.station.alerts().active()->kind.name, u"紧急封闭"_s);
        QVERIFY(rig.station.runner().held());
        QCOMPARE(rig.log.filter(u"alert-end"_s).size(), 1);
        QVERIFY(rig.log.filter(u"alert-end"_s).first().contains(u"被“紧急封闭”取代"_s));
    }

private:
    std::optional<QTemporaryDir> m_dir;
    std::optional<Rig> m_rig;
};

QTEST_GUILESS_MAIN(TestAlertControl)
#include "tst_alertcontrol.moc"
