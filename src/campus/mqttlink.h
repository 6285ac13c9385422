#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

struct CampusConfig;

/// One connection to the campus broker, kept up for as long as the object lives. libmosquitto's
/// network thread connects, and after a broker restart, a network cut or a broker that is not
/// there yet it tries again with a backoff of at most kMaxRetrySeconds, so a broker that answers
/// again is reached within that time. What it hears reaches the owner's thread as signals.
///
/// Topics subscribed to are subscribed to again on every connection. Messages published with
/// send() while there is no connection are not sent; queue() keeps QoS 1 messages in a bounded
/// queue, in order, until the broker has acknowledged each, and counts those it had to drop.
class MqttLink : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxRetrySeconds = 4;
    /// How many queued messages wait for the broker at most; the oldest go first.
    static constexpr int kDefaultQueueLimit = 1000;
    /// The largest message handed on; larger ones are not.
    static constexpr int kDefaultMessageLimit = 16 * 1024 * 1024;
    /// How long a queued message waits, connected, for the broker's acknowledgement before it
    /// is sent again (QoS 1: a message may arrive twice, never not at all).
    static constexpr int kResendMs = 5000;

    struct Will {
        QString topic;
        QByteArray payload;
        bool retain = true;
    };
    struct Options {
        QString host;
        int port = 1883;
        bool tls = false;
        QString caFile;    // TLS: the authority the broker's certificate is checked against
        QString certFile;  // TLS: this client's certificate and key, where the broker asks
        QString keyFile;
        QString user;
        QString password;
        QString clientId;
        int keepaliveSeconds = 10;
        std::optional<Will> will;
        int queueLimit = kDefaultQueueLimit;
        int messageLimit = kDefaultMessageLimit;

        /// A campus player's options: its broker, files and password (read from its file),
        /// or why there are none (the file's problems, CampusConfig::connectionProblems).
        static std::optional<Options> fromConfig(const CampusConfig &config, QString *problem);
    };

    explicit MqttLink(Options options, QObject *parent = nullptr);
    /// Disconnects as a client that leaves: the broker does not publish the will.
    ~MqttLink() override;

    /// Starts connecting, and keeps connected from then on. Once.
    void open();
    bool isConnected() const { return m_connected; }
    /// Subscribes now if connected, and on every later connection (QoS 1).
    void subscribe(const QString &filter);
    /// Publishes now; false when there is no connection or the client refused it.
    bool send(const QString &topic, const QByteArray &payload, int qos = 1, bool retain = false);
    /// Publishes with QoS 1 when the broker has acknowledged the messages queued before; kept
    /// until then, across lost connections. The oldest are dropped when the queue is full.
    void queue(const QString &topic, const QByteArray &payload);
    int queued() const;
    /// How many queued messages were dropped because the queue was full, since the start.
    qint64 dropped() const { return m_dropped; }
    /// Why the last connection failed or ended, in Chinese; empty while connected.
    const QString &problem() const { return m_problem; }

Q_SIGNALS:
    void connected();
    /// The connection failed or ended; `reason` says why (problem()). Tried again by itself.
    void disconnected(const QString &reason);
    /// A message on a subscribed topic; `retained` when the broker kept it from before.
    void received(const QString &topic, const QByteArray &payload, bool retained);

private:
    struct Client;
    struct Pending {
        QString topic;
        QByteArray payload;
    };
    // Called on the owner's thread with what the network thread heard.
    void onConnected();
    void onDisconnected(const QString &reason);
    void onPublished(int mid);
    void sendQueued();
    void resendQueued();

    Options m_options;
    std::unique_ptr<Client> m_client;
    bool m_connected = false;
    QStringList m_filters;
    std::deque<Pending> m_queue;
    std::optional<int> m_queuedInFlight;  // the message id of the queue's head, once sent
    QTimer m_resend;
    qint64 m_dropped = 0;
    QString m_problem;
};
