/*
 * Reads, checks and writes the alert kinds of a schedule folder, and the record of an alert that
 * is sounding. kindOf turns each JSON object into a kind, and problemOfKind then applies the same
 * rules that problemOf applies before a save, so reading and writing hold kinds to one standard.
 * Any problem rejects the whole alerts.json and the built-in kinds are offered instead; a missing
 * file is not reported. The active-alert record stores its kind in the same object shape through
 * objectOf and kindOf.
 */
#include "alertkinds.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "files/safefile.h"
#include "schedule/jsontext.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Both the alerts file and the active-alert record carry this version, and ActiveAlert::decode
// accepts no other.
constexpr int kVersion = 1;
const QString kFormatName = u"quillmere-alerts"_s;
// The zones a kind gets when its object leaves "zones" out; every built-in kind uses them too.
const QString kBothZones = u"左,右,"_s;

// Even a rejected result carries the built-in kinds, so the caller still has kinds to offer.
AlertKinds::ReadResult rejected(const QString &detail) {
    AlertKinds::ReadResult result;
    result.status = AlertKinds::ReadResult::Status::Rejected;
    result.detail = detail;
    result.kinds = AlertKinds::builtIn();
    return result;
}

// Only these three exact texts pass: "右,左," or "左,右" without the final comma is rejected.
bool isZones(const QString &zones) {
    return zones == kBothZones || zones == u"左,"_s || zones == u"右,"_s;
}

// File falls through to the shared return after the switch, so every enumerator yields a key. The
// strings are static, so the returned reference stays valid after the call.
const QString &keyOf(AlertKind::Sound sound) {
    static const QString tone = u"tone"_s, text = u"text"_s, file = u"file"_s;
    switch (sound) {
        case AlertKind::Sound::Tone:
            return tone;
        case AlertKind::Sound::Text:
            return text;
        case AlertKind::Sound::File:
            break;
    }
    return file;
}

// What is wrong with one kind, or the empty text; `where` names it.
QString problemOfKind(const AlertKind &kind, const QString &where) {
    if (kind.name.trimmed().isEmpty()) return where + u"没有名称"_s;
    if (kind.name.size() > 40) return where + u"的名称太长（最多 40 个字）"_s;
    if (kind.what.trimmed().isEmpty()) {
        switch (kind.sound) {
            case AlertKind::Sound::Tone:
                return where + u"没有选择提示音"_s;
            case AlertKind::Sound::Text:
                return where + u"没有要朗读的文字"_s;
            case AlertKind::Sound::File:
                return where + u"没有选择音乐文件"_s;
        }
    }
    // Tone kinds may name only the two tones the program makes; an empty what has already been
    // reported above.
    if (kind.sound == AlertKind::Sound::Tone && kind.what != AlertKind::alarmTone() &&
        kind.what != AlertKind::chimeTone()) {
        return where + u"的提示音须为 \"alarm\" 或 \"chime\""_s;
    }
    if (kind.sound == AlertKind::Sound::Text && kind.what.size() > AlertKinds::kLongestText) {
        return where + u"的文字太长（最多 %1 个字）"_s.arg(AlertKinds::kLongestText);
    }
    if (!isZones(kind.zones)) return where + u"的分区须为 \"左,右,\"、\"左,\" 或 \"右,\""_s;
    // kUntilEnded (-1) passes here, but any other count outside 1..99, such as 0, is rejected.
    if (!kind.untilEnded() && (kind.plays < 1 || kind.plays > 99)) {
        return where + u"的次数须为 1 到 99"_s;
    }
    return {};
}

}  // namespace

QString AlertKind::alarmTone() { return u"alarm"_s; }
QString AlertKind::chimeTone() { return u"chime"_s; }

// Text is whitespace-collapsed and cut to 24 characters with an ellipsis when longer. Any tone
// other than chime is described as the alarm.
QString AlertKind::describe() const {
    switch (sound) {
        case Sound::Tone:
            return what == chimeTone() ? u"提示音：解除"_s : u"提示音：警报"_s;
        case Sound::Text: {
            const QString line = what.simplified();
            return u"朗读：%1"_s.arg(line.size() > 24 ? line.left(24) + u"……"_s : line);
        }
        case Sound::File:
            break;
    }
    return u"文件：%1"_s.arg(what);
}

