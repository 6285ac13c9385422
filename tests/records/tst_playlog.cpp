#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <thread>

#include "localzone.h"
#include "records/playlog.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QDateTime at(const QDate &day, int hour, int minute, int second, int ms) {
    return QDateTime(day, QTime(hour, minute, second, ms));
}

PlayEvent startOfRow(int row, const QDateTime &time, const QString &detail = {}) {
    PlayEvent event;
    event.time = time;
    event.event = u"start"_s;
    event.row = row;
    event.zones = u"左,右,"_s;
    event.path = u"/srv/bells/上课.mp3"_s;
    event.detail = detail;
    return event;
}

QByteArray lineOf(const PlayEvent &event) { return PlayLog::formatLine(event).toUtf8() + '\n'; }

/// How a test keeps the log from being written, and gives it back its place.
enum class Breakage { MissingFolder, LogIsFolder };

void breakLog(Breakage breakage, const QString &folder) {
    if (breakage == Breakage::MissingFolder) {
        QVERIFY(QDir(folder).removeRecursively());
    } else {
        QFile::remove(QDir(folder).filePath(PlayLog::fileName()));
        QVERIFY(QDir(folder).mkdir(PlayLog::fileName()));
    }
}

void mend(Breakage breakage, const QString &folder) {
    if (breakage == Breakage::MissingFolder) {
        QVERIFY(QDir().mkpath(folder));
    } else {
        QVERIFY(QDir(folder).rmdir(PlayLog::fileName()));
    }
}

}  // namespace

Q_DECLARE_METATYPE(PlayEvent)
Q_DECLARE_METATYPE(Breakage)

class TestPlayLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lineRoundTrip_data() {
        QTest::addColumn<PlayEvent>("event");
        QTest::addColumn<QString>("line");
        const QDate day(2026, 12, 13);

        QTest::newRow("start")
            << startOfRow(3, at(day, 8, 0, 0, 3), u"heard 2 ms late"_s)
            << u"2026-12-13 08:00:00.003\tstart\t3\t左,右,\t/srv/bells/上课.mp3\t"
               u"heard 2 ms late"_s;
        PlayEvent bare;
        bare.time = at(day, 23, 59, 59, 999);
        bare.event = u"output"_s;
        QTest::newRow("empty fields") << bare << u"2026-12-13 23:59:59.999\toutput\t-\t-\t-\t"_s;

        PlayEvent awkward = startOfRow(12, at(day, 9, 30, 0, 0));
        awkward.path = u"C:\\bells\\a\tb.mp3"_s;
        awkward.detail = u"line one\r\nline two\\"_s;
        QTest::newRow("escapes")
            << awkward
            << u"2026-12-13 09:30:00.000\tstart\t12\t左,右,\tC:\\\\bells\\\\a\\tb."
               u"mp3\tline one\\r\\nline two\\\\"_s;

        PlayEvent dashes = startOfRow(1, at(day, 10, 0, 0, 0), u"-"_s);
        dashes.zones = u"-"_s;
        dashes.path = u"-"_s;
        QTest::newRow("fields that are a dash")
            << dashes << u"2026-12-13 10:00:00.000\tstart\t1\t\\-\t\\-\t-"_s;

