#include "diskqueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The owner and the thread share this; whichever goes last frees it, so a thread left behind
// on a hung disk never touches a queue that is gone.
struct DiskQueue::Shared {
    std::mutex mutex;
    std::condition_variable wake;   // a job queued, or closing
    std::condition_variable ended;  // the thread is done
    std::deque<Job> jobs;
    QObject *owner = nullptr;  // none once the queue closed: nothing more is handed back
    bool closing = false;
    bool done = false;

    void loop() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return closing || !jobs.empty(); });
            if (closing) break;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            Then then = job();
            lock.lock();
            // Posted under the lock, so that the owner, which clears it under the lock before
            // it goes, is there to take it; its posted events go with it.
            if (then && owner)
                QMetaObject::invokeMethod(owner, std::move(then), Qt::QueuedConnection);
        }
        done = true;
        ended.notify_all();
    }
};

DiskQueue::DiskQueue(QObject *owner) : m_shared(std::make_shared<Shared>()) {
    m_shared->owner = owner;
    std::thread([shared = m_shared] { shared->loop(); }).detach();
}

DiskQueue::~DiskQueue() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->closing = true;
    m_shared->jobs.clear();
    m_shared->wake.notify_all();
    m_shared->ended.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs),
                             [this] { return m_shared->done; });
}

void DiskQueue::run(Job job) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->jobs.push_back(std::move(job));
    }
    m_shared->wake.notify_one();
}
