#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

#include "instance/singleinstance.h"

using namespace Qt::Literals::StringLiterals;

// Instances of one test process stand for separate starts: each has its own locks and its
// own socket, as a separate process would.
class TestSingleInstance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_runtime.isValid());
        // The machine's locks and sockets go to a runtime folder of the test's own.
        QFile::setPermissions(m_runtime.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void init() {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
    }

    // However the folder is spelled, a second claim fails and the first is asked to show.
    void aSecondClaimShowsTheFirst_data() {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("the same path") << u"schedules"_s;
        QTest::newRow("a path through a link") << u"link"_s;
        QTest::newRow("a path with a dot") << u"schedules/."_s;
    }
    void aSecondClaimShowsTheFirst() {
        QFETCH(QString, spelling);
        const QString folder = makeFolder(u"schedules"_s);
        QVERIFY(QFile::link(folder, m_dir->filePath(u"link"_s)));

        SingleInstance first(u"quillmere"_s, folder);
        QSignalSpy firstShown(&first, &SingleInstance::activationRequested);
        QVERIFY(first.claim());
        SingleInstance second(u"quillmere"_s, m_dir->filePath(spelling));
        QSignalSpy secondShown(&second, &SingleInstance::activationRequested);
        QVERIFY(!second.claim());
        QTRY_COMPARE(firstShown.count(), 1);
        QCOMPARE(secondShown.count(), 0);
    }

    // A later start learns whether the running instance has a window to show; a headless one
    // that closed (or was killed) leaves nothing to mislead the next.
    void aLaterStartLearnsTheFirstIsHeadless() {
        const QString folder = makeFolder(u"schedules"_s);
        {
            SingleInstance headless(u"quillmere"_s, folder);
            headless.setHeadless(true);
            QVERIFY(headless.claim());
            SingleInstance window(u"quillmere"_s, folder);
            QVERIFY(!window.claim());
            QVERIFY(window.otherRunsHeadless());
        }
        SingleInstance window(u"quillmere"_s, folder);
        QVERIFY(window.claim());
        QVERIFY(!window.otherRunsHeadless());
        SingleInstance later(u"quillmere"_s, folder);
        QVERIFY(!later.claim());
        QVERIFY(!later.otherRunsHeadless());
    }

    // Another folder, or the other program in the same folder, runs beside the first; a later
    // start shows only the instance of its own program and folder.
    void separateInstancesRunSideBySide_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folderName");
        QTest::newRow("another folder") << u"quillmere"_s << u"other"_s;
        QTest::newRow("the other program") << u"quillmere-solo"_s << u"schedules"_s;
    }
    void separateInstancesRunSideBySide() {
        QFETCH(QString, program);
        QFETCH(QString, folderName);
        const QString folder = makeFolder(u"schedules"_s);
        SingleInstance first(u"quillmere"_s, folder);
        QSignalSpy firstShown(&first, &SingleInstance::activationRequested);
        QVERIFY(first.claim());
        SingleInstance beside(program, makeFolder(folderName));
        QSignalSpy besideShown(&beside, &SingleInstance::activationRequested);
        QVERIFY(beside.claim());

        SingleInstance later(program, makeFolder(folderName));
        QVERIFY(!later.claim());
        QTRY_COMPARE(besideShown.count(), 1);
        QTest::qWait(100);
        QCOMPARE(firstShown.count(), 0);
    }

    // Closing releases the folder and leaves nothing in it.
    void aClosedInstanceFreesItsFolder() {
        const QString folder = makeFolder(u"schedules"_s);
        {
            SingleInstance first(u"quillmere"_s, folder);
            QVERIFY(first.claim());
        }
        QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        SingleInstance next(u"quillmere"_s, folder);
        QVERIFY(next.claim());
    }

    // A lock is never taken from a live instance, however long it has run.
    void aLongRunningInstanceKeepsItsFolder() {
        const QString folder = makeFolder(u"schedules"_s);
        SingleInstance first(u"quillmere"_s, folder);
        QSignalSpy firstShown(&first, &SingleInstance::activationRequested);
        QVERIFY(first.claim());
        const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
        for (const QString &lockDir : {folder, m_runtime.path()}) {
            QDir locks(lockDir, u"*.lock"_s, QDir::NoSort, QDir::Files | QDir::Hidden);
            const QStringList names = locks.entryList();
            QVERIFY(!names.isEmpty());
            for (const QString &name : names) {
                QFile lock(locks.filePath(name));
                QVERIFY(lock.open(QIODevice::ReadWrite));
                QVERIFY(lock.setFileTime(dayAgo, QFileDevice::FileModificationTime));
            }
        }

        SingleInstance second(u"quillmere"_s, folder);
        QVERIFY(!second.claim());
        QTRY_COMPARE(firstShown.count(), 1);
    }

    // An instance killed outright leaves its locks and its socket behind. They are taken
    // over, and later starts reach the new instance.
    void aKilledInstanceIsTakenOver() {
        const QString folder = makeFolder(u"schedules"_s);
        int ready[2];
        QCOMPARE(pipe(ready), 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            SingleInstance killed(u"quillmere"_s, folder);
            const char claimed = killed.claim() ? 'y' : 'n';
            if (write(ready[1], &claimed, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        pollfd answer{ready[0], POLLIN, 0};
        char claimed = 0;
        const bool answered = poll(&answer, 1, 10000) == 1 && read(ready[0], &claimed, 1) == 1;
        close(ready[0]);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        QVERIFY2(answered && claimed == 'y', "the child process did not claim the folder");
        QVERIFY(QFile::exists(folder + u"/.quillmere.lock"_s));

        SingleInstance next(u"quillmere"_s, folder);
        QSignalSpy nextShown(&next, &SingleInstance::activationRequested);
        QVERIFY(next.claim());
        SingleInstance later(u"quillmere"_s, folder);
        QVERIFY(!later.claim());
        QTRY_COMPARE(nextShown.count(), 1);
    }

    // A folder that cannot hold a lock: the machine's own lock keeps one instance all the
    // same.
    void aFolderWithoutALockStillHoldsOneInstance_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("a read-only folder") << true;
        QTest::newRow("a folder that is not there") << false;
    }
    void aFolderWithoutALockStillHoldsOneInstance() {
        QFETCH(bool, readOnly);
        const QString folder = readOnly ? makeFolder(u"schedules"_s) : m_dir->filePath(u"gone"_s);
        const auto restore = qScopeGuard([&folder] {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        if (readOnly) {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            if (QFile probe(folder + u"/probe"_s); probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QSKIP("the folder stays writable for this user");
            }
        }

        SingleInstance first(u"quillmere"_s, folder);
        QSignalSpy firstShown(&first, &SingleInstance::activationRequested);
        QVERIFY(first.claim());
        SingleInstance second(u"quillmere"_s, folder);
        QVERIFY(!second.claim());
        QTRY_COMPARE(firstShown.count(), 1);
    }

    // A folder on a network share may be locked by an instance on another computer, which
    // cannot be shown from here: this computer runs its own, one at a time. The other
    // computer's lock is left alone.
    void aLockFromAnotherComputerLeavesThisOneItsOwn() {
        const QString folder = makeFolder(u"schedules"_s);
        const QString lockPath = folder + u"/.quillmere.lock"_s;
        // The lines QLockFile writes first: process id, program, host.
        const QByteArray foreign = "4242\nquillmere\nanother-computer.invalid\n";
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(foreign);
        lock.close();

        {
            SingleInstance first(u"quillmere"_s, folder);
            QSignalSpy firstShown(&first, &SingleInstance::activationRequested);
            QVERIFY(first.claim());
            SingleInstance second(u"quillmere"_s, folder);
            QVERIFY(!second.claim());
            QTRY_COMPARE(firstShown.count(), 1);
        }
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readAll(), foreign);
    }

    // A later start hands a request to the running instance and learns its answer; the text
    // travels whole whatever it holds. With no instance there, or one without a handler, it
    // hears so.
    void aRequestIsAnswered() {
        const QString folder = makeFolder(u"schedules"_s);
        const QString name = u"火警 疏散\n%20"_s;
        QVERIFY(!SingleInstance::ask(u"quillmere"_s, folder, u"alert"_s, name));

        SingleInstance running(u"quillmere"_s, folder);
        QVERIFY(running.claim());
        QStringList asked;
        running.setRequestHandler([&asked](const QString &request, const QString &argument) {
            asked.append(request + u'|' + argument);
            return SingleInstance::Answer{argument != u"地震"_s, u"答：%1"_s.arg(argument)};
        });
        for (const QString &argument : {name, u"地震"_s}) {
            std::optional<SingleInstance::Answer> answer;
            std::atomic<bool> answered = false;
            std::thread asker([&] {
                answer = SingleInstance::ask(u"quillmere"_s, folder, u"alert"_s, argument);
                answered = true;
            });
            QTRY_VERIFY(answered);
            asker.join();
            QVERIFY(answer);
            QCOMPARE(answer->done, argument == name);
            QCOMPARE(answer->text, u"答：%1"_s.arg(argument));
        }
        QCOMPARE(asked, (QStringList{u"alert|"_s + name, u"alert|地震"_s}));
    }

private:
    QString makeFolder(const QString &name) const {
        const QString folder = m_dir->filePath(name);
        QDir().mkpath(folder);
        return folder;
    }

    QTemporaryDir m_runtime;
    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
