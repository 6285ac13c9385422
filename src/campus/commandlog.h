#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <chrono>
#include <deque>

#include "campus/campusmessages.h"

/// A command the office sent to one player, and what became of it.
struct SentCommand {
    enum class State {
        Waiting,   ///< sent, no answer yet
        Done,      ///< the player carried it out
        Refused,   ///< the player answered that it did not, with its reason
        NoAnswer,  ///< no answer within the timeout (one may still come)
        NotSent,   ///< it could not be sent, with the reason
        Unread,    ///< not the office's: a player's answer to a command it could not read
    };
    CampusCommand command;  // with its id; Unread: none
    QString site;
    QString player;
    QDateTime sentAt;  // UTC; Unread: when the answer came
    State state = State::Waiting;
    QString reason;
    /// When the answer came, UTC; null before.
    QDateTime answeredAt;
    /// The answer came after the timeout had given up on it.
    bool late = false;
};

/// The commands the office sent and the players' answers, newest first, for the office's
/// window: each answer matched to its command by id and kept, a command unanswered after the
/// timeout told as such. Changes reach the views in batches, as SeenPlayers does.
class CommandLog : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { kSent, kPlayer, kCommand, kResult, kColumnCount };
    /// Item data role: true for a row the view marks (refused, not sent, no answer).
    static constexpr int FailedRole = Qt::UserRole + 1;

    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};
    /// The oldest entries go beyond this many.
    static constexpr int kMaxEntries = 20000;

    explicit CommandLog(QObject *parent = nullptr,
                        std::chrono::milliseconds timeout = kDefaultTimeout,
                        std::chrono::milliseconds batchInterval = std::chrono::milliseconds(250));
    ~CommandLog() override;

    /// A command sent (or not: `notSentReason`), waiting for its answer from then on.
    void sent(const CampusCommand &command, const QString &site, const QString &player,
              const QString &notSentReason = {});
    /// A player's answer. One whose id is none of the office's is another office's, and
    /// passed over; one without an id (the player could not read a command) is kept as such.
    void answered(const QString &site, const QString &player, const CommandReply &reply);

    /// Hands the views what changed since the last batch, now.
    void flush();

    /// The entries, oldest first.
    const std::deque<SentCommand> &entries() const { return m_entries; }
    /// The entry of a command by its id; null when there is none.
    const SentCommand *find(const QString &id) const;
    /// How many commands wait for their answer.
    int waiting() const { return m_waitingCount; }

    /// The command's name as the window says it ("停止播放").
    static QString commandName(const CampusCommand &command);
    /// What became of it, as the window says it ("已执行", "拒绝：…").
    static QString resultText(const SentCommand &entry);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    /// A batch reached the views.
    void updated();

private:
    void append(SentCommand entry);
    void changed(qint64 sequence);
    void giveUp();
    void armTimeout();
    const SentCommand &entryAtRow(int row) const;
    void schedule();

    std::chrono::milliseconds m_timeout;
    std::deque<SentCommand> m_entries;  // oldest first
    qint64 m_firstSequence = 0;         // the sequence number of m_entries.front()
    int m_shown = 0;                    // how many of the newest the views know of
    QHash<QString, qint64> m_byId;      // command id -> sequence number
    // Waiting commands, by sequence number, with their deadline on the steady clock.
    std::deque<std::pair<qint64, qint64>> m_waiting;
    int m_waitingCount = 0;
    qint64 m_changedLow = -1;  // the sequence numbers shown that changed since the last batch
    qint64 m_changedHigh = -1;
    QElapsedTimer m_steady;
    QTimer m_timeoutTimer;
    QTimer m_batch;
};