        PlayEvent escapedLook = startOfRow(2, at(day, 10, 0, 1, 0), u"\\t is not a tab"_s);
        escapedLook.path = u"/srv/\\n/ring.wav"_s;
        QTest::newRow("text that looks escaped")
            << escapedLook
            << u"2026-12-13 10:00:01.000\tstart\t2\t左,右,\t/srv/\\\\n/ring.wav\t\\\\t is not a "
               u"tab"_s;
    }
    void lineRoundTrip() {
        QFETCH(PlayEvent, event);
        QFETCH(QString, line);
        QCOMPARE(PlayLog::formatLine(event), line);
        const std::optional<PlayEvent> parsed = PlayLog::parseLine(line);
        QVERIFY(parsed);
        QCOMPARE(*parsed, event);
    }

    // Whatever zone the event was stamped in, the line shows the wall clock here.
    void writesLocalTime() {
        LocalZone zone("Asia/Shanghai");
        PlayEvent event = startOfRow(1, QDateTime(QDate(2026, 12, 13), QTime(23, 30), Qt::UTC));
        const QString line = PlayLog::formatLine(event);
        QVERIFY2(line.startsWith(u"2026-12-14 07:30:00.000\t"_s), qPrintable(line));
        QCOMPARE(PlayLog::parseLine(line)->time, event.time);
    }

    void refusesMalformedLines_data() {
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QString();
        QTest::newRow("five fields") << u"2026-12-13 08:00:00.000\tstart\t1\t-\t-"_s;
        QTest::newRow("seven fields") << u"2026-12-13 08:00:00.000\tstart\t1\t-\t-\t\textra"_s;
        QTest::newRow("no milliseconds") << u"2026-12-13 08:00:00\tstart\t1\t-\t-\t"_s;
        QTest::newRow("no such day") << u"2026-02-30 08:00:00.000\tstart\t1\t-\t-\t"_s;
        QTest::newRow("hour 24") << u"2026-12-13 24:00:00.000\tstart\t1\t-\t-\t"_s;
        QTest::newRow("row not a number") << u"2026-12-13 08:00:00.000\tstart\tx\t-\t-\t"_s;
        QTest::newRow("two lines run together")
            << u"2026-12-13 08:00:00.000\tstart\t1\t-\t-\t2026-12-13 08:00:01.000\tend\t1\t-\t-\t"_s;
    }
    void refusesMalformedLines() {
        QFETCH(QString, line);
        QVERIFY(!PlayLog::parseLine(line));
    }

    // Lines from any thread land in the order they were appended, each as formatLine gives it.
    void appendsLinesInOrder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDate day(2026, 12, 13);
        const PlayEvent first = startOfRow(1, at(day, 8, 0, 0, 3), u"heard on time"_s);
        PlayEvent second = startOfRow(2, at(day, 8, 0, 5, 0), u"no such file"_s);
        second.event = u"missing"_s;
        const PlayEvent third = startOfRow(1, at(day, 8, 40, 0, 0));

        PlayLog log(dir.path());
        QCOMPARE(log.folder(), dir.path());
        log.append(first);
        // Joined with std::thread: ThreadSanitizer sees pthread_join, but not the futex
        // QThread::wait() blocks on, and would take the other thread's append for one racing
        // with the log's end.
        std::thread other([&] { log.append(second); });
        other.join();
        log.append(third);
        QVERIFY(log.waitForWritten());

        QCOMPARE(readAll(dir.filePath(u"plays.log"_s)),
                 "2026-12-13 08:00:00.003\tstart\t1\t左,右,\t/srv/bells/上课.mp3\theard on time\n"
                 "2026-12-13 08:00:05.000\tmissing\t2\t左,右,\t/srv/bells/上课.mp3\tno such file\n"
                 "2026-12-13 08:40:00.000\tstart\t1\t左,右,\t/srv/bells/上课.mp3\t\n");
    }

    // A log that ends in a line cut short (a crash mid-write) does not swallow the next one.
    void startsAfterCutLine() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile file(dir.filePath(u"plays.log"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("2026-12-13 07:59:59.000\tsta");
        file.close();

        const PlayEvent event = startOfRow(1, at(QDate(2026, 12, 13), 8, 0, 0, 0));
        PlayLog log(dir.path());
        log.append(event);
        QVERIFY(log.waitForWritten());
        QCOMPARE(readAll(file.fileName()), "2026-12-13 07:59:59.000\tsta\n" + lineOf(event));
        QCOMPARE(PlayLog::readDay(dir.path(), QDate(2026, 12, 13)), QList<PlayEvent>{event});
    }

    // An event appended without a time is stamped with the moment it was appended.
    void stampsEventsWithoutTime() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PlayEvent event;
        event.event = u"output"_s;
        event.detail = u"ALSA"_s;
        const QDateTime before = QDateTime::currentDateTime();
        {
            PlayLog log(dir.path());
            log.append(event);
            QVERIFY(log.waitForWritten());
        }
        const QDateTime after = QDateTime::currentDateTime();
        QByteArray line = readAll(dir.filePath(u"plays.log"_s));
        QVERIFY(line.endsWith('\n'));
        line.chop(1);
        const std::optional<PlayEvent> written = PlayLog::parseLine(QString::fromUtf8(line));
        QVERIFY(written);
        QVERIFY(written->time >= before && written->time <= after);
        QCOMPARE(written->detail, u"ALSA"_s);
    }

    // Three lines of 60 bytes fit under 200 bytes; the fourth starts a new file, and only two
    // old files are kept.
    void rotatesAtSizeLimit() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QList<QByteArray> lines;
        {
            PlayLog log(dir.path(), {.rotateAtBytes = 200, .keptFiles = 2, .retryMs = 50});
            for (int row = 1; row <= 12; ++row) {
                PlayEvent event = startOfRow(row, at(QDate(2026, 12, 13), 8, 0, row, 0));
                event.path = u"/a.mp3"_s;
                const qsizetype length = lineOf(event).size();
                event.detail = QString(60 - length, u'x');
                lines.append(lineOf(event));
                QCOMPARE(lines.last().size(), 60);
                log.append(event);
            }
            QVERIFY(log.waitForWritten());
        }
        const auto joined = [&lines](int from, int to) {
            QByteArray bytes;
            for (int i = from; i <= to; ++i) bytes += lines[i - 1];
            return bytes;
        };
        QCOMPARE(readAll(dir.filePath(u"plays.log"_s)), joined(10, 12));
        QCOMPARE(readAll(dir.filePath(u"plays.log.1"_s)), joined(7, 9));
        QCOMPARE(readAll(dir.filePath(u"plays.log.2"_s)), joined(4, 6));
        QVERIFY(!QFile::exists(dir.filePath(u"plays.log.3"_s)));
    }

    // The failure is reported once however many lines wait, on the log's own thread; once
    // the folder is back the waiting lines are written in order and the recovery is reported;
    // a later failure is reported again.
    void reportsFailureOnceAndRecovers_data() {
        QTest::addColumn<Breakage>("breakage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder missing") << Breakage::MissingFolder << u"文件夹不存在"_s;
        QTest::newRow("log is a folder") << Breakage::LogIsFolder << u"同名的文件夹挡住了"_s;
    }
    void reportsFailureOnceAndRecovers() {
        QFETCH(Breakage, breakage);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(u"logs"_s);
        QVERIFY(QDir().mkpath(folder));
        breakLog(breakage, folder);

        PlayLog log(folder, {.rotateAtBytes = 1024 * 1024, .keptFiles = 5, .retryMs = 50});
        QSignalSpy failed(&log, &PlayLog::writeFailed);
        QSignalSpy recovered(&log, &PlayLog::writeRecovered);
        QList<QThread *> signalThreads;
        connect(&log, &PlayLog::writeFailed, this,
                [&signalThreads] { signalThreads.append(QThread::currentThread()); });
        connect(&log, &PlayLog::writeRecovered, this,
                [&signalThreads] { signalThreads.append(QThread::currentThread()); });

        QByteArray expected;
        const auto appendRow = [&](int row) {
            const PlayEvent event = startOfRow(row, at(QDate(2026, 12, 13), 8, 0, row, 0));
            expected += lineOf(event);
            log.append(event);
        };
        appendRow(1);
        appendRow(2);
        QVERIFY(failed.wait(5000));
        QVERIFY(!log.waitForWritten(5000));
        appendRow(3);
        // Three more tries fail while the lines wait, and none is told again: a try is counted
        // once what it told was posted.
        const int failures = log.failedWrites();
        QTRY_VERIFY(log.failedWrites() >= failures + 3);
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), reason);
        QCOMPARE(recovered.count(), 0);

        mend(breakage, folder);
        QVERIFY(recovered.wait(5000));
        QVERIFY(log.waitForWritten());
        QCOMPARE(readAll(QDir(folder).filePath(u"plays.log"_s)), expected);
        QCOMPARE(signalThreads,
                 QList<QThread *>({QThread::currentThread(), QThread::currentThread()}));

        breakLog(breakage, folder);
        appendRow(4);
        QTRY_COMPARE(failed.count(), 2);
        QCOMPARE(recovered.count(), 1);
    }

    // A long outage keeps the newest 10,000 lines; closing writes them once the disk is back.
    void keepsNewestLinesWhileFailing() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(u"logs"_s);
        const QDate day(2026, 12, 13);
        {
            // No retry within the test: only closing tries again.
            PlayLog log(folder,
                        {.rotateAtBytes = 100 * 1024 * 1024, .keptFiles = 5, .retryMs = 600'000});
            QSignalSpy failed(&log, &PlayLog::writeFailed);
            log.append(startOfRow(1, at(day, 8, 0, 0, 0)));
            QVERIFY(failed.wait(5000));
            for (int row = 2; row <= 10'006; ++row) {
                log.append(startOfRow(row, at(day, 8, 0, 0, 0).addMSecs(row)));
            }
            QVERIFY(QDir().mkpath(folder));
        }
        const QList<PlayEvent> events = PlayLog::readDay(folder, day);
        QCOMPARE(events.size(), 10'000);
        QCOMPARE(events.first().row, 7);
        QCOMPARE(events.last().row, 10'006);
    }

    // A pipe in the log's place is refused at once with its reason, never waited on (its
    // reader may never read), nor written to; closing does not wait either. The play log
    // window's reading passes over it.
    void pipeInTheLogsPlaceIsRefused() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray pipePath = QFile::encodeName(dir.filePath(u"plays.log"_s));
        QCOMPARE(::mkfifo(pipePath.constData(), 0600), 0);
        // A reader that never reads: opening for writing would succeed and writes would block.
        const int reader = ::open(pipePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(reader >= 0);
        const PlayEvent event = startOfRow(1, at(QDate(2026, 12, 13), 8, 0, 0, 0));
        QElapsedTimer took;
        took.start();
        {
            PlayLog log(dir.path());
            QSignalSpy failed(&log, &PlayLog::writeFailed);
            log.append(event);
            QVERIFY(failed.wait(2000));
            QCOMPARE(failed.first().first().toString(), u"不是普通文件（管道或设备）"_s);
            QVERIFY(!log.waitForWritten(100));
        }
        QCOMPARE_LT(took.elapsed(), 2000);
        char buffer[256];
        // Nothing was written, and no writer holds it open.
        QCOMPARE(::read(reader, buffer, sizeof buffer), ssize_t(0));
        ::close(reader);
        QVERIFY(PlayLog::readDay(dir.path(), QDate(2026, 12, 13)).isEmpty());
    }

    // A day is gathered from the rotated files and the log, oldest first, and stops at
    // midnight on either side; lines that do not parse are left out.
    void readsDayAcrossRotatedFiles() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDate first(2026, 12, 13);
        const QDate second = first.addDays(1);
        QList<PlayEvent> firstDay;
        QList<PlayEvent> secondDay;
        {
            PlayLog log(dir.path(), {.rotateAtBytes = 300, .keptFiles = 5, .retryMs = 50});
            for (int i = 0; i < 6; ++i) {
                const PlayEvent event = startOfRow(i + 1, at(first, 23, 59, 54 + i, 500));
                firstDay.append(event);
                log.append(event);
            }
            for (int i = 0; i < 6; ++i) {
                const PlayEvent event = startOfRow(i + 1, at(second, 0, 0, i, 0));
                secondDay.append(event);
                log.append(event);
            }
            QVERIFY(log.waitForWritten());
        }
        // Four lines a file: the first day begins in .2, midnight falls inside .1.
        QVERIFY(QFile::exists(dir.filePath(u"plays.log.2"_s)));
        QFile rotated(dir.filePath(u"plays.log.2"_s));
        QVERIFY(rotated.open(QIODevice::Append));
        rotated.write("2026-12-13 23:59:59.999\tnot a line\n");
        rotated.close();

        QCOMPARE(PlayLog::readDay(dir.path(), first), firstDay);
        QCOMPARE(PlayLog::readDay(dir.path(), second), secondDay);
        QVERIFY(PlayLog::readDay(dir.path(), second.addDays(1)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPlayLog)
#include "tst_playlog.moc"
