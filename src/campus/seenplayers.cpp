/*
 * Keeps a table model of the players heard from, each owned by a shared pointer in m_players under
 * the key "site/name", with m_rows as a vector of raw pointers sorted by before(). Updates never
 * touch the rows directly: player(), changed(), forget() and setPublished() only note the player
 * in m_added, m_changed or m_forgotten, or set m_publishedChanged, and start the single-shot batch
 * timer. flush() then applies everything with model signals in a fixed order (removals,
 * insertions, one dataChanged) and emits updated(). text(), toolTip() and mark() derive each cell
 * from the player's last status and the published schedule hashes.
 */
#include "seenplayers.h"

#include <algorithm>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// Sites, then names, as a person reads a list: letters of either case together.
bool before(const SeenPlayer *a, const SeenPlayer *b) {
    // Compares sites first and names only when the sites are equal in both ways. A
    // case-insensitive pass groups letters, and a case-sensitive pass breaks ties so the order
    // stays strict: "apple" < "Bay" < "bay".
    for (const auto &[left, right] : {std::pair{&a->site, &b->site}, {&a->name, &b->name}}) {
        if (const int c = left->compare(*right, Qt::CaseInsensitive)) return c < 0;
        if (const int c = left->compare(*right)) return c < 0;
    }
    return false;
}

// A hash shorter than 8 characters comes back whole.
QString shortHash(const QString &hash) { return hash.left(8); }

// The absolute value with one decimal, so -1530 gives "1.5"; callers put the direction into the
// words around it.
QString seconds(qint64 ms) { return QString::number(double(std::llabs(ms)) / 1000.0, 'f', 1); }

// Today's times show only the hour and minute; other days also show month and day.
QString timeText(const QDateTime &utc) {
    const QDateTime local = utc.toLocalTime();
    return local.date() == QDate::currentDate() ? local.toString(u"HH:mm"_s)
                                                : local.toString(u"MM-dd HH:mm"_s);
}

}  // namespace

// Single-shot and started only when idle, so the first change of a burst fixes when flush() runs;
// later changes do not push it back.
SeenPlayers::SeenPlayers(QObject *parent, std::chrono::milliseconds batchInterval)
    : QAbstractTableModel(parent) {
    m_batch.setSingleShot(true);
    m_batch.setInterval(batchInterval);
    connect(&m_batch, &QTimer::timeout, this, &SeenPlayers::flush);
}

SeenPlayers::~SeenPlayers() = default;

// Creates the player on its first lookup. A new player goes into m_added and gets no row until
// flush(). The reference stays valid while the key is not forgotten, because the object is held by
// its shared pointer.
SeenPlayer &SeenPlayers::player(const QString &site, const QString &name) {
    std::shared_ptr<SeenPlayer> &slot = m_players[site + u'/' + name];
    if (!slot) {
        slot = std::make_shared<SeenPlayer>();
        slot->site = site;
        slot->name = name;
        m_added.insert(slot.get());
        if (!m_batch.isActive()) m_batch.start();
    }
    return *slot;
}

// Players still waiting in m_added are not noted as changed, since their insertion already makes
// views show them.
void SeenPlayers::changed(SeenPlayer &player) {
    if (!m_added.contains(&player)) m_changed.insert(&player);
    if (!m_batch.isActive()) m_batch.start();
}

void SeenPlayers::takeStatus(const QString &site, const QString &name, const PlayerStatus &status,
                             const QDateTime &heardAt, bool live) {
    SeenPlayer &seen = player(site, name);
    if (status.online) {
        seen.offlineSince = QDateTime();
        if (live && status.sentAt.isValid()) {
            // The lag is the office's receive time minus the player's send time, so it holds both
            // network delay and clock offset. Only the last kLagSamples lags are kept.
            seen.recentLags.append(status.sentAt.msecsTo(heardAt));
            while (seen.recentLags.size() > kLagSamples) seen.recentLags.removeFirst();
            // The smallest lag has the least network delay in it, so it serves as the clock
            // estimate. For example, lags of -150, 40 and 90 ms give -150, and the player counts
            // as 150 ms ahead.
            seen.clockAheadMs = -*std::min_element(seen.recentLags.begin(), seen.recentLags.end());
        }
    } else if (seen.online()) {
        // The will carries the time its player connected, not the time it went: the office
        // knows when only if it heard it go. Offline already, it stays offline since then.
        seen.offlineSince = live ? heardAt : QDateTime();
    }
    // An offline status whose send time is older than the status already held, which both must
    // carry.
    const bool olderWill = !status.online && seen.heardAt.isValid() && status.sentAt.isValid() &&
                           seen.status.sentAt.isValid() && status.sentAt < seen.status.sentAt;
    if (olderWill) {
        // A will made when its player connected: what the player told since stays, greyed.
        seen.status.online = false;
    } else {
        // Any other status replaces the whole previous one.
        seen.status = status;
    }
    seen.heardAt = heardAt;
    // A readable status clears an earlier unreadable-status reason.
    seen.statusProblem.clear();
    changed(seen);
}

