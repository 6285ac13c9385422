#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

#include "campus/campusmessages.h"
#include "campus/commandlog.h"
#include "campus/mqttlink.h"
#include "campus/seenplayers.h"

struct CampusConfig;

/// The office's side of the campus: it listens to every player's status and answers on the
/// broker, and to the schedules published to the sites it sees, and keeps what they say in
/// its two tables (the players, the commands and their answers); it publishes schedules and
/// sends commands. Nothing here waits: what it hears comes as signals of the link, and what it
/// sends is handed to the link's own thread.
class CampusOffice : public QObject {
    Q_OBJECT

public:
    /// How the office reaches the broker: its link, or a test's stand-in.
    struct Wire {
        /// Publishes with QoS 1; false when the message could not be handed on.
        std::function<bool(const QString &topic, const QByteArray &payload, bool retain)> send;
        /// Subscribes with `qos`, now and after every reconnection.
        std::function<void(const QString &filter, int qos)> subscribe;
    };
    struct Options {
        /// A command without an answer after this long is told as unanswered.
        std::chrono::milliseconds answerTimeout = CommandLog::kDefaultTimeout;
        /// How often at most the tables hand their changes to the views.
        std::chrono::milliseconds batchInterval = SeenPlayers::kDefaultBatchInterval;
    };

    /// Listens to `link`, which outlives the office, and talks through it.
    explicit CampusOffice(MqttLink &link, const Options &options, QObject *parent = nullptr);
    explicit CampusOffice(MqttLink &link) : CampusOffice(link, Options{}) {}
    /// Talks through `wire` and hears what receive() is handed.
    CampusOffice(Wire wire, const Options &options, QObject *parent = nullptr);

    /// The connection of the office of a campus file's player: the same broker and
    /// credentials, another client id ("…-office", so that the two do not push each other
    /// off), and no last will (the office has no status). None, with the reason, when the
    /// file's connection would be refused.
    static std::optional<MqttLink::Options> linkOptions(const CampusConfig &config,
                                                        QString *problem);

    /// A message from the broker, heard at `heardAt` (the office's clock, UTC); `retained`
    /// when the broker kept it from before the office subscribed.
    void receive(const QString &topic, const QByteArray &payload, bool retained,
                 const QDateTime &heardAt);
    /// The broker was reached, or lost (`problem` says why, in Chinese).
    void setConnected(bool connected, const QString &problem = {});
    bool isConnected() const { return m_connected; }
    const QString &connectionProblem() const { return m_problem; }

    SeenPlayers &players() { return m_players; }
    const SeenPlayers &players() const { return m_players; }
    CommandLog &commands() { return m_commands; }

    /// Sends `command` to each player named by its key ("site/name"), each with an id of its
    /// own; what becomes of each is kept in commands(). A player known to be offline is not
    /// sent to. Returns the ids, in the order of the keys.
    QStringList sendCommand(const CampusCommand &command, const QStringList &playerKeys);

    /// Publishes the schedule file's bytes `schedule`, and the calendar file's when given,
    /// retained, as the schedule `name` of each of `sites`. Both are checked first as the
    /// players read them: nothing is published that they would refuse. Empty on success;
    /// else why not, or to which sites not, in Chinese.
    QString publishSchedule(const QString &name, const QByteArray &schedule,
                            const std::optional<QByteArray> &calendar, const QStringList &sites);
    /// Why the schedule and calendar cannot be published as `name`, in Chinese: a name that
    /// is none, a file the players would refuse, a message too large. Empty when they can.
    static QString publicationProblem(const QString &name, const QByteArray &schedule,
                                      const std::optional<QByteArray> &calendar);

Q_SIGNALS:
    /// The broker was reached or lost.
    void connectionChanged();

private:
    void seeSite(const QString &site);
    void takeSchedule(const QString &site, const QString &name, const QByteArray &payload);

    Wire m_wire;
    SeenPlayers m_players;
    CommandLog m_commands;
    QSet<QString> m_sites;  // whose published schedules are subscribed to
    bool m_connected = false;
    QString m_problem;
};
