#include "singleinstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcInstance, "quillmere.instance")

namespace {

constexpr char kShowRequest[] = "show\n";
// A request of a later start: its name and its argument, percent-encoded, on one line; the
// answer likewise: "done" or "refused" and the text.
constexpr int kAnswerWaitMs = 5000;
constexpr qint64 kLongestLine = 4096;

QByteArray lineOf(const QString &first, const QString &second) {
    return first.toUtf8() + ' ' + QUrl::toPercentEncoding(second) + '\n';
}

std::pair<QString, QString> fieldsOf(const QByteArray &line) {
    const QByteArray trimmed = line.trimmed();
    const qsizetype blank = trimmed.indexOf(' ');
    if (blank < 0) return {QString::fromUtf8(trimmed), {}};
    return {QString::fromUtf8(trimmed.left(blank)),
            QUrl::fromPercentEncoding(trimmed.mid(blank + 1))};
}
// A first start that holds the lock but does not listen yet is still starting: a later start
// asks again for this long before it gives up.
constexpr int kStartingWaitMs = 3000;
constexpr int kRetryMs = 100;
constexpr int kSocketWaitMs = 1000;

QString canonicalFolder(const QString &folder) {
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The machine's lock and the socket: in the user's runtime folder, which is private and on a
// local disk, named after the user (in case that folder is the shared temporary one), the
// program and the folder.
QString machinePath(const QString &program, const QString &folder) {
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    const QByteArray key =
        QByteArray::number(getuid()) + '\n' + program.toUtf8() + '\n' + folder.toUtf8();
    const QByteArray hash =
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16);
    return runtime + u'/' + program + u'-' + QString::fromLatin1(hash);
}

// A folder on a network share may be locked by an instance on another computer, which this
// one can neither reach nor tell apart from one that crashed there.
bool heldOnThisMachine(const QLockFile &lock) {
    qint64 pid = 0;
    QString host;
    QString program;
    if (!lock.getLockInfo(&pid, &host, &program)) return true;
    return host.isEmpty() || host == QSysInfo::machineHostName();
}

}  // namespace

SingleInstance::SingleInstance(const QString &program, const QString &folder, QObject *parent)
    : QObject(parent),
      m_folder(canonicalFolder(folder)),
      m_serverPath(machinePath(program, m_folder)),
      m_folderLock(std::make_unique<QLockFile>(m_folder + u"/."_s + program + u".lock"_s)),
      m_machineLock(std::make_unique<QLockFile>(m_serverPath + u".lock"_s)) {
    // An instance holds its locks however long it runs (by default QLockFile counts a lock
    // older than 30 s as stale); a lock is taken over only once its process has gone.
    m_folderLock->setStaleLockTime(0);
    m_machineLock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (m_server && m_headless) QFile::remove(headlessMarkPath());
}

bool SingleInstance::claim() {
    if (m_server) return true;
    const QDeadlineTimer starting(kStartingWaitMs);
    for (;;) {
        if (lock()) {
            listen();
            // Beside the machine's lock, and so ours alone while we hold it; one left by a
            // killed instance goes now.
            QFile mark(headlessMarkPath());
            if (m_headless) {
                if (!mark.open(QIODevice::WriteOnly)) qCWarning(lcInstance) << mark.errorString();
            } else {
                mark.remove();
            }
            return true;
        }
        if (askToShow()) {
            qCInfo(lcInstance).noquote()
                << u"Already running for %1: showing that window"_s.arg(m_folder);
            return false;
        }
        if (starting.hasExpired()) {
            qCWarning(lcInstance).noquote()
                << u"Already running for %1, but it does not answer: this start ends"_s.arg(
                       m_folder);
            return false;
        }
        QThread::msleep(kRetryMs);
    }
}

// The folder's lock keeps one instance per folder whoever starts it. This machine's lock
// decides alone where the folder cannot hold a lock (it is read-only) or another computer
// holds it; it is taken along with the folder's so that both ways agree.
bool SingleInstance::lock() {
    const bool folderLocked = m_folderLock->tryLock(0);
    if (!folderLocked && m_folderLock->error() == QLockFile::LockFailedError &&
        heldOnThisMachine(*m_folderLock)) {
        return false;
    }
    if (m_machineLock->tryLock(0)) return true;
    if (m_machineLock->error() != QLockFile::LockFailedError) {
        // Better two instances than a program that never starts.
        qCWarning(lcInstance) << "could not make the lock" << m_machineLock->fileName();
        return true;
    }
    if (folderLocked) m_folderLock->unlock();
    return false;
}

bool SingleInstance::otherRunsHeadless() const {
    return !m_server && QFile::exists(headlessMarkPath());
}

bool SingleInstance::askToShow() const {
    QLocalSocket socket;
    socket.connectToServer(m_serverPath);
    if (!socket.waitForConnected(kSocketWaitMs)) return false;
    socket.write(kShowRequest);
    const bool sent = socket.waitForBytesWritten(kSocketWaitMs);
    socket.disconnectFromServer();
    return sent;
}

void SingleInstance::listen() {
    m_server = std::make_unique<QLocalServer>();
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    // A killed instance leaves its socket behind; holding the lock makes it ours to remove.
    if (m_machineLock->isLocked()) QLocalServer::removeServer(m_serverPath);
    if (!m_server->listen(m_serverPath)) {
        qCWarning(lcInstance) << "later starts cannot reach this one:" << m_server->errorString();
    }
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(*socket); });
    }
}

void SingleInstance::readRequest(QLocalSocket &socket) {
    while (socket.canReadLine()) {
        const QByteArray line = socket.readLine(kLongestLine);
        if (line == kShowRequest) {
            qCInfo(lcInstance) << "A second start asked to be shown";
            Q_EMIT activationRequested();
            continue;
        }
        const auto [request, argument] = fieldsOf(line);
        qCInfo(lcInstance).noquote() << "A later start asks:" << request << argument;
        const Answer answer =
            m_handler ? m_handler(request, argument) : Answer{false, u"这个实例不接受这个请求"_s};
        socket.write(lineOf(answer.done ? u"done"_s : u"refused"_s, answer.text));
        socket.flush();
    }
    // A line too long to be a request is dropped, and the asker told nothing.
    if (socket.bytesAvailable() > kLongestLine) socket.abort();
}

std::optional<SingleInstance::Answer> SingleInstance::ask(const QString &program,
                                                          const QString &folder,
                                                          const QString &request,
                                                          const QString &argument) {
    QLocalSocket socket;
    socket.connectToServer(machinePath(program, canonicalFolder(folder)));
    if (!socket.waitForConnected(kSocketWaitMs)) return std::nullopt;
    socket.write(lineOf(request, argument));
    if (!socket.waitForBytesWritten(kSocketWaitMs)) return std::nullopt;
    const QDeadlineTimer deadline(kAnswerWaitMs);
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
            return std::nullopt;
        }
    }
    const auto [verdict, text] = fieldsOf(socket.readLine(kLongestLine));
    return Answer{verdict == u"done"_s, text};
}
