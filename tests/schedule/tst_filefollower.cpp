#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "schedule/filefollower.h"

using namespace Qt::Literals::StringLiterals;

// Each way another program changes a file is noticed once; what the program wrote itself and
// acknowledged is not.
class TestFileFollower : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        m_dir.emplace();
        QVERIFY(write(u"first"_s));
    }

    void changes_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("renamed over") << u"rename"_s;
        QTest::newRow("rewritten in place, same size") << u"rewrite"_s;
        QTest::newRow("removed") << u"remove"_s;
        QTest::newRow("created after") << u"create"_s;
    }
    void changes() {
        QFETCH(QString, how);
        if (how == u"create") QVERIFY(QFile::remove(path()));
        Looks looks;
        FileFollower follower(path(), kLimit, looks.look());
        QSignalSpy changed(&follower, &FileFollower::changed);
        if (how == u"rename" || how == u"create") {
            QVERIFY(write(u"other"_s));
        } else if (how == u"rewrite") {
            QFile file(path());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("other");
        } else {
            QVERIFY(QFile::remove(path()));
        }
        QTRY_COMPARE(changed.count(), 1);
        // What the file holds now comes with the news, read on the follower's thread.
        const auto file = changed.first().first().value<SafeFile::ReadResult>();
        if (how == u"remove") {
            QCOMPARE(file.status, SafeFile::ReadResult::Status::Missing);
        } else {
            QCOMPARE(file.status, SafeFile::ReadResult::Status::Loaded);
            QCOMPARE(file.bytes, QByteArray("other"));
        }
        // Looked at again, the file is the one told of: nothing more comes.
        looks.settle(follower);
        QCOMPARE(changed.count(), 1);
    }

    // Two looks that agree would tell of a change: none comes of the program's own write.
    void ownWriteAcknowledged() {
        Looks looks;
        FileFollower follower(path(), kLimit, looks.look());
        QSignalSpy changed(&follower, &FileFollower::changed);
        QVERIFY(write(u"mine"_s));
        follower.acknowledge();
        looks.settle(follower);
        QCOMPARE(changed.count(), 0);
    }

    // A share reports nothing: looking finds the change all the same, once the file rests
    // (two looks agree). Every third second of the clock looks.
    void lookFindsWhatTheWatchMissed() {
        Share share;
        FileFollower follower(path(), kLimit, share.look());
        QSignalSpy changed(&follower, &FileFollower::changed);
        QCOMPARE(share.looks(), 1);  // what was there when it was made
        share.setInode(2);
        follower.look();
        QTRY_COMPARE(share.looks(), 2);
        QTest::qWait(100);
        QCOMPARE(changed.count(), 0);  // seen once: it may still be written
        follower.look();
        QTRY_COMPARE(changed.count(), 1);

        share.setInode(3);
        for (int second = 0; second < 6; ++second) follower.secondPassed();
        QTRY_COMPARE(changed.count(), 2);
    }

    // A share that stops answering holds up the follower's thread alone: asking it to look,
    // acknowledging and destroying it all return at once, and its thread ends by itself once
    // the look returns.
    void hungLookHoldsUpNothing() {
        Share share;
        auto follower = std::make_unique<FileFollower>(path(), kLimit, share.look());
        share.hang(true);
        follower->look();
        QTRY_VERIFY(share.hanging());
        QElapsedTimer asked;
        asked.start();
        for (int second = 0; second < 9; ++second) follower->secondPassed();
        follower->acknowledge();
        follower.reset();
        QCOMPARE_LT(asked.elapsed(), 100);
        share.hang(false);
        QTRY_VERIFY(share.gone());
    }

private:
    static constexpr qint64 kLimit = 1024;

    // The follower's looks at the real file, counted, so that a test can drive looks and know
    // when each is done instead of waiting for the follower's own.
    class Looks {
    public:
        FileFollower::Look look() {
            return [count = m_count](const QString &path) {
                const FileFollower::Signature signature = FileFollower::signatureOf(path);
                count->fetch_add(1);
                return signature;
            };
        }
        // Asks for three looks, one after the other, each done before the next is asked: two
        // that agree tell of any change, and the third is asked after what the second told
        // was sent. What was sent is then delivered.
        void settle(FileFollower &follower) {
            for (int look = 0; look < 3; ++look) {
                const int before = m_count->load();
                follower.look();
                QTRY_VERIFY(m_count->load() > before);
            }
            QCoreApplication::processEvents();
        }

    private:
        std::shared_ptr<std::atomic<int>> m_count = std::make_shared<std::atomic<int>>(0);
    };

    // A file on a share, as the follower's look sees it: the test gives its inode, and holds
    // every look while it hangs.
    class Share {
    public:
        FileFollower::Look look() {
            return [state = m_state](const QString &) {
                std::unique_lock lock(state->mutex);
                ++state->looks;
                state->hanging = state->hang;
                state->changed.wait(lock, [&] { return !state->hang; });
                state->hanging = false;
                return FileFollower::Signature{.exists = true, .inode = state->inode};
            };
        }
        void setInode(qulonglong inode) {
            std::lock_guard lock(m_state->mutex);
            m_state->inode = inode;
        }
        void hang(bool on) {
            std::lock_guard lock(m_state->mutex);
            m_state->hang = on;
            m_state->changed.notify_all();
        }
        int looks() const {
            std::lock_guard lock(m_state->mutex);
            return m_state->looks;
        }
        bool hanging() const {
            std::lock_guard lock(m_state->mutex);
            return m_state->hanging;
        }
        // The follower's thread has let go of the share: it has ended.
        bool gone() const { return m_state.use_count() == 1; }
        ~Share() { hang(false); }

    private:
        struct State {
            mutable std::mutex mutex;
            std::condition_variable changed;
            qulonglong inode = 1;
            bool hang = false;
            bool hanging = false;
            int looks = 0;
        };
        std::shared_ptr<State> m_state = std::make_shared<State>();
    };

    QString path() const { return m_dir->filePath(u"0.bfb"_s); }
    bool write(const QString &text) const {
        QSaveFile file(path());
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0 && file.commit();
    }

    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestFileFollower)
#include "tst_filefollower.moc"
