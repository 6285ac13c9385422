/*
 * Tests the alert kinds kept beside the schedules. AlertKinds::read reports Missing, Loaded or
 * Rejected, and in every case tested it hands back a list the caller can offer, which is
 * AlertKinds::builtIn() when the file is absent or rejected. decode parses raw bytes, so the
 * rejection rows need no file. write refuses a list that has a problem, and before saving over an
 * unreadable file it keeps a copy of that file. ActiveAlert records are checked by a round trip.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "schedule/alertkinds.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Wraps an alerts array in the accepted format at version 1, so each rejection row fails only on
// its array; for example fileWith("[]") is rejected as empty.
QByteArray fileWith(const QByteArray &alerts) {
    return R"({"format": "quillmere-alerts", "version": 1, "alerts": )" + alerts + "}";
}

}  // namespace

// The alert kinds beside the schedules: written and read back whole; without the file, or with
// one that cannot be read, the built-in kinds are offered.
class TestAlertKinds : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A missing file is no error. The three built-in kinds come back in a fixed order, and the
    // built-in list itself passes problemOf.
    void builtInKindsWithoutAFile() {
        QTemporaryDir dir;
        const AlertKinds::ReadResult read = AlertKinds::read(dir.filePath(AlertKinds::fileName()));
        QCOMPARE(read.status, AlertKinds::ReadResult::Status::Missing);
        QCOMPARE(read.kinds, AlertKinds::builtIn());
        QStringList names;
        for (const AlertKind &kind : read.kinds) names.append(kind.name);
        QCOMPARE(names, (QStringList{u"火警疏散"_s, u"紧急封闭"_s, u"解除警报"_s}));
        QVERIFY(read.kinds[0].untilEnded() && read.kinds[1].untilEnded());
        QCOMPARE(read.kinds[1].sound, AlertKind::Sound::Text);
        QCOMPARE(read.kinds[2].plays, 1);
        QVERIFY(AlertKinds::problemOf(read.kinds).isEmpty());
    }

    void writtenAndReadBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath(AlertKinds::fileName());
        QList<AlertKind> kinds = AlertKinds::builtIn();
        // The added kind carries a tab, quotes, a non-ASCII path and a trailing comma in its
        // zones, so comparing the whole list catches any escaping lost on the way through.
        kinds.append(
            {u"演练\t\"一\""_s, AlertKind::Sound::File, u"/srv/铃声/drill.mp3"_s, u"左,"_s, 3});
        QCOMPARE(AlertKinds::write(path, kinds), QString());
        const AlertKinds::ReadResult read = AlertKinds::read(path);
        QCOMPARE(read.status, AlertKinds::ReadResult::Status::Loaded);
        QCOMPARE(read.kinds, kinds);
    }

    // Each row pairs bytes with a fragment that the rejection detail must contain, so the message
    // names the fault. The faults are malformed JSON, a foreign format, a newer version, an empty
    // list, zero or two of tone and text, an unknown tone, a blank or repeated name, a bad zones
    // value, plays of 0 or 1.5, and empty text.
    void damagedFilesLeaveTheBuiltInKinds_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("detail");
        QTest::newRow("not json") << QByteArray("{\"format\": ") << u"JSON"_s;
        QTest::newRow("other format")
            << QByteArray(R"({"format": "quillmere-calendar", "version": 1})") << u"format"_s;
        QTest::newRow("newer version")
            << QByteArray(R"({"format": "quillmere-alerts", "version": 9, "alerts": []})")
            << u"版本为 9"_s;
        QTest::newRow("empty list") << fileWith("[]") << u"空的"_s;
        QTest::newRow("no sound") << fileWith(R"([{"name": "a"}])") << u"之一"_s;
        QTest::newRow("two sounds")
            << fileWith(R"([{"name": "a", "tone": "alarm", "text": "b"}])") << u"之一"_s;
        QTest::newRow("unknown tone")
            << fileWith(R"([{"name": "a", "tone": "siren"}])") << u"alarm"_s;
        QTest::newRow("blank name")
            << fileWith(R"([{"name": " ", "tone": "alarm"}])") << u"没有名称"_s;
        QTest::newRow("repeated name")
            << fileWith(R"([{"name": "a", "tone": "alarm"}, {"name": "a", "tone": "chime"}])")
            << u"重复"_s;
        QTest::newRow("zones") << fileWith(R"([{"name": "a", "tone": "alarm", "zones": "上"}])")
                               << u"分区"_s;
        QTest::newRow("plays 0") << fileWith(R"([{"name": "a", "tone": "alarm", "plays": 0}])")
                                 << u"plays"_s;
        QTest::newRow("plays 1.5")
            << fileWith(R"([{"name": "a", "tone": "alarm", "plays": 1.5}])") << u"plays"_s;
        QTest::newRow("empty text")
            << fileWith(R"([{"name": "a", "text": ""}])") << u"没有要朗读的文字"_s;
    }
    // Even a rejected result carries the built-in kinds.
    void damagedFilesLeaveTheBuiltInKinds() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, detail);
        const AlertKinds::ReadResult read = AlertKinds::decode(bytes);
        QCOMPARE(read.status, AlertKinds::ReadResult::Status::Rejected);
        QVERIFY2(read.detail.contains(detail), qPrintable(read.detail));
        QCOMPARE(read.kinds, AlertKinds::builtIn());
    }

    // A save over a file that could not be read keeps that file beside first; a list with a
    // problem is not written at all.
    void savingKeepsADamagedFileAndRefusesABadList() {
        QTemporaryDir dir;
        const QString path = dir.filePath(AlertKinds::fileName());
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("not alerts");
        damaged.close();
        QList<AlertKind> kinds = AlertKinds::builtIn();
        // A duplicated name makes write fail with 重复 and touch nothing: only the damaged file
        // remains.
        kinds[0].name = kinds[1].name;
        QVERIFY(AlertKinds::write(path, kinds).contains(u"重复"_s));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
        // A valid save succeeds, and the old bytes survive in one sibling whose name matches
        // alerts.json.damaged-*.
        QCOMPARE(AlertKinds::write(path, AlertKinds::builtIn()), QString());
        const QStringList kept = QDir(dir.path()).entryList({u"alerts.json.damaged-*"_s});
        QCOMPARE(kept.size(), 1);
        QFile copy(dir.filePath(kept.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("not alerts"));
    }

    void activeAlertRecord() {
        ActiveAlert active{AlertKinds::builtIn()[1],
                           QDateTime(QDate(2026, 12, 15), QTime(10, 2, 3, 125)), u"命令行"_s};
        QString problem;
        QCOMPARE(ActiveAlert::decode(active.encode(), &problem), active);
        QVERIFY(!ActiveAlert::decode("{}", &problem));
        QVERIFY(!problem.isEmpty());
        // The plays key is renamed to an unknown key, and 紧急封闭。 is cut from the bytes. The record
        // still decodes, so both are optional when reading.
        QByteArray bytes = active.encode();
        bytes.replace("\"plays\"", "\"x\"");
        bytes.replace("紧急封闭。", "");
        QVERIFY(ActiveAlert::decode(bytes, &problem));
    }
};

QTEST_GUILESS_MAIN(TestAlertKinds)
#include "tst_alertkinds.moc"
