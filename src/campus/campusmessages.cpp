/*
 * Builds and reads the campus's MQTT topic names and JSON messages: player status, play log
 * events, commands, command replies and schedule pushes. Each reader runs the same path.
 * `readObject` checks the size and parses the bytes, `Fields` reads each field in turn and keeps
 * only the first problem, and `refused` hands that problem back with no message. Each writer
 * builds a `QJsonObject` and passes it through `encode`. Status, event and reply writers clip long
 * texts so the result stays under the type's byte limit. A schedule push carries the SHA-256 of
 * its schedule text, and its reader checks that hash.
 */
#include "campusmessages.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cmath>
#include <limits>

#include "schedule/jsontext.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The topic root. `readPlayerTopic` compares its two levels "quillmere" and "v1" separately and
// counts its 12 characters in `kLongest`, so changing the root means changing both.
constexpr QStringView kRoot = u"quillmere/v1";
constexpr QStringView kSchedules = u"schedules";
constexpr QStringView kPushFormat = u"quillmere-schedule-push";
constexpr int kPushVersion = 1;
// Bounds `isName`, and through it the longest player topic that `readPlayerTopic` accepts.
constexpr int kMaxNameLength = 64;
constexpr int kMaxIdLength = 128;
// The largest whole number a JSON reader in any language keeps exactly (2^53).
constexpr double kMaxCount = 9007199254740992.0;