// The player's last readable status is kept; only the reason and the receive time change.
void SeenPlayers::takeUnreadable(const QString &site, const QString &name, const QString &reason,
                                 const QDateTime &heardAt) {
    SeenPlayer &seen = player(site, name);
    seen.statusProblem = reason;
    if (!seen.heardAt.isValid()) {
        // Nothing else is known of it: not shown as online.
        seen.status.online = false;
    }
    seen.heardAt = heardAt;
    changed(seen);
}

// A player that never reached a row only needs to leave m_added. Otherwise m_forgotten keeps a
// shared pointer to it, because flush() still needs its site and name to find its row. A later
// player() call with the same key makes a new object.
void SeenPlayers::forget(const QString &site, const QString &name) {
    const auto found = m_players.find(site + u'/' + name);
    if (found == m_players.end()) return;
    SeenPlayer *gone = found->get();
    if (!m_added.remove(gone)) {
        m_changed.remove(gone);
        m_forgotten.append(*found);
        if (!m_batch.isActive()) m_batch.start();
    }
    m_players.erase(found);
}

// Passing an empty hash removes the entry. Setting the hash that is already held does nothing and
// triggers no flush.
void SeenPlayers::setPublished(const QString &site, const QString &name, const QString &hash) {
    const QString key = site + u'/' + name;
    if (m_published.value(key) == hash) return;
    if (hash.isEmpty()) {
        m_published.remove(key);
    } else {
        m_published.insert(key, hash);
    }
    // Any row's schedule column can depend on the published hashes, so flush() refreshes every
    // row.
    m_publishedChanged = true;
    if (!m_batch.isActive()) m_batch.start();
}

QString SeenPlayers::published(const QString &site, const QString &name) const {
    return m_published.value(site + u'/' + name);
}

// A binary search with before(), which holds because m_rows stays sorted and a player's site and
// name never change after creation. The pointer check returns -1 for a player that has no row,
// such as one still in m_added.
int SeenPlayers::rowOf(const SeenPlayer &player) const {
    const auto found = std::lower_bound(m_rows.begin(), m_rows.end(), &player, before);
    return found != m_rows.end() && *found == &player ? int(found - m_rows.begin()) : -1;
}

// Also stops the timer when called directly. `any` is taken before the pending sets are cleared.
void SeenPlayers::flush() {
    m_batch.stop();
    const bool any =
        !m_forgotten.isEmpty() || !m_added.isEmpty() || !m_changed.isEmpty() || m_publishedChanged;
    // Removals come first, each looked up after the previous one, so every row number matches the
    // rows as they are at that moment.
    for (const std::shared_ptr<SeenPlayer> &gone : std::as_const(m_forgotten)) {
        const int row = rowOf(*gone);
        if (row < 0) continue;
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }
    m_forgotten.clear();

    // The new players in runs that go between the same two rows, each run one insertion: at
    // the start, when every player is new, the whole table is one.
    std::vector<SeenPlayer *> added(m_added.begin(), m_added.end());
    m_added.clear();
    std::sort(added.begin(), added.end(), before);
    // Finds each run of new players that fall before the same existing row, or after the last row.
    // For example, with rows [B, D] and new [A, C, E], the runs are [A] at row 0, then [C] at row
    // 2 (the rows are now [A, B, D]), then [E] at row 4.
    for (size_t first = 0; first < added.size();) {
        // Searched again on each pass, because the previous insertion invalidates earlier
        // iterators.
        const auto place = std::lower_bound(m_rows.begin(), m_rows.end(), added[first], before);
        const int row = int(place - m_rows.begin());
        size_t last = first + 1;
        while (last < added.size() && (place == m_rows.end() || before(added[last], *place))) {
            ++last;
        }
        // The inserted rows are row through row + count - 1, as beginInsertRows requires.
        beginInsertRows({}, row, row + int(last - first) - 1);
        m_rows.insert(place, added.begin() + qsizetype(first), added.begin() + qsizetype(last));
        endInsertRows();
        first = last;
    }

    // One signal over the rows that changed: a view repaints only the ones it shows.
    int top = int(m_rows.size());
    int bottom = -1;
    for (SeenPlayer *player : std::as_const(m_changed)) {
        const int row = rowOf(*player);
        if (row < 0) continue;
        top = std::min(top, row);
        bottom = std::max(bottom, row);
    }
    m_changed.clear();
    // A change to the published hashes widens the range to the whole table.
    if (m_publishedChanged && !m_rows.empty()) {
        top = 0;
        bottom = int(m_rows.size()) - 1;
    }
    m_publishedChanged = false;
    // One signal covers every column of the range.
    if (bottom >= top) Q_EMIT dataChanged(index(top, 0), index(bottom, kColumnCount - 1));
    // Sent whenever anything was pending, including removals alone or new players.
    if (any) Q_EMIT updated();
}

