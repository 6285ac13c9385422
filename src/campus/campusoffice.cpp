/*
 * Keeps the office's view of the campus from what arrives on the broker, and sends commands and
 * schedules back out through a Wire. The Wire's send and subscribe come either from an MqttLink or
 * from a caller who then feeds receive() by hand. receive() routes each message by its topic:
 * published schedules become a content hash per site and name in the players table, statuses and
 * unreadable statuses go to SeenPlayers, and answers go to CommandLog. A site's schedules are
 * subscribed to only once a status from that site has been seen. setConnected, driven by the
 * link's signals, holds the connection state that sendCommand and publishSchedule check before
 * sending.
 */
#include "campusoffice.h"

#include <QLoggingCategory>
#include <QUuid>

#include "campus/campusconfig.h"
#include "schedule/schedulefile.h"
#include "schedule/schoolcalendar.h"

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcOffice, "quillmere.campus.office")

namespace {

// "quillmere/v1/<site>/schedules/<name>" read back: the site and the name.
std::optional<std::pair<QString, QString>> readScheduleTopic(const QString &topic) {
    // Levels 0 and 1 are checked only by rebuilding the topic and comparing it with the one given,
    // so a topic that splits into five valid levels under another prefix is still refused.
    const QStringList levels = topic.split(u'/');
    if (levels.size() != 5 || levels[3] != u"schedules"_s) return std::nullopt;
    if (!CampusTopics::isName(levels[2]) || !CampusTopics::isName(levels[4])) return std::nullopt;
    if (CampusTopics::schedule(levels[2], levels[4]) != topic) return std::nullopt;
    return std::pair{levels[2], levels[4]};
}

// One decimal place: 1,572,864 bytes gives "1.5".
QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1024 * 1024), 'f', 1); }

}  // namespace

// The Wire's lambdas capture the link by reference, which is why the link must outlive the office;
// every send goes out at QoS 1.
CampusOffice::CampusOffice(MqttLink &link, const Options &options, QObject *parent)
    : CampusOffice(
          Wire{.send = [&link](const QString &topic, const QByteArray &payload,
                               bool retain) { return link.send(topic, payload, 1, retain); },
               .subscribe = [&link](const QString &filter,
                                    int qos) { link.subscribe(filter, qos); }},
          options, parent) {
    connect(&link, &MqttLink::received, this,
            [this](const QString &topic, const QByteArray &payload, bool retained) {
                // The heard time is taken from the system clock in UTC when the signal arrives,
                // not from the message.
                receive(topic, payload, retained, QDateTime::currentDateTimeUtc());
            });
    connect(&link, &MqttLink::connected, this, [this] { setConnected(true); });
    connect(&link, &MqttLink::disconnected, this,
            [this](const QString &reason) { setConnected(false, reason); });
    // A link that was already up when the office was built has sent its connected signal before
    // anyone was listening, so the state is set here.
    if (link.isConnected()) setConnected(true);
}

// m_problem starts with a "connecting" text and m_connected starts false, so commands and
// publications are refused until the first setConnected(true).
CampusOffice::CampusOffice(Wire wire, const Options &options, QObject *parent)
    : QObject(parent),
      m_wire(std::move(wire)),
      m_players(this, options.batchInterval),
      m_commands(this, options.answerTimeout, options.batchInterval),
      m_problem(u"正在连接服务器…"_s) {
    // Statuses at QoS 0: each is retained and replaced by the next, and a broker hands a new
    // subscriber all its retained ones at QoS 0, while at QoS 1 it drops those beyond its
    // queue's limit (Mosquitto: 1,000), so that an office of a larger campus would see the
    // rest only as they publish again. Answers are few and each one counts: QoS 1.
    m_wire.subscribe(CampusTopics::anyStatus(), 0);
    m_wire.subscribe(CampusTopics::anyReply(), 1);
}

// The "-office" suffix is appended to whatever client id the config produces, and any will the
// config would set is dropped.
std::optional<MqttLink::Options> CampusOffice::linkOptions(const CampusConfig &config,
                                                           QString *problem) {
    std::optional<MqttLink::Options> options = MqttLink::Options::fromConfig(config, problem);
    if (!options) return std::nullopt;
    options->clientId += u"-office"_s;
    options->will.reset();
    return options;
}

// Emits only when the state or the reason actually changes. For example, (false, "a") followed by
// (false, "b") emits twice, while (true) twice emits once; on connect the reason is cleared
// whatever was passed.
void CampusOffice::setConnected(bool connected, const QString &problem) {
    if (connected == m_connected && problem == m_problem) return;
    m_connected = connected;
    m_problem = connected ? QString() : problem;
    Q_EMIT connectionChanged();
}

// m_sites only ever grows, so a site stays subscribed even after all of its players are forgotten.
void CampusOffice::seeSite(const QString &site) {
    if (m_sites.contains(site)) return;
    m_sites.insert(site);
    m_wire.subscribe(CampusTopics::schedule(site, u"+"_s), 1);
}

