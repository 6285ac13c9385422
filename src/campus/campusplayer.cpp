/*
 * Connects one station to the campus broker as a player. forStation reads the campus file, and
 * start() opens an MqttLink with an offline will, subscribes to this player's command topic and
 * its followed schedule, and hooks the station's signals. Those signals call refresh(), which
 * publishes a retained status when it differs from the last one sent; m_gap spaces publications
 * apart and m_heartbeat republishes and rehashes the files on its own. Commands are obeyed on the
 * station and answered on the reply topic. Published schedules and file hashes are worked out on a
 * DiskQueue, whose returned callbacks apply the results to the player.
 */
#include "campusplayer.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QLoggingCategory>

#include "audio/audiooutput.h"
#include "campus/diskqueue.h"
#include "campus/mqttlink.h"
#include "playback/clock.h"
#include "playback/nextbell.h"
#include "playback/playbackchannel.h"
#include "playback/playlogfeed.h"
#include "playback/schedulecheck.h"
#include "playback/schedulerunner.h"
#include "records/playlog.h"
#include "schedule/schedulefile.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "station/alertcontrol.h"
#include "station/station.h"

using namespace Qt::Literals::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcCampus, "quillmere.campus")

// Whether publishing `now` would tell the office anything `before` did not: all but the time
// it is sent and the clock's error figures, which wander by the second.
bool sameStatus(const PlayerStatus &before, const PlayerStatus &now) {
    // sentAt and the clock's figures other than known and synchronised are left out. Two statuses
    // that differ only in sentAt therefore count as the same, and refresh() does not mark a change
    // for them.
    return before.online == now.online && before.program == now.program &&
           before.version == now.version && before.edition == now.edition &&
           before.folder == now.folder && before.sound == now.sound &&
           before.nextBell == now.nextBell && before.today == now.today &&
           before.templateName == now.templateName && before.follow == now.follow &&
           before.scheduleHash == now.scheduleHash && before.calendarHash == now.calendarHash &&
           before.unsavedEdits == now.unsavedEdits && before.clock.known == now.clock.known &&
           before.clock.synchronised == now.clock.synchronised &&
           before.lastFailure == now.lastFailure && before.alert == now.alert &&
           before.droppedEvents == now.droppedEvents;
}

// The hash of a file as the status carries it; empty when there is none to read.
QString hashOf(const QString &path, qint64 limit) {
    // A file that is missing, unreadable or over `limit` gives an empty hash, which is what the
    // status carries for it.
    const SafeFile::ReadResult file = SafeFile::read(path, limit);
    return file.status == SafeFile::ReadResult::Status::Loaded ? contentHash(file.bytes)
                                                               : QString();
}

// What became of a published schedule, worked out beside the clock.
}  // namespace

// Filled by writePush on the disk queue and read by pushDone. A non-empty refused takes precedence
// over every other field except kept, which is reported either way.
struct CampusPlayer::PushOutcome {
    QString refused;  // why nothing was written
    bool scheduleWritten = false;
    bool calendarCame = false;
    bool calendarWritten = false;
    QString calendarFailure;  // the schedule was written, the calendar could not be
    QStringList kept;         // files that could not be read, kept beside before being replaced
    QList<ScheduleProblem> problems;
    int rows = 0;
};