// Also finds players that are not in a row yet.
const SeenPlayer *SeenPlayers::find(const QString &key) const {
    const auto found = m_players.constFind(key);
    return found == m_players.constEnd() ? nullptr : found->get();
}

// Returns null for any row outside the table.
const SeenPlayer *SeenPlayers::at(int row) const {
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)] : nullptr;
}

// Returns keys in row order, so players waiting for flush() are left out.
QStringList SeenPlayers::keys(bool onlineOnly) const {
    QStringList keys;
    for (const SeenPlayer *player : m_rows) {
        if (!onlineOnly || player->online()) keys.append(player->key());
    }
    return keys;
}

// Reads m_players, so sites of players without rows count too. They are sorted in the same
// two-pass way as before().
QStringList SeenPlayers::sites() const {
    QSet<QString> seen;
    for (const std::shared_ptr<SeenPlayer> &player : m_players) seen.insert(player->site);
    QStringList sites(seen.begin(), seen.end());
    std::sort(sites.begin(), sites.end(), [](const QString &a, const QString &b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return sites;
}

// Counts rows only. Version and clock problems are counted for online players alone.
SeenPlayers::Summary SeenPlayers::summary() const {
    Summary summary;
    for (const SeenPlayer *player : m_rows) {
        ++summary.players;
        if (!player->online()) continue;
        ++summary.online;
        const Version version = versionOf(*player);
        if (version == Version::Differs || version == Version::NotPublished) {
            ++summary.notPublishedVersion;
        }
        if (clockWarning(*player)) ++summary.clockWarnings;
    }
    return summary;
}

// The published hash is looked up under the player's own site and the schedule name it follows,
// and compared without regard to case.
SeenPlayers::Version SeenPlayers::versionOf(const SeenPlayer &player) const {
    if (player.status.follow.isEmpty()) return Version::NotFollowing;
    const QString hash = published(player.site, player.status.follow);
    if (hash.isEmpty()) return Version::NotPublished;
    return hash.compare(player.status.scheduleHash, Qt::CaseInsensitive) == 0 ? Version::Same
                                                                              : Version::Differs;
}

// Warns when the player's system reports its clock as unsynchronised, or when the measured offset
// exceeds kClockWarningMs in either direction.
bool SeenPlayers::clockWarning(const SeenPlayer &player) const {
    const ClockSync &clock = player.status.clock;
    return (clock.known && !clock.synchronised) ||
           (player.clockAheadMs && std::llabs(*player.clockAheadMs) > kClockWarningMs);
}

// A flat table: no index has children.
int SeenPlayers::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SeenPlayers::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

// value() gives an empty string for a section past the last header.
QVariant SeenPlayers::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QStringList kHeaders = {u"站点/名称"_s,  u"在线"_s,    u"声音去向"_s,
                                         u"下一次铃声"_s, u"今日"_s,    u"日程版本"_s,
                                         u"时钟"_s,       u"最近故障"_s};
    return kHeaders.value(section);
}

// Checks the row through at(), so a stale index gets an empty value.
QVariant SeenPlayers::data(const QModelIndex &index, int role) const {
    const SeenPlayer *player = at(index.row());
    if (!player || !index.isValid()) return {};
    switch (role) {
        case Qt::DisplayRole:
            return text(*player, index.column());
        case Qt::ToolTipRole:
            return toolTip(*player, index.column());
        case MarkRole:
            return int(mark(*player, index.column()));
        case KeyRole:
            return player->key();
        default:
            return {};
    }
}

// Builds the displayed text of each column from the status.
QString SeenPlayers::text(const SeenPlayer &player, int column) const {
    const PlayerStatus &status = player.status;
    switch (column) {
        case kName:
            return player.key();
        case kOnline:
            if (player.online()) return u"在线"_s;
            return player.offlineSince.isValid() ? u"离线 %1"_s.arg(timeText(player.offlineSince))
                                                 : u"离线"_s;
        case kSound:
            return status.sound;
        case kNextBell:
            return status.nextBell;
        case kToday: {
            QString today = status.today;
            if (!status.alert.isEmpty()) today += u" · 警报：%1"_s.arg(status.alert);
            return today;
        }
        case kSchedule: {
            const QString own =
                status.scheduleHash.isEmpty() ? u"没有日程"_s : shortHash(status.scheduleHash);
            switch (versionOf(player)) {
                case Version::NotFollowing:
                    return u"本机日程 %1"_s.arg(own);
                case Version::NotPublished:
                    return u"%1：尚未发布"_s.arg(status.follow);
                case Version::Same:
                    return u"%1：已是发布版本"_s.arg(status.follow);
                case Version::Differs:
                    return u"%1：不是发布版本"_s.arg(status.follow);
            }
            return {};
        }
        case kClock: {
            const ClockSync &clock = status.clock;
            QString text = !clock.known         ? u"不明"_s
                           : clock.synchronised ? u"已同步"_s
                                                : u"未同步"_s;
            // Offsets under 100 ms are not shown. For example, -1530 adds a "slow 1.5 seconds"
            // note.
            if (player.clockAheadMs && std::llabs(*player.clockAheadMs) >= 100) {
                text += (*player.clockAheadMs > 0 ? u"，快 %1 秒"_s : u"，慢 %1 秒"_s)
                            .arg(seconds(*player.clockAheadMs));
            }
            return text;
        }
        case kFailure: {
            // An unreadable-status reason takes precedence over the player's own last failure; a
            // count of dropped events is appended to either.
            QString failure =
                player.statusProblem.isEmpty() ? status.lastFailure : player.statusProblem;
            if (status.droppedEvents > 0) {
                if (!failure.isEmpty()) failure += u"；"_s;
                failure += u"%1 条记录未能发出"_s.arg(status.droppedEvents);
            }
            return failure;
        }
        default:
            return {};
    }
}

// Columns without a tooltip of their own show their text.
QString SeenPlayers::toolTip(const SeenPlayer &player, int column) const {
    const PlayerStatus &status = player.status;
    switch (column) {
        case kName: {
            QStringList lines = {u"站点：%1"_s.arg(player.site), u"名称：%1"_s.arg(player.name)};
            if (!status.program.isEmpty()) {
                lines.append(u"程序：%1 %2"_s.arg(status.program, status.version));
            }
            if (!status.folder.isEmpty()) lines.append(u"日程文件夹：%1"_s.arg(status.folder));
            if (!status.templateName.isEmpty()) {
                lines.append(u"模板：%1"_s.arg(status.templateName));
            }
            if (status.unsavedEdits) lines.append(u"表格里有未保存的修改"_s);
            return lines.join(u'\n');
        }
        case kOnline: {
            const QString heard = player.heardAt.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
            if (player.online()) return u"最近一次状态：%1"_s.arg(heard);
            return player.offlineSince.isValid()
                       ? u"%1 起离线"_s.arg(
                             player.offlineSince.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s))
                       : u"办公室连上服务器之前就已离线"_s;
        }
        case kSchedule: {
            QStringList lines = {u"本机日程：%1"_s.arg(
                status.scheduleHash.isEmpty() ? u"没有"_s : status.scheduleHash)};
            if (!status.follow.isEmpty()) {
                const QString hash = published(player.site, status.follow);
                lines.append(u"跟随发布的日程“%1”：%2"_s.arg(
                    status.follow, hash.isEmpty() ? u"尚未发布到此站点"_s : hash));
            } else {
                lines.append(u"不跟随发布的日程"_s);
            }
            return lines.join(u'\n');
        }
        case kClock: {
            const ClockSync &clock = status.clock;
            QStringList lines;
            if (!clock.known) {
                lines.append(u"系统时钟：无法得知是否同步"_s);
            } else if (clock.synchronised) {
                lines.append(u"系统时钟：已由时间服务同步（估计误差 %1 毫秒）"_s.arg(
                    double(clock.estimatedErrorUs) / 1000.0, 0, 'f', 1));
            } else {
                lines.append(u"系统时钟：未同步，请启用 chrony 或 systemd-timesyncd"_s);
            }
            if (player.clockAheadMs) {
                const qint64 ms = *player.clockAheadMs;
                lines.append(
                    u"与办公室的时钟相比：%1 %2 毫秒（由最近 %3 条状态估计，含网络延迟）"_s.arg(
                        ms >= 0 ? u"快"_s : u"慢"_s, QString::number(std::llabs(ms)),
                        QString::number(player.recentLags.size())));
            }
            return lines.join(u'\n');
        }
        default:
            return text(player, column);
    }
}

// Offline players are marked as such in every column, ahead of any warning.
SeenPlayers::Mark SeenPlayers::mark(const SeenPlayer &player, int column) const {
    if (!player.online()) return Mark::Offline;
    switch (column) {
        case kSchedule: {
            const Version version = versionOf(player);
            return version == Version::Differs || version == Version::NotPublished ? Mark::Warning
                                                                                   : Mark::None;
        }
        case kClock:
            return clockWarning(player) ? Mark::Warning : Mark::None;
        case kFailure:
            // A failure column warns whenever its text is not empty.
            return text(player, column).isEmpty() ? Mark::None : Mark::Warning;
        default:
            return Mark::None;
    }
}
