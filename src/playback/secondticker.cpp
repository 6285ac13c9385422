#include "secondticker.h"

#include <QLoggingCategory>
#include <ctime>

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

SecondTicker::SecondTicker(const Clock &clock, Handlers handlers, QObject *parent)
    : QObject(parent), m_clock(clock), m_handlers(std::move(handlers)), m_timer(this) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SecondTicker::fire);
}

void SecondTicker::start() { aimAtNextSecond(); }

void SecondTicker::fire() {
    const qint64 firedAtMs = m_clock.currentMSecsSinceEpoch();
    const qint64 now = floorDiv(firedAtMs, 1000);
    tzset();  // the rules as they stand now: an administrator may have changed the zone
    const QList<qint64> seconds = secondsDue(m_lastSecond, now);
    if (!seconds.isEmpty() && m_lastSecond && seconds.first() != *m_lastSecond + 1) {
        // Skipped forward, or set back for good: local times start afresh from here.
        m_latestWall.reset();
        if (seconds.first() > *m_lastSecond + 1 && m_handlers.skipped) {
            m_handlers.skipped(*m_lastSecond + 1, seconds.first() - 1);
        }
    }
    for (const qint64 second : seconds) {
        m_lastSecond = second;
        // Off by default; QT_LOGGING_RULES="quillmere.playback.clock.debug=true" shows how late
        // each second is handled (negative: ahead of it), for measuring.
        qCDebug(lcClock, "second %lld handled %lld ms after it began", second,
                firedAtMs - second * 1000);
        m_handlers.handle({second, wallSecondsFor(second)});
    }
    aimAtNextSecond();
    // Shown once the seconds are handled, so that nothing the time's display sets off can
    // hold up a row.
    if (m_handlers.show) m_handlers.show(wallSecondOf(now));
}

QList<qint64> SecondTicker::secondsDue(std::optional<qint64> last, qint64 now) {
    const qint64 next = now + 1;
    if (!last) return {now, next};
    const qint64 ahead = next - *last;
    if (ahead <= 0)
        return -ahead <= kMaxSetBackSeconds ? QList<qint64>{} : QList<qint64>{now, next};
    if (ahead > kMaxCatchUpSeconds + 1) return {now, next};
    QList<qint64> seconds;
    for (qint64 second = *last + 1; second <= next; ++second) seconds.append(second);
    return seconds;
}

qint64 SecondTicker::wallSecondOf(qint64 epochSecond) {
    // The C library's own conversion: QDateTime asks it to re-read the time-zone rules at
    // every conversion, which fire() does once a wake instead.
    const time_t at = time_t(epochSecond);
    tm local{};
    if (!localtime_r(&at, &local)) return epochSecond;
    return epochSecond + local.tm_gmtoff;
}

QList<qint64> SecondTicker::wallSecondsFor(qint64 epochSecond) {
    const qint64 wall = wallSecondOf(epochSecond);
    if (!m_latestWall || std::abs(wall - *m_latestWall) > kMaxLocalJumpSeconds) {
        // The first second, or a jump no daylight-saving rule makes (the time zone changed).
        m_latestWall = wall;
        return {wall};
    }
    if (wall <= *m_latestWall) return {};  // came already: the hour repeated in autumn
    QList<qint64> walls;
    for (qint64 w = *m_latestWall + 1; w <= wall; ++w) walls.append(w);
    m_latestWall = wall;
    return walls;
}

void SecondTicker::aimAtNextSecond() {
    const qint64 msecs = m_clock.currentMSecsSinceEpoch();
    const qint64 intoSecond = msecs - floorDiv(msecs, 1000) * 1000;
    m_timer.start(int(1000 - intoSecond) + kAimPastBoundaryMs);
}