namespace {

// Reads a published schedule as `--check` reads a file, and writes what the player can read
// into the folder, byte for byte, unless it is there already. A schedule (or a calendar) the
// player cannot read changes nothing.
CampusPlayer::PushOutcome writePush(const QByteArray &payload, const Edition &edition,
                                    const QString &schedulePath, const QString &calendarPath) {
    CampusPlayer::PushOutcome outcome;
    QString problem;
    // The JSON, the schedule and any calendar are all decoded before anything is written, so an
    // unreadable calendar blocks the schedule as well.
    const std::optional<SchedulePush> push = SchedulePush::fromJson(payload, &problem);
    if (!push) {
        outcome.refused = problem;
        return outcome;
    }
    const ScheduleFile::ReadResult schedule = ScheduleFile::decode(push->schedule);
    if (schedule.status != ScheduleFile::ReadResult::Status::Loaded) {
        outcome.refused = u"日程无法读取：%1"_s.arg(schedule.detail);
        return outcome;
    }
    outcome.calendarCame = push->calendar.has_value();
    if (push->calendar) {
        const SchoolCalendar::ReadResult calendar = SchoolCalendar::decode(*push->calendar);
        if (calendar.status != SchoolCalendar::ReadResult::Status::Loaded) {
            outcome.refused = u"随附的校历无法读取：%1"_s.arg(calendar.detail);
            return outcome;
        }
    }
    // Problems found by the check are reported but do not stop the write.
    outcome.problems = ScheduleCheck::check(schedule.rows, edition);
    // Row 0 is not counted, as in ringRow: 21 decoded rows are reported as 20.
    outcome.rows = int(schedule.rows.size()) - 1;

    const SafeFile::ReadResult onDisk = SafeFile::read(schedulePath, ScheduleFile::kMaxFileBytes);
    // Writes only when the file on disk is unreadable or differs. Identical bytes leave
    // scheduleWritten false, which pushDone reports as "same as local".
    if (onDisk.status != SafeFile::ReadResult::Status::Loaded || onDisk.bytes != push->schedule) {
        const ScheduleFile::WriteResult written =
            ScheduleFile::writeBytes(schedulePath, push->schedule);
        if (!written.keptDamaged.isEmpty()) outcome.kept.append(written.keptDamaged);
        // A failed schedule write refuses the whole push, so the calendar is not attempted; a file
        // kept aside before the failure is still reported.
        if (!written.ok) {
            outcome.refused = u"日程文件 %1 无法写入：%2"_s.arg(schedulePath, written.error);
            return outcome;
        }
        outcome.scheduleWritten = true;
    }
    if (push->calendar) {
        const SafeFile::ReadResult calendarOnDisk =
            SafeFile::read(calendarPath, SchoolCalendar::kMaxFileBytes);
        if (calendarOnDisk.status != SafeFile::ReadResult::Status::Loaded ||
            calendarOnDisk.bytes != *push->calendar) {
            QString kept;
            const QString error = SchoolCalendar::writeBytes(calendarPath, *push->calendar, &kept);
            if (!kept.isEmpty()) outcome.kept.append(kept);
            // A failed calendar write does not refuse the push: the schedule already written
            // stays, and the failure goes into calendarFailure.
            if (error.isEmpty()) {
                outcome.calendarWritten = true;
            } else {
                outcome.calendarFailure = u"校历文件 %1 无法写入：%2"_s.arg(calendarPath, error);
            }
        }
    }
    return outcome;
}

// "第3行 播放时间：…" for the log, at most `most` of them.
QString problemsText(const QList<ScheduleProblem> &problems, const Edition &edition, int most) {
    QStringList said;
    for (const ScheduleProblem &problem : problems) {
        // With most = 3 and five problems, three entries are listed followed by an ellipsis.
        if (said.size() == most) {
            said.append(u"……"_s);
            break;
        }
        // A problem on row 0 carries no row or column, so only its text is shown.
        said.append(problem.row == 0 ? problem.text
                                     : u"第%1行 %2：%3"_s.arg(problem.row)
                                           .arg(edition.columnName(problem.column), problem.text));
    }
    return said.join(u"；"_s);
}

// What plays, as the status line says it but for its countdown, which changes every second.
QString playingText(const QList<ScheduleRunner::Playing> &playing, bool zones) {
    // Requires a non-empty list; status() checks for that before calling. The marker for "until
    // stopped" is kept because, unlike a countdown, it does not change.
    const ScheduleRunner::Playing &first = playing.first();
    static const QString kSides[] = {u"左"_s, u"右"_s, u"左右"_s};
    QString text = (first.preview ? u"正在试听 "_s : u"正在播放 "_s) +
                   TemplateStore::templateName(first.templateSlot) + u"第%1行 "_s.arg(first.row) +
                   (first.path.isEmpty() ? u"（未选音乐）"_s : QFileInfo(first.path).fileName());
    if (zones) text += u' ' + kSides[PlaybackChannels::indexFor(first.zones)];
    if (playing.size() > 1) text += u"（另有 %1 处在播放）"_s.arg(playing.size() - 1);
    if (first.msLeft == ScheduleRunner::Playing::kUntilStopped) text += u"，直到停止播放"_s;
    return text;
}

}  // namespace

