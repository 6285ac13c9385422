/*
 * Runs MqttLink against a broker process that each test starts through BrokerServer, and checks
 * the link by its connected and disconnected signals, its problem text and what a Heard recorder
 * collects from its received signal. Waits are bounded by kConnectWaitMs, which follows the link's
 * longest retry delay. Watched pairs a broker with an observer link on hall/events, and a TcpGate
 * placed between a player link and that broker is shut and opened to cut and restore the network.
 * The later tests cover TLS with a matching or a foreign certificate authority, broker accounts,
 * and MqttLink::Options::fromConfig fed by CampusConfig::decode.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "brokerserver.h"
#include "campus/campusconfig.h"
#include "campus/mqttlink.h"
#include "tcpgate.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Longest wait for a connection: the link's longest backoff, and time for a slow machine.
constexpr int kConnectWaitMs = (MqttLink::kMaxRetrySeconds + 4) * 1000;

// Only host, port and clientId are set; every other field keeps the Options default, and single
// tests change one of them, such as queueLimit, messageLimit, tls or user.
MqttLink::Options plain(int port, const QString &clientId) {
    MqttLink::Options options;
    options.host = u"127.0.0.1"_s;
    options.port = port;
    options.clientId = clientId;
    return options;
}

// What a link heard, in order.
struct Heard {
    // The three lists grow together, so index i in each belongs to the same received message.
    QStringList topics;
    QList<QByteArray> payloads;
    QList<bool> retained;

    // The lambda captures this, so a Heard must stay where it was built; Watched builds it in
    // place with std::optional::emplace for that reason.
    explicit Heard(MqttLink &link) {
        QObject::connect(&link, &MqttLink::received,
                         [this](const QString &topic, const QByteArray &payload, bool kept) {
                             topics.append(topic);
                             payloads.append(payload);
                             retained.append(kept);
                         });
    }
};

// isConnected is checked first because the connected signal may already have fired before the spy
// exists. It is checked again after a timed-out wait, so a link that is connected counts as a
// success even if the spy missed the signal.
bool waitConnected(MqttLink &link, int ms = kConnectWaitMs) {
    if (link.isConnected()) return true;
    QSignalSpy spy(&link, &MqttLink::connected);
    return spy.wait(ms) || link.isConnected();
}

// A private broker, and an observer on it that hears the events of a player "hall".
struct Watched {
    BrokerServer broker;
    // Both are optional because the observer needs the broker's port, which is known only after
    // start, and heard must be built on the observer once it exists.
    std::optional<MqttLink> observer;
    std::optional<Heard> heard;

    // Order matters: Heard is attached and the subscription registered before open, so nothing the
    // broker delivers on connect is missed. On a failed start the broker's output is logged and
    // false returned.
    bool start() {
        if (!broker.start()) {
            qWarning("%s", broker.output().constData());
            return false;
        }
        observer.emplace(plain(broker.port(), u"observer"_s));
        heard.emplace(*observer);
        observer->subscribe(u"hall/events"_s);
        observer->open();
        return waitConnected(*observer);
    }
};

}  // namespace

// Each test makes its own broker and links, so no test depends on what another left behind.
class MqttLinkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Skipping in initTestCase skips every test of this class, for example where no broker can be
    // run.
    void initTestCase() {
        if (const QString reason = BrokerServer::skipReason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
    }

    // The first message is published before any subscriber exists, so it can only reach the
    // observer as the broker's stored retained copy.
    void retainedMessagesReachLaterSubscribers() {
        BrokerServer broker;
        QVERIFY2(broker.start(), broker.output().constData());
        MqttLink publisher(plain(broker.port(), u"publisher"_s));
        publisher.open();
        QVERIFY(waitConnected(publisher));
        QVERIFY(publisher.send(u"site/hall/status"_s, "before", 1, true));

        // The subscription uses the single-level wildcard + and is made before open, so it is in
        // place when the connection is made.
        MqttLink observer(plain(broker.port(), u"observer"_s));
        Heard heard(observer);
        observer.subscribe(u"site/+/status"_s);
        observer.open();
        // The wait allows for the observer's connection time, since the message comes only after
        // the observer connects and subscribes.
        QTRY_COMPARE_WITH_TIMEOUT(heard.payloads.size(), 1, kConnectWaitMs);
        QCOMPARE(heard.payloads.first(), "before");
        QVERIFY(heard.retained.first());

        // The same flags are used as before, but the observer is already subscribed, so the broker
        // hands it on live and the retained flag it reports is false, as MQTT sets it only on
        // copies delivered at subscribe time.
        QVERIFY(publisher.send(u"site/hall/status"_s, "after", 1, true));
        QTRY_COMPARE(heard.payloads.size(), 2);
        QCOMPARE(heard.payloads.last(), "after");
        QVERIFY(!heard.retained.last());
    }

    // A broker that is not there when the player starts, and one that restarts: the link
    // keeps trying and subscribes again each time.
    void reconnectsToABrokerThatComesLater() {
        // Nothing listens on this port yet, so the first attempt fails and disconnected fires with
        // a problem text set.
        const int port = BrokerServer::freePort();
        MqttLink link(plain(port, u"early"_s));
        QSignalSpy lost(&link, &MqttLink::disconnected);
        Heard heard(link);
        link.subscribe(u"t/#"_s);
        link.open();
        QVERIFY(lost.wait(kConnectWaitMs));
        QVERIFY(!link.problem().isEmpty());
        QVERIFY(!link.isConnected());

        // The broker takes the very port the link keeps retrying, so a later retry reaches it and
        // a connection clears the problem text.
        BrokerServer late;
        QVERIFY2(late.start(port), late.output().constData());
        QVERIFY(waitConnected(link));
        QVERIFY(link.problem().isEmpty());

        // Killing the broker loses the connection; restart brings it back on the same port, and
        // the link must reconnect on its own.
        late.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!link.isConnected(), kConnectWaitMs);
        QVERIFY(late.restart());
        QVERIFY(waitConnected(link));
        // A second client publishes on t/x, which t/#, subscribed before the first open, matches;
        // its payload reaching link after the restart shows the subscription is in place again.
        MqttLink other(plain(port, u"other"_s));
        other.open();
        QVERIFY(waitConnected(other));
        QVERIFY(other.send(u"t/x"_s, "again"));
        QTRY_COMPARE_WITH_TIMEOUT(heard.payloads.size(), 1, kConnectWaitMs);
        QCOMPARE(heard.payloads.first(), "again");
    }

    // Messages queued while the network is cut, the first of them before the link knows it:
    // all arrive once it is mended, in order (QoS 1: one whose acknowledgement was lost may
    // come twice, at once after itself).
    void queuedMessagesSurviveACut() {
        Watched watched;
        QVERIFY(watched.start());
        BrokerServer &broker = watched.broker;
        Heard &heard = *watched.heard;

        // The gate forwards to the broker's port and the player connects to the gate's port, so
        // shutting the gate cuts only the player's path.
        TcpGate gate(broker.port());
        MqttLink player(plain(gate.port(), u"player"_s));
        player.open();
        QVERIFY(waitConnected(player));
        // The first message is heard before the cut, which shows the path through the gate works.
        player.queue(u"hall/events"_s, "0");
        QTRY_COMPARE(heard.payloads.size(), 1);

        // The twenty messages are queued right after the cut, before the link can notice it, so
        // some may go out on a dead connection.
        gate.shut();
        for (int i = 1; i <= 20; ++i) player.queue(u"hall/events"_s, QByteArray::number(i));
        // Once the link has seen the cut, queued() above zero shows messages were held rather than
        // lost.
        QTRY_VERIFY_WITH_TIMEOUT(!player.isConnected(), kConnectWaitMs);
        QVERIFY(player.queued() > 0);
        gate.open();

        // Triple the wait, as the link may be in a long backoff when the gate opens; the message
        // reports the link's state if the last payload, "20", never arrives.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !heard.payloads.isEmpty() && heard.payloads.last() == "20",
            qPrintable(u"connected %1, queued %2, heard %3, problem %4"_s.arg(player.isConnected())
                           .arg(player.queued())
                           .arg(heard.payloads.size())
                           .arg(player.problem())),
            kConnectWaitMs * 3);
        // std::unique drops only consecutive duplicates, which is the QoS 1 repeat the test
        // allows: 0,1,2,2,3…20 becomes 21 entries, and entry i must then equal i, proving order
        // and completeness.
        QList<QByteArray> once = heard.payloads;
        once.erase(std::unique(once.begin(), once.end()), once.end());
        QCOMPARE(once.size(), 21);
        for (int i = 0; i <= 20; ++i) QCOMPARE(once.at(i), QByteArray::number(i));
        QCOMPARE(player.queued(), 0);
        QCOMPARE(player.dropped(), 0);
    }

    // A full queue drops its oldest waiting messages and counts them.
    void aFullQueueDropsTheOldest() {
        Watched watched;
        QVERIFY(watched.start());
        BrokerServer &broker = watched.broker;
        Heard &heard = *watched.heard;

        // The gate is shut before open, so no message can leave while the eight are queued.
        TcpGate gate(broker.port());
        gate.shut();
        MqttLink::Options options = plain(gate.port(), u"player"_s);
        options.queueLimit = 5;
        MqttLink player(options);
        player.open();
        // With a limit of 5, queuing 1 to 8 drops 1, 2 and 3 as 6, 7 and 8 arrive, leaving 4 to 8
        // waiting and a drop count of 3.
        for (int i = 1; i <= 8; ++i) player.queue(u"hall/events"_s, QByteArray::number(i));
        QCOMPARE(player.queued(), 5);
        QCOMPARE(player.dropped(), 3);
        gate.open();
        // Only the five survivors reach the observer, in the order they were queued.
        QTRY_COMPARE_WITH_TIMEOUT(heard.payloads.size(), 5, kConnectWaitMs * 2);
        QCOMPARE(heard.payloads, (QList<QByteArray>{"4", "5", "6", "7", "8"}));
    }

    void tooLargeMessagesAreNotHandedOn() {
        BrokerServer broker;
        QVERIFY2(broker.start(), broker.output().constData());
        MqttLink::Options options = plain(broker.port(), u"small"_s);
        // A limit of 1024 bytes, against which the 2048-byte payload below is too large and
        // "small" is not.
        options.messageLimit = 1024;
        MqttLink link(options);
        Heard heard(link);
        link.subscribe(u"cmd"_s);
        link.open();
        QVERIFY(waitConnected(link));
        MqttLink office(plain(broker.port(), u"office"_s));
        office.open();
        QVERIFY(waitConnected(office));
        // The small message is sent after the large one, so once it is heard the large one has had
        // its chance to arrive and was not emitted.
        QVERIFY(office.send(u"cmd"_s, QByteArray(2048, 'x')));
        QVERIFY(office.send(u"cmd"_s, "small"));
        QTRY_COMPARE(heard.payloads.size(), 1);
        QCOMPARE(heard.payloads.first(), "small");
    }

    void tlsWithTheCampusAuthority_data() {
        QTest::addColumn<bool>("ownAuthority");
        QTest::newRow("the broker's authority") << true;
        QTest::newRow("another authority") << false;
    }
    // Both rows use the same TLS broker; only the certificate authority file given to the link
    // differs.
    void tlsWithTheCampusAuthority() {
        QFETCH(bool, ownAuthority);
        BrokerServer::Options tls;
        tls.tls = true;
        BrokerServer broker(tls);
        QVERIFY2(broker.start(), broker.output().constData());
        QTemporaryDir other;
        MqttLink::Options options = plain(broker.port(), u"tls"_s);
        options.host = u"localhost"_s;
        options.tls = true;
        if (ownAuthority) {
            options.caFile = broker.caFile();
        } else {
            // A certificate authority of its own that never signed the broker's certificate.
            QVERIFY(BrokerServer::run(
                u"openssl"_s,
                {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"1"_s,
                 u"-subj"_s, u"/CN=Stranger"_s, u"-keyout"_s, u"k.pem"_s, u"-out"_s, u"ca.pem"_s},
                other.path()));
            // The link is told to trust only this stranger authority, so verifying the broker's
            // certificate must fail.
            options.caFile = other.filePath(u"ca.pem"_s);
        }
        MqttLink link(options);
        QSignalSpy lost(&link, &MqttLink::disconnected);
        link.open();
        if (ownAuthority) {
            QVERIFY(waitConnected(link));
            QVERIFY(link.send(u"t"_s, "over TLS"));
        } else {
            // On failure the problem text must mention certificate, in any case, or TLS, and the
            // link must stay disconnected.
            QVERIFY(lost.wait(kConnectWaitMs));
            QVERIFY(!link.isConnected());
            QVERIFY2(link.problem().contains(u"certificate"_s, Qt::CaseInsensitive) ||
                         link.problem().contains(u"TLS"_s),
                     qPrintable(link.problem()));
        }
    }

    // The broker knows one account; the rows give its right password, a wrong one, and null user
    // and password.
    void accountsTheBrokerRefuses_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("its password") << u"hall"_s << u"s3cret"_s << true;
        QTest::newRow("a wrong password") << u"hall"_s << u"guess"_s << false;
        QTest::newRow("no account") << QString() << QString() << false;
    }
    // The client id is the account name in every row; only the credentials differ, so a refusal
    // can come only from them.
    void accountsTheBrokerRefuses() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        BrokerServer::Options accounts;
        accounts.users = {{u"hall"_s, u"s3cret"_s}};
        BrokerServer broker(accounts);
        QVERIFY2(broker.start(), broker.output().constData());
        MqttLink::Options options = plain(broker.port(), u"hall"_s);
        options.user = user;
        options.password = password;
        MqttLink link(options);
        QSignalSpy lost(&link, &MqttLink::disconnected);
        link.open();
        if (accepted) {
            QVERIFY(waitConnected(link));
        } else {
            // A refusal ends in disconnected, and the problem text must carry the refusal wording
            // checked below.
            QVERIFY(lost.wait(kConnectWaitMs));
            QVERIFY2(link.problem().contains(u"拒绝"_s), qPrintable(link.problem()));
            QVERIFY(!link.isConnected());
        }
    }

    // A campus file whose connection would be unsafe or cannot be made gives no options, and
    // so no connection, with the reason.
    void optionsFromTheCampusFile_data() {
        // mode selects the password file's permissions; problem is a substring expected in the
        // reason, empty when options must be produced.
        QTest::addColumn<QString>("broker");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("problem");
        QTest::newRow("local, private password")
            << u"mqtt://127.0.0.1:1883"_s << QByteArray("s3cret\n") << 0600 << QString();
        QTest::newRow("password others can read")
            << u"mqtt://127.0.0.1:1883"_s << QByteArray("s3cret\n") << 0644 << u"chmod 600"_s;
        QTest::newRow("empty password")
            << u"mqtt://127.0.0.1:1883"_s << QByteArray("\n") << 0600 << u"空的"_s;
        // A plain mqtt scheme to a host other than the local machine is refused with a reason
        // containing insecure.
        QTest::newRow("plain to another machine")
            << u"mqtt://office.example:1883"_s << QByteArray("s3cret\n") << 0600 << u"insecure"_s;
    }
    // The campus file is decoded the same way in each row; which rows get options depends on
    // fromConfig alone.
    void optionsFromTheCampusFile() {
        QFETCH(QString, broker);
        QFETCH(QByteArray, password);
        QFETCH(int, mode);
        QFETCH(QString, problem);
        QTemporaryDir folder;
        QFile secret(folder.filePath(u"hall.pass"_s));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write(password);
        secret.close();
        // Only two permission sets are made: 0600 gives owner read and write, any other mode adds
        // group and other read, which is what the 0644 row needs.
        QVERIFY(QFile::setPermissions(
            secret.fileName(),
            QFileDevice::Permissions(mode == 0600
                                         ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                         : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther)));
        // The password file is named relative to the campus file, and decode gets the folder as
        // its second argument, where hall.pass was written.
        const QByteArray file =
            u"{\"format\": \"quillmere-campus\", \"version\": 1, \"broker\": \"%1\", "
            "\"site\": \"north\", \"player\": \"hall\", \"user\": \"hall\", "
            "\"passwordFile\": \"hall.pass\"}"_s.arg(broker)
                .toUtf8();
        // Decoding must succeed in every row, so each refusal comes from fromConfig, with the
        // reason written into why.
        const CampusConfig::ReadResult read = CampusConfig::decode(file, folder.path());
        QCOMPARE(read.status, CampusConfig::ReadResult::Status::Loaded);
        QString why;
        const std::optional<MqttLink::Options> options =
            MqttLink::Options::fromConfig(read.config, &why);
        // With no problem expected, the password must come back without the file's trailing
        // newline, and the client id joins site and player with a hyphen.
        if (problem.isEmpty()) {
            QVERIFY2(options.has_value(), qPrintable(why));
            QCOMPARE(options->password, u"s3cret"_s);
            QCOMPARE(options->clientId, u"north-hall"_s);
        } else {
            QVERIFY(!options.has_value());
            QVERIFY2(why.contains(problem), qPrintable(why));
        }
    }
};

// A main with a QCoreApplication and no GUI; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(MqttLinkTest)
#include "tst_mqttlink.moc"
