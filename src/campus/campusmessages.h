#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <variant>

#include "playback/clocksync.h"

/// The campus's topics and messages, as the README documents them. Every message is a JSON
/// object; every one read is size-limited and checked field by field, and one that is not what
/// it should be is a reason in Chinese, never a partly read message.
namespace CampusTopics {
/// "quillmere/v1/<site>/<player>/status", "…/events", "…/cmd", "…/reply".
QString status(const QString &site, const QString &player);
QString events(const QString &site, const QString &player);
QString command(const QString &site, const QString &player);
QString reply(const QString &site, const QString &player);
/// "quillmere/v1/<site>/schedules/<name>": a schedule the office publishes (retained).
QString schedule(const QString &site, const QString &name);
/// Every player's status, events and replies, for the office.
QString anyStatus();
QString anyEvents();
QString anyReply();

/// A player's topic read back: its site, its name and the last level ("status", "events",
/// "cmd", "reply"); none for any other topic.
struct PlayerTopic {
    QString site;
    QString player;
    QString kind;
};
std::optional<PlayerTopic> readPlayerTopic(const QString &topic);
/// Letters, digits, "-" and "_", 1 to 64 of them: a site's, a player's or a schedule's name.
bool isName(const QString &name);
}  // namespace CampusTopics

/// What a player publishes, retained, on its status topic; the will is the same with
/// `online` false.
struct PlayerStatus {
    bool online = true;
    QString program;  // "quillmere", "quillmere-solo"
    QString version;
    QString edition;  // "full", "solo"
    QString folder;   // the schedule folder's name
    QString sound;    // where the sound goes, as the status line says it
    QString nextBell;
    QString today;  // today's calendar word
    QString templateName;
    QString follow;        // the published schedule it plays; empty for none
    QString scheduleHash;  // hex SHA-256 of the schedule file's bytes; empty when none
    QString calendarHash;
    bool unsavedEdits = false;
    ClockSync clock;
    QString lastFailure;
    QString alert;  // the alert that sounds; empty for none
    qint64 droppedEvents = 0;
    QDateTime sentAt;  // UTC, to the millisecond; written as now when not set

    static constexpr int kMaxBytes = 16 * 1024;
    /// Never more than kMaxBytes: where the texts would not fit, each is cut short.
    QByteArray toJson() const;
    /// The status in `bytes`, or why it is none (`problem`).
    static std::optional<PlayerStatus> fromJson(const QByteArray &bytes, QString *problem);
    bool operator==(const PlayerStatus &) const = default;
};

/// One play log line, as an event (QoS 1); `seq` counts a player's events from its start.
struct PlayerEvent {
    qint64 seq = 0;
    QString line;
    QDateTime sentAt;  // written as now when not set

    static constexpr int kMaxBytes = 16 * 1024;
    /// Never more than kMaxBytes: a line that would not fit is cut short.
    QByteArray toJson() const;
    static std::optional<PlayerEvent> fromJson(const QByteArray &bytes, QString *problem);
    bool operator==(const PlayerEvent &) const = default;
};

/// A command to one player: {"id": "…", "cmd": "…"} and its arguments.
struct CampusCommand {
    enum class Kind { Stop, RestToday, RingToday, Reload, RingRow, AlertStart, AlertStop };
    QString id;
    Kind kind = Kind::Stop;
    int row = 0;    // RingRow: 1 for the table's first row
    QString alert;  // AlertStart: the alert's name

    static constexpr int kMaxBytes = 4 * 1024;
    /// The command's name as its "cmd" field spells it ("rest-today").
    static QString name(Kind kind);
    QByteArray toJson() const;
    /// A command that could not be read: the id it carried (null when none could be read)
    /// and why.
    struct Refusal {
        QJsonValue id;
        QString reason;
    };
    static std::variant<CampusCommand, Refusal> fromJson(const QByteArray &bytes);
    bool operator==(const CampusCommand &) const = default;
};

/// A player's answer to a command: {"id": …, "ok": true} or {"id": …, "ok": false,
/// "reason": "…"}.
struct CommandReply {
    QJsonValue id;  // the command's, or null
    bool ok = true;
    QString reason;

    static constexpr int kMaxBytes = 4 * 1024;
    /// An id that no command could carry is written as null; a long reason is cut short.
    QByteArray toJson() const;
    static std::optional<CommandReply> fromJson(const QByteArray &bytes, QString *problem);
    bool operator==(const CommandReply &) const = default;
};

/// A schedule the office publishes: the schedule file's text, and the calendar's when it comes
/// along, with the SHA-256 of the schedule text's UTF-8 bytes.
struct SchedulePush {
    QByteArray schedule;
    std::optional<QByteArray> calendar;

    static constexpr int kMaxBytes = 16 * 1024 * 1024;
    /// The message, with the hash of `schedule`.
    QByteArray toJson() const;
    /// The push in `bytes`, or why it is refused (`problem`): too large, no push, a hash that
    /// does not match.
    static std::optional<SchedulePush> fromJson(const QByteArray &bytes, QString *problem);
    bool operator==(const SchedulePush &) const = default;
};

/// Hex SHA-256 of `bytes`, as status messages and pushes carry it.
QString contentHash(const QByteArray &bytes);
