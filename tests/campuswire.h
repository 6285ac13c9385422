#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

#include "campus/campusmessages.h"
#include "campus/campusoffice.h"

// The office's broker for a test that feeds it directly: what it sends and subscribes to is
// recorded, and a status is handed to it as the link would.
struct CampusWire {
    struct Message {
        QString topic;
        QByteArray payload;
        bool retain = false;
    };
    QList<Message> sent;
    QStringList filters;
    bool accepts = true;  // false: every send fails, as with a connection that just broke

    CampusOffice::Wire wire() {
        return {.send =
                    [this](const QString &topic, const QByteArray &payload, bool retain) {
                        if (!accepts) return false;
                        sent.append({topic, payload, retain});
                        return true;
                    },
                .subscribe = [this](const QString &filter, int) { filters.append(filter); }};
    }

    // The commands sent, as "site/player cmd".
    QStringList commands() const {
        QStringList commands;
        for (const Message &message : sent) {
            const auto topic = CampusTopics::readPlayerTopic(message.topic);
            if (!topic || topic->kind != QStringLiteral("cmd")) continue;
            const auto read = CampusCommand::fromJson(message.payload);
            const auto *command = std::get_if<CampusCommand>(&read);
            commands.append(topic->site + u'/' + topic->player + u' ' +
                            (command ? CommandLog::commandName(*command) : QStringLiteral("?")));
        }
        return commands;
    }
};

// A player's status as a player of the full edition publishes it.
inline PlayerStatus statusOf(const QString &sound, const QString &follow = {},
                             const QString &scheduleHash = {}) {
    PlayerStatus status;
    status.program = QStringLiteral("quillmere");
    status.version = QStringLiteral("0.1.0");
    status.edition = QStringLiteral("full");
    status.folder = QStringLiteral("bells");
    status.sound = sound;
    status.nextBell = QStringLiteral("08:00:00 第1行");
    status.today = QStringLiteral("上课日");
    status.follow = follow;
    status.scheduleHash = scheduleHash;
    status.clock.known = true;
    status.clock.synchronised = true;
    status.sentAt = QDateTime::currentDateTimeUtc();
    return status;
}

// Hands `office` a player's status as its link would.
inline void feedStatus(CampusOffice &office, const QString &site, const QString &player,
                       const PlayerStatus &status, bool retained = false,
                       const QDateTime &heardAt = QDateTime::currentDateTimeUtc()) {
    office.receive(CampusTopics::status(site, player), status.toJson(), retained, heardAt);
}

// A command's answer from `site`/`player`.
inline void feedReply(CampusOffice &office, const QString &site, const QString &player,
                      const QString &id, bool ok, const QString &reason = {}) {
    CommandReply reply;
    reply.id = id;
    reply.ok = ok;
    reply.reason = reason;
    office.receive(CampusTopics::reply(site, player), reply.toJson(), false,
                   QDateTime::currentDateTimeUtc());
}
