// libFuzzer target: the campus messages a player or the office reads from the broker, each
// through its reader; the first byte chooses which (status, event, command, reply, schedule
// push, topic), the rest is the message. Beyond crashes it catches a message that is read but
// does not read back the same once written, a message written larger than its reader takes,
// a refusal without a reason, and a topic read back as names it could not have been made of.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "campus/campusmessages.h"

namespace {

// A broken rule stops the run like a crash, so libFuzzer keeps the input that broke it.
void require(bool holds) {
    if (!holds) __builtin_trap();
}

// `written` is `read`, or `read` cut short by a writer that had to make its message fit.
bool sameOrCut(const QString &read, const QString &written) {
    if (written == read) return true;
    return written.endsWith(u'…') && read.startsWith(written.chopped(1)) &&
           written.size() < read.size();
}

void checkStatus(const QByteArray &bytes) {
    QString problem;
    const std::optional<PlayerStatus> read = PlayerStatus::fromJson(bytes, &problem);
    if (!read) {
        require(!problem.isEmpty());
        return;
    }
    require(read->sentAt.isValid() && read->sentAt.timeSpec() == Qt::UTC);
    require(read->droppedEvents >= 0);
    const QByteArray json = read->toJson();
    require(json.size() <= PlayerStatus::kMaxBytes);
    const std::optional<PlayerStatus> again = PlayerStatus::fromJson(json, &problem);
    require(again.has_value());
    // The texts whole or cut; everything else exactly.
    QString PlayerStatus::*const texts[] = {
        &PlayerStatus::program,     &PlayerStatus::version,      &PlayerStatus::edition,
        &PlayerStatus::folder,      &PlayerStatus::sound,        &PlayerStatus::nextBell,
        &PlayerStatus::today,       &PlayerStatus::templateName, &PlayerStatus::follow,
        &PlayerStatus::lastFailure, &PlayerStatus::alert,        &PlayerStatus::scheduleHash,
        &PlayerStatus::calendarHash};
    PlayerStatus rest = *again;
    for (QString PlayerStatus::*text : texts) {
        require(sameOrCut((*read).*text, (*again).*text));
        rest.*text = (*read).*text;
    }
    require(rest == *read);
}

void checkEvent(const QByteArray &bytes) {
    QString problem;
    const std::optional<PlayerEvent> read = PlayerEvent::fromJson(bytes, &problem);
    if (!read) {
        require(!problem.isEmpty());
        return;
    }
    const QByteArray json = read->toJson();
    require(json.size() <= PlayerEvent::kMaxBytes);
    const std::optional<PlayerEvent> again = PlayerEvent::fromJson(json, &problem);
    require(again.has_value());
    require(again->seq == read->seq && again->sentAt == read->sentAt);
    require(sameOrCut(read->line, again->line));
}

// A reply as a player sends it, read back by the office.
void checkReply(const CommandReply &reply) {
    const QByteArray json = reply.toJson();
    require(json.size() <= CommandReply::kMaxBytes);
    QString problem;
    const std::optional<CommandReply> again = CommandReply::fromJson(json, &problem);
    require(again.has_value());
    require(again->ok == reply.ok);
    require(again->id == (reply.id.isString() ? reply.id : QJsonValue(QJsonValue::Null)));
    require(reply.ok ? again->reason.isEmpty() : sameOrCut(reply.reason, again->reason));
}

void checkCommand(const QByteArray &bytes) {
    const std::variant<CampusCommand, CampusCommand::Refusal> read = CampusCommand::fromJson(bytes);
    if (const auto *refusal = std::get_if<CampusCommand::Refusal>(&read)) {
        require(!refusal->reason.isEmpty());
        require(refusal->id.isNull() ||
                (refusal->id.isString() && !refusal->id.toString().isEmpty() &&
                 refusal->id.toString().size() <= 128));
        checkReply({.id = refusal->id, .ok = false, .reason = refusal->reason});
        return;
    }
    const CampusCommand &command = std::get<CampusCommand>(read);
    require(command.kind != CampusCommand::Kind::RingRow || command.row >= 1);
    require(command.kind != CampusCommand::Kind::AlertStart || CampusTopics::isName(command.alert));
    const QByteArray json = command.toJson();
    require(json.size() <= CampusCommand::kMaxBytes);
    const auto again = CampusCommand::fromJson(json);
    require(std::holds_alternative<CampusCommand>(again));
    require(std::get<CampusCommand>(again) == command);
    checkReply({.id = command.id, .ok = true, .reason = {}});
}

void checkReplyBytes(const QByteArray &bytes) {
    QString problem;
    const std::optional<CommandReply> read = CommandReply::fromJson(bytes, &problem);
    if (!read) {
        require(!problem.isEmpty());
        return;
    }
    checkReply(*read);
}

void checkPush(const QByteArray &bytes) {
    QString problem;
    const std::optional<SchedulePush> read = SchedulePush::fromJson(bytes, &problem);
    if (!read) {
        require(!problem.isEmpty());
        return;
    }
    require(!read->schedule.isEmpty());
    const std::optional<SchedulePush> again = SchedulePush::fromJson(read->toJson(), &problem);
    require(again.has_value());
    require(*again == *read);
}

void checkTopic(const QByteArray &bytes) {
    const QString topic = QString::fromUtf8(bytes);
    const std::optional<CampusTopics::PlayerTopic> read = CampusTopics::readPlayerTopic(topic);
    if (!read) return;
    require(CampusTopics::isName(read->site) && CampusTopics::isName(read->player));
    QString made;
    if (read->kind == u"status") made = CampusTopics::status(read->site, read->player);
    if (read->kind == u"events") made = CampusTopics::events(read->site, read->player);
    if (read->kind == u"cmd") made = CampusTopics::command(read->site, read->player);
    if (read->kind == u"reply") made = CampusTopics::reply(read->site, read->player);
    require(made == topic);
    // No topic of a published schedule reads as a player's.
    require(!topic.startsWith(CampusTopics::schedule(read->site, QString())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // An owning copy, as a message from the broker is one.
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 6) {
        case 0:
            checkStatus(bytes);
            break;
        case 1:
            checkEvent(bytes);
            break;
        case 2:
            checkCommand(bytes);
            break;
        case 3:
            checkReplyBytes(bytes);
            break;
        case 4:
            checkPush(bytes);
            break;
        case 5:
            checkTopic(bytes);
            break;
    }
    return 0;
}