namespace {

// Writes exactly one sound key, named by keyOf, and leaves "plays" out for kinds that repeat until
// ended, which is how kindOf reads them back.
QJsonObject objectOf(const AlertKind &kind) {
    QJsonObject alert{{u"name"_s, kind.name}, {keyOf(kind.sound), kind.what}};
    alert.insert(u"zones"_s, kind.zones);
    if (!kind.untilEnded()) alert.insert(u"plays"_s, kind.plays);
    return alert;
}

// The kind an object of alerts.json describes, or why it describes none.
std::optional<AlertKind> kindOf(const QJsonValue &value, const QString &where, QString *problem) {
    // Writes the reason through problem, which callers must pass non-null, and yields an empty
    // optional.
    const auto fail = [problem](const QString &why) {
        *problem = why;
        return std::nullopt;
    };
    if (!value.isObject()) return fail(where + u"不是对象"_s);
    const QJsonObject alert = value.toObject();
    AlertKind kind;
    if (!alert.value(u"name"_s).isString()) return fail(where + u"的 \"name\" 不是文本"_s);
    kind.name = alert.value(u"name"_s).toString();
    int sounds = 0;
    for (const AlertKind::Sound sound :
         {AlertKind::Sound::Tone, AlertKind::Sound::Text, AlertKind::Sound::File}) {
        const QJsonValue what = alert.value(keyOf(sound));
        if (what.isUndefined()) continue;
        if (!what.isString()) return fail(where + u"的 \"%1\" 不是文本"_s.arg(keyOf(sound)));
        kind.sound = sound;
        kind.what = what.toString();
        ++sounds;
    }
    // None and two or more both fail: {"tone":"alarm","file":"x.mp3"} counts 2.
    if (sounds != 1) return fail(where + u"须有且只有 \"tone\"、\"text\"、\"file\" 之一"_s);
    const QJsonValue zones = alert.value(u"zones"_s);
    if (!zones.isUndefined() && !zones.isString()) {
        return fail(where + u"的 \"zones\" 不是文本"_s);
    }
    kind.zones = zones.isUndefined() ? kBothZones : zones.toString();
    const QJsonValue plays = alert.value(u"plays"_s);
    if (!plays.isUndefined()) {
        // A "plays" that is present must pass isWholeNumberIn for 1..99; only its absence gives a
        // kind that repeats until ended.
        if (!isWholeNumberIn(plays, 1, 99)) return fail(where + u"的 \"plays\" 须为 1 到 99"_s);
        kind.plays = plays.toInt();
    }
    if (QString why = problemOfKind(kind, where); !why.isEmpty()) return fail(why);
    return kind;
}

}  // namespace

