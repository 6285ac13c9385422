/*
 * Keeps the office's sent commands in a deque, oldest first, each with a sequence number that
 * stays with it as older entries are dropped, so an entry sits at index sequence minus
 * m_firstSequence. sent and answered add or update entries; answers find their command through
 * m_byId, and waiting commands also go into m_waiting with a deadline on m_steady, which giveUp
 * checks. Views are not told at once: append and changed only start the batch timer, and flush
 * then drops the oldest shown rows past kMaxEntries, inserts the new rows at the top and sends one
 * dataChanged for the changed range. Rows are newest first, so row r is entry m_shown - 1 - r.
 */
#include "commandlog.h"

#include <QJsonValue>

using namespace Qt::Literals::StringLiterals;

// m_steady starts here, so every deadline is counted in milliseconds from construction; both
// timers are single shot and are started only when there is something to do.
CommandLog::CommandLog(QObject *parent, std::chrono::milliseconds timeout,
                       std::chrono::milliseconds batchInterval)
    : QAbstractTableModel(parent), m_timeout(timeout) {
    m_steady.start();
    m_timeoutTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &CommandLog::giveUp);
    m_batch.setSingleShot(true);
    m_batch.setInterval(batchInterval);
    connect(&m_batch, &QTimer::timeout, this, &CommandLog::flush);
}

CommandLog::~CommandLog() = default;

// The timer is started only if idle, so a burst of appends gets one flush an interval after the
// first, not one that keeps moving back.
void CommandLog::schedule() {
    if (!m_batch.isActive()) m_batch.start();
}

// The sequence is the entry's place among all entries ever appended. An entry with an id is
// indexed even when it was not sent, so find reaches it. QHash::insert replaces an earlier entry
// with the same id, so an answer goes to the newest.
void CommandLog::append(SentCommand entry) {
    const qint64 sequence = m_firstSequence + qint64(m_entries.size());
    if (entry.state == SentCommand::State::Waiting) {
        m_byId.insert(entry.command.id, sequence);
        m_waiting.emplace_back(sequence, m_steady.elapsed() + m_timeout.count());
        ++m_waitingCount;
        armTimeout();
    } else if (!entry.command.id.isEmpty()) {
        m_byId.insert(entry.command.id, sequence);
    }
    m_entries.push_back(std::move(entry));
    schedule();
}

// The state stays at its default, Waiting, unless a reason says it never left.
void CommandLog::sent(const CampusCommand &command, const QString &site, const QString &player,
                      const QString &notSentReason) {
    SentCommand entry;
    entry.command = command;
    entry.site = site;
    entry.player = player;
    entry.sentAt = QDateTime::currentDateTimeUtc();
    if (!notSentReason.isEmpty()) {
        entry.state = SentCommand::State::NotSent;
        entry.reason = notSentReason;
    }
    append(std::move(entry));
}

// An answer without a string id is kept as an Unread entry, answered the moment it came. With an
// id, it must match the command's site and player. A NoAnswer entry still takes the answer and is
// marked late; any other settled state, such as Done, Refused or NotSent, ignores it. The stale
// m_waiting pair stays and giveUp skips it.
void CommandLog::answered(const QString &site, const QString &player, const CommandReply &reply) {
    if (!reply.id.isString()) {
        SentCommand entry;
        entry.site = site;
        entry.player = player;
        entry.sentAt = QDateTime::currentDateTimeUtc();
        entry.answeredAt = entry.sentAt;
        entry.state = SentCommand::State::Unread;
        entry.reason = reply.reason;
        append(std::move(entry));
        return;
    }
    const auto found = m_byId.constFind(reply.id.toString());
    if (found == m_byId.constEnd()) return;  // another office's command
    const qint64 sequence = *found;
    SentCommand &entry = m_entries[size_t(sequence - m_firstSequence)];
    // Only the player it went to answers for it, and only once (QoS 1 may repeat a message).
    if (entry.site != site || entry.player != player) return;
    if (entry.state == SentCommand::State::NoAnswer) {
        entry.late = true;
    } else if (entry.state != SentCommand::State::Waiting) {
        return;
    } else {
        --m_waitingCount;
    }
    entry.state = reply.ok ? SentCommand::State::Done : SentCommand::State::Refused;
    entry.reason = reply.reason;
    entry.answeredAt = QDateTime::currentDateTimeUtc();
    changed(sequence);
}

