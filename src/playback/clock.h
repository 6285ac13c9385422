#pragma once

#include <QDateTime>

/// The wall clock, handed to whatever must act on the time of day, so that tests can drive
/// whole days with a clock of their own.
class Clock {
public:
    virtual ~Clock() = default;
    /// The current local date and time, to the millisecond.
    virtual QDateTime currentDateTime() const = 0;
};

/// The system's clock.
class SystemClock : public Clock {
public:
    QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
};
