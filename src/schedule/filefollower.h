#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "files/safefile.h"

/// Notices when another program replaces or rewrites a file: a sync tool renaming a new copy
/// over it, an editor saving it, a configuration tool writing it. The file's folder is watched
/// (a rename over the file is seen there), and the file is looked at every few seconds too
/// (secondPassed), since a network share does not report what other machines write to it.
/// `changed` comes once the file has rested for a moment, and only when it differs from what
/// was last acknowledged, with what the file holds then.
///
/// The follower looks at and reads the file on a thread of its own: a share that stops
/// answering holds up that thread and nothing else, and the follower's owner, the clock
/// among them, never touches the disk through it.
class FileFollower : public QObject {
    Q_OBJECT

public:
    /// What tells one version of the file from another without reading it: a replacement is a
    /// new inode, a rewrite a new change time, even when a sync tool keeps the modified time.
    struct Signature {
        bool exists = false;
        qulonglong device = 0;
        qulonglong inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Signature &) const = default;
    };
    /// Looks at the file (stat(2)); runs on the follower's thread.
    using Look = std::function<Signature(const QString &path)>;

    /// Follows `path`, reading at most `readLimit` bytes of each new version; what is there now
    /// is looked at here, as its owner has just read it. `look` stands in for stat(2) in tests:
    /// one that does not return is a share that stopped answering.
    explicit FileFollower(const QString &path, qint64 readLimit, Look look = &signatureOf,
                          QObject *parent = nullptr);
    /// Does not wait for a look that hangs: the thread ends by itself when it returns.
    ~FileFollower() override;

    static Signature signatureOf(const QString &path);

    QString path() const { return m_path; }
    /// What is on disk now is known: the program has just read or written it itself.
    void acknowledge();
    /// Looks at the file soon.
    void look();
    /// Called each second by a clock that wakes anyway, so that looking every few seconds
    /// costs the idle program no wakes of its own. Returns at once.
    void secondPassed();

Q_SIGNALS:
    /// The file was replaced, rewritten, created or removed since it was last acknowledged.
    /// `file` is what it holds now (Missing when it was removed).
    void changed(const SafeFile::ReadResult &file);

private:
    struct Shared;
    QString m_path;
    std::shared_ptr<Shared> m_shared;
    int m_secondsSinceLook = 0;
};
