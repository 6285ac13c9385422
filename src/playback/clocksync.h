#pragma once

#include <QString>
#include <QtGlobal>

/// The kernel's word on the system clock (adjtimex(2)): whether a time service keeps it
/// synchronised, and how far off it may be. Bells in two buildings are in step only when both
/// clocks are.
struct ClockSync {
    bool known = false;  // false where the kernel could not be asked
    bool synchronised = false;
    qint64 estimatedErrorUs = 0;
    qint64 maximumErrorUs = 0;

    /// What the kernel says now.
    static ClockSync read();
    /// For the operator, in Chinese, when the clock is known to be unsynchronised ("时钟未同步"
    /// and how to fix it: chrony or systemd-timesyncd); empty otherwise.
    QString problem() const;
    bool operator==(const ClockSync &) const = default;
};
