#include "filefollower.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

namespace {

// Long enough for a program writing the file in place to have finished; a rename is at once.
constexpr int kSettleMs = 300;
// Network shares report nothing of other machines' writes; a stat every few seconds costs
// next to nothing.
constexpr int kLookEverySeconds = 3;

}  // namespace

FileFollower::FileFollower(const QString &path, QObject *parent) : QObject(parent), m_path(path) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &FileFollower::look);
    const auto noticed = [this] {
        watch();
        m_settle.start();
    };
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, noticed);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, noticed);
    watch();
    acknowledge();
}

void FileFollower::secondPassed() {
    if (++m_secondsSinceLook < kLookEverySeconds) return;
    m_secondsSinceLook = 0;
    look();
}

void FileFollower::acknowledge() {
    m_known = signatureNow();
    m_seen = m_known;
}

void FileFollower::look() {
    const Signature now = signatureNow();
    if (now == m_known) {
        m_seen = now;
        return;
    }
    // Still being written: wait until two looks agree.
    if (!(now == m_seen)) {
        m_seen = now;
        m_settle.start();
        return;
    }
    m_known = now;
    Q_EMIT changed();
}

FileFollower::Signature FileFollower::signatureNow() const {
    struct stat status {};
    if (::stat(QFile::encodeName(m_path).constData(), &status) != 0) return {};
    return {
        .exists = true,
        .device = qulonglong(status.st_dev),
        .inode = qulonglong(status.st_ino),
        .size = qint64(status.st_size),
        .modifiedNs = qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
        .changedNs = qint64(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec,
    };
}

void FileFollower::watch() {
    // A file replaced by a rename is dropped from the watch; watch the new one.
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!m_watcher.directories().contains(folder)) m_watcher.addPath(folder);
    if (QFileInfo::exists(m_path) && !m_watcher.files().contains(m_path)) m_watcher.addPath(m_path);
}
