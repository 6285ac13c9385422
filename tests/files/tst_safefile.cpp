#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "files/safefile.h"
#include "schedule/schedulefile.h"
#include "schedule/schoolcalendar.h"
#include "schedulegrid.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes beyond `bytes` fail with EFBIG while it lives, as on a disk that fills up at that
// point: the soft limit of the file size, lowered and raised back without privileges.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
    bool m_ok = false;
};

CellGrid scheduleRows(int rows) {
    QList<QStringList> cells;
    for (int r = 1; r <= rows; ++r) {
        cells.append({u"08:00:00"_s,
                      {},
                      u"1"_s,
                      u"1,2,3,4,5,"_s,
                      u"/srv/bells/上课铃 %1.mp3"_s.arg(r),
                      u"左,右,"_s});
    }
    return numberedGrid(
        cells, 7,
        {{}, u"播放时间"_s, u"结束时间"_s, u"次数"_s, u"播放星期"_s, u"音乐文件"_s, u"分区播放"_s});
}

}  // namespace

// Files written whole or not at all, and reads that neither wait nor overflow.
class TestSafeFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_dir.emplace(); }

    // The disk refuses the bytes past a point: the write fails with the reason, the previous
    // file stays as it was and no temporary file is left behind. A schedule of 40 rows is a
    // few KB: written buffered, the refusal came only in the flush inside the commit, which
    // did not report it, and the empty file replaced the old one.
    void refusedWriteKeepsTheOldFile_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("bytes") << u"bytes"_s;
        QTest::newRow("schedule of 40 rows") << u"schedule"_s;
        QTest::newRow("calendar") << u"calendar"_s;
    }
    void refusedWriteKeepsTheOldFile() {
        QFETCH(QString, what);
        const QString path = m_dir->filePath(u"file"_s);
        const QByteArray old = "the previous file, whole";
        QVERIFY(SafeFile::replace(path, old).ok);

        QString reason;
        {
            FileSizeLimit limit(1024);
            QVERIFY(limit.ok());
            if (what == u"bytes") {
                const SafeFile::WriteResult result = SafeFile::replace(path, QByteArray(4096, 'x'));
                QVERIFY(!result.ok);
                QCOMPARE(result.error, EFBIG);
                reason = result.reason;
            } else if (what == u"schedule") {
                const ScheduleFile::WriteResult result =
                    ScheduleFile::write(path, scheduleRows(40));
                QVERIFY(!result.ok);
                reason = result.error;
            } else {
                QList<SchoolCalendar::Entry> entries;
                for (int day = 0; day < 60; ++day) {
                    const QDate date = QDate(2026, 9, 1).addDays(day);
                    entries.append({date, date, SchoolCalendar::Entry::Kind::Rest, 0, u"假日"_s});
                }
                reason = SchoolCalendar::write(path, entries);
            }
        }
        QCOMPARE(reason, u"文件超出了系统允许的大小"_s);
        QCOMPARE(contents(path), old);
        // No temporary file is left; the old bytes, being no schedule or calendar, were also
        // kept aside before the write was tried.
        QStringList left = QDir(m_dir->path()).entryList(QDir::Files);
        left.removeIf([](const QString &name) { return name.startsWith(u"file.damaged-"_s); });
        QCOMPARE(left, QStringList{u"file"_s});
    }

    // What is not a regular file is refused at once, with what it is, and nothing is read
    // from it: a pipe without a writer would wait for ever, /dev/zero never ends.
    void readRefusesWhatIsNotARegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("pipe") << u"pipe"_s << u"管道"_s;
        QTest::newRow("link to /dev/zero") << u"device"_s << u"设备"_s;
        QTest::newRow("socket") << u"socket"_s << u"套接字"_s;
        QTest::newRow("folder") << u"folder"_s << u"文件夹"_s;
    }
    void readRefusesWhatIsNotARegularFile() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        const QString path = m_dir->filePath(u"0.bfb"_s);
        const QByteArray name = QFile::encodeName(path);
        int socketFd = -1;
        if (kind == u"pipe") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == u"device") {
            QVERIFY(QFile::link(u"/dev/zero"_s, path));
        } else if (kind == u"socket") {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(size_t(name.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        } else {
            QVERIFY(QDir().mkdir(path));
        }

        QElapsedTimer took;
        took.start();
        const SafeFile::ReadResult read = SafeFile::read(path, 64 * 1024 * 1024);
        QCOMPARE(read.status, SafeFile::ReadResult::Status::Refused);
        QVERIFY2(read.reason.contains(said), qPrintable(read.reason));
        QVERIFY(read.bytes.isEmpty());
        // The loaders say the same in their rejection.
        const ScheduleFile::ReadResult schedule = ScheduleFile::read(path);
        QCOMPARE(schedule.status, ScheduleFile::ReadResult::Status::Rejected);
        QVERIFY(schedule.detail.contains(said));
        const SchoolCalendar::ReadResult calendar = SchoolCalendar::read(path);
        QCOMPARE(calendar.status, SchoolCalendar::ReadResult::Status::Rejected);
        QVERIFY(calendar.detail.contains(said));
        QVERIFY(took.elapsed() < 1000);
        if (socketFd >= 0) ::close(socketFd);
    }

    // At most the limit and one byte are read, whatever the file; a link to a regular file
    // reads it; no file is missing, not a failure.
    void readLimitsAndFollowsLinks() {
        const QString path = m_dir->filePath(u"file"_s);
        QVERIFY(SafeFile::replace(path, QByteArray(1001, 'x')).ok);
        QCOMPARE(SafeFile::read(path, 1001).bytes.size(), 1001);
        const SafeFile::ReadResult tooLarge = SafeFile::read(path, 1000);
        QCOMPARE(tooLarge.status, SafeFile::ReadResult::Status::TooLarge);
        QVERIFY(tooLarge.bytes.isEmpty());

        const QString link = m_dir->filePath(u"link"_s);
        QVERIFY(QFile::link(path, link));
        QCOMPARE(SafeFile::read(link, 2000).status, SafeFile::ReadResult::Status::Loaded);
        QVERIFY(QFile::remove(path));
        QCOMPARE(SafeFile::read(link, 2000).status, SafeFile::ReadResult::Status::Missing);
        QCOMPARE(SafeFile::read(m_dir->filePath(u"none"_s), 10).status,
                 SafeFile::ReadResult::Status::Missing);
    }

private:
    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
