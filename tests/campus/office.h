#pragma once

#include <QJsonValue>
#include <QObject>
#include <QTest>
#include <memory>
#include <optional>

#include "campus/campusmessages.h"
#include "campus/mqttlink.h"

// The campus office as a test plays it, on a broker of 127.0.0.1: it hears every player's
// status, events and replies, and sends commands and schedules.
class Office : public QObject {
public:
    struct Heard {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    Office(int port, const QString &clientId) : Office(plain(port, clientId)) {}
    // With the broker's TLS and the office's account, say.
    explicit Office(const MqttLink::Options &options) {
        m_link = std::make_unique<MqttLink>(options);
        connect(m_link.get(), &MqttLink::received, this,
                [this](const QString &topic, const QByteArray &payload, bool retained) {
                    heard.append({topic, payload, retained});
                });
        for (const QString &filter :
             {CampusTopics::anyStatus(), CampusTopics::anyEvents(), CampusTopics::anyReply()})
            m_link->subscribe(filter);
        m_link->open();
    }

    static MqttLink::Options plain(int port, const QString &clientId) {
        MqttLink::Options options;
        options.host = QStringLiteral("127.0.0.1");
        options.port = port;
        options.clientId = clientId;
        options.keepaliveSeconds = 5;
        return options;
    }

    MqttLink &link() { return *m_link; }
    bool isConnected() const { return m_link->isConnected(); }

    // Every status a player published, in the order heard.
    QList<PlayerStatus> statuses(const QString &site, const QString &player) const {
        QList<PlayerStatus> found;
        const QString topic = CampusTopics::status(site, player);
        for (const Heard &one : heard) {
            if (one.topic != topic || one.payload.isEmpty()) continue;
            QString problem;
            if (const auto status = PlayerStatus::fromJson(one.payload, &problem))
                found.append(*status);
        }
        return found;
    }
    std::optional<PlayerStatus> lastStatus(const QString &site, const QString &player) const {
        const QList<PlayerStatus> all = statuses(site, player);
        if (all.isEmpty()) return std::nullopt;
        return all.last();
    }

    // Every event a player sent, in the order heard.
    QList<PlayerEvent> events(const QString &site, const QString &player) const {
        QList<PlayerEvent> found;
        const QString topic = CampusTopics::events(site, player);
        for (const Heard &one : heard) {
            if (one.topic != topic) continue;
            QString problem;
            if (const auto event = PlayerEvent::fromJson(one.payload, &problem))
                found.append(*event);
        }
        return found;
    }

    // The replies a player gave, in the order heard.
    QList<CommandReply> replies(const QString &site, const QString &player) const {
        QList<CommandReply> found;
        const QString topic = CampusTopics::reply(site, player);
        for (const Heard &one : heard) {
            if (one.topic != topic) continue;
            QString problem;
            if (const auto reply = CommandReply::fromJson(one.payload, &problem))
                found.append(*reply);
        }
        return found;
    }

    // Sends `payload` as a command to a player and waits (bounded) for the next reply it
    // gives; none when none came.
    std::optional<CommandReply> command(const QString &site, const QString &player,
                                        const QByteArray &payload, bool retain = false) {
        const qsizetype before = replies(site, player).size();
        if (!m_link->send(CampusTopics::command(site, player), payload, 1, retain))
            return std::nullopt;
        if (!QTest::qWaitFor([&] { return replies(site, player).size() > before; }, 10000))
            return std::nullopt;
        return replies(site, player).at(before);
    }

    // Publishes `payload` retained (empty: takes it back), and waits (bounded) until the
    // broker has it: the office hears it back. A client that subscribes later gets it as kept.
    bool sendKept(const QString &topic, const QByteArray &payload) {
        m_link->subscribe(topic);
        const qsizetype before = heard.size();
        if (!m_link->send(topic, payload, 1, true)) return false;
        return QTest::qWaitFor(
            [&] {
                for (qsizetype at = before; at < heard.size(); ++at) {
                    if (heard[at].topic == topic && heard[at].payload == payload) return true;
                }
                return false;
            },
            10000);
    }

    QList<Heard> heard;

private:
    std::unique_ptr<MqttLink> m_link;
};