// Each message is written compact, with U+FEFF escaped: Qt's reader would drop it where it
// begins a string (a schedule file saved with a byte-order mark, a play log line), and the
// schedule's hash would no longer match.
QByteArray encode(const QJsonObject &object) {
    // Every writer below goes through here, so every message leaves compact and with any U+FEFF
    // escaped.
    return escapeByteOrderMarks(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// `text` cut to `most` characters (its end replaced by "…"), never inside a surrogate pair.
QString clipped(const QString &text, qsizetype most) {
    // A text already short enough comes back untouched. For example, a 10-character text with
    // `most` 5 keeps 4 characters plus "…", so the result is 5 characters.
    if (text.size() <= most) return text;
    qsizetype end = most - 1;
    // If the kept part would end on a high surrogate, one more character is dropped so that no
    // half pair is left. The result is then one character shorter than `most`.
    if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end) + u'…';
}

// A message's bytes as an object, or why they are none. The size is checked before any
// parsing, so a flood of bytes costs nothing but its reception.
std::optional<QJsonObject> readObject(const QByteArray &bytes, qsizetype limit, QString *problem) {
    // `problem` must not be null here; each caller passes its own local string.
    if (bytes.size() > limit) {
        *problem = u"消息太大：%1 字节，最多 %2 字节"_s.arg(bytes.size()).arg(limit);
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // `jsonProblem` turns Qt's parse error into the operator's reason.
    if (error.error != QJsonParseError::NoError) {
        *problem = jsonProblem(error);
        return std::nullopt;
    }
    // Valid JSON that is an array or a bare value is refused here, before any field is read.
    if (!document.isObject()) {
        *problem = u"不是 JSON 对象"_s;
        return std::nullopt;
    }
    return document.object();
}

QString timeText(const QDateTime &time) { return time.toUTC().toString(Qt::ISODateWithMs); }

bool isHash(const QString &text) {
    // Compiled once and shared by every call. It accepts both letter cases, and `Fields::hash`
    // lowers the result afterwards.
    static const QRegularExpression kHash(u"^[0-9A-Fa-f]{64}$"_s);
    return kHash.match(text).hasMatch();
}

// The fields of one object read one by one; the first that is missing or not what it should
// be is the problem, and every later read gives a default.
class Fields {
public:
    // Only a reference to `object` is kept, so the object must outlive this `Fields`. Each
    // `fromJson` keeps its object alive for the whole read.
    explicit Fields(const QJsonObject &object) : m_object(object) {}

    bool ok() const { return m_problem.isEmpty(); }
    const QString &problem() const { return m_problem; }
    // Later failures are ignored, so the reason always names the first field that went wrong, in
    // reading order.
    void fail(const QString &why) {
        if (m_problem.isEmpty()) m_problem = why;
    }
    // A null value counts as absent here, while `present` treats null as present.
    bool has(const QString &key) const {
        const QJsonValue value = m_object.value(key);
        return !value.isUndefined() && !value.isNull();
    }

    // A missing key fails in `present` first, so the later "should be text" failure is dropped and
    // the reason says the key is missing.
    QString text(const QString &key) {
        const QJsonValue value = present(key);
        if (value.isString()) return value.toString();
        wrong(key, u"文字"_s);
        return {};
    }
    bool flag(const QString &key) {
        const QJsonValue value = present(key);
        if (value.isBool()) return value.toBool();
        wrong(key, u"true 或 false"_s);
        return false;
    }
    /// A whole number from `least` up.
    qint64 count(const QString &key, qint64 least) {
        const QJsonValue value = present(key);
        const double number = value.toDouble();
        if (!value.isDouble() || number != std::floor(number) || number < double(least) ||
            number > kMaxCount) {
            wrong(key, u"不小于 %1 的整数"_s.arg(least));
            return 0;
        }
        return qint64(number);
    }
    /// A hex SHA-256, or "" for none.
    QString hash(const QString &key) {
        // The hex form is checked only when the text itself was read, so a missing key keeps its
        // own reason. An empty text passes as "none".
        const QString value = text(key);
        if (ok() && !value.isEmpty() && !isHash(value)) {
            fail(u"“%1”应为 64 位十六进制的 SHA-256，或空文字"_s.arg(key));
        }
        return value.toLower();
    }
    /// An ISO 8601 time with its zone ("2025-03-01T08:00:00.000Z"), in UTC.
    QDateTime time(const QString &key) {
        // A text read that failed leaves the earlier problem in place and returns an invalid time.
        const QString value = text(key);
        if (!ok()) return {};
        const QDateTime time = QDateTime::fromString(value, Qt::ISODateWithMs);
        // A time without "Z" or an offset parses as local time and is refused. Years are held to
        // 1970–9999.
        if (!time.isValid() || time.timeSpec() == Qt::LocalTime || time.date().year() < 1970 ||
            time.date().year() > 9999) {
            fail(u"“%1”应为带时区的 ISO 8601 时间（如 2025-03-01T08:00:00.000Z），而不是“%2”"_s.arg(
                key, clipped(value, 40)));
            return {};
        }
        return time.toUTC();
    }
    // The callers test `has` first, so a null value never reaches here from `fromJson`.
    QJsonObject object(const QString &key) {
        const QJsonValue value = present(key);
        if (value.isObject()) return value.toObject();
        wrong(key, u"对象或 null"_s);
        return {};
    }

private:
    // Only an absent key fails here. A key with the wrong type is left for the caller to report.
    QJsonValue present(const QString &key) {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined()) fail(u"缺少“%1”"_s.arg(key));
        return value;
    }
    void wrong(const QString &key, const QString &kind) { fail(u"“%1”应为%2"_s.arg(key, kind)); }

    const QJsonObject &m_object;
    QString m_problem;
};

// `problem` may be null, in which case the caller gets only `std::nullopt`.
template <typename Message>
std::optional<Message> refused(QString *problem, const QString &why) {
    if (problem) *problem = why;
    return std::nullopt;
}

// The command names, as the "cmd" field spells them.
constexpr std::pair<CampusCommand::Kind, const char16_t *> kCommands[] = {
    {CampusCommand::Kind::Stop, u"stop"},
    {CampusCommand::Kind::RestToday, u"rest-today"},
    {CampusCommand::Kind::RingToday, u"ring-today"},
    {CampusCommand::Kind::Reload, u"reload"},
    {CampusCommand::Kind::RingRow, u"ring-row"},
    {CampusCommand::Kind::AlertStart, u"alert-start"},
    {CampusCommand::Kind::AlertStop, u"alert-stop"},
};

// An id as commands carry it and replies echo it: a text of 1 to 128 characters.
bool isId(const QJsonValue &id) {
    // The length is counted in UTF-16 units, so 128 is an upper bound on characters, not an exact
    // count.
    return id.isString() && !id.toString().isEmpty() && id.toString().size() <= kMaxIdLength;
}

// The bytes of a file as text, a leading byte-order mark kept (QString::fromUtf8 drops it),
// so that its UTF-8 is the file's bytes again.
QString fileText(const QByteArray &bytes) {
    // `ConvertInitialBom` keeps a leading mark as U+FEFF in the text. `toUtf8` then gives back the
    // same three bytes, so the hash matches the file.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

}  // namespace

namespace CampusTopics {

// The topic builders do not check their names. Callers are expected to pass names that `isName`
// accepts.
QString status(const QString &site, const QString &player) {
    return u"%1/%2/%3/status"_s.arg(kRoot, site, player);
}
QString events(const QString &site, const QString &player) {
    return u"%1/%2/%3/events"_s.arg(kRoot, site, player);
}
QString command(const QString &site, const QString &player) {
    return u"%1/%2/%3/cmd"_s.arg(kRoot, site, player);
}
QString reply(const QString &site, const QString &player) {
    return u"%1/%2/%3/reply"_s.arg(kRoot, site, player);
}
QString schedule(const QString &site, const QString &name) {
    return u"%1/%2/%3/%4"_s.arg(kRoot, site, kSchedules, name);
}
// "+" is MQTT's single-level wildcard: one subscription covers every site and player.
QString anyStatus() { return u"%1/+/+/status"_s.arg(kRoot); }
QString anyEvents() { return u"%1/+/+/events"_s.arg(kRoot); }
QString anyReply() { return u"%1/+/+/reply"_s.arg(kRoot); }

// Only ASCII letters, digits, "-" and "_" pass. Any other character, such as "/" or "+", would
// change a topic's levels.
bool isName(const QString &name) {
    if (name.isEmpty() || name.size() > kMaxNameLength) return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ascii = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                           (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!ascii) return false;
    }
    return true;
}

// `kLongest` is 12 + 1 + 2 × 65 + 6 = 149 characters. Anything longer is turned away before
// `split` allocates anything.
std::optional<PlayerTopic> readPlayerTopic(const QString &topic) {
    // The longest player topic: the root, two names and "events".
    constexpr qsizetype kLongest = 12 + 1 + 2 * (kMaxNameLength + 1) + 6;
    if (topic.size() > kLongest) return std::nullopt;
    const QStringList levels = topic.split(u'/');
    // Exactly five levels, so "quillmere/v1/north/hall/status/x" is refused.
    if (levels.size() != 5 || levels[0] != u"quillmere"_s || levels[1] != u"v1"_s) {
        return std::nullopt;
    }
    const QString &site = levels[2];
    const QString &player = levels[3];
    const QString &kind = levels[4];
    // ".../schedules/status" is a schedule named "status", not a player's status.
    if (!isName(site) || !isName(player) || player == kSchedules) return std::nullopt;
    // Any other last level, such as a schedule's name, is not a player topic.
    if (kind != u"status"_s && kind != u"events"_s && kind != u"cmd"_s && kind != u"reply"_s) {
        return std::nullopt;
    }
    return PlayerTopic{site, player, kind};
}

}  // namespace CampusTopics