namespace AlertKinds {

QString fileName() { return u"alerts.json"_s; }

QList<AlertKind> builtIn() {
    return {
        {u"火警疏散"_s, AlertKind::Sound::Tone, AlertKind::alarmTone(), kBothZones,
         AlertKind::kUntilEnded},
        {u"紧急封闭"_s, AlertKind::Sound::Text,
         u"紧急封闭。请立即进入最近的教室或房间，锁好门，关灯，远离门窗，保持安静，"
         u"等待进一步通知。"_s,
         kBothZones, AlertKind::kUntilEnded},
        {u"解除警报"_s, AlertKind::Sound::Tone, AlertKind::chimeTone(), kBothZones, 1},
    };
}

QByteArray encode(const QList<AlertKind> &kinds) {
    QJsonArray alerts;
    for (const AlertKind &kind : kinds) alerts.append(objectOf(kind));
    const QJsonObject root{
        {u"format"_s, kFormatName}, {u"version"_s, kVersion}, {u"alerts"_s, alerts}};
    return escapeByteOrderMarks(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

// Order: the shared format and version check, then the array's presence, emptiness and size, then
// each entry in turn. The first problem ends decoding, so one bad entry discards all the good
// ones. Names must be unique, compared exactly, including case and spaces.
ReadResult decode(const QByteArray &bytes) {
    const JsonFile file = readJsonFile(bytes, u"紧急广播"_s, kFormatName, kVersion);
    if (!file.problem.isEmpty()) return rejected(file.problem);
    const QJsonObject &root = file.root;
    if (!root.value(u"alerts"_s).isArray()) return rejected(u"文件没有 \"alerts\" 列表"_s);
    const QJsonArray alerts = root.value(u"alerts"_s).toArray();
    if (alerts.isEmpty()) return rejected(u"文件的 \"alerts\" 列表是空的"_s);
    // With kMostKinds at 100, a list of 101 entries is rejected before any entry is read.
    if (alerts.size() > kMostKinds) {
        return rejected(u"文件列出 %1 种紧急广播，最多 %2 种"_s.arg(alerts.size()).arg(kMostKinds));
    }

    ReadResult result;
    QSet<QString> names;
    for (qsizetype i = 0; i < alerts.size(); ++i) {
        // Entries are numbered from 1 for the operator: index 0 is "第 1 项".
        const QString where = u"第 %1 项"_s.arg(i + 1);
        QString problem;
        const std::optional<AlertKind> parsed = kindOf(alerts[i], where, &problem);
        if (!parsed) return rejected(problem);
        const AlertKind &kind = *parsed;
        if (names.contains(kind.name)) {
            return rejected(where + u"的名称“%1”与前面的重复"_s.arg(kind.name));
        }
        names.insert(kind.name);
        result.kinds.append(kind);
    }
    // Set only after every entry has passed; otherwise the struct's default status, Missing, would
    // reach the caller.
    result.status = ReadResult::Status::Loaded;
    return result;
}

// A missing file is not an error: it gives the built-in kinds with status Missing and no detail.
// Loaded bytes go through decode; any other SafeFile status is rejected with SafeFile's reason.
ReadResult read(const QString &path) {
    const SafeFile::ReadResult file = SafeFile::read(path, kMaxFileBytes);
    switch (file.status) {
        case SafeFile::ReadResult::Status::Missing: {
            ReadResult result;
            result.kinds = builtIn();
            return result;
        }
        case SafeFile::ReadResult::Status::Loaded:
            return decode(file.bytes);
        default:
            return rejected(file.reason);
    }
}

// Applies the same per-kind rules and the same exact-name uniqueness as decode, but numbers items
// "第 n 种" and offers no built-in kinds. The empty text means the list may be saved.
QString problemOf(const QList<AlertKind> &kinds) {
    if (kinds.isEmpty()) return u"至少要有一种紧急广播"_s;
    if (kinds.size() > kMostKinds) return u"最多 %1 种紧急广播"_s.arg(kMostKinds);
    QSet<QString> names;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const QString where = u"第 %1 种"_s.arg(i + 1);
        if (const QString problem = problemOfKind(kinds[i], where); !problem.isEmpty()) {
            return problem;
        }
        if (names.contains(kinds[i].name)) {
            return where + u"的名称“%1”与前面的重复"_s.arg(kinds[i].name);
        }
        names.insert(kinds[i].name);
    }
    return {};
}

// The list is checked first, so a list with a problem never reaches the disk. The callback tells
// replaceKeepingUnreadable whether the old bytes decode without rejection, and the error text of
// that call is returned as it is.
QString write(const QString &path, const QList<AlertKind> &kinds) {
    if (const QString problem = problemOf(kinds); !problem.isEmpty()) return problem;
    return SafeFile::replaceKeepingUnreadable(
               path, encode(kinds), kMaxFileBytes,
               [](const QByteArray &before) {
                   return decode(before).status != ReadResult::Status::Rejected;
               },
               u"紧急广播"_s)
        .error;
}

}  // namespace AlertKinds

QString ActiveAlert::fileName() { return u"alert-active.json"_s; }

// The kind is stored through objectOf, so decode reads it back with kindOf and the same checks as
// alerts.json.
QByteArray ActiveAlert::encode() const {
    const QJsonObject root{
        {u"format"_s, u"quillmere-active-alert"_s},
        {u"version"_s, kVersion},
        // With its offset, so that a local time repeated when daylight
        // saving ends is read back as the one it was.
        {u"since"_s, since.toOffsetFromUtc(since.offsetFromUtc()).toString(Qt::ISODateWithMs)},
        {u"by"_s, by},
        {u"alert"_s, objectOf(kind)}};
    return escapeByteOrderMarks(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

// Unlike AlertKinds::decode, this checks the format and version itself and gives nothing rather
// than built-in kinds. A missing or non-text "by" becomes empty text, and kindOf writes its own
// reason into problem.
std::optional<ActiveAlert> ActiveAlert::decode(const QByteArray &bytes, QString *problem) {
    const auto fail = [problem](const QString &why) {
        *problem = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) return fail(jsonProblem(parseError));
    const QJsonObject root = document.object();
    // A missing format or version reads as empty text or 0 and fails here. A document that is not
    // an object gives an empty root and fails too.
    if (root.value(u"format"_s).toString() != u"quillmere-active-alert"_s ||
        root.value(u"version"_s).toInt() != kVersion) {
        return fail(u"不是 Quillmere 的紧急广播记录"_s);
    }
    ActiveAlert active;
    active.since = QDateTime::fromString(root.value(u"since"_s).toString(), Qt::ISODateWithMs);
    if (!active.since.isValid()) return fail(u"记录的开始时间无法读取"_s);
    // The time is read with its stored offset, then moved to local time, so since is local as the
    // struct promises while naming the same instant that was written.
    active.since = active.since.toLocalTime();
    active.by = root.value(u"by"_s).toString();
    const std::optional<AlertKind> kind = kindOf(root.value(u"alert"_s), u"记录的广播"_s, problem);
    if (!kind) return std::nullopt;
    active.kind = *kind;
    return active;
}