std::unique_ptr<CampusPlayer> CampusPlayer::forStation(Station &station, const Program &program) {
    const CampusConfig::ReadResult read = CampusConfig::read(station.folder());
    // Only a missing campus file means no player. A file that could not be read still builds one,
    // which reports the problem through start() and state().
    if (read.status == CampusConfig::ReadResult::Status::Missing) return nullptr;
    return std::make_unique<CampusPlayer>(station, read, program);
}

CampusPlayer::CampusPlayer(Station &station, const CampusConfig::ReadResult &read,
                           const Program &program, QObject *parent)
    : QObject(parent),
      m_station(station),
      m_config(read.config),
      m_program(program),
      m_disk(std::make_unique<DiskQueue>(this)),
      m_nextBell(new NextBellText(station.table(), this)) {
    // A recorded config problem stops start() from connecting, and state() shows it first.
    if (read.status != CampusConfig::ReadResult::Status::Loaded) {
        m_configProblem = u"校园配置文件 %1 有误：%2"_s.arg(
            station.folder() + u'/' + CampusConfig::fileName(), read.detail);
    }
    m_nextBell->setCalendar(&station.calendar(), station.runner().templateTables());
    // The gap is the least time between two publications; a change that arrives during it waits
    // for the timeout.
    m_gap.setSingleShot(true);
    m_gap.setInterval(kStatusGapMs);
    connect(&m_gap, &QTimer::timeout, this, [this] {
        if (m_changed) publish();
    });
    // The heartbeat publishes even when nothing changed, so the retained status is renewed every
    // kStatusEveryMs.
    m_heartbeat.setInterval(kStatusEveryMs);
    connect(&m_heartbeat, &QTimer::timeout, this, [this] {
        // The files too: a view's save, or a copy made beside, says nothing to the station.
        hashFiles();
        publish();
    });
}

CampusPlayer::~CampusPlayer() {
    if (m_link && m_link->isConnected()) {
        // Leaving on purpose: the broker does not publish the will for a client that says
        // goodbye, so the status says it instead.
        PlayerStatus offline = status();
        // Published retained, replacing the last status with one that says offline.
        offline.online = false;
        m_link->send(CampusTopics::status(m_config.site, m_config.player), offline.toJson(), 1,
                     true);
    }
    m_link.reset();
    m_disk.reset();
}

bool CampusPlayer::isConnected() const { return m_link && m_link->isConnected(); }

QString CampusPlayer::scheduleName() const { return m_config.follow; }

QDateTime CampusPlayer::now() const {
    // Uses the runner's clock, so dates for commands and failures match the ones the schedule
    // rings by; sentAt uses the system clock instead.
    return QDateTime::fromMSecsSinceEpoch(m_station.runner().clock().currentMSecsSinceEpoch());
}