void CampusOffice::receive(const QString &topic, const QByteArray &payload, bool retained,
                           const QDateTime &heardAt) {
    // Schedule topics are tried first; anything else must parse as a player topic, or it is
    // ignored.
    if (const auto schedule = readScheduleTopic(topic)) {
        takeSchedule(schedule->first, schedule->second, payload);
        return;
    }
    const std::optional<CampusTopics::PlayerTopic> from = CampusTopics::readPlayerTopic(topic);
    if (!from) return;
    if (from->kind == u"status"_s) {
        // Seeing a site happens even for an empty payload, so a site is subscribed to even when
        // its first status is a removal.
        seeSite(from->site);
        if (payload.isEmpty()) {
            // The retained status was taken off the broker: the player is gone for good.
            m_players.forget(from->site, from->player);
            return;
        }
        QString problem;
        if (const std::optional<PlayerStatus> status = PlayerStatus::fromJson(payload, &problem)) {
            // The last argument tells SeenPlayers whether this status was live rather than
            // replayed from the broker's retained store.
            m_players.takeStatus(from->site, from->player, *status, heardAt, !retained);
        } else {
            // An unreadable status is kept against the player with the parse problem, rather than
            // dropped.
            m_players.takeUnreadable(from->site, from->player, u"状态无法读取：%1"_s.arg(problem),
                                     heardAt);
        }
    } else if (from->kind == u"reply"_s) {
        QString problem;
        if (const std::optional<CommandReply> reply = CommandReply::fromJson(payload, &problem)) {
            // An answer that cannot be read is only logged; kinds other than status and reply fall
            // through untouched.
            m_commands.answered(from->site, from->player, *reply);
        } else {
            qCWarning(lcOffice) << "An answer of" << from->site << from->player
                                << "cannot be read:" << problem;
        }
    }
}

void CampusOffice::takeSchedule(const QString &site, const QString &name,
                                const QByteArray &payload) {
    // An empty retained payload means the schedule was taken off the broker; it is recorded as no
    // published hash.
    if (payload.isEmpty()) {
        m_players.setPublished(site, name, {});
        return;
    }
    QString problem;
    if (const std::optional<SchedulePush> push = SchedulePush::fromJson(payload, &problem)) {
        // Only the schedule bytes are hashed; a calendar carried in the same push does not affect
        // the recorded hash.
        m_players.setPublished(site, name, contentHash(push->schedule));
    } else {
        // The players refuse it as well: as good as none published.
        qCWarning(lcOffice) << "The schedule published as" << name << "to" << site
                            << "cannot be read:" << problem;
        m_players.setPublished(site, name, {});
    }
}

// Each key gets a fresh UUID and an entry in commands() even when nothing is sent; notSent stays
// empty only for a successful send. A key with no SeenPlayer entry is still sent to.
QStringList CampusOffice::sendCommand(const CampusCommand &command, const QStringList &playerKeys) {
    QStringList ids;
    for (const QString &key : playerKeys) {
        const qsizetype slash = key.indexOf(u'/');
        const QString site = key.left(slash);
        const QString player = key.mid(slash + 1);
        CampusCommand one = command;
        one.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ids.append(one.id);
        const SeenPlayer *known = m_players.find(key);
        QString notSent;
        // The checks run in order: known to be offline, then no connection, then a send that
        // fails. The first one that applies gives the reason.
        if (known && !known->online()) {
            notSent = u"播放器不在线"_s;
        } else if (!m_connected) {
            notSent = u"没有连接到服务器（%1）"_s.arg(m_problem);
        } else if (!m_wire.send(CampusTopics::command(site, player), one.toJson(), false)) {
            notSent = u"服务器连接刚刚中断"_s;
        }
        m_commands.sent(one, site, player, notSent);
    }
    return ids;
}

// The checks run in order — name, schedule, calendar, size — and only the first problem found is
// returned.
QString CampusOffice::publicationProblem(const QString &name, const QByteArray &schedule,
                                         const std::optional<QByteArray> &calendar) {
    if (!CampusTopics::isName(name)) {
        return u"日程名称“%1”不能用：只能由字母、数字、“-”和“_”组成，最多 64 个"_s.arg(name);
    }
    const ScheduleFile::ReadResult read = ScheduleFile::decode(schedule);
    if (read.status != ScheduleFile::ReadResult::Status::Loaded) {
        return u"日程不能发布：%1"_s.arg(read.detail);
    }
    if (calendar) {
        const SchoolCalendar::ReadResult calendarRead = SchoolCalendar::decode(*calendar);
        if (calendarRead.status != SchoolCalendar::ReadResult::Status::Loaded) {
            return u"校历不能发布：%1"_s.arg(calendarRead.detail);
        }
    }
    // The hash and the escapes of the JSON text: the message is larger than the files.
    const qint64 bytes = SchedulePush{.schedule = schedule, .calendar = calendar}.toJson().size();
    if (bytes > SchedulePush::kMaxBytes) {
        return u"日程太大（%1 MB），发布的日程最多 %2 MB"_s.arg(megabytes(bytes),
                                                                megabytes(SchedulePush::kMaxBytes));
    }
    return {};
}

QString CampusOffice::publishSchedule(const QString &name, const QByteArray &schedule,
                                      const std::optional<QByteArray> &calendar,
                                      const QStringList &sites) {
    // Validation comes before the check for sites and the check for a connection, so a bad file is
    // reported even when there is nowhere to publish it.
    if (const QString problem = publicationProblem(name, schedule, calendar); !problem.isEmpty()) {
        return problem;
    }
    if (sites.isEmpty()) return u"还没有看到任何站点的播放器，不知道发布到哪里"_s;
    SchedulePush push;
    push.schedule = schedule;
    push.calendar = calendar;
    // Built once and sent retained to every site, so a player that subscribes later still receives
    // it.
    const QByteArray message = push.toJson();
    if (!m_connected) return u"没有连接到服务器，没有发布：%1"_s.arg(m_problem);
    QStringList failed;
    for (const QString &site : sites) {
        if (!m_wire.send(CampusTopics::schedule(site, name), message, true)) failed.append(site);
    }
    if (failed.isEmpty()) return {};
    // Distinguishes every site failing from only some failing; only the second case names the
    // sites.
    if (failed.size() == sites.size()) return u"服务器连接中断，没有发布"_s;
    return u"服务器连接中断，没有发布到这些站点：%1"_s.arg(failed.join(u"、"_s));
}