// A later deadline never moves the timer back. For example, with a 10000 ms timeout, a command
// appended at 3000 ms is due at 13000; armed at 5000 ms it fires in 8000. An overdue command fires
// at once, not with a negative time.
void CommandLog::armTimeout() {
    if (m_waiting.empty()) {
        m_timeoutTimer.stop();
        return;
    }
    // Every command waits as long, so the first one waiting is the first one due.
    const qint64 due = m_waiting.front().second - m_steady.elapsed();
    if (!m_timeoutTimer.isActive() || m_timeoutTimer.remainingTime() > due) {
        m_timeoutTimer.start(int(std::max<qint64>(0, due)));
    }
}

// Every pair due by now is taken off. A pair whose entry was dropped (sequence below
// m_firstSequence) or already answered is skipped.
void CommandLog::giveUp() {
    const qint64 now = m_steady.elapsed();
    while (!m_waiting.empty() && m_waiting.front().second <= now) {
        const qint64 sequence = m_waiting.front().first;
        m_waiting.pop_front();
        if (sequence < m_firstSequence) continue;
        SentCommand &entry = m_entries[size_t(sequence - m_firstSequence)];
        if (entry.state != SentCommand::State::Waiting) continue;
        entry.state = SentCommand::State::NoAnswer;
        --m_waitingCount;
        changed(sequence);
    }
    armTimeout();
}

// Entries the views do not yet know of are inserted by the next flush with their data as it is
// then, so only shown ones join the changed range.
void CommandLog::changed(qint64 sequence) {
    if (sequence >= m_firstSequence + m_shown) return;  // the batch shows it as it is
    m_changedLow = m_changedLow < 0 ? sequence : std::min(m_changedLow, sequence);
    m_changedHigh = std::max(m_changedHigh, sequence);
    schedule();
}

// any is taken before the counts change, so updated is emitted when the batch inserted or changed
// rows; a batch that only dropped rows emits nothing.
void CommandLog::flush() {
    m_batch.stop();
    const bool any = m_shown < int(m_entries.size()) || m_changedHigh >= 0;

    // The oldest shown go first, at the bottom, so that the log stays bounded.
    const int drop = std::min(m_shown, int(m_entries.size()) - kMaxEntries);
    // Only rows already shown are dropped; new rows are not, so the deque can stay above
    // kMaxEntries until the next flush. Newest first puts the oldest at the highest rows: 20003
    // entries with 20000 shown drops rows 19997 to 19999.
    if (drop > 0) {
        beginRemoveRows({}, m_shown - drop, m_shown - 1);
        for (int i = 0; i < drop; ++i) {
            const SentCommand &entry = m_entries.front();
            if (entry.state == SentCommand::State::Waiting) --m_waitingCount;
            if (!entry.command.id.isEmpty()) m_byId.remove(entry.command.id);
            m_entries.pop_front();
        }
        m_firstSequence += drop;
        m_shown -= drop;
        endRemoveRows();
        // The changed range is cut to what is left, or cleared when all of it was dropped.
        if (m_changedHigh < m_firstSequence) {
            m_changedLow = m_changedHigh = -1;
        } else {
            m_changedLow = std::max(m_changedLow, m_firstSequence);
        }
    }

    // Newest first: what came since the last batch goes on top, in one insertion.
    const int added = int(m_entries.size()) - m_shown;
    if (added > 0) {
        beginInsertRows({}, 0, added - 1);
        m_shown += added;
        endInsertRows();
    }

    // Higher sequences sit at lower rows: with m_firstSequence 0 and 5 shown, sequence 4 is row 0
    // and sequence 1 is row 3, so the range runs from rowOf(m_changedHigh) to rowOf(m_changedLow).
    if (m_changedHigh >= 0) {
        const auto rowOf = [this](qint64 sequence) {
            return int(m_firstSequence + m_shown - 1 - sequence);
        };
        Q_EMIT dataChanged(index(rowOf(m_changedHigh), 0),
                           index(rowOf(m_changedLow), kColumnCount - 1));
    }
    m_changedLow = m_changedHigh = -1;
    if (any) Q_EMIT updated();
}

