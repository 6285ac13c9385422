#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
        FileFollower follower(path());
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
        QTest::qWait(700);
        QCOMPARE(changed.count(), 1);
    }

    void ownWriteAcknowledged() {
        FileFollower follower(path());
        QSignalSpy changed(&follower, &FileFollower::changed);
        QVERIFY(write(u"mine"_s));
        follower.acknowledge();
        QTest::qWait(800);
        QCOMPARE(changed.count(), 0);
    }

    // A share reports nothing: looking finds the change all the same, once the file rests.
    void lookFindsWhatTheWatchMissed() {
        FileFollower follower(path());
        QSignalSpy changed(&follower, &FileFollower::changed);
        QVERIFY(write(u"other"_s));
        follower.acknowledge();
        QVERIFY(write(u"third"_s));
        follower.look();
        QCOMPARE(changed.count(), 0);  // seen once: it may still be written
        follower.look();
        QCOMPARE(changed.count(), 1);

        // Every third second of the clock looks.
        QVERIFY(write(u"fourth"_s));
        follower.acknowledge();
        QVERIFY(write(u"fifth"_s));
        for (int second = 0; second < 6; ++second) follower.secondPassed();
        QCOMPARE(changed.count(), 2);
    }

private:
    QString path() const { return m_dir->filePath(u"0.bfb"_s); }
    bool write(const QString &text) const {
        QSaveFile file(path());
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0 && file.commit();
    }

    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestFileFollower)
#include "tst_filefollower.moc"