void CampusPlayer::start() {
    // Runs once only. A config problem leaves m_link null, so every later handler that checks for
    // the link does nothing, and the station keeps ringing on its own.
    if (m_started) return;
    m_started = true;
    std::optional<MqttLink::Options> options;
    if (m_configProblem.isEmpty()) {
        // Named on the broker by its site and name; its password read from its file.
        QString why;
        options = MqttLink::Options::fromConfig(m_config, &why);
        if (!options) m_configProblem = u"不连接校园代理：%1"_s.arg(why);
    }
    if (!options) {
        Q_EMIT told(m_configProblem + u"。照常按本机的日程响铃"_s, true);
        Q_EMIT stateChanged();
        return;
    }
    // Hooked before the link exists; refresh() and the play log handler return early while m_link
    // is null.
    connectStation();
    // The will is the status as it stands now, gone offline.
    PlayerStatus will = status();
    will.online = false;
    options->will = MqttLink::Will{.topic = CampusTopics::status(m_config.site, m_config.player),
                                   .payload = will.toJson(),
                                   .retain = true};
    m_link = std::make_unique<MqttLink>(*options);
    connect(m_link.get(), &MqttLink::connected, this, &CampusPlayer::linkConnected);
    connect(m_link.get(), &MqttLink::disconnected, this, &CampusPlayer::linkLost);
    connect(m_link.get(), &MqttLink::received, this, &CampusPlayer::received);
    // Subscriptions are requested before open(), so they are in place for the first connection.
    m_link->subscribe(CampusTopics::command(m_config.site, m_config.player));
    if (!m_config.follow.isEmpty())
        m_link->subscribe(CampusTopics::schedule(m_config.site, m_config.follow));
    Q_EMIT told(
        u"校园：本机是 %1/%2，连接代理 %3:%4%5"_s.arg(m_config.site, m_config.player, m_config.host)
            .arg(m_config.port)
            .arg(m_config.follow.isEmpty() ? QString()
                                           : u"，播放发布的日程“%1”"_s.arg(m_config.follow)),
        false);
    Q_EMIT stateChanged();
    // Hashing is started before opening; its result arrives later and triggers its own refresh().
    hashFiles();
    m_link->open();
}

void CampusPlayer::connectStation() {
    ScheduleRunner &runner = m_station.runner();
    // Every play log line, in order, kept for the broker while it is away.
    connect(&m_station.playLog(), &PlayLog::appended, this, [this](const PlayEvent &event) {
        if (!m_link) return;
        const qint64 dropped = m_link->dropped();
        // seq rises by one for each play log line, whether or not the line reaches the broker.
        const PlayerEvent message{.seq = ++m_seq,
                                  .line = PlayLog::formatLine(event),
                                  .sentAt = QDateTime::currentDateTimeUtc()};
        m_link->queue(CampusTopics::events(m_config.site, m_config.player), message.toJson());
        // When queueing pushed the link's count of dropped events up, the status changes through
        // droppedEvents, so it is refreshed.
        if (m_link->dropped() != dropped) refresh();
    });
    connect(&runner, &ScheduleRunner::timeShown, this, &CampusPlayer::refresh);
    connect(&runner, &ScheduleRunner::playingChanged, this, &CampusPlayer::refresh);
    connect(&m_station.alerts(), &AlertControl::activeChanged, this, &CampusPlayer::refresh);
    connect(&runner, &ScheduleRunner::rowFailed, this, [this](int row, const QString &reason) {
        failed(u"第%1行没有响：%2"_s.arg(row).arg(reason));
    });
    connect(&m_station.table(), &ScheduleTable::modifiedChanged, this, &CampusPlayer::refresh);

    // What is on disk, whatever became of it.
    const auto filesChanged = [this] {
        m_nextBell->calendarChanged();
        hashFiles();
        refresh();
    };
    connect(&m_station, &Station::scheduleRead, this, filesChanged);
    connect(&m_station, &Station::scheduleMissing, this, filesChanged);
    connect(&m_station, &Station::scheduleHeld, this, filesChanged);
    connect(&m_station, &Station::calendarRead, this, filesChanged);
    connect(&m_station, &Station::calendarRemoved, this, filesChanged);
    connect(&m_station, &Station::calendarEdited, this, filesChanged);
    connect(&m_station, &Station::fileWritten, this, filesChanged);
    connect(&m_station, &Station::scheduleRejected, this,
            [this, filesChanged](const TemplateStore::Failure &failure) {
                failed(u"日程文件无法读取：%1"_s.arg(failure.reason));
                filesChanged();
            });
    connect(&m_station, &Station::calendarRejected, this,
            [this, filesChanged](const TemplateStore::Failure &failure) {
                failed(u"校历文件无法读取：%1"_s.arg(failure.reason));
                filesChanged();
            });
    // The station may have no output. A failure is recorded only when the output settles without
    // using a device, but the status is refreshed either way.
    if (AudioOutput *output = m_station.output()) {
        followSettledOutput(*output, this, [this, output](const QString &state) {
            if (!output->isUsingDevice()) failed(u"声音输出：%1"_s.arg(state));
            refresh();
        });
    }
}

