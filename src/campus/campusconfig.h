#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/// Where a player stands on a campus: `campus.json` beside the schedules. Without that file
/// nothing of the campus runs; with it, the player names itself to the office's broker as
/// `site`/`player` and may follow a schedule the office publishes.
///
///     {"format": "quillmere-campus", "version": 1, "broker": "mqtts://office.example:8883",
///      "site": "north", "player": "hall", "follow": "main", "keepalive": 10, "ca": "ca.pem",
///      "cert": "hall.pem", "key": "hall.key", "user": "hall", "passwordFile": "hall.pass",
///      "insecure": false}
///
/// Keys it does not know are passed over. The files it names are found from the schedule
/// folder when their paths are relative.
struct CampusConfig {
    /// The broker's address: "mqtt://host:port" (plain) or "mqtts://host:port" (TLS); the
    /// port defaults to 1883 or 8883.
    QString host;
    int port = 0;
    bool tls = false;
    /// This player's names: letters, digits, "-" and "_".
    QString site;
    QString player;
    /// The name of the published schedule it plays; empty for none.
    QString follow;
    int keepaliveSeconds = kDefaultKeepaliveSeconds;
    /// Absolute paths; empty where the file names none.
    QString caFile;
    QString certFile;
    QString keyFile;
    QString user;
    QString passwordFile;
    /// Plain MQTT to another machine, asked for in so many words.
    bool insecure = false;

    static constexpr int kDefaultKeepaliveSeconds = 10;
    /// A campus file is a few hundred bytes.
    static constexpr qint64 kMaxFileBytes = 64 * 1024;
    static QString fileName();  // "campus.json"

    struct ReadResult;
    /// The file's bytes read as a campus file of the schedule folder `folder`.
    static ReadResult decode(const QByteArray &bytes, const QString &folder);
    /// The campus file of the schedule folder `folder`.
    static ReadResult read(const QString &folder);
    /// Whether the bytes say they are a campus file (its "format"), whatever else is wrong.
    static bool looksLikeCampus(const QByteArray &bytes);

    /// Whether the broker is on this machine (a loopback name or address).
    bool brokerIsLocal() const;
    /// What a connection would be refused for, each with its reason, in Chinese: plain MQTT
    /// to another machine without "insecure", a file named that is missing or cannot be
    /// read, a password or key file that others can read, a certificate without its key.
    /// Looks at the files as they are now.
    QStringList connectionProblems() const;
};

/// What became of a campus file.
struct CampusConfig::ReadResult {
    enum class Status { Missing, Loaded, Rejected };
    Status status = Status::Missing;
    CampusConfig config;
    /// Why it was rejected, for the operator, in Chinese.
    QString detail;
};
