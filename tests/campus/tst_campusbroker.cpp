/*
 * Starts a private Mosquitto broker with three password accounts (office, hall, gym) and the
 * campus ACL, connects one MqttLink per account, and checks which publishes the broker lets
 * through and which subscriptions receive what. initTestCase builds the broker and all three links
 * once, and every test then shares them, so the subscriptions chosen there decide what each test
 * can observe. The office subscribes to everything under the campus prefix and serves as the
 * witness of what the broker accepted; each test clears the list it inspects before publishing,
 * then waits for a message it knows must arrive.
 */
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include "brokerserver.h"
#include "campus/mqttlink.h"

using namespace Qt::Literals::StringLiterals;

// The broker as the README sets it up, with the ACL the package ships
// (data/campus/acl): each player writes only its own topics, and only the office's account
// sends commands and schedules.
class CampusBrokerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BrokerServer> m_broker;
    // One link per account, opened in initTestCase and kept for every test; the hall subscribes to
    // nothing and only sends.
    std::unique_ptr<MqttLink> m_office;
    std::unique_ptr<MqttLink> m_hall;
    std::unique_ptr<MqttLink> m_gym;
    // What each heard, in order, as "topic payload".
    QStringList m_officeHeard;
    // Filled only by the gym's link, which subscribes to command and schedule topics, so
    // whoMayReadWhat can see exactly what the ACL let the gym read.
    QStringList m_gymHeard;

    // Client id and user are both the account name, and the password is the name plus "-secret",
    // the same rule initTestCase uses to register accounts. Passing a null `heard` leaves the
    // link's messages unrecorded; the filters are subscribed before the link is opened.
    std::unique_ptr<MqttLink> link(const QString &user, QStringList *heard,
                                   const QStringList &filters) {
        MqttLink::Options options;
        options.host = u"127.0.0.1"_s;
        options.port = m_broker->port();
        options.clientId = user;
        options.user = user;
        options.password = user + u"-secret"_s;
        auto result = std::make_unique<MqttLink>(options);
        if (heard != nullptr) {
            connect(result.get(), &MqttLink::received,
                    [heard](const QString &topic, const QByteArray &payload, bool) {
                        // Each entry is "topic payload"; the retained flag is ignored, so a
                        // retained and a plain message look the same here.
                        heard->append(topic + u' ' + QString::fromUtf8(payload));
                    });
        }
        for (const QString &filter : filters) result->subscribe(filter);
        result->open();
        return result;
    }

    // Returns at once when already connected; otherwise waits up to ten seconds for the connected
    // signal, then checks isConnected again in case the connection came up before the spy existed.
    static bool connected(MqttLink &link) {
        if (link.isConnected()) return true;
        QSignalSpy spy(&link, &MqttLink::connected);
        return spy.wait(10000) || link.isConnected();
    }