void CampusPlayer::linkConnected() {
    // Clearing m_lost lets the next loss be told again; publish() here ignores the gap and sends
    // at once.
    m_lost = false;
    m_wasConnected = true;
    Q_EMIT told(u"已连接校园代理 %1:%2"_s.arg(m_config.host).arg(m_config.port), false);
    Q_EMIT stateChanged();
    publish();
}

void CampusPlayer::linkLost(const QString &reason) {
    // Said once until it is back: the link tries again every few seconds by itself.
    if (!m_lost) {
        m_lost = true;
        Q_EMIT told((m_wasConnected ? u"与校园代理断开：%1。照常响铃，稍后自动重连"_s
                                    : u"校园代理还连不上：%1。照常响铃，稍后自动重试"_s)
                        .arg(reason),
                    true);
    }
    // stateChanged is emitted on every loss, even when the message was already told.
    Q_EMIT stateChanged();
}

CampusPlayer::State CampusPlayer::state() const {
    // Order of precedence: config problem, no link (an empty state), not connected, refused push,
    // unencrypted remote broker, connected.
    if (!m_configProblem.isEmpty()) {
        return {.text = u"校园：未连接（配置有误）"_s,
                .shorter = u"校园未连接"_s,
                .detail = m_configProblem,
                .trouble = true};
    }
    if (!m_link) return {};
    const QString where = u"%1/%2，代理 %3:%4"_s.arg(m_config.site, m_config.player, m_config.host)
                              .arg(m_config.port);
    if (!m_link->isConnected()) {
        // Not connected and no loss reported yet means the first connection is still under way.
        if (!m_lost)
            return {.text = u"校园：正在连接"_s,
                    .shorter = u"校园"_s,
                    .detail = where,
                    .trouble = false};
        if (!m_wasConnected)
            return {.text = u"校园：连不上代理，照常响铃"_s,
                    .shorter = u"校园未连接"_s,
                    .detail = u"校园代理还连不上（%1）：%2。照常响铃，稍后自动重试"_s.arg(
                        where, m_link->problem()),
                    .trouble = true};
        return {.text = u"校园：与代理断开，照常响铃"_s,
                .shorter = u"校园断开"_s,
                .detail = u"与校园代理断开（%1）：%2。照常响铃，稍后自动重连"_s.arg(
                    where, m_link->problem()),
                .trouble = true};
    }
    // Stays until a later push is accepted, because only pushDone clears m_pushProblem.
    if (!m_pushProblem.isEmpty()) {
        return {.text = u"校园：拒绝了发布的日程"_s,
                .shorter = u"校园：日程被拒"_s,
                .detail = u"拒绝校园发布的日程“%1”：%2。保留原来的日程文件"_s.arg(scheduleName(),
                                                                                  m_pushProblem),
                .trouble = true};
    }
    // A broker on this machine is exempt from the encryption warning.
    if (!m_config.tls && !m_config.brokerIsLocal()) {
        // Asked for in so many words ("insecure"), and shown for as long as it lasts.
        return {.text = u"校园：已连接，未加密"_s,
                .shorter = u"校园未加密"_s,
                .detail =
                    u"已连接校园（%1），但连接没有加密（campus.json 写了 \"insecure\": "
                    u"true）：网络上的人能看到并篡改命令和日程。请改用 mqtts://"_s.arg(where),
                .trouble = true};
    }
    return {.text = u"校园：已连接"_s,
            .shorter = u"校园"_s,
            .detail = u"已连接校园（%1）"_s.arg(where),
            .trouble = false};
}

void CampusPlayer::received(const QString &topic, const QByteArray &payload, bool retained) {
    if (topic == CampusTopics::command(m_config.site, m_config.player)) {
        obeyMessage(payload, retained);
    } else if (!m_config.follow.isEmpty() &&
               topic == CampusTopics::schedule(m_config.site, m_config.follow)) {
        takePush(payload);
    }
}

