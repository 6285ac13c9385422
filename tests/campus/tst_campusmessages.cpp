/*
 * Checks the campus message layer both ways: topic names built and parsed by CampusTopics, the
 * name rule, contentHash, and the JSON writing and reading of PlayerStatus, PlayerEvent,
 * CampusCommand, CommandReply and SchedulePush. The helpers in the anonymous namespace build a
 * status with every field set, the same status with one key swapped or removed, and a push
 * envelope with its format and version already filled in. With these, each data row changes only
 * the thing under test. Every message type is written by toJson and read back to an equal value.
 * Bad input must be refused with a problem text that contains an expected word, so changing the
 * wording of a refusal breaks these rows.
 */
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "campus/campusmessages.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Invalid JSON or a top-level array gives a null document, whose object() is empty, so a caller
// comparing keys sees no keys rather than a failure.
QJsonObject objectOf(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

// Strings ending in Z give UTC times, which is what the events test compares a shifted time
// against. A malformed string gives an invalid QDateTime.
QDateTime at(const char *iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

// Every field is set away from its default, and the texts are non-ASCII, so a writer or reader
// that dropped, defaulted or mis-encoded any field fails the == check in statusRoundTrip.
PlayerStatus fullStatus() {
    PlayerStatus status;
    status.online = true;
    status.program = u"quillmere"_s;
    status.version = u"1.4.0"_s;
    status.edition = u"full"_s;
    status.folder = u"北楼"_s;
    status.sound = u"内置音频 模拟立体声"_s;
    status.nextBell = u"下一次铃声 08:00:00 第3行 上课铃.mp3"_s;
    status.today = u"国庆 — 不响铃"_s;
    status.templateName = u"模板三"_s;
    status.follow = u"main"_s;
    // Hashes of two different texts, so swapping the schedule and calendar hashes on the way would
    // be caught.
    status.scheduleHash = contentHash("schedule");
    status.calendarHash = contentHash("calendar");
    status.unsavedEdits = true;
    // A known clock with both error bounds set; statusFields reads these exact numbers back, while
    // an empty clock elsewhere is the unknown case.
    status.clock = {
        .known = true, .synchronised = true, .estimatedErrorUs = 1500, .maximumErrorUs = 250000};
    // A text that begins with a byte-order mark, as a file's first line may.
    status.lastFailure = u"\uFEFF第3行没有响：文件不存在"_s;
    status.alert = u"fire-drill"_s;
    // Non-zero, so a count lost on the way cannot pass as the default zero.
    status.droppedEvents = 42;
    // The milliseconds are non-zero, so statusFields' check of the exact spelling also proves they
    // are written.
    status.sentAt = at("2025-03-01T08:00:00.123Z");
    return status;
}

// A status object with one field replaced (or removed, with an undefined value).
QByteArray statusWith(const QString &key, const QJsonValue &value) {
    // Starting from the real writer's output means each refusal row differs from an accepted
    // status only in the key it touches. An undefined value removes the key.
    QJsonObject object = objectOf(fullStatus().toJson());
    if (value.isUndefined()) {
        object.remove(key);
    } else {
        object.insert(key, value);
    }
    // Written indented, the default of QJsonDocument::toJson, so the reader is also fed whitespace
    // it did not write itself.
    return QJsonDocument(object).toJson();
}

// Concatenates raw bytes, so the fields must already be valid, escaped JSON members.
QByteArray pushOf(const QByteArray &fields) {
    return "{\"format\": \"quillmere-schedule-push\", \"version\": 1, " + fields + "}";
}

}  // namespace

// The messages players and the office exchange over the broker: what each is written as, that
// it reads back whole, and what is refused with which reason.
class TestCampusMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Player topics sit under the v1 root with site and player levels. Schedules sit under
    // site/schedules/name with no player level. The any-topics put the MQTT single-level wildcard
    // + in place of site and player.
    void topics() {
        QCOMPARE(CampusTopics::status(u"north"_s, u"hall"_s), u"quillmere/v1/north/hall/status"_s);
        QCOMPARE(CampusTopics::events(u"north"_s, u"hall"_s), u"quillmere/v1/north/hall/events"_s);
        QCOMPARE(CampusTopics::command(u"north"_s, u"hall"_s), u"quillmere/v1/north/hall/cmd"_s);
        QCOMPARE(CampusTopics::reply(u"north"_s, u"hall"_s), u"quillmere/v1/north/hall/reply"_s);
        QCOMPARE(CampusTopics::schedule(u"north"_s, u"main"_s),
                 u"quillmere/v1/north/schedules/main"_s);
        QCOMPARE(CampusTopics::anyStatus(), u"quillmere/v1/+/+/status"_s);
        QCOMPARE(CampusTopics::anyEvents(), u"quillmere/v1/+/+/events"_s);
        QCOMPARE(CampusTopics::anyReply(), u"quillmere/v1/+/+/reply"_s);
        // The player name mixes a hyphen, an underscore and a capital, so the parse is shown to
        // keep them as written.
        for (const QString &topic : {CampusTopics::status(u"north"_s, u"hall-2_B"_s),
                                     CampusTopics::events(u"north"_s, u"hall-2_B"_s),
                                     CampusTopics::command(u"north"_s, u"hall-2_B"_s),
                                     CampusTopics::reply(u"north"_s, u"hall-2_B"_s)}) {
            const auto read = CampusTopics::readPlayerTopic(topic);
            QVERIFY2(read, qPrintable(topic));
            QCOMPARE(read->site, u"north"_s);
            QCOMPARE(read->player, u"hall-2_B"_s);
            // The kind read back is the last topic level as spelled, for example "cmd", not a
            // longer word.
            QCOMPARE(read->kind, topic.section(u'/', -1));
        }
    }

    // Every row must be refused by readPlayerTopic. Several rows have the right number of levels
    // but a wrong root, kind, name or wildcard.
    void notPlayerTopics_data() {
        QTest::addColumn<QString>("topic");
        QTest::newRow("empty") << QString();
        QTest::newRow("another root") << u"quillmere/v2/north/hall/status"_s;
        QTest::newRow("another program") << u"bellmere/v1/north/hall/status"_s;
        QTest::newRow("unknown kind") << u"quillmere/v1/north/hall/state"_s;
        QTest::newRow("a level more") << u"quillmere/v1/north/hall/status/x"_s;
        QTest::newRow("a level less") << u"quillmere/v1/north/status"_s;
        QTest::newRow("empty player") << u"quillmere/v1/north//status"_s;
        QTest::newRow("trailing separator") << u"quillmere/v1/north/hall/status/"_s;
        // + and # are MQTT wildcards, so a subscription filter must not read as a concrete site or
        // player.
        QTest::newRow("wildcard site") << u"quillmere/v1/+/hall/status"_s;
        QTest::newRow("wildcard player") << u"quillmere/v1/north/#/status"_s;
        // A schedule the office publishes under the name "status" is no player's status.
        QTest::newRow("a schedule named status") << u"quillmere/v1/north/schedules/status"_s;
        // 65 characters, one more than the 64 that names_data accepts.
        QTest::newRow("name too long") << u"quillmere/v1/north/%1/status"_s.arg(QString(65, u'a'));
        // A non-ASCII site is refused, just as the same text is refused by isName.
        QTest::newRow("not ASCII") << u"quillmere/v1/北楼/hall/status"_s;
    }
    void notPlayerTopics() {
        QFETCH(QString, topic);
        QVERIFY(!CampusTopics::readPlayerTopic(topic));
    }

    // 64 characters is the longest name accepted and 65 is refused. The accepted row uses only
    // letters, digits, '-' and '_', and every punctuation row is refused, including a leading $ as
    // used by broker system topics.
    void names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("letters digits - _") << u"Hall-2_b"_s << true;
        QTest::newRow("64 characters") << QString(64, u'x') << true;
        QTest::newRow("65 characters") << QString(65, u'x') << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("plus") << u"a+b"_s << false;
        QTest::newRow("hash") << u"a#"_s << false;
        QTest::newRow("slash") << u"a/b"_s << false;
        QTest::newRow("space") << u"a b"_s << false;
        QTest::newRow("dollar") << u"$SYS"_s << false;
        QTest::newRow("Chinese") << u"北楼"_s << false;
        // A one-character string holding code point zero.
        QTest::newRow("NUL") << QString(QChar(0)) << false;
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(CampusTopics::isName(name), valid);
    }

    // contentHash returns lowercase hex of SHA-256 over the given bytes.
    void contentHashIsSha256() {
        // The FIPS 180-2 example: what any other tool computes for the same bytes.
        QCOMPARE(contentHash("abc"),
                 u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    }

    // What the office and other tools read: the field names, the time's spelling and a clock
    // that is not known as null.
    void statusFields() {
        // QJsonObject keeps its keys sorted, so the list is alphabetical, not the writer's order.
        // Comparing the whole list catches any extra or missing field. Several wire names differ
        // from member names, for example templateName is written as "template", sentAt as "sent"
        // and scheduleHash as "scheduleSha256".
        const QJsonObject object = objectOf(fullStatus().toJson());
        const QStringList keys = {
            u"alert"_s,   u"calendarSha256"_s, u"clock"_s,       u"droppedEvents"_s, u"edition"_s,
            u"folder"_s,  u"follow"_s,         u"lastFailure"_s, u"nextBell"_s,      u"online"_s,
            u"program"_s, u"scheduleSha256"_s, u"sent"_s,        u"sound"_s,         u"template"_s,
            u"today"_s,   u"unsavedEdits"_s,   u"version"_s};
        QCOMPARE(object.keys(), keys);
        QCOMPARE(object.value(u"sent"_s).toString(), u"2025-03-01T08:00:00.123Z"_s);
        QCOMPARE(object.value(u"template"_s).toString(), u"模板三"_s);
        QCOMPARE(object.value(u"scheduleSha256"_s).toString(), contentHash("schedule"));
        const QJsonObject clock = object.value(u"clock"_s).toObject();
        QCOMPARE(clock.value(u"synchronised"_s), QJsonValue(true));
        // toInteger reads the JSON number as a 64-bit integer, so the microsecond counts are
        // checked exactly.
        QCOMPARE(clock.value(u"estimatedErrorUs"_s).toInteger(), 1500);
        QCOMPARE(clock.value(u"maximumErrorUs"_s).toInteger(), 250000);

        // An offline status with an unknown clock: the shape the statusRoundTrip row calls the
        // will.
        PlayerStatus will = fullStatus();
        will.online = false;
        will.clock = {};
        const QJsonObject willObject = objectOf(will.toJson());
        QCOMPARE(willObject.value(u"online"_s), QJsonValue(false));
        // An unknown clock is written as JSON null, not left out. statusRefusals shows that a
        // missing clock key is refused, so null and absent are not the same.
        QVERIFY(willObject.value(u"clock"_s).isNull());
    }

    // The two shapes a status takes: online with a known clock, and offline with an unknown one.
    void statusRoundTrip_data() {
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("clockKnown");
        QTest::newRow("online, clock known") << true << true;
        QTest::newRow("the will, clock unknown") << false << false;
    }
    void statusRoundTrip() {
        QFETCH(bool, online);
        QFETCH(bool, clockKnown);
        PlayerStatus status = fullStatus();
        status.online = online;
        // An empty clock leaves known false and both errors zero, so the reader must produce
        // exactly these defaults for the null it reads.
        if (!clockKnown) status.clock = {};
        QString problem;
        // fromJson returns an empty result on failure and fills problem with the reason.
        const auto read = PlayerStatus::fromJson(status.toJson(), &problem);
        QVERIFY2(read, qPrintable(problem));
        QCOMPARE(read->lastFailure, status.lastFailure);  // the byte-order mark kept
        // Relies on PlayerStatus's operator== covering every field set in fullStatus.
        QVERIFY(*read == status);
    }

    // A failure with a long path, or a flood of characters escaped six bytes each, must not
    // make the whole status one the office refuses.
    void longTextsStillFit() {
        // Each repeat is a control character that JSON escapes to six bytes, a three-byte UTF-8
        // character, and an emoji that is a surrogate pair in QString and four bytes in UTF-8.
        // That is 13 bytes per repeat, so 3000 repeats give about 39000 bytes in each of the three
        // long fields.
        PlayerStatus status = fullStatus();
        QString flood;
        for (int i = 0; i < 3000; ++i) flood += u"\x01路😀"_s;
        status.lastFailure = flood;
        status.sound = flood;
        status.nextBell = flood;
        const QByteArray json = status.toJson();
        // The writer shortens long texts so the whole message stays within the limit that the
        // reader itself enforces.
        QVERIFY(json.size() <= PlayerStatus::kMaxBytes);
        QString problem;
        const auto read = PlayerStatus::fromJson(json, &problem);
        QVERIFY2(read, qPrintable(problem));
        // A shortened text ends in an ellipsis, and what comes before it is an unchanged prefix of
        // the original.
        QVERIFY(read->lastFailure.endsWith(u'…'));
        QVERIFY(flood.startsWith(read->lastFailure.chopped(1)));
        // No half of a surrogate pair left at the cut.
        QVERIFY(!read->lastFailure.chopped(1).back().isHighSurrogate());
        QCOMPARE(read->folder, status.folder);  // short texts stay whole

        // The line is two floods, so it is twice as long as the status texts.
        PlayerEvent event{.seq = 7, .line = flood + flood, .sentAt = status.sentAt};
        const QByteArray eventJson = event.toJson();
        QVERIFY(eventJson.size() <= PlayerEvent::kMaxBytes);
        const auto readEvent = PlayerEvent::fromJson(eventJson, &problem);
        QVERIFY2(readEvent, qPrintable(problem));
        QVERIFY(readEvent->line.endsWith(u'…'));

        // Only the reason is long. The id must come through whole, since it matches the reply to
        // its command.
        const CommandReply reply{.id = u"c1"_s, .ok = false, .reason = flood};
        const QByteArray replyJson = reply.toJson();
        QVERIFY(replyJson.size() <= CommandReply::kMaxBytes);
        const auto readReply = CommandReply::fromJson(replyJson, &problem);
        QVERIFY2(readReply, qPrintable(problem));
        // CommandReply's id is a QJsonValue, because a refused command may have no readable id and
        // then carries null.
        QCOMPARE(readReply->id, QJsonValue(u"c1"_s));
    }

    // The reason column is a substring that the problem text must contain. Field rows expect the
    // field's name.
    void statusRefusals_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("garbage") << "online: yes"_ba << u"JSON"_s;
        QTest::newRow("an array") << "[true]"_ba << u"不是 JSON 对象"_s;
        // Only spaces, which would otherwise fail as bad JSON. The expected size reason shows that
        // the size check runs before parsing.
        QTest::newRow("oversized") << QByteArray(PlayerStatus::kMaxBytes + 1, ' ') << u"太大"_s;
        QTest::newRow("no online") << statusWith(u"online"_s, QJsonValue::Undefined) << u"online"_s;
        // online must be a JSON boolean; the text "true" is refused.
        QTest::newRow("online as text") << statusWith(u"online"_s, u"true"_s) << u"online"_s;
        QTest::newRow("folder as number") << statusWith(u"folder"_s, 3) << u"folder"_s;
        QTest::newRow("no clock") << statusWith(u"clock"_s, QJsonValue::Undefined) << u"clock"_s;
        QTest::newRow("clock as text") << statusWith(u"clock"_s, u"ok"_s) << u"clock"_s;
        // The problem names the missing key inside the clock object, not only the clock itself.
        QTest::newRow("clock without its error")
            << statusWith(u"clock"_s,
                          QJsonObject{{u"synchronised"_s, true}, {u"estimatedErrorUs"_s, 1}})
            << u"maximumErrorUs"_s;
        QTest::newRow("negative drops") << statusWith(u"droppedEvents"_s, -1) << u"droppedEvents"_s;
        // JSON numbers are doubles, so the reader must reject a non-integral count as well as a
        // negative one.
        QTest::newRow("fractional drops")
            << statusWith(u"droppedEvents"_s, 1.5) << u"droppedEvents"_s;
        // A hash must be a full SHA-256 hex string; three characters are refused.
        QTest::newRow("short hash")
            << statusWith(u"scheduleSha256"_s, u"abc"_s) << u"scheduleSha256"_s;
        // A time with no Z or offset is refused, so every accepted time is a definite instant.
        QTest::newRow("time without zone")
            << statusWith(u"sent"_s, u"2025-03-01T08:00:00.000"_s) << u"sent"_s;
        QTest::newRow("no time") << statusWith(u"sent"_s, u"soon"_s) << u"sent"_s;
    }
    void statusRefusals() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QString problem;
        QVERIFY(!PlayerStatus::fromJson(bytes, &problem));
        QVERIFY2(problem.contains(reason), qPrintable(problem));
    }

    // The line is a tab-separated log line with non-ASCII text and a path. The event's keys again
    // come out sorted.
    void events() {
        const PlayerEvent event{.seq = 12,
                                .line = u"2025-03-01 08:00:00\t开始\t第3行\t/音乐/上课铃.mp3"_s,
                                .sentAt = at("2025-03-01T08:00:00.004Z")};
        const QJsonObject object = objectOf(event.toJson());
        QCOMPARE(object.keys(), QStringList({u"line"_s, u"sent"_s, u"seq"_s}));
        QString problem;
        const auto read = PlayerEvent::fromJson(event.toJson(), &problem);
        QVERIFY2(read, qPrintable(problem));
        QVERIFY(*read == event);

        // The time's zone is read, and kept as UTC.
        const auto shifted = PlayerEvent::fromJson(
            R"({"seq": 1, "line": "x", "sent": "2025-03-01T16:00:00.004+08:00"})", &problem);
        QVERIFY2(shifted, qPrintable(problem));
        QCOMPARE(shifted->sentAt, event.sentAt);
        QCOMPARE(shifted->sentAt.timeSpec(), Qt::UTC);

        // In turn: a seq written as text, a null line, and a missing time. Each must be refused
        // with a non-empty problem.
        for (const QByteArray &bad :
             {R"({"seq": "1", "line": "x", "sent": "2025-03-01T08:00:00.000Z"})"_ba,
              R"({"seq": 1, "line": null, "sent": "2025-03-01T08:00:00.000Z"})"_ba,
              R"({"seq": 1, "line": "x"})"_ba}) {
            QVERIFY2(!PlayerEvent::fromJson(bad, &problem), bad.constData());
            QVERIFY(!problem.isEmpty());
        }
    }

    // Commands that carry no row or alert expect 0 and an empty string, the values the reader
    // leaves them.
    void commandRoundTrip_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("alert");
        using Kind = CampusCommand::Kind;
        QTest::newRow("stop") << R"({"id": "a", "cmd": "stop"})"_ba << int(Kind::Stop) << 0
                              << QString();
        QTest::newRow("rest-today")
            << R"({"id": "a", "cmd": "rest-today"})"_ba << int(Kind::RestToday) << 0 << QString();
        QTest::newRow("ring-today")
            << R"({"id": "a", "cmd": "ring-today"})"_ba << int(Kind::RingToday) << 0 << QString();
        QTest::newRow("reload") << R"({"id": "a", "cmd": "reload"})"_ba << int(Kind::Reload) << 0
                                << QString();
        QTest::newRow("ring-row") << R"({"id": "a", "cmd": "ring-row", "row": 12})"_ba
                                  << int(Kind::RingRow) << 12 << QString();
        QTest::newRow("alert-start")
            << R"({"id": "a", "cmd": "alert-start", "alert": "fire_drill-2"})"_ba
            << int(Kind::AlertStart) << 0 << u"fire_drill-2"_s;
        // An alert may be any non-blank text on one line, spaces, slashes and Chinese included,
        // unlike topic names.
        QTest::newRow("alert-start in Chinese")
            << R"({"id": "a", "cmd": "alert-start", "alert": "火警疏散 / 演练"})"_ba
            << int(Kind::AlertStart) << 0 << u"火警疏散 / 演练"_s;
        QTest::newRow("alert-stop")
            << R"({"id": "a", "cmd": "alert-stop"})"_ba << int(Kind::AlertStop) << 0 << QString();
    }
    void commandRoundTrip() {
        QFETCH(QByteArray, json);
        QFETCH(int, kind);
        QFETCH(int, row);
        QFETCH(QString, alert);
        // fromJson returns a variant holding either the command or a Refusal, not an optional with
        // a problem string.
        const auto read = CampusCommand::fromJson(json);
        if (const auto *refusal = std::get_if<CampusCommand::Refusal>(&read)) {
            QFAIL(qPrintable(refusal->reason));
        }
        const CampusCommand &command = std::get<CampusCommand>(read);
        QCOMPARE(command.id, u"a"_s);
        QCOMPARE(int(command.kind), kind);
        QCOMPARE(command.row, row);
        QCOMPARE(command.alert, alert);
        // Written as it was read.
        QCOMPARE(objectOf(command.toJson()), objectOf(json));
    }

    // The id column is the id the refusal carries for its reply. It is null until a valid string
    // id has been read, and "c7" in later rows, so the reply can be matched.
    void commandRefusals_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QJsonValue>("id");
        QTest::addColumn<QString>("reason");
        const QJsonValue none(QJsonValue::Null);
        const QJsonValue c7(u"c7"_s);
        QTest::newRow("garbage") << "stop!"_ba << none << u"JSON"_s;
        QTest::newRow("truncated") << "{\"id\": \"c7\", \"cmd\": \"st"_ba << none << u"JSON"_s;
        // A valid id at the front still gives null, because the size check refuses the message
        // before anything is parsed.
        QTest::newRow("oversized, id and all")
            << "{\"id\": \"c7\", \"cmd\": \"stop\", \"pad\": \"" +
                   QByteArray(CampusCommand::kMaxBytes, 'x') + "\"}"
            << none << u"太大"_s;
        QTest::newRow("not an object") << R"(["c7", "stop"])"_ba << none << u"不是 JSON 对象"_s;
        QTest::newRow("no id") << R"({"cmd": "stop"})"_ba << none << u"id"_s;
        QTest::newRow("id a number") << R"({"id": 7, "cmd": "stop"})"_ba << none << u"id"_s;
        QTest::newRow("id null") << R"({"id": null, "cmd": "stop"})"_ba << none << u"id"_s;
        QTest::newRow("id empty") << R"({"id": "", "cmd": "stop"})"_ba << none << u"id"_s;
        // A 129-character id is refused.
        QTest::newRow("id 129 long")
            << "{\"id\": \"" + QByteArray(129, 'i') + "\", \"cmd\": \"stop\"}" << none << u"id"_s;
        QTest::newRow("no cmd") << R"({"id": "c7"})"_ba << c7 << u"cmd"_s;
        QTest::newRow("cmd a number") << R"({"id": "c7", "cmd": 1})"_ba << c7 << u"cmd"_s;
        // The reason quotes the unknown command as given, and commands are matched
        // case-sensitively, so "STOP" is refused too.
        QTest::newRow("unknown cmd")
            << R"({"id": "c7", "cmd": "explode"})"_ba << c7 << u"explode"_s;
        QTest::newRow("cmd in capitals") << R"({"id": "c7", "cmd": "STOP"})"_ba << c7 << u"STOP"_s;
        QTest::newRow("ring-row, no row")
            << R"({"id": "c7", "cmd": "ring-row"})"_ba << c7 << u"row"_s;
        // A row must be a positive JSON integer: 0, negatives, fractions and text are refused.
        QTest::newRow("row 0") << R"({"id": "c7", "cmd": "ring-row", "row": 0})"_ba << c7
                               << u"row"_s;
        QTest::newRow("row -3") << R"({"id": "c7", "cmd": "ring-row", "row": -3})"_ba << c7
                                << u"row"_s;
        QTest::newRow("row 2.5") << R"({"id": "c7", "cmd": "ring-row", "row": 2.5})"_ba << c7
                                 << u"row"_s;
        QTest::newRow("row as text")
            << R"({"id": "c7", "cmd": "ring-row", "row": "3"})"_ba << c7 << u"row"_s;
        // 4294967297 is 2^32 + 1. Cut to 32 bits it would read as row 1, so it must be refused
        // instead.
        QTest::newRow("row beyond int")
            << R"({"id": "c7", "cmd": "ring-row", "row": 4294967297})"_ba << c7 << u"row"_s;
        QTest::newRow("alert-start, no alert")
            << R"({"id": "c7", "cmd": "alert-start"})"_ba << c7 << u"alert"_s;
        // Whitespace only counts as blank.
        QTest::newRow("alert blank")
            << R"({"id": "c7", "cmd": "alert-start", "alert": "  "})"_ba << c7 << u"alert"_s;
        QTest::newRow("alert with a line break")
            << R"({"id": "c7", "cmd": "alert-start", "alert": "a\nb"})"_ba << c7 << u"alert"_s;
    }
    // After the refusal is checked, the test builds the reply the player would send. A null id
    // stays null in the reply's JSON.
    void commandRefusals() {
        QFETCH(QByteArray, bytes);
        QFETCH(QJsonValue, id);
        QFETCH(QString, reason);
        const auto read = CampusCommand::fromJson(bytes);
        QVERIFY(std::holds_alternative<CampusCommand::Refusal>(read));
        const auto &refusal = std::get<CampusCommand::Refusal>(read);
        QCOMPARE(refusal.id, id);
        QVERIFY2(refusal.reason.contains(reason), qPrintable(refusal.reason));

        // The reply to it, as the player sends it back.
        const QJsonObject reply = objectOf(
            CommandReply{.id = refusal.id, .ok = false, .reason = refusal.reason}.toJson());
        QCOMPARE(reply.value(u"id"_s), id);
        QCOMPARE(reply.value(u"ok"_s), QJsonValue(false));
        QCOMPARE(reply.value(u"reason"_s).toString(), refusal.reason);
    }

    // A reason is required only when ok is false. The id may be a string or null, but not a
    // number.
    void replies_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ok") << R"({"id": "c7", "ok": true})"_ba << true;
        QTest::newRow("refused") << R"({"id": "c7", "ok": false, "reason": "没有第9行"})"_ba
                                 << true;
        QTest::newRow("refused, id null")
            << R"({"id": null, "ok": false, "reason": "不是有效的 JSON 文本"})"_ba << true;
        QTest::newRow("no id") << R"({"ok": true})"_ba << false;
        QTest::newRow("id a number") << R"({"id": 7, "ok": true})"_ba << false;
        QTest::newRow("ok as text") << R"({"id": "c7", "ok": "yes"})"_ba << false;
        QTest::newRow("refused without reason") << R"({"id": "c7", "ok": false})"_ba << false;
        QTest::newRow("garbage") << "ok"_ba << false;
    }
    // For valid rows, the reply is written back equal as an object to what was read.
    void replies() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QString problem;
        const auto read = CommandReply::fromJson(bytes, &problem);
        QCOMPARE(bool(read), valid);
        if (!valid) {
            QVERIFY(!problem.isEmpty());
            return;
        }
        QCOMPARE(objectOf(read->toJson()), objectOf(bytes));
    }

    // Schedule and calendar travel as raw bytes, and the calendar is optional. The sha256 is taken
    // over the schedule bytes only and written as lowercase hex.
    void pushRoundTrip() {
        // A schedule saved with a byte-order mark: the hash is of the text as sent, mark and all.
        SchedulePush push;
        push.schedule = "\xEF\xBB\xBF{\"rows\": [[\"08:00:00\", \"上课铃\"]]}";
        push.calendar = "{\"entries\": []}"_ba;
        const QByteArray json = push.toJson();
        const QJsonObject object = objectOf(json);
        QCOMPARE(object.value(u"format"_s).toString(), u"quillmere-schedule-push"_s);
        QCOMPARE(object.value(u"version"_s).toInt(), 1);
        QCOMPARE(object.value(u"sha256"_s).toString(),
                 QString::fromLatin1(
                     QCryptographicHash::hash(push.schedule, QCryptographicHash::Sha256).toHex()));
        QString problem;
        const auto read = SchedulePush::fromJson(json, &problem);
        QVERIFY2(read, qPrintable(problem));
        QCOMPARE(read->schedule, push.schedule);
        QCOMPARE(read->calendar, push.calendar);

        // With no calendar, the key is left out, and reading gives an empty calendar again.
        push.calendar.reset();
        QVERIFY(!objectOf(push.toJson()).contains(u"calendar"_s));
        const auto withoutCalendar = SchedulePush::fromJson(push.toJson(), &problem);
        QVERIFY2(withoutCalendar, qPrintable(problem));
        QVERIFY(!withoutCalendar->calendar);
    }

    // What the office's tools write, escapes and all: the hash is of the text's UTF-8 bytes,
    // not of the message's spelling of it.
    void pushFromAnotherTool() {
        const QByteArray text = "{\"name\": \"课\"}";
        const QByteArray hash = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
        QString problem;
        const auto read = SchedulePush::fromJson(
            pushOf("\"sha256\": \"" + hash.toUpper() +
                   "\", \"schedule\": \"{\\\"name\\\": \\\"\\u8bfe\\\"}\", \"calendar\": null"),
            &problem);
        QVERIFY2(read, qPrintable(problem));
        QCOMPARE(read->schedule, text);
        QVERIFY(!read->calendar);
    }

    // A byte-order mark written raw at the start of the text, as a tool that escapes nothing
    // writes it: Qt's reader drops it there, the hash was made with it.
    void pushWithRawByteOrderMark() {
        const QByteArray text = "\xEF\xBB\xBFschedule";
        const QByteArray hash = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
        QString problem;
        // The text goes in unescaped, so the mark sits raw at the start of the JSON string. The
        // read must still return it, or the hash would not match.
        const auto read = SchedulePush::fromJson(
            pushOf("\"sha256\": \"" + hash + "\", \"schedule\": \"" + text + "\""), &problem);
        QVERIFY2(read, qPrintable(problem));
        QCOMPARE(read->schedule, text);
    }

    // Each row is refused for one reason, and the rest of the message is valid where that reason
    // allows.
    void pushRefusals_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // A correct hash of "x", so rows that change the format or version fail on that field and
        // not on the hash.
        const QByteArray hashOfX = contentHash("x").toLatin1();
        QTest::newRow("garbage") << "\x00\xff"_ba << u"JSON"_s;
        QTest::newRow("an array") << "[]"_ba << u"不是 JSON 对象"_s;
        QTest::newRow("oversized")
            << pushOf("\"pad\": \"" + QByteArray(SchedulePush::kMaxBytes, 'x') + "\"") << u"太大"_s;
        QTest::newRow("no format")
            << "{\"version\": 1, \"sha256\": \"" + hashOfX + "\", \"schedule\": \"x\"}"
            << u"format"_s;
        QTest::newRow("another format")
            << "{\"format\": \"quillmere-campus\", \"version\": 1, \"sha256\": \"" + hashOfX +
                   "\", \"schedule\": \"x\"}"
            << u"format"_s;
        QTest::newRow("version 2")
            << "{\"format\": \"quillmere-schedule-push\", \"version\": 2, \"sha256\": \"" +
                   hashOfX + "\", \"schedule\": \"x\"}"
            << u"version"_s;
        QTest::newRow("version as text")
            << "{\"format\": \"quillmere-schedule-push\", \"version\": \"1\", \"sha256\": \"" +
                   hashOfX + "\", \"schedule\": \"x\"}"
            << u"version"_s;
        QTest::newRow("no hash") << pushOf("\"schedule\": \"x\"") << u"sha256"_s;
        QTest::newRow("short hash")
            << pushOf("\"sha256\": \"abc\", \"schedule\": \"x\"") << u"sha256"_s;
        QTest::newRow("hash not hex")
            << pushOf("\"sha256\": \"" + QByteArray(64, 'g') + "\", \"schedule\": \"x\"")
            << u"sha256"_s;
        // The hash is well-formed but of another text; the expected word is the mismatch reason.
        QTest::newRow("hash of another text")
            << pushOf("\"sha256\": \"" + hashOfX + "\", \"schedule\": \"y\"") << u"不符"_s;
        // One byte lost on the way: the hash catches it.
        QTest::newRow("text cut short")
            << pushOf("\"sha256\": \"" + contentHash("xy").toLatin1() + "\", \"schedule\": \"x\"")
            << u"不符"_s;
        QTest::newRow("no schedule") << pushOf("\"sha256\": \"" + hashOfX + "\"") << u"schedule"_s;
        QTest::newRow("schedule an object")
            << pushOf("\"sha256\": \"" + hashOfX + "\", \"schedule\": {\"rows\": []}")
            << u"schedule"_s;
        // Refused even though the hash correctly matches the empty text.
        QTest::newRow("empty schedule")
            << pushOf("\"sha256\": \"" + contentHash("").toLatin1() + "\", \"schedule\": \"\"")
            << u"schedule"_s;
        // The calendar must be a string or null; a number is refused.
        QTest::newRow("calendar a number")
            << pushOf("\"sha256\": \"" + hashOfX + "\", \"schedule\": \"x\", \"calendar\": 1")
            << u"calendar"_s;
    }
    void pushRefusals() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QString problem;
        QVERIFY(!SchedulePush::fromJson(bytes, &problem));
        QVERIFY2(problem.contains(reason), qPrintable(problem));
    }
};

// Runs the test with a QCoreApplication and no GUI. The moc include that follows is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestCampusMessages)
#include "tst_campusmessages.moc"
