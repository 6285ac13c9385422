#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class Clock;

/// Hands every second of the clock to its handler exactly once, soon after the second
/// begins. The timer is aimed afresh from the clock at each fire, so it never drifts;
/// seconds lost to a stall are caught up in order, and no second is handled twice.
class SecondTicker : public QObject {
    Q_OBJECT

public:
    /// A stall of up to this many skipped seconds is caught up; after a longer gap (a
    /// suspend, the clock set forward) the ticker goes on from the new time. A clock set
    /// back by up to this many seconds does not repeat them; a larger step back goes on
    /// from the new time.
    static constexpr qint64 kMaxCatchUpSeconds = 10;

    using Handler = std::function<void(const QDateTime &second)>;

    SecondTicker(const Clock &clock, Handler handler, QObject *parent = nullptr);

    /// Starts firing at the next second boundary.
    void start();
    /// Handles every second that is due by the clock now, then aims at the next boundary.
    /// The timer calls it; tests call it with a clock of their own.
    void fire();

    /// The seconds (since the epoch) to hand out when the clock reads `now` and `last`
    /// was handled last.
    static QList<qint64> secondsDue(std::optional<qint64> last, qint64 now);

    QTimer &timer() { return m_timer; }

private:
    void aimAtNextSecond();

    const Clock &m_clock;
    Handler m_handler;
    QTimer m_timer;
    std::optional<qint64> m_lastSecond;
};