void CampusPlayer::obeyMessage(const QByteArray &payload, bool retained) {
    const std::variant<CampusCommand, CampusCommand::Refusal> read =
        CampusCommand::fromJson(payload);
    // A command that cannot be read is still answered, with the id the refusal extracted.
    if (const auto *refusal = std::get_if<CampusCommand::Refusal>(&read)) {
        Q_EMIT told(u"校园命令无法执行：%1"_s.arg(refusal->reason), true);
        reply(refusal->id, refusal->reason);
        return;
    }
    const CampusCommand &command = std::get<CampusCommand>(read);
    const QString name = CampusCommand::name(command.kind);
    // A command kept by the broker would be obeyed again at every connection.
    const QString refused = retained ? u"命令是代理保留的旧消息，不执行"_s : obey(command);
    if (refused.isEmpty()) {
        Q_EMIT told(u"已执行校园命令 %1%2"_s.arg(name, command.kind == CampusCommand::Kind::RingRow
                                                           ? u"（第%1行）"_s.arg(command.row)
                                                           : QString()),
                    false);
    } else {
        Q_EMIT told(u"拒绝校园命令 %1：%2"_s.arg(name, refused), true);
    }
    // Every readable command gets exactly one reply, ok exactly when refused is empty, followed by
    // a refresh().
    reply(QJsonValue(command.id), refused);
    refresh();
}

QString CampusPlayer::obey(const CampusCommand &command) {
    switch (command.kind) {
        case CampusCommand::Kind::Stop:
            m_station.runner().StopAll();
            return {};
        case CampusCommand::Kind::RestToday:
            // Already resting today counts as done, with nothing changed.
            if (m_station.calendar().restsToday(now().date())) return {};
            return m_station.setRestToday(true);
        case CampusCommand::Kind::RingToday:
            return ringToday();
        case CampusCommand::Kind::Reload:
            return reload();
        case CampusCommand::Kind::RingRow:
            return ringRow(command.row);
        case CampusCommand::Kind::AlertStart:
            // The text returned by AlertControl is passed on as the refusal, empty on success.
            return m_station.alerts().start(command.alert, AlertControl::byCampus({}));
        case CampusCommand::Kind::AlertStop:
            // Ending an alert that already ended is what the office asked for: done.
            if (!m_station.alerts().active()) return {};
            return m_station.alerts().stop(AlertControl::byCampus({}));
    }
    // Reached only when the kind matches no case in the switch.
    return u"不认识的命令"_s;
}

QString CampusPlayer::ringToday() {
    const QDate today = now().date();
    const SchoolCalendar &calendar = m_station.calendar();
    // Only the rest that "今日停铃" set is taken back: a holiday stays one.
    SchoolCalendar after = calendar;
    after.setRestToday(today, false);
    const SchoolCalendar::Day day = after.dayOf(today);
    if (day.kind == SchoolCalendar::Day::Kind::Rest) {
        return u"今天按校历不响铃（%1），只有“今日停铃”可以取消"_s.arg(
            SchoolCalendar::describe(day, m_station.edition().followsTemplates));
    }
    // A working day without the flag needs nothing, so it is reported as done.
    if (!calendar.restsToday(today)) return {};
    return m_station.setRestToday(false);
}

QString CampusPlayer::ringRow(int row) {
    const ScheduleTable &table = m_station.table();
    // Valid rows run from 1 to RowCount() - 1: with RowCount() 11, rows 1 to 10 can ring, and the
    // message says 10 rows.
    if (row < 1 || row >= table.RowCount())
        return u"没有第%1行：表格有 %2 行"_s.arg(row).arg(table.RowCount() - 1);
    if (table.rows()[row].path().trimmed().isEmpty()) return u"第%1行没有选音乐文件"_s.arg(row);
    // preview() returning false is reported as an emergency broadcast in progress.
    if (!m_station.runner().preview(row)) return u"紧急广播进行中，没有播放"_s;
    return {};
}

