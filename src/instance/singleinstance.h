#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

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

    /// What the running instance answers a later start's request: whether it did it, and what
    /// to tell whoever asked.
    struct Answer {
        bool done = false;
        QString text;
    };
    /// How this instance answers a request of a later start (`request` names it, such as
    /// "alert" or "alert-stop"; `argument` is its text, such as an alert's name). Without one,
    /// every request is refused.
    using RequestHandler = std::function<Answer(const QString &request, const QString &argument)>;
    void setRequestHandler(RequestHandler handler) { m_handler = std::move(handler); }
    /// From a later start: hands the request to the instance of `program` running on `folder`
    /// and waits for its answer, a few seconds at most. Nothing when no instance runs there or
    /// none answers.
    static std::optional<Answer> ask(const QString &program, const QString &folder,
                                     const QString &request, const QString &argument = {});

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
    RequestHandler m_handler;
    bool m_headless = false;
    // Both locks go after the server (members end in reverse order): a server closed after
    // its lock is gone could remove the socket of the instance that took the lock over.
    std::unique_ptr<QLockFile> m_folderLock;
    std::unique_ptr<QLockFile> m_machineLock;
    std::unique_ptr<QLocalServer> m_server;
};
