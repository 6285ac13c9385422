#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "audio/tonefile.h"
#include "records/playlog.h"
#include "schedule/alertkinds.h"
#include "schedule/schedulefile.h"
#include "schedulerun.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QStringList kHeader = {
    {}, u"播放时间"_s, u"结束时间"_s, u"次数"_s, u"播放星期"_s, u"音乐文件"_s, u"分区播放"_s};
const QString kEveryDay = u"1,2,3,4,5,6,7,"_s;

}  // namespace

// The full player run headless through a private sound server, its alerts handed to it from
// the command line as a panic button's script would: each heard on its zone at once and without
// a gap, the rows due meanwhile held and the schedule back on the next second after the end;
// killed while an alert sounds, started again, it sounds the alert again.
class TestAlertProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_pulse.emplace(m_dir.filePath(u"runtime"_s));
        const QString why = m_pulse->start();
        if (!why.isEmpty()) QSKIP(qPrintable(u"no private sound server: "_s + why));
    }
    void cleanupTestCase() { m_pulse.reset(); }

    void alertHoldsTheScheduleAndSurvivesARestart() {
        const QString folder = m_dir.filePath(u"bells"_s);
        QVERIFY(QDir().mkpath(folder));
        Tone bell;
        bell.seconds = 0.4;
        bell.frequency = 660;
        QVERIFY(bell.writeTo(folder + u"/right.wav"_s));
        // The drill sounds on the left alone, so that the right side hears the schedule only.
        QCOMPARE(AlertKinds::write(folder + u'/' + AlertKinds::fileName(),
                                   {{u"演练"_s, AlertKind::Sound::Tone, AlertKind::alarmTone(),
                                     u"左,"_s, AlertKind::kUntilEnded}}),
                 QString());
        const qint64 t = ScheduleRun::boundaryAfter(4);
        const auto at = [t](int seconds) { return ScheduleRun::timeText(t + 1000 * seconds); };
        const CellGrid rows = {
            kHeader,
            {u"1"_s, at(3), {}, u"1"_s, kEveryDay, folder + u"/right.wav"_s, u"右,"_s},
            {u"2"_s, at(6), {}, u"1"_s, kEveryDay, folder + u"/right.wav"_s, u"右,"_s},
        };
        QVERIFY(ScheduleFile::write(folder + u"/0.bfb"_s, rows).ok);
        const QString program = copyProgram(folder);
        QVERIFY(!program.isEmpty());

        QVERIFY(m_pulse->startRecording(folder + u"/recording.raw"_s));
        QProcess player;
        startHeadless(player, program, folder);
        // What is asked when, from t: each request's answer is checked as it comes.
        struct Ask {
            qint64 atMs;
            QStringList arguments;
            qint64 sentMs = 0;
            std::unique_ptr<QProcess> process;
        };
        std::vector<Ask> asks;
        asks.push_back({1000, {u"--alert"_s, u"演练"_s}, 0, nullptr});
        asks.push_back({4500, {u"--alert-stop"_s}, 0, nullptr});
        asks.push_back({7000, {u"--alert"_s, u"演练"_s}, 0, nullptr});
        asks.push_back({13500, {u"--alert-stop"_s}, 0, nullptr});
        constexpr qint64 kKilledAtMs = 8000;
        bool restarted = false;
        QProcess again;
        while (QDateTime::currentMSecsSinceEpoch() < t + 14500) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch() - t;
            m_pulse->noteRecordingGrowth();
            for (Ask &ask : asks) {
                if (ask.process || now < ask.atMs) continue;
                ask.process = std::make_unique<QProcess>();
                ask.process->setProcessChannelMode(QProcess::MergedChannels);
                ask.sentMs = QDateTime::currentMSecsSinceEpoch();
                ask.process->start(program, ask.arguments + QStringList{u"--dir"_s, folder});
            }
            if (!restarted && now >= kKilledAtMs) {
                // A power cut while the alert sounds: no chance to end anything.
                ::kill(pid_t(player.processId()), SIGKILL);
                player.waitForFinished(3000);
                startHeadless(again, program, folder);
                restarted = true;
            }
            QTest::qWait(5);
        }
        for (Ask &ask : asks) {
            QVERIFY(ask.process->state() == QProcess::NotRunning ||
                    ask.process->waitForFinished(5000));
            QVERIFY2(ask.process->exitCode() == 0, ask.process->readAll().constData());
        }
        again.terminate();
        again.waitForFinished(3000);
        m_pulse->stopRecording();
        const QList<QByteArray> recording = m_pulse->recordedSegments();
        QVERIFY(!recording.isEmpty() && !recording.front().isEmpty());
        ScheduleRun run(*m_pulse, folder);
        const auto left = run.heard(recording, 0);
        const auto right = run.heard(recording, 1);
        const QString described = u"left: "_s + ScheduleRun::describe(left, t) + u"; right: "_s +
                                  ScheduleRun::describe(right, t);
        qInfo().noquote() << described;

        // The player's own word for when it took each request.
        QList<PlayEvent> alerts;
        for (const PlayEvent &event :
             PlayLog::readDay(folder, QDateTime::fromMSecsSinceEpoch(t).date())) {
            if (event.event.startsWith(u"alert"_s) || event.event == u"held"_s) {
                alerts.append(event);
            }
        }
        QStringList told;
        for (const PlayEvent &event : alerts) told.append(event.event + u' ' + event.detail);
        qInfo().noquote() << told.join(u" | "_s);
        QVERIFY2(alerts.size() >= 6, qPrintable(told.join(u" | "_s)));
        QCOMPARE(alerts[0].detail, u"演练，由命令行开始"_s);

        // Heard on the left at once, one sound without a gap until it was ended; the second
        // until the player was killed, and again from its next start to the end.
        QVERIFY2(left.size() == 3, qPrintable(described));
        const double takenMs = alerts[0].time.toMSecsSinceEpoch();
        qInfo().noquote() << u"first alert heard %1 ms after the player took it, %2 ms after the "
                             u"command was started"_s.arg(left[0].startMs - takenMs, 0, 'f', 0)
                                 .arg(left[0].startMs - double(asks[0].sentMs), 0, 'f', 0);
        QVERIFY(left[0].startMs >= takenMs - kHeardOffBoundaryMs);
        QVERIFY2(left[0].startMs <= takenMs + kHeardLateMs, qPrintable(described));
        const double endedMs = left[0].startMs + left[0].lengthMs;
        QVERIFY2(endedMs > double(asks[1].sentMs) && endedMs < double(asks[1].sentMs) + 1000,
                 qPrintable(described));

        // The row due during the alert was held; the row after its end rang on its second.
        QVERIFY(told.contains(u"held 紧急广播：演练，未播放"_s));
        QVERIFY2(right.size() == 1, qPrintable(described));
        QVERIFY2(std::abs(right[0].startMs - double(t + 6000)) <= kHeardOffBoundaryMs,
                 qPrintable(described));

        // Begun again, killed, and started again: it sounds again until the end.
        QVERIFY(told.filter(u"程序重新启动后继续"_s).size() == 1);
        QVERIFY2(left[1].startMs < double(asks[2].sentMs) + 1000, qPrintable(described));
        QVERIFY2(left[1].startMs + left[1].lengthMs < double(t + kKilledAtMs) + 500,
                 qPrintable(described));
        QVERIFY2(left[2].startMs < double(t + kKilledAtMs) + 4000, qPrintable(described));
        QVERIFY2(left[2].startMs + left[2].lengthMs > double(t + 13500), qPrintable(described));
    }

    // A damaged alerts.json is told in the log, and the built-in alarm still sounds, on both
    // sides, when asked for by its name.
    void damagedKindsLeaveTheBuiltInAlarm() {
        const QString folder = m_dir.filePath(u"damaged"_s);
        QVERIFY(QDir().mkpath(folder));
        QFile damaged(folder + u'/' + AlertKinds::fileName());
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("{\"format\": \"quillmere-alerts\", \"alerts\": [");
        damaged.close();
        const QString program = copyProgram(folder);
        QVERIFY(!program.isEmpty());

        QVERIFY(m_pulse->startRecording(folder + u"/recording.raw"_s));
        QProcess player;
        startHeadless(player, program, folder);
        // Asked until the player listens; each ask waits for it a moment.
        int status = 2;
        for (int tries = 0; tries < 50 && status == 2; ++tries) {
            m_pulse->noteRecordingGrowth();
            status = QProcess::execute(program, {u"--alert"_s, u"火警疏散"_s, u"--dir"_s, folder});
        }
        QCOMPARE(status, 0);
        const qint64 until = QDateTime::currentMSecsSinceEpoch() + 2000;
        while (QDateTime::currentMSecsSinceEpoch() < until) {
            m_pulse->noteRecordingGrowth();
            QTest::qWait(5);
        }
        QCOMPARE(QProcess::execute(program, {u"--alert-stop"_s, u"--dir"_s, folder}), 0);
        player.terminate();
        player.waitForFinished(3000);
        m_pulse->stopRecording();

        const QList<QByteArray> recording = m_pulse->recordedSegments();
        QVERIFY(!recording.isEmpty() && !recording.front().isEmpty());
        ScheduleRun run(*m_pulse, folder);
        const auto left = run.heard(recording, 0);
        const auto right = run.heard(recording, 1);
        const QString described = u"left: "_s + ScheduleRun::describe(left, 0) + u"; right: "_s +
                                  ScheduleRun::describe(right, 0);
        QVERIFY2(left.size() == 1 && right.size() == 1, qPrintable(described));
        QVERIFY2(left[0].lengthMs > 1500 && right[0].lengthMs > 1500, qPrintable(described));
        QStringList told;
        for (const PlayEvent &event : PlayLog::readDay(folder, QDate::currentDate()))
            told.append(event.event + u' ' + event.detail);
        QVERIFY2(told.filter(u"紧急广播文件无法读取"_s).size() == 1,
                 qPrintable(told.join(u" | "_s)));
        QVERIFY(told.contains(u"alert 火警疏散，由命令行开始"_s));
    }

private:
    // The program copied into the folder, as an operator runs it from there; empty when it
    // could not be.
    static QString copyProgram(const QString &folder) {
        const QString program = folder + u"/quillmere"_s;
        if (!QFile::copy(QStringLiteral(QUILLMERE_PROGRAM), program)) return {};
        QFile::setPermissions(program, QFile::permissions(QStringLiteral(QUILLMERE_PROGRAM)));
        return program;
    }
    static void startHeadless(QProcess &player, const QString &program, const QString &folder) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        player.setProcessEnvironment(environment);
        player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        player.start(program, {u"--headless"_s, u"--dir"_s, folder});
        QVERIFY(player.waitForStarted(5000));
    }

    QTemporaryDir m_dir;
    std::optional<PulseServer> m_pulse;
};

QTEST_GUILESS_MAIN(TestAlertProgram)
#include "tst_alertprogram.moc"