QString CampusPlayer::reload() {
    // The window's operator decides about edits not saved yet; nothing is read over them.
    if (m_station.table().isModified()) return u"窗口里的日程有未保存的修改，没有重新读取"_s;
    // The reload runs in every case; a damaged file afterwards is returned as a refusal, with the
    // station's earlier content still in use.
    m_station.reload();
    if (const auto &damage = m_station.scheduleDamage())
        return u"日程文件无法读取：%1（仍按原来的日程响铃）"_s.arg(damage->failure.reason);
    if (const auto &damage = m_station.calendarDamage())
        return u"校历文件无法读取：%1（仍按原来的校历响铃）"_s.arg(damage->reason);
    return {};
}

void CampusPlayer::reply(const QJsonValue &id, const QString &refused) {
    if (!m_link) return;
    const CommandReply answer{.id = id, .ok = refused.isEmpty(), .reason = refused};
    // A reply that fails to send is only logged; it is never retried.
    if (!m_link->send(CampusTopics::reply(m_config.site, m_config.player), answer.toJson())) {
        qCWarning(lcCampus) << "reply not sent:" << m_link->problem();
    }
}

void CampusPlayer::takePush(const QByteArray &payload) {
    // The office took its schedule back: what was written stays, as any file would.
    if (payload.isEmpty()) return;
    // Only handed on, never reached from the disk's thread.
    CampusPlayer *self = this;
    // The edition and both paths are copied now, so the disk work never reads the station.
    m_disk->run([self, payload, edition = m_station.edition(),
                 schedulePath = m_station.schedulePath(),
                 calendarPath = m_station.calendarPath()]() -> DiskQueue::Then {
        PushOutcome outcome = writePush(payload, edition, schedulePath, calendarPath);
        return [self, outcome = std::move(outcome)] { self->pushDone(outcome); };
    });
}

void CampusPlayer::pushDone(const PushOutcome &outcome) {
    const QString name = scheduleName();
    // Files kept aside are told first, even when the push is refused afterwards.
    for (const QString &kept : outcome.kept)
        Q_EMIT told(u"原来的文件无法读取，已另存为 %1"_s.arg(kept), false);
    if (!outcome.refused.isEmpty()) {
        refusePush(outcome.refused);
        return;
    }
    // Remembered before clearing, so stateChanged is emitted only when a refusal shown by state()
    // goes away.
    const bool problemGone = !m_pushProblem.isEmpty();
    m_pushProblem.clear();
    if (outcome.scheduleWritten || outcome.calendarWritten) {
        Q_EMIT told(u"已写入校园发布的日程“%1”（%2 行%3）"_s.arg(name)
                        .arg(outcome.rows)
                        .arg(outcome.calendarWritten ? u"，连同校历"_s : QString()),
                    false);
    } else if (outcome.calendarFailure.isEmpty()) {
        Q_EMIT told(u"校园发布的日程“%1”%2与本机的相同，没有重写"_s.arg(
                        name, outcome.calendarCame ? u"和校历"_s : QString()),
                    false);
    }
    if (!outcome.problems.isEmpty()) {
        Q_EMIT told(u"校园发布的日程“%1”有 %2 个问题：%3"_s.arg(name)
                        .arg(outcome.problems.size())
                        .arg(problemsText(outcome.problems, m_station.edition(), 3)),
                    true);
    }
    if (!outcome.calendarFailure.isEmpty()) {
        failed(outcome.calendarFailure);
        Q_EMIT told(outcome.calendarFailure + u"：仍按原来的校历"_s, true);
    }
    if (problemGone) Q_EMIT stateChanged();
    // Rehashes from disk after every accepted push, written or not, so the status carries the
    // files as they actually are.
    hashFiles();
}

void CampusPlayer::refusePush(const QString &reason) {
    // Kept in m_pushProblem for state(), recorded as the last failure in the status, and told to
    // the log.
    m_pushProblem = reason;
    failed(u"拒绝校园发布的日程“%1”：%2"_s.arg(scheduleName(), reason));
    Q_EMIT told(u"拒绝校园发布的日程“%1”：%2。保留原来的日程文件"_s.arg(scheduleName(), reason),
                true);
    Q_EMIT stateChanged();
}