// The pointer goes into m_entries and no longer holds once a flush drops that entry.
const SentCommand *CommandLog::find(const QString &id) const {
    const auto found = m_byId.constFind(id);
    return found == m_byId.constEnd() ? nullptr : &m_entries[size_t(*found - m_firstSequence)];
}

QString CommandLog::commandName(const CampusCommand &command) {
    using Kind = CampusCommand::Kind;
    switch (command.kind) {
        case Kind::Stop:
            return u"停止播放"_s;
        case Kind::RestToday:
            return u"今日停铃"_s;
        case Kind::RingToday:
            return u"恢复今日响铃"_s;
        case Kind::Reload:
            return u"重新读取日程"_s;
        case Kind::RingRow:
            return u"播放第 %1 行"_s.arg(command.row);
        case Kind::AlertStart:
            return u"开始警报：%1"_s.arg(command.alert);
        case Kind::AlertStop:
            return u"停止警报"_s;
    }
    return {};
}

QString CommandLog::resultText(const SentCommand &entry) {
    using State = SentCommand::State;
    switch (entry.state) {
        case State::Waiting:
            return u"等待回答…"_s;
        case State::Done:
            return entry.late ? u"已执行（超时后才回答）"_s : u"已执行"_s;
        case State::Refused:
            return (entry.late ? u"未执行（超时后才回答）：%1"_s : u"未执行：%1"_s)
                .arg(entry.reason);
        case State::NoAnswer:
            return u"没有回答"_s;
        case State::NotSent:
            return u"未发出：%1"_s.arg(entry.reason);
        case State::Unread:
            return u"播放器无法读取收到的命令：%1"_s.arg(entry.reason);
    }
    return {};
}

// m_entries[m_shown - 1] is the newest shown entry; newer entries not yet inserted lie past it and
// have no row.
const SentCommand &CommandLog::entryAtRow(int row) const {
    return m_entries[size_t(m_shown - 1 - row)];
}

int CommandLog::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_shown; }

int CommandLog::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CommandLog::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QStringList kHeaders = {u"时间"_s, u"播放器"_s, u"命令"_s, u"结果"_s};
    return kHeaders.value(section);
}

QVariant CommandLog::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_shown) return {};
    const SentCommand &entry = entryAtRow(index.row());
    using State = SentCommand::State;
    // FailedRole is true for every state but Waiting and Done.
    if (role == FailedRole) {
        return entry.state == State::Refused || entry.state == State::NoAnswer ||
               entry.state == State::NotSent || entry.state == State::Unread;
    }
    // On the result column the tooltip gives the timeout in whole seconds for NoAnswer (10000 ms
    // shows 10), else the time of the answer, else the result text; in the other columns it is the
    // same as the display text.
    if (role == Qt::ToolTipRole && index.column() == kResult) {
        if (entry.state == State::NoAnswer) {
            return u"%1 秒内没有回答：播放器可能已离线，或命令没有送到"_s.arg(m_timeout.count() /
                                                                              1000);
        }
        if (entry.answeredAt.isValid()) {
            return u"%1 回答"_s.arg(
                entry.answeredAt.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s));
        }
        return resultText(entry);
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    switch (index.column()) {
        case kSent:
            return entry.sentAt.toLocalTime().toString(u"HH:mm:ss"_s);
        case kPlayer:
            return QString(entry.site + u'/' + entry.player);
        case kCommand:
            return entry.state == State::Unread ? u"（不是本办公室能认出的命令）"_s
                                                : commandName(entry.command);
        case kResult:
            return resultText(entry);
        default:
            return {};
    }
}
