/*
 * Runs the real solo program in a temporary folder against a private sound server, then checks
 * what that server recorded. A tone file and a schedule file are written first. A ScheduleRun then
 * runs the program until a set time and returns the recording. Each channel of the recording is
 * examined on its own. Each heard play is checked against its expected start and length, within
 * the allowed lateness and slack.
 */
#include <QTemporaryDir>
#include <QTest>

#include "audio/tonefile.h"
#include "schedule/schedulefile.h"
#include "schedulerun.h"

using namespace Qt::Literals::StringLiterals;

// The real quillmere-solo in a folder of its own, heard through a private sound server.
class TestSoloPlaysOnSchedule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // When the private server does not start, the whole test is skipped, with the reason text it
    // returned.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_pulse.emplace(m_dir.filePath(u"runtime"_s));
        const QString why = m_pulse->start();
        if (!why.isEmpty()) QSKIP(qPrintable(u"no private sound server: "_s + why));
    }
    void cleanupTestCase() { m_pulse.reset(); }

    // Count 3: three plays back to back on both sides. Count -1: until the end time.
    void rowsPlayTheirCountOnTheStream() {
        // Writes 0.3 s of 523 Hz as MP3, so three plays back to back give 3 × 300 = 900 ms of
        // sound.
        Tone bell;
        bell.sampleRate = 44100;
        bell.seconds = 0.3;
        bell.frequency = 523;
        bell.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
        QVERIFY(bell.writeTo(m_dir.filePath(u"bell.mp3"_s)));

        const qint64 t = ScheduleRun::boundaryAfter(4);
        // at(n) is the schedule's time text n seconds after t. Row 1 plays at t; row 2 plays from
        // t+2 s until its end time at t+3 s, so it should be heard for 1000 ms.
        const auto at = [t](int seconds) { return ScheduleRun::timeText(t + 1000 * seconds); };
        const QString everyDay = u"1,2,3,4,5,6,7,"_s;
        const QString bellPath = m_dir.filePath(u"bell.mp3"_s);
        const CellGrid rows = {
            {{}, u"播放时间"_s, u"结束时间"_s, u"循环次数"_s, u"播放星期"_s, u"音乐文件"_s},
            {u"1"_s, at(0), {}, u"3"_s, everyDay, bellPath},
            {u"2"_s, at(2), at(3), u"-1"_s, everyDay, bellPath},
        };
        QVERIFY(ScheduleFile::write(m_dir.filePath(u"1.bfb"_s), rows).ok);

        ScheduleRun run(*m_pulse, m_dir.path());
        // The program runs until t+4000, one second past row 2's end time.
        const QByteArray recording = run.run(QStringLiteral(QUILLMERE_SOLO_PROGRAM), t + 4000);
        QVERIFY(!recording.isEmpty());
        for (int side : {0, 1}) {
            const auto heard = run.heard(recording, side);
            QVERIFY2(heard.size() == 2, qPrintable(ScheduleRun::describe(heard, t)));
            const double expectedStarts[] = {double(t), double(t + 2000)};
            const double expectedLengths[] = {900, 1000};
            for (int i = 0; i < 2; ++i) {
                const double late = heard[i].startMs - expectedStarts[i];
                QVERIFY2(late > -30 && late < kHeardLateMs,
                         qPrintable(u"play %1 heard %2 ms after its second"_s.arg(i).arg(late)));
                QVERIFY2(std::abs(heard[i].lengthMs - expectedLengths[i]) < kHeardLengthSlackMs,
                         qPrintable(u"play %1 lasted %2 ms"_s.arg(i).arg(heard[i].lengthMs)));
            }
        }
    }

private:
    QTemporaryDir m_dir;
    std::optional<PulseServer> m_pulse;
};

QTEST_GUILESS_MAIN(TestSoloPlaysOnSchedule)
#include "tst_soloplaysonschedule.moc"