void CampusPlayer::hashFiles() {
    CampusPlayer *self = this;
    // Runs on the disk queue; the callback stores both hashes together and then refreshes the
    // status.
    m_disk->run([self, schedulePath = m_station.schedulePath(),
                 calendarPath = m_station.calendarPath()]() -> DiskQueue::Then {
        QString schedule = hashOf(schedulePath, ScheduleFile::kMaxFileBytes);
        QString calendar = hashOf(calendarPath, SchoolCalendar::kMaxFileBytes);
        return [self, schedule = std::move(schedule), calendar = std::move(calendar)] {
            self->m_scheduleHash = schedule;
            self->m_calendarHash = calendar;
            self->refresh();
        };
    });
}

void CampusPlayer::failed(const QString &what) {
    // Only the latest failure is kept, stamped with the runner's clock.
    m_lastFailure = now().toString(u"yyyy-MM-dd HH:mm:ss "_s) + what;
    refresh();
}

PlayerStatus CampusPlayer::status() {
    const Edition &edition = m_station.edition();
    PlayerStatus status;
    status.program = m_program.name;
    status.version = m_program.version;
    // Any edition kind other than Full is reported as "solo".
    status.edition = edition.kind == Edition::Kind::Full ? u"full"_s : u"solo"_s;
    status.folder = QFileInfo(m_station.folder()).fileName();
    if (AudioOutput *output = m_station.output()) status.sound = output->stateText();
    // What plays, or the bell to come, as the status line says them; not their countdowns,
    // which change every second.
    if (const QList<ScheduleRunner::Playing> playing = m_station.runner().nowPlaying();
        !playing.isEmpty()) {
        status.nextBell = playingText(playing, edition.zones);
    } else {
        status.nextBell = m_nextBell->at(now()).lead;
        // Removes the trailing countdown lead-in, exactly three characters, so the text stays the
        // same from one second to the next.
        if (status.nextBell.endsWith(u"，还有"_s)) status.nextBell.chop(3);
    }
    const SchoolCalendar &calendar = m_station.calendar();
    status.today = SchoolCalendar::describe(calendar.dayOf(now().date()), edition.followsTemplates);
    if (edition.followsTemplates)
        status.templateName = TemplateStore::templateName(m_station.scheduleTemplate());
    status.follow = m_config.follow;
    status.scheduleHash = m_scheduleHash;
    status.calendarHash = m_calendarHash;
    status.unsavedEdits = m_station.table().isModified();
    status.clock = m_station.runner().clock().syncState();
    status.lastFailure = m_lastFailure;
    if (const auto &alert = m_station.alerts().active()) status.alert = alert->kind.name;
    // Zero while there is no link.
    status.droppedEvents = m_link ? m_link->dropped() : 0;
    status.sentAt = QDateTime::currentDateTimeUtc();
    return status;
}

void CampusPlayer::refresh() {
    if (!m_link) return;
    // m_changed stays set until a publication succeeds, so a change seen while disconnected or
    // during the gap is not lost.
    if (!m_published || !sameStatus(*m_published, status())) m_changed = true;
    // While the gap runs, the gap's timeout publishes; while disconnected, linkConnected does.
    if (!m_changed || !m_link->isConnected() || m_gap.isActive()) return;
    publish();
}

void CampusPlayer::publish() {
    if (!m_link || !m_link->isConnected()) return;
    const PlayerStatus now = status();
    if (!m_link->send(CampusTopics::status(m_config.site, m_config.player), now.toJson(), 1,
                      true)) {
        qCWarning(lcCampus) << "status not sent:" << m_link->problem();
        return;
    }
    m_published = now;
    m_changed = false;
    // Restarting the heartbeat here makes its next run fall a full kStatusEveryMs after this
    // publication.
    m_gap.start();
    m_heartbeat.start();
}
