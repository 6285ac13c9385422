#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

/// One running instance of a program per schedule folder: the first start holds the folder's
/// lock and listens; a later start asks it to show its window and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    /// `program` names the program ("quillmere"), `folder` its schedule folder.
    SingleInstance(const QString &program, const QString &folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// True when this process is the folder's one instance (it then listens for later
    /// starts); false when another one runs, which has been asked to show its window.
    bool claim();

    /// This instance plays without a window (before claim()): a later start is told so.
    void setHeadless(bool headless) { m_headless = headless; }
    /// After a claim that failed: the running instance plays without a window, so there is no
    /// window to show.
    bool otherRunsHeadless() const;

Q_SIGNALS:
    /// A later start of the same program and folder asked to be shown instead.
    void activationRequested();

private:
    bool lock();
    bool askToShow() const;
    void listen();
    void acceptConnections();
    void readRequest(QLocalSocket &socket);

    QString headlessMarkPath() const { return m_serverPath + QStringLiteral(".headless"); }

    QString m_folder;
    QString m_serverPath;
    bool m_headless = false;
    // Both locks go after the server (members end in reverse order): a server closed after
    // its lock is gone could remove the socket of the instance that took the lock over.
    std::unique_ptr<QLockFile> m_folderLock;
    std::unique_ptr<QLockFile> m_machineLock;
    std::unique_ptr<QLocalServer> m_server;
};
