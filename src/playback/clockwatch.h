#pragma once

#include <QObject>

class QSocketNotifier;

/// Tells when the system clock is set (by a person, or NTP stepping it) as it happens, rather
/// than at the next wake of a timer: a timerfd armed with TFD_TIMER_CANCEL_ON_SET is cancelled
/// by every discontinuous change of the real-time clock. Logs each step with its size.
class ClockChangeWatch : public QObject {
    Q_OBJECT

public:
    explicit ClockChangeWatch(QObject *parent = nullptr);
    ~ClockChangeWatch() override;

    /// The real-time clock less the monotonic one, in ms: it moves only when the clock is set.
    static qint64 wallLessMonotonicMs();

Q_SIGNALS:
    /// The clock was set; `stepMs` is how far (negative: back).
    void clockSet(qint64 stepMs);

private:
    bool arm();
    void onReadable();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    qint64 m_offsetMs = 0;
};