private Q_SLOTS:
    void initTestCase() {
        // Without mosquitto or openssl the whole test case is skipped rather than failed.
        if (const QString reason = BrokerServer::skipReason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        // The ACL is read from the package's data folder, so the test exercises the shipped rules
        // rather than a copy.
        QFile acl(QFINDTESTDATA("../../data/campus/acl"));
        QVERIFY2(acl.open(QIODevice::ReadOnly), "data/campus/acl");
        BrokerServer::Options options;
        options.acl = QString::fromUtf8(acl.readAll());
        for (const QString &user : {u"office"_s, u"hall"_s, u"gym"_s}) {
            options.users.append({user, user + u"-secret"_s});
        }
        m_broker = std::make_unique<BrokerServer>(options);
        // On failure the broker's own log becomes the message.
        QVERIFY2(m_broker->start(), m_broker->output().constData());
        m_office = link(u"office"_s, &m_officeHeard, {u"quillmere/v1/#"_s});
        m_hall = link(u"hall"_s, nullptr, {});
        // The gym also subscribes to the hall's command topic; whoMayReadWhat relies on the ACL
        // keeping those messages from it.
        m_gym = link(u"gym"_s, &m_gymHeard,
                     {u"quillmere/v1/north/gym/cmd"_s, u"quillmere/v1/north/hall/cmd"_s,
                      u"quillmere/v1/north/schedules/+"_s});
        QVERIFY(connected(*m_office));
        QVERIFY(connected(*m_hall));
        QVERIFY(connected(*m_gym));
    }

    // A message the broker refuses is dropped without a word (MQTT 3.1.1); the sender's next
    // message, which it allows, comes after it in order, so its arrival shows the first
    // never will.
    void whoMayWriteWhat_data() {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("topic");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("a player's own status")
            << u"hall"_s << u"quillmere/v1/north/hall/status"_s << true;
        QTest::newRow("a player's own events")
            << u"hall"_s << u"quillmere/v1/north/hall/events"_s << true;
        QTest::newRow("another player's status")
            << u"hall"_s << u"quillmere/v1/north/gym/status"_s << false;
        QTest::newRow("a command from a player")
            << u"hall"_s << u"quillmere/v1/north/gym/cmd"_s << false;
        QTest::newRow("a command to itself")
            << u"hall"_s << u"quillmere/v1/north/hall/cmd"_s << false;
        QTest::newRow("a schedule from a player")
            << u"hall"_s << u"quillmere/v1/north/schedules/main"_s << false;
        QTest::newRow("a command from the office")
            << u"office"_s << u"quillmere/v1/north/gym/cmd"_s << true;
        QTest::newRow("a schedule from the office")
            << u"office"_s << u"quillmere/v1/north/schedules/main"_s << true;
    }
    void whoMayWriteWhat() {
        QFETCH(QString, sender);
        QFETCH(QString, topic);
        QFETCH(bool, allowed);
        // Any sender other than "office" is taken to be the hall, which covers every row.
        MqttLink &from = sender == u"office"_s ? *m_office : *m_hall;
        // The marker goes to the sender's own status topic, which every row's sender may write, so
        // it always arrives and bounds the wait.
        const QString marker = u"quillmere/v1/north/%1/status"_s.arg(sender);
        const QByteArray tag = QTest::currentDataTag();
        m_officeHeard.clear();
        QVERIFY(from.send(topic, tag));
        QVERIFY(from.send(marker, "marker " + tag));
        const QString markerLine = marker + u" marker "_s + QString::fromUtf8(tag);
        // Once the marker is heard, the tagged message sent before it has either arrived already
        // or been dropped for good.
        QTRY_VERIFY(m_officeHeard.contains(markerLine));
        // The data tag is the payload, so the check matches only this row's message.
        QCOMPARE(m_officeHeard.contains(topic + u' ' + QString::fromUtf8(tag)), allowed);
    }

    // A player reads its own commands and the published schedules, not another's commands.
    void whoMayReadWhat() {
        m_gymHeard.clear();
        // The hall's command is sent first, before the gym's, by the same link; if the gym were
        // allowed to read it, it would show up ahead of the gym's command.
        QVERIFY(m_office->send(u"quillmere/v1/north/hall/cmd"_s, "for the hall"));
        QVERIFY(m_office->send(u"quillmere/v1/north/schedules/main"_s, "schedule"));
        QVERIFY(m_office->send(u"quillmere/v1/north/gym/cmd"_s, "for the gym"));
        QTRY_VERIFY(m_gymHeard.contains(u"quillmere/v1/north/gym/cmd for the gym"_s));
        // Comparing the whole list, not just membership, proves the hall's command never reached
        // the gym and that the schedule and the gym's command arrived in the order sent.
        QCOMPARE(m_gymHeard, (QStringList{u"quillmere/v1/north/schedules/main schedule"_s,
                                          u"quillmere/v1/north/gym/cmd for the gym"_s}));
    }
};

QTEST_GUILESS_MAIN(CampusBrokerTest)
#include "tst_campusbroker.moc"
