#include "secondticker.h"

#include <QLoggingCategory>

#include "clock.h"

Q_LOGGING_CATEGORY(lcClock, "quillmere.playback.clock", QtWarningMsg)

namespace {

// Aim a little past the boundary: a timer that fires early finds the old second, handles
// nothing and has to be aimed again.
constexpr int kAimPastBoundaryMs = 2;

// Rounds towards minus infinity, so that times before 1970 fall into their own second too.
qint64 floorDiv(qint64 value, qint64 divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

}  // namespace

SecondTicker::SecondTicker(const Clock &clock, Handler handler, QObject *parent)
    : QObject(parent), m_clock(clock), m_handler(std::move(handler)), m_timer(this) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SecondTicker::fire);
}

void SecondTicker::start() { aimAtNextSecond(); }

void SecondTicker::fire() {
    const qint64 firedAtMs = m_clock.currentMSecsSinceEpoch();
    for (const qint64 second : secondsDue(m_lastSecond, floorDiv(firedAtMs, 1000))) {
        m_lastSecond = second;
        // Off by default; QT_LOGGING_RULES="quillmere.playback.clock.debug=true" shows how late
        // each second is handled, for measuring.
        qCDebug(lcClock, "second %lld handled %lld ms after it began", second,
                firedAtMs - second * 1000);
        m_handler(QDateTime::fromSecsSinceEpoch(second));
    }
    // A clock set back a little keeps the later second as the last one handled, so that the
    // seconds up to it are not handled again.
    aimAtNextSecond();
}

QList<qint64> SecondTicker::secondsDue(std::optional<qint64> last, qint64 now) {
    if (!last) return {now};
    const qint64 ahead = now - *last;
    if (ahead <= 0) return ahead >= -kMaxCatchUpSeconds ? QList<qint64>{} : QList<qint64>{now};
    if (ahead > kMaxCatchUpSeconds + 1) return {now};
    QList<qint64> seconds;
    for (qint64 second = *last + 1; second <= now; ++second) seconds.append(second);
    return seconds;
}

void SecondTicker::aimAtNextSecond() {
    const qint64 msecs = m_clock.currentMSecsSinceEpoch();
    const qint64 intoSecond = msecs - floorDiv(msecs, 1000) * 1000;
    m_timer.start(int(1000 - intoSecond) + kAimPastBoundaryMs);
}
