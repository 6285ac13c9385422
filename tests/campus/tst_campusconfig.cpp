/*
 * Exercises CampusConfig: decode turns campus.json bytes, plus a folder against which relative
 * paths are resolved, into a ReadResult whose status is Loaded, Rejected or Missing, with a detail
 * text naming the reason; read looks for the file in a folder; and connectionProblems lists why a
 * loaded configuration would still not be used to connect. Decoding and the connection checks are
 * tested separately: every connection row must decode to Loaded first. Two helpers build a
 * document with the required format and version members, and write files with exact permission
 * bits, which the password checks depend on.
 */
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "campus/campusconfig.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// `fields` must be JSON members with no leading comma; campus("\"site\": \"s\"") gives {"format":
// "quillmere-campus", "version": 1, "site": "s"}.
QByteArray campus(const QByteArray &fields) {
    return "{\"format\": \"quillmere-campus\", \"version\": 1, " + fields + "}";
}

// chmod runs after writing so the file gets exactly `mode`, whatever mode it was created with; a
// short write or a failed chmod returns false.
bool writeFile(const QString &path, const QByteArray &bytes, int mode) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

}  // namespace

// A player's place on a campus, read from campus.json: what it says, what is refused with
// which reason, and what a connection would be refused for.
class TestCampusConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Relative ca, cert and passwordFile resolve against the folder given to decode, the absolute
    // key path is kept as written, the mqtts scheme sets tls, the explicit port 8884 wins, and the
    // unknown "comment" key is ignored.
    void readsWhatTheFileSays() {
        QTemporaryDir dir;
        const QByteArray bytes = campus(
            "\"broker\": \"mqtts://office.example:8884\", \"site\": \"north\", \"player\": "
            "\"hall-2\",\n               \"follow\": \"main_term\", \"keepalive\": 30, \"ca\": "
            "\"ca.pem\", \"cert\": \"certs/hall.pem\",\n               \"key\": "
            "\"/etc/quillmere/hall.key\", \"user\": \"hall\", \"passwordFile\": \"hall.pass\",\n   "
            "            \"insecure\": false, \"comment\": \"other keys are passed over\"");
        const CampusConfig::ReadResult read = CampusConfig::decode(bytes, dir.path());
        QCOMPARE(read.status, CampusConfig::ReadResult::Status::Loaded);
        const CampusConfig &config = read.config;
        QCOMPARE(config.host, u"office.example"_s);
        QCOMPARE(config.port, 8884);
        QVERIFY(config.tls);
        QCOMPARE(config.site, u"north"_s);
        QCOMPARE(config.player, u"hall-2"_s);
        QCOMPARE(config.follow, u"main_term"_s);
        QCOMPARE(config.keepaliveSeconds, 30);
        QCOMPARE(config.caFile, dir.filePath(u"ca.pem"_s));
        QCOMPARE(config.certFile, dir.filePath(u"certs/hall.pem"_s));
        QCOMPARE(config.keyFile, u"/etc/quillmere/hall.key"_s);
        QCOMPARE(config.user, u"hall"_s);
        QCOMPARE(config.passwordFile, dir.filePath(u"hall.pass"_s));
        QVERIFY(!config.insecure);
    }

    void defaults_data() {
        QTest::addColumn<QByteArray>("broker");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("local");
        QTest::newRow("plain") << "mqtt://broker.lan"_ba << 1883 << false << false;
        QTest::newRow("tls") << "mqtts://broker.lan"_ba << 8883 << true << false;
        QTest::newRow("localhost") << "mqtt://localhost:1884"_ba << 1884 << false << true;
        QTest::newRow("loopback v4") << "mqtt://127.0.0.1"_ba << 1883 << false << true;
        QTest::newRow("loopback v6") << "mqtt://[::1]:1999"_ba << 1999 << false << true;
        QTest::newRow("a name that begins like one")
            << "mqtt://127.0.0.1.evil.example"_ba << 1883 << false << false;
    }
    void defaults() {
        QFETCH(QByteArray, broker);
        QFETCH(int, port);
        QFETCH(bool, tls);
        QFETCH(bool, local);
        const CampusConfig::ReadResult read = CampusConfig::decode(
            campus("\"broker\": \"" + broker + "\", \"site\": \"s\", \"player\": \"p\""),
            u"/srv"_s);
        QCOMPARE(read.status, CampusConfig::ReadResult::Status::Loaded);
        QCOMPARE(read.config.port, port);
        QCOMPARE(read.config.tls, tls);
        QCOMPARE(read.config.brokerIsLocal(), local);
        // An absent keepalive takes the class's default and an absent follow stays empty.
        QCOMPARE(read.config.keepaliveSeconds, CampusConfig::kDefaultKeepaliveSeconds);
        QCOMPARE(read.config.follow, QString());
    }

    // Anything wrong rejects the whole file, with a reason that names what.
    void refusesWhatIsWrong_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("said");  // a part of the reason
        // Appended to rows that test some other field, so that field is the only thing wrong with
        // the file.
        const QByteArray names = ", \"site\": \"north\", \"player\": \"hall\"";
        // Truncated JSON, which cannot be parsed at all.
        QTest::newRow("no JSON") << "{\"format\": "_ba << u"JSON"_s;
        QTest::newRow("another format")
            << "{\"format\": \"quillmere-schedule\", \"version\": 1}"_ba << u"quillmere-campus"_s;
        QTest::newRow("version 2")
            << "{\"format\": \"quillmere-campus\", \"version\": 2}"_ba << u"version"_s;
        QTest::newRow("no broker")
            << campus("\"site\": \"north\", \"player\": \"hall\"") << u"broker"_s;
        QTest::newRow("http") << campus("\"broker\": \"http://office:80\"" + names) << u"mqtt://"_s;
        // A path after the host is refused; the reason must contain the fragment given in the row.
        QTest::newRow("a path") << campus("\"broker\": \"mqtt://office/x\"" + names) << u"路径"_s;
        // Credentials written into the broker address are refused, and the reason points to
        // passwordFile instead.
        QTest::newRow("credentials in the address")
            << campus("\"broker\": \"mqtt://u:pw@office\"" + names) << u"passwordFile"_s;
        QTest::newRow("no player")
            << campus("\"broker\": \"mqtt://office\", \"site\": \"north\"") << u"player"_s;
        QTest::newRow("a space in the site")
            << campus(
                   "\"broker\": \"mqtt://office\", \"site\": \"north wing\", \"player\": \"hall\"")
            << u"site"_s;
        QTest::newRow("a slash in the player")
            << campus("\"broker\": \"mqtt://office\", \"site\": \"north\", \"player\": \"hall/+\"")
            << u"player"_s;
        // Presumably a player with this name would share its topic level with the site's schedules
        // (quillmere/v1/<site>/schedules/...), so the name is refused.
        QTest::newRow("a player named like the schedules' topic")
            << campus(
                   "\"broker\": \"mqtt://office\", \"site\": \"north\", "
                   "\"player\": \"schedules\"")
            << u"schedules"_s;
        QTest::newRow("a wildcard to follow")
            << campus("\"broker\": \"mqtt://office\", \"follow\": \"term/+\"" + names)
            << u"follow"_s;
        // A keepalive of 2 is below what decode accepts.
        QTest::newRow("keepalive too short")
            << campus("\"broker\": \"mqtt://office\", \"keepalive\": 2" + names) << u"keepalive"_s;
        // Values of the wrong JSON type are refused rather than converted: text for a number, text
        // for a boolean, a number for text.
        QTest::newRow("keepalive as text")
            << campus("\"broker\": \"mqtt://office\", \"keepalive\": \"10\"" + names)
            << u"keepalive"_s;
        QTest::newRow("insecure as text")
            << campus("\"broker\": \"mqtt://office\", \"insecure\": \"yes\"" + names)
            << u"insecure"_s;
        QTest::newRow("user as a number")
            << campus("\"broker\": \"mqtt://office\", \"user\": 7" + names) << u"user"_s;
    }
    void refusesWhatIsWrong() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, said);
        // The folder "/srv" is only used to resolve paths; every row must be refused by decode
        // itself.
        const CampusConfig::ReadResult read = CampusConfig::decode(bytes, u"/srv"_s);
        QCOMPARE(read.status, CampusConfig::ReadResult::Status::Rejected);
        QVERIFY2(read.detail.contains(said), qPrintable(read.detail));
    }

    // No file: no campus. A file there is read from the folder.
    void readFromTheFolder() {
        QTemporaryDir dir;
        // An empty folder gives Missing, not Rejected: no file means no campus at all.
        QCOMPARE(CampusConfig::read(dir.path()).status, CampusConfig::ReadResult::Status::Missing);
        QVERIFY(writeFile(
            dir.filePath(CampusConfig::fileName()),
            campus("\"broker\": \"mqtt://localhost\", \"site\": \"s\", \"player\": \"p\""), 0644));
        QCOMPARE(CampusConfig::read(dir.path()).status, CampusConfig::ReadResult::Status::Loaded);
    }

    // What a connection would be refused for: plain MQTT to another machine unless asked for,
    // secrets others can read, files that are not there, a certificate without its key.
    void connectionProblems_data() {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<int>("passwordMode");  // of hall.pass; 0: none written
        QTest::addColumn<QString>("said");      // a part of the one problem; empty: none
        const QByteArray tls = "\"broker\": \"mqtts://office.example\", ";
        // Plain MQTT to a machine that is not local is a problem mentioning insecure; setting
        // insecure to true, or a local broker, clears it.
        QTest::newRow("plain to another machine")
            << "\"broker\": \"mqtt://office.example\""_ba << 0 << u"insecure"_s;
        QTest::newRow("plain, asked for")
            << "\"broker\": \"mqtt://office.example\", \"insecure\": true"_ba << 0 << QString();
        QTest::newRow("plain on this machine")
            << "\"broker\": \"mqtt://127.0.0.1\""_ba << 0 << QString();
        QTest::newRow("tls") << "\"broker\": \"mqtts://office.example\""_ba << 0 << QString();
        // Mode 0600 passes; 0644 gets a reason suggesting chmod 600; 0640, readable only by the
        // group, is refused too, with the mode shown in octal.
        QTest::newRow("password for the owner only")
            << tls + "\"user\": \"hall\", \"passwordFile\": \"hall.pass\"" << 0600 << QString();
        QTest::newRow("password others can read")
            << tls + "\"user\": \"hall\", \"passwordFile\": \"hall.pass\"" << 0644
            << u"chmod 600"_s;
        QTest::newRow("password the group can read")
            << tls + "\"user\": \"hall\", \"passwordFile\": \"hall.pass\"" << 0640 << u"0640"_s;
        QTest::newRow("no password file")
            << tls + "\"user\": \"hall\", \"passwordFile\": \"hall.pass\"" << 0 << u"不存在"_s;
        // A password file without a user is a problem, even though the file exists with mode 0600.
        QTest::newRow("a password without a user")
            << tls + "\"passwordFile\": \"hall.pass\"" << 0600 << u"user"_s;
        // No mode is given, so ca.pem is never written and the CA file is missing.
        QTest::newRow("no such CA") << tls + "\"ca\": \"ca.pem\"" << 0 << u"ca"_s;
        // The certificate points at hall.pass, written with mode 0600, so the file exists and a
        // missing key is the only problem.
        QTest::newRow("a certificate without its key")
            << tls + "\"cert\": \"hall.pass\"" << 0600 << u"key"_s;
    }
    void connectionProblems() {
        QFETCH(QByteArray, fields);
        QFETCH(int, passwordMode);
        QFETCH(QString, said);
        QTemporaryDir dir;
        if (passwordMode != 0) {
            QVERIFY(writeFile(dir.filePath(u"hall.pass"_s), "secret\n", passwordMode));
        }
        const CampusConfig::ReadResult read = CampusConfig::decode(
            campus(fields + ", \"site\": \"north\", \"player\": \"hall\""), dir.path());
        // Every row decodes to Loaded; connection problems never cause a rejection at decode time.
        QCOMPARE(read.status, CampusConfig::ReadResult::Status::Loaded);
        const QStringList problems = read.config.connectionProblems();
        if (said.isEmpty()) {
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
            return;
        }
        // Exactly one problem is expected, so each row must trip only the check it targets.
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems[0].contains(said), qPrintable(problems[0]));
    }
};

QTEST_GUILESS_MAIN(TestCampusConfig)
#include "tst_campusconfig.moc"
