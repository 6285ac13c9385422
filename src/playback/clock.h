#pragma once

#include <QDateTime>
#include <chrono>
#include <cstdint>

#include "playback/clocksync.h"

/// The wall clock, handed to whatever must act on the time of day, so that tests can drive
/// whole days with a clock of their own. It is read as a count since the epoch: the local time
/// is worked out only where it is shown or matched, since each conversion consults the
/// time-zone rules.
class Clock {
public:
    virtual ~Clock() = default;
    /// Milliseconds since 1970-01-01 00:00 UTC.
    virtual qint64 currentMSecsSinceEpoch() const = 0;
    /// The monotonic clock the audio output places sound on (std::chrono::steady_clock, ns),
    /// read at the same moment as far as it matters.
    virtual std::int64_t steadyNs() const = 0;
    /// Whether a time service keeps this clock in step. A clock of a test's own is not the
    /// kernel's: unknown, unless the test says otherwise.
    virtual ClockSync syncState() const { return {}; }
};

/// The system's clock.
class SystemClock : public Clock {
public:
    qint64 currentMSecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
    std::int64_t steadyNs() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    /// The kernel's word (adjtimex): a system call that does not wait.
    ClockSync syncState() const override { return ClockSync::read(); }
};
