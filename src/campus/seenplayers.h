#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "campus/campusmessages.h"

/// One player the office has seen on the broker, as its last status tells it.
struct SeenPlayer {
    QString site;
    QString name;
    /// The last status read; the will's while offline.
    PlayerStatus status;
    /// When the office heard the last status, on its own clock.
    QDateTime heardAt;
    /// While offline: since when, when the office saw it go; null when it went before.
    QDateTime offlineSince;
    /// How far the player's clock is ahead of the office's, in ms (behind: negative), from its
    /// statuses: the least lag of the recent ones, so that a slow delivery does not count.
    std::optional<qint64> clockAheadMs;
    /// Receive time less "sent" of the recent live statuses, in ms, oldest first.
    QList<qint64> recentLags;
    /// Why its last status could not be read; empty when it could.
    QString statusProblem;

    bool online() const { return status.online; }
    /// "site/name", the key the office keeps it by.
    QString key() const { return site + u'/' + name; }
};

/// The players the office has seen, a row each, sorted by site then name, as a table for the
/// office's window. Statuses change the players at once but reach the views at most
/// kUpdatesPerSecond times a second, in one batch of signals each time, so that a thousand
/// players publishing cost a view no more than a few updates a second.
class SeenPlayers : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        kName,      // 站点/名称
        kOnline,    // 在线
        kSound,     // 声音去向
        kNextBell,  // 下一次铃声
        kToday,     // 今日
        kSchedule,  // 日程版本
        kClock,     // 时钟
        kFailure,   // 最近故障
        kColumnCount
    };
    /// Item data role: the cell's Mark, for the view to colour.
    static constexpr int MarkRole = Qt::UserRole + 1;
    /// Item data role: the row's player's key, "site/name".
    static constexpr int KeyRole = Qt::UserRole + 2;
    enum class Mark {
        None,
        Offline,  ///< the player is offline: its row greyed
        Warning,  ///< worth a look: an old schedule, an unsynchronised clock, a failure
    };

    static constexpr std::chrono::milliseconds kDefaultBatchInterval{250};
    /// How many of a player's recent statuses its clock offset is estimated from.
    static constexpr int kLagSamples = 8;
    /// An offset larger than this is marked: two buildings a second apart hear it.
    static constexpr qint64 kClockWarningMs = 1000;

    explicit SeenPlayers(QObject *parent = nullptr,
                         std::chrono::milliseconds batchInterval = kDefaultBatchInterval);
    ~SeenPlayers() override;

    /// A status from `site`/`name`, heard at `heardAt` (office clock); `live` when it was
    /// published while the office listened, not kept by the broker from before.
    void takeStatus(const QString &site, const QString &name, const PlayerStatus &status,
                    const QDateTime &heardAt, bool live);
    /// A status that could not be read: the player keeps what it showed, with the reason.
    void takeUnreadable(const QString &site, const QString &name, const QString &reason,
                        const QDateTime &heardAt);
    /// The player's status was taken off the broker (an empty retained message): forgotten.
    void forget(const QString &site, const QString &name);
    /// The hash of the schedule published as `name` to `site`; empty: none is published.
    void setPublished(const QString &site, const QString &name, const QString &hash);
    /// The hash published as `name` to `site`; empty when none is.
    QString published(const QString &site, const QString &name) const;

    /// Hands the views what changed since the last batch, now.
    void flush();

    /// Every player seen, by key, including those the views are not told of yet.
    const SeenPlayer *find(const QString &key) const;
    /// The player of a row the views show.
    const SeenPlayer *at(int row) const;
    /// The keys of the players the views show, in row order; only the online ones with
    /// `onlineOnly`.
    QStringList keys(bool onlineOnly = false) const;
    /// The sites seen, sorted.
    QStringList sites() const;

    struct Summary {
        int players = 0;
        int online = 0;
        int notPublishedVersion = 0;  // following a published schedule, but another version
        int clockWarnings = 0;
    };
    Summary summary() const;

    /// Whether the player's schedule is the one published under the name it follows.
    enum class Version { NotFollowing, NotPublished, Same, Differs };
    Version versionOf(const SeenPlayer &player) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    /// A batch reached the views: the players, their number or the summary changed.
    void updated();

private:
    SeenPlayer &player(const QString &site, const QString &name);
    void changed(SeenPlayer &player);
    /// The row of a player the views show; -1 when they do not.
    int rowOf(const SeenPlayer &player) const;
    QString text(const SeenPlayer &player, int column) const;
    QString toolTip(const SeenPlayer &player, int column) const;
    Mark mark(const SeenPlayer &player, int column) const;
    bool clockWarning(const SeenPlayer &player) const;

    QHash<QString, std::shared_ptr<SeenPlayer>> m_players;
    std::vector<SeenPlayer *> m_rows;                // the players the views show, sorted
    QSet<SeenPlayer *> m_added;                      // seen, not shown yet
    QSet<SeenPlayer *> m_changed;                    // shown, changed since the last batch
    QList<std::shared_ptr<SeenPlayer>> m_forgotten;  // shown, to be taken out
    bool m_publishedChanged = false;
    QHash<QString, QString> m_published;  // "site/name" -> hash
    QTimer m_batch;
};