// `toHex` writes lowercase, matching the form `Fields::hash` returns.
QString contentHash(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The message is written whole first and clipped only if needed. With 13 texts at 160 characters
// each, up to 6 bytes per escaped character, plus 1024 bytes for the rest, the static_assert
// proves 13,504 bytes fit under 16,384.
QByteArray PlayerStatus::toJson() const {
    // Each text whole where the message fits; otherwise each cut to a length at which it fits
    // whatever the texts hold (13 texts, up to 6 bytes a character when escaped), so that a
    // long failure never makes the office refuse the whole status.
    constexpr qsizetype kClip = 160;
    static_assert(13 * kClip * 6 + 1024 < kMaxBytes);
    const auto write = [this](qsizetype most) {
        const auto text = [most](const QString &value) { return clipped(value, most); };
        QJsonObject object{
            {u"online"_s, online},
            {u"program"_s, text(program)},
            {u"version"_s, text(version)},
            {u"edition"_s, text(edition)},
            {u"folder"_s, text(folder)},
            {u"sound"_s, text(sound)},
            {u"nextBell"_s, text(nextBell)},
            {u"today"_s, text(today)},
            {u"template"_s, text(templateName)},
            {u"follow"_s, text(follow)},
            {u"scheduleSha256"_s, text(scheduleHash)},
            {u"calendarSha256"_s, text(calendarHash)},
            {u"unsavedEdits"_s, unsavedEdits},
            {u"lastFailure"_s, text(lastFailure)},
            {u"alert"_s, text(alert)},
            {u"droppedEvents"_s, droppedEvents},
            {u"sent"_s, timeText(sentAt.isValid() ? sentAt : QDateTime::currentDateTimeUtc())},
        };
        // An unknown clock is written as null, never left out, because the reader insists that
        // "clock" is present.
        object.insert(u"clock"_s, clock.known ? QJsonValue(QJsonObject{
                                                    {u"synchronised"_s, clock.synchronised},
                                                    {u"estimatedErrorUs"_s, clock.estimatedErrorUs},
                                                    {u"maximumErrorUs"_s, clock.maximumErrorUs},
                                                })
                                              : QJsonValue(QJsonValue::Null));
        return encode(object);
    };
    const QByteArray whole = write(std::numeric_limits<qsizetype>::max());
    return whole.size() <= kMaxBytes ? whole : write(kClip);
}

// Every field is read even after a failure. The reason reported is the first failure, in the order
// written here.
std::optional<PlayerStatus> PlayerStatus::fromJson(const QByteArray &bytes, QString *problem) {
    QString why;
    const std::optional<QJsonObject> object = readObject(bytes, kMaxBytes, &why);
    if (!object) return refused<PlayerStatus>(problem, why);
    Fields fields(*object);
    PlayerStatus status;
    status.online = fields.flag(u"online"_s);
    status.program = fields.text(u"program"_s);
    status.version = fields.text(u"version"_s);
    status.edition = fields.text(u"edition"_s);
    status.folder = fields.text(u"folder"_s);
    status.sound = fields.text(u"sound"_s);
    status.nextBell = fields.text(u"nextBell"_s);
    status.today = fields.text(u"today"_s);
    status.templateName = fields.text(u"template"_s);
    status.follow = fields.text(u"follow"_s);
    status.scheduleHash = fields.hash(u"scheduleSha256"_s);
    status.calendarHash = fields.hash(u"calendarSha256"_s);
    status.unsavedEdits = fields.flag(u"unsavedEdits"_s);
    status.lastFailure = fields.text(u"lastFailure"_s);
    status.alert = fields.text(u"alert"_s);
    status.droppedEvents = fields.count(u"droppedEvents"_s, 0);
    status.sentAt = fields.time(u"sent"_s);
    // `contains` counts a null "clock" as present, so a null passes here and `has` skips it. That
    // leaves `status.clock` as default-constructed.
    if (!object->contains(u"clock"_s)) fields.fail(u"缺少“clock”"_s);
    if (fields.ok() && fields.has(u"clock"_s)) {
        const QJsonObject clockObject = fields.object(u"clock"_s);
        Fields clockFields(clockObject);
        status.clock.known = true;
        status.clock.synchronised = clockFields.flag(u"synchronised"_s);
        status.clock.estimatedErrorUs = clockFields.count(u"estimatedErrorUs"_s, 0);
        status.clock.maximumErrorUs = clockFields.count(u"maximumErrorUs"_s, 0);
        // A problem inside the clock object is reported through the outer fields, prefixed to say
        // it lies within "clock".
        if (!clockFields.ok()) fields.fail(u"“clock”里：%1"_s.arg(clockFields.problem()));
    }
    if (!fields.ok()) return refused<PlayerStatus>(problem, fields.problem());
    return status;
}

// 2000 characters × 6 bytes + 256 = 12,256 bytes, which is under 16,384, so a clipped event always
// fits.
QByteArray PlayerEvent::toJson() const {
    // A play log line names a file and a reason: whole unless it would not fit.
    constexpr qsizetype kClip = 2000;
    static_assert(kClip * 6 + 256 < kMaxBytes);
    const auto write = [this](qsizetype most) {
        return encode({
            {u"seq"_s, seq},
            {u"line"_s, clipped(line, most)},
            {u"sent"_s, timeText(sentAt.isValid() ? sentAt : QDateTime::currentDateTimeUtc())},
        });
    };
    const QByteArray whole = write(std::numeric_limits<qsizetype>::max());
    return whole.size() <= kMaxBytes ? whole : write(kClip);
}

std::optional<PlayerEvent> PlayerEvent::fromJson(const QByteArray &bytes, QString *problem) {
    QString why;
    const std::optional<QJsonObject> object = readObject(bytes, kMaxBytes, &why);
    if (!object) return refused<PlayerEvent>(problem, why);
    Fields fields(*object);
    PlayerEvent event;
    event.seq = fields.count(u"seq"_s, 0);
    event.line = fields.text(u"line"_s);
    event.sentAt = fields.time(u"sent"_s);
    if (!fields.ok()) return refused<PlayerEvent>(problem, fields.problem());
    return event;
}

// "row" is written only for RingRow and "alert" only for AlertStart. For the other kinds those
// fields are not sent.
QByteArray CampusCommand::toJson() const {
    QJsonObject object{{u"id"_s, id}, {u"cmd"_s, CampusCommand::name(kind)}};
    if (kind == Kind::RingRow) object.insert(u"row"_s, row);
    if (kind == Kind::AlertStart) object.insert(u"alert"_s, alert);
    return encode(object);
}

// Unlike the other readers, this one returns a `Refusal` rather than filling a `problem` string.
// Once the id is known, the refusal can carry it back for the reply.
std::variant<CampusCommand, CampusCommand::Refusal> CampusCommand::fromJson(
    const QByteArray &bytes) {
    QString why;
    const std::optional<QJsonObject> object = readObject(bytes, kMaxBytes, &why);
    if (!object) return Refusal{QJsonValue::Null, why};

    // The id first, so that every later refusal can name the command it answers.
    const QJsonValue idValue = object->value(u"id"_s);
    // An id that is missing or malformed gives a null id in the refusal, since no valid id exists
    // to echo.
    if (idValue.isUndefined()) return Refusal{QJsonValue::Null, u"缺少“id”"_s};
    if (!isId(idValue)) {
        return Refusal{QJsonValue::Null, u"“id”应为 1 到 %1 个字的文字"_s.arg(kMaxIdLength)};
    }
    CampusCommand command;
    command.id = idValue.toString();
    const auto refuse = [&command](const QString &reason) {
        return Refusal{QJsonValue(command.id), reason};
    };

    const QJsonValue name = object->value(u"cmd"_s);
    if (name.isUndefined()) return refuse(u"缺少“cmd”"_s);
    if (!name.isString()) return refuse(u"“cmd”应为文字"_s);
    bool known = false;
    // The loop has no `break`; the command names in `kCommands` are all different, so at most one
    // matches.
    for (const auto &[kind, text] : kCommands) {
        if (name.toString() == QStringView(text)) {
            command.kind = kind;
            known = true;
        }
    }
    if (!known) {
        QStringList names;
        for (const auto &[kind, text] : kCommands) names.append(QString::fromUtf16(text));
        // The unknown name is clipped to 40 characters, and the refusal lists every valid command
        // to help the operator.
        return refuse(u"不认识的命令“%1”（可用的命令：%2）"_s.arg(clipped(name.toString(), 40),
                                                                  names.join(u"、"_s)));
    }

    // The row must be a whole number from 1 up to the largest `int`, so that `int(number)` cannot
    // overflow.
    if (command.kind == Kind::RingRow) {
        const QJsonValue row = object->value(u"row"_s);
        const double number = row.toDouble();
        if (!row.isDouble() || number != std::floor(number) || number < 1 ||
            number > double(std::numeric_limits<int>::max())) {
            return refuse(u"“ring-row”要有“row”：从 1 数起的行号（整数）"_s);
        }
        command.row = int(number);
    }
    if (command.kind == Kind::AlertStart) {
        const QJsonValue alert = object->value(u"alert"_s);
        // A kind's name, as the operator wrote it in Chinese; never part of a topic.
        const QString alertName = alert.toString();
        // A name with a control character, such as a newline or a tab, is refused.
        const bool printable = std::none_of(alertName.cbegin(), alertName.cend(), [](QChar c) {
            return c.category() == QChar::Other_Control;
        });
        // The name must not be blank and may be at most 64 UTF-16 units long.
        if (!alert.isString() || alertName.trimmed().isEmpty() || alertName.size() > 64 ||
            !printable) {
            return refuse(u"“alert-start”要有“alert”：紧急广播的名称（1 到 64 个字）"_s);
        }
        command.alert = alert.toString();
    }
    return command;
}

// 400 × 6 + 128 × 6 + 128 = 3,296 bytes, which is under the 4,096-byte limit.
QByteArray CommandReply::toJson() const {
    // A reason is a sentence or two; cut where the reply would not fit.
    constexpr qsizetype kClip = 400;
    static_assert(kClip * 6 + kMaxIdLength * 6 + 128 < kMaxBytes);
    // An invalid id is sent as null, so the reply itself still reads back as valid.
    QJsonObject object{{u"id"_s, isId(id) ? id : QJsonValue(QJsonValue::Null)}, {u"ok"_s, ok}};
    if (!ok) object.insert(u"reason"_s, clipped(reason, kClip));
    return encode(object);
}

// A null id is accepted here, as an answer to a command whose id could not be read.
std::optional<CommandReply> CommandReply::fromJson(const QByteArray &bytes, QString *problem) {
    QString why;
    const std::optional<QJsonObject> object = readObject(bytes, kMaxBytes, &why);
    if (!object) return refused<CommandReply>(problem, why);
    Fields fields(*object);
    CommandReply reply;
    const QJsonValue id = object->value(u"id"_s);
    if (id.isUndefined()) {
        fields.fail(u"缺少“id”"_s);
    } else if (!id.isNull() && !isId(id)) {
        fields.fail(u"“id”应为 1 到 %1 个字的文字，或 null"_s.arg(kMaxIdLength));
    }
    // A non-string id has already failed in the checks above. Storing null keeps `reply.id` to a
    // string or null.
    reply.id = id.isString() ? id : QJsonValue(QJsonValue::Null);
    reply.ok = fields.flag(u"ok"_s);
    // "reason" is required only when "ok" is false. On success it is not read at all.
    if (fields.ok() && !reply.ok) reply.reason = fields.text(u"reason"_s);
    if (!fields.ok()) return refused<CommandReply>(problem, fields.problem());
    return reply;
}

// The hash is taken over the decoded text's UTF-8, which is exactly what the reader hashes. A file
// that is not valid UTF-8 is sent in its decoded form.
QByteArray SchedulePush::toJson() const {
    const QString text = fileText(schedule);
    QJsonObject object{
        {u"format"_s, kPushFormat.toString()},
        {u"version"_s, kPushVersion},
        {u"sha256"_s, contentHash(text.toUtf8())},
        {u"schedule"_s, text},
    };
    if (calendar) object.insert(u"calendar"_s, fileText(*calendar));
    return encode(object);
}

std::optional<SchedulePush> SchedulePush::fromJson(const QByteArray &bytes, QString *problem) {
    QString why;
    const std::optional<QJsonObject> object = readObject(bytes, kMaxBytes, &why);
    if (!object) return refused<SchedulePush>(problem, why);
    // The format and version are checked before the fields are read, so any other JSON object is
    // called "not a push" and no field is named.
    if (object->value(u"format"_s).toString() != kPushFormat) {
        return refused<SchedulePush>(problem,
                                     u"不是课表推送（“format”应为“quillmere-schedule-push”）"_s);
    }
    const QJsonValue version = object->value(u"version"_s);
    // The version must be the number 1; a string "1" is refused.
    if (!version.isDouble() || version.toDouble() != kPushVersion) {
        return refused<SchedulePush>(problem, u"课表推送的版本不对：只认“version”: 1"_s);
    }
    Fields fields(*object);
    const QString hash = fields.text(u"sha256"_s);
    if (fields.ok() && !isHash(hash)) {
        fields.fail(u"“sha256”应为 64 位十六进制的 SHA-256"_s);
    }
    const QString text = fields.text(u"schedule"_s);
    if (fields.ok() && text.isEmpty()) fields.fail(u"“schedule”是空的：没有课表"_s);
    SchedulePush push;
    // A null "calendar" counts as absent and leaves `push.calendar` empty.
    if (fields.ok() && fields.has(u"calendar"_s))
        push.calendar = fields.text(u"calendar"_s).toUtf8();
    if (!fields.ok()) return refused<SchedulePush>(problem, fields.problem());

    push.schedule = text.toUtf8();
    const QString actual = contentHash(push.schedule);
    // Qt's reader drops U+FEFF where it begins a string that holds no escape: a text sent with
    // a byte-order mark raw in the message was hashed with it.
    const QByteArray marked = "\xEF\xBB\xBF" + push.schedule;
    // The byte-order-mark form is tried only when the plain text's hash fails and the marked
    // bytes' hash matches. The schedule is then stored with its three leading bytes restored.
    if (hash.compare(actual, Qt::CaseInsensitive) != 0 &&
        hash.compare(contentHash(marked), Qt::CaseInsensitive) == 0) {
        push.schedule = marked;
    } else if (hash.compare(actual, Qt::CaseInsensitive) != 0) {
        return refused<SchedulePush>(
            problem,
            u"课表内容与“sha256”不符（内容的 SHA-256 是 %1）：推送不完整或被改动过"_s.arg(actual));
    }
    return push;
}

// Linear search over the seven names. A kind missing from `kCommands` would give an empty name.
QString CampusCommand::name(Kind kind) {
    for (const auto &[known, text] : kCommands) {
        if (known == kind) return QString::fromUtf16(text);
    }
    return {};
}
