#include "filefollower.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Long enough for a program writing the file in place to have finished; a rename is at once.
constexpr std::chrono::milliseconds kSettle{300};
// Network shares report nothing of other machines' writes; a stat every few seconds costs
// next to nothing.
constexpr int kLookEverySeconds = 3;

}  // namespace

// What the follower's thread shares with the follower. The thread holds it too, so one stuck
// in a look at a dead share finds it still there when the look returns, and then ends.
struct FileFollower::Shared {
    // Set before the thread starts, then only read.
    QString path;
    QString folder;
    QByteArray fileName;
    qint64 readLimit = 0;
    Look look;
    int wakeFd = -1;

    std::mutex mutex;
    FileFollower *owner = nullptr;  // null once the follower is gone; posted to under the mutex
    bool quit = false;
    bool lookAsked = false;
    bool acknowledgeAsked = false;

    // The thread's own.
    Signature known;
    Signature seen;  // at the last look, to wait until a write has ended
    std::optional<SteadyClock::time_point> settleAt;
    int inotifyFd = -1;
    bool watching = false;

    ~Shared() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void ask(bool Shared::*what) {
        std::lock_guard lock(mutex);
        this->*what = true;
        wake();
    }
    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    }

    void run() {
        while (waitForWork()) {
        }
        if (inotifyFd >= 0) ::close(inotifyFd);
    }

    // One wake of the thread; false when the follower is gone.
    bool waitForWork() {
        int timeoutMs = -1;
        if (settleAt) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*settleAt - SteadyClock::now());
            timeoutMs = int(std::max<qint64>(0, left.count()));
        }
        std::array<pollfd, 2> fds{{{wakeFd, POLLIN, 0}, {inotifyFd, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), inotifyFd >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0 && errno != EINTR) return false;
        if (fds[0].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read(wakeFd, &count, sizeof count);
        }
        bool lookNow = false;
        bool acknowledgeNow = false;
        {
            std::lock_guard lock(mutex);
            if (quit) return false;
            lookNow = std::exchange(lookAsked, false);
            acknowledgeNow = std::exchange(acknowledgeAsked, false);
        }
        if (inotifyFd >= 0 && (fds[1].revents & POLLIN) && fileEventsRead()) {
            settleAt = SteadyClock::now() + kSettle;
        }
        if (acknowledgeNow) known = seen = look(path);
        if (settleAt && SteadyClock::now() >= *settleAt) {
            settleAt.reset();
            lookNow = true;
        }
        if (lookNow) lookOnce();
        return true;
    }

    // Drains the folder's events; true when one was about the file (or the folder itself).
    bool fileEventsRead() {
        alignas(inotify_event) std::array<char, 4096> buffer{};
        bool aboutFile = false;
        while (true) {
            const ssize_t length = ::read(inotifyFd, buffer.data(), buffer.size());
            if (length <= 0) return aboutFile;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer.data() + at);
                const QByteArray name(event->name,
                                      event->len ? qsizetype(qstrlen(event->name)) : 0);
                if (name.isEmpty() || name == fileName) aboutFile = true;
                // The folder was removed or replaced: watch whatever holds the name now.
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) watching = false;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }

    void watch() {
        if (watching || inotifyFd < 0) return;
        watching = ::inotify_add_watch(inotifyFd, QFile::encodeName(folder).constData(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                           IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                           IN_MOVE_SELF) >= 0;
    }

    void lookOnce() {
        watch();
        const Signature now = look(path);
        if (now == known) {
            seen = now;
            return;
        }
        // Still being written: wait until two looks agree.
        if (!(now == seen)) {
            seen = now;
            settleAt = SteadyClock::now() + kSettle;
            return;
        }
        known = now;
        const SafeFile::ReadResult file =
            now.exists ? SafeFile::read(path, readLimit) : SafeFile::ReadResult{};
        std::lock_guard lock(mutex);
        if (!owner) return;
        QMetaObject::invokeMethod(
            owner, [follower = owner, file] { Q_EMIT follower->changed(file); },
            Qt::QueuedConnection);
    }
};

FileFollower::FileFollower(const QString &path, qint64 readLimit, Look look, QObject *parent)
    : QObject(parent), m_path(path), m_shared(std::make_shared<Shared>()) {
    const QFileInfo file(path);
    m_shared->path = path;
    m_shared->folder = file.absolutePath();
    m_shared->fileName = QFile::encodeName(file.fileName());
    m_shared->readLimit = readLimit;
    m_shared->look = std::move(look);
    m_shared->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_shared->owner = this;
    // Watched, and what is there now known (the owner has just read it), before the thread
    // starts: a version written a moment later is news whenever the thread first looks.
    m_shared->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_shared->watch();
    m_shared->known = m_shared->seen = m_shared->look(path);
    std::thread([shared = m_shared] { shared->run(); }).detach();
}

FileFollower::~FileFollower() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->quit = true;
    m_shared->wake();
}

void FileFollower::secondPassed() {
    if (++m_secondsSinceLook < kLookEverySeconds) return;
    m_secondsSinceLook = 0;
    look();
}

void FileFollower::acknowledge() { m_shared->ask(&Shared::acknowledgeAsked); }

void FileFollower::look() { m_shared->ask(&Shared::lookAsked); }

FileFollower::Signature FileFollower::signatureOf(const QString &path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return {};
    return {
        .exists = true,
        .device = qulonglong(status.st_dev),
        .inode = qulonglong(status.st_ino),
        .size = qint64(status.st_size),
        .modifiedNs = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
        .changedNs = qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec,
    };
}
