#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

/// Notices when another program replaces or rewrites a file: a sync tool renaming a new copy
/// over it, an editor saving it, a configuration tool writing it. The file's folder is watched
/// (a rename over the file is seen there), and the file is looked at every few seconds too
/// (secondPassed), since a network share does not report what other machines write to it.
/// `changed` comes once the file has rested for a moment, and only when it differs from what
/// was last acknowledged.
class FileFollower : public QObject {
    Q_OBJECT

public:
    explicit FileFollower(const QString &path, QObject *parent = nullptr);

    QString path() const { return m_path; }
    /// What is on disk now is known: the program has just read or written it itself.
    void acknowledge();
    /// Looks at the file now.
    void look();
    /// Called each second by a clock that wakes anyway, so that looking every few seconds
    /// costs the idle program no wakes of its own.
    void secondPassed();

Q_SIGNALS:
    /// The file was replaced, rewritten, created or removed since it was last acknowledged.
    void changed();

private:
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
    Signature signatureNow() const;
    void watch();

    QString m_path;
    Signature m_known;
    Signature m_seen;  // at the last look, to wait until a write has ended
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    int m_secondsSinceLook = 0;
};
