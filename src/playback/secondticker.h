#pragma once

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class Clock;

/// Seconds handled, clock steps and what they skipped.
Q_DECLARE_LOGGING_CATEGORY(lcClock)

/// A second to act on: due at the boundary of `epochSecond`, it stands for the local times in
/// `wallSeconds` (seconds since 1970-01-01 00:00 on the local wall clock). Usually one; every
/// local time the clock jumped over when daylight saving begins; none while an hour repeats
/// when it ends, since those local times came already.
struct DueSecond {
    qint64 epochSecond = 0;
    QList<qint64> wallSeconds;
};

/// Hands every second of the clock to its handler exactly once, in order, a second before it
/// begins, so that what it starts can be heard on its boundary. It wakes once a second, just
/// after each boundary, aimed afresh from the clock so that it never drifts; it then also
/// shows the local time.
///
/// Stalls and steps of the clock: seconds lost to a stall of up to kMaxCatchUpSeconds are
/// handed out late, in order; after a longer gap (a suspend, the clock set forward) the
/// seconds in between are reported as skipped and the ticker goes on from the new time. A clock
/// set back by up to kMaxSetBackSeconds repeats nothing: the ticker waits until the clock
/// passes the last second handled. A larger step back is a correction: it goes on from the new
/// time. Local-time jumps of up to kMaxLocalJumpSeconds (daylight saving) are followed as cron
/// follows them: local times jumped over are handed out at the jump, repeated ones not again.
class SecondTicker : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMaxCatchUpSeconds = 10;
    static constexpr qint64 kMaxSetBackSeconds = 3600;
    static constexpr qint64 kMaxLocalJumpSeconds = 3 * 3600;

    struct Handlers {
        /// Each second once, in order, normally a second before it is due.
        std::function<void(const DueSecond &)> handle;
        /// The local time now (wall seconds), at every wake, once its seconds are handled.
        std::function<void(qint64 wallSecond)> show;
        /// Seconds from `first` to `last` (since the epoch) that will not be handed out.
        std::function<void(qint64 first, qint64 last)> skipped;
    };

    SecondTicker(const Clock &clock, Handlers handlers, QObject *parent = nullptr);

    /// Starts waking at the next second boundary.
    void start();
    /// Hands out every second that is due by the clock now, and the next one, then aims at the
    /// next boundary. The timer calls it; so does a step of the clock; tests call it with a
    /// clock of their own.
    void fire();

    /// The seconds (since the epoch) to hand out when the clock is in second `now` and `last`
    /// was handed out last: up to and including now + 1.
    static QList<qint64> secondsDue(std::optional<qint64> last, qint64 now);
    /// The local wall-clock second of an epoch second, by the time-zone rules last read (each
    /// wake reads them).
    static qint64 wallSecondOf(qint64 epochSecond);

    QTimer &timer() { return m_timer; }

private:
    QList<qint64> wallSecondsFor(qint64 epochSecond);
    void aimAtNextSecond();

    const Clock &m_clock;
    Handlers m_handlers;
    QTimer m_timer;
    std::optional<qint64> m_lastSecond;
    std::optional<qint64> m_latestWall;  // the latest local time handed out
};
