#pragma once

#include <QObject>
#include <functional>
#include <memory>

/// Work on files for an object of the event loop's thread, run in order on a thread of its own
/// so that a slow or hung disk never holds up the clock; what each job hands back runs on the
/// owner's thread. Closing waits a bounded time for the job under way, then leaves it: a job
/// that finishes later hands back nothing.
class DiskQueue {
public:
    /// What a job hands back, run on the owner's thread while the owner lives.
    using Then = std::function<void()>;
    using Job = std::function<Then()>;

    /// How long closing waits for the job under way.
    static constexpr int kCloseWaitMs = 2000;

    /// `owner` outlives the queue; what jobs hand back runs on its thread.
    explicit DiskQueue(QObject *owner);
    ~DiskQueue();
    DiskQueue(const DiskQueue &) = delete;
    DiskQueue &operator=(const DiskQueue &) = delete;

    /// Runs `job` after those queued before it. A job holds what it works on: it must not
    /// reach the owner, which it runs beside; what it hands back may.
    void run(Job job);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
