/*
 * Notices steps of the real-time clock by arming a CLOCK_REALTIME timerfd that the kernel cancels
 * when the clock is set. A QSocketNotifier wakes onReadable, which re-arms the timer and reports
 * the step as the change in wall-less-monotonic offset since the last one. If the timerfd cannot
 * be made or armed, no notifier is created and clockSet is never emitted.
 */
#include "clockwatch.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "playback/secondticker.h"

namespace {

qint64 clockMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    // Milliseconds since the clock's epoch, with the nanoseconds truncated rather than rounded.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

ClockChangeWatch::ClockChangeWatch(QObject *parent) : QObject(parent) {
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0 || !arm()) {
        qCWarning(lcClock, "Clock changes are noticed at the next second only: %s",
                  std::strerror(errno));
        return;
    }
    // This baseline is taken only after the timer is armed, and the first step is measured against
    // it.
    m_offsetMs = wallLessMonotonicMs();
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ClockChangeWatch::onReadable);
}

ClockChangeWatch::~ClockChangeWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

qint64 ClockChangeWatch::wallLessMonotonicMs() {
    return clockMs(CLOCK_REALTIME) - clockMs(CLOCK_MONOTONIC);
}

// A timer far in the future that never fires: only a change of the clock ends it.
bool ClockChangeWatch::arm() {
    itimerspec far{};
    // Ten years ahead, so only a cancellation makes the fd readable.
    far.it_value.tv_sec = std::time(nullptr) + 10 * 365 * 86400;
    return timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
}

void ClockChangeWatch::onReadable() {
    std::uint64_t expirations = 0;
    const ssize_t got = ::read(m_fd, &expirations, sizeof expirations);
    // A read that succeeds, or any error other than ECANCELED, is not a clock step: the timer is
    // only re-armed.
    if (got >= 0 || errno != ECANCELED) {
        arm();
        return;
    }
    arm();
    const qint64 offset = wallLessMonotonicMs();
    // For example, an offset of 1000 ms that is now 4500 ms gives a step of +3500, and 4500
    // becomes the new baseline.
    const qint64 stepMs = offset - std::exchange(m_offsetMs, offset);
    qCWarning(lcClock, "The system clock was set %s by %lld.%03lld s",
              stepMs < 0 ? "back" : "forward", qAbs(stepMs) / 1000, qAbs(stepMs) % 1000);
    Q_EMIT clockSet(stepMs);
}
