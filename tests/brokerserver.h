#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <utility>

// A private Mosquitto for a test: on a free port of 127.0.0.1, keeping nothing on disk, in a
// folder of its own. With TLS it has a certificate authority of its own and a server
// certificate for "localhost" and 127.0.0.1, made with openssl; with users, a password file
// and no anonymous clients; with an ACL, that file.
struct BrokerOptions {
    bool tls = false;
    QList<std::pair<QString, QString>> users;  // user, password
    QString acl;                               // the text of an ACL file
};

class BrokerServer {
public:
    using Options = BrokerOptions;

    BrokerServer() = default;
    explicit BrokerServer(Options options) : m_options(std::move(options)) {}
    ~BrokerServer() { kill(); }
    BrokerServer(const BrokerServer &) = delete;
    BrokerServer &operator=(const BrokerServer &) = delete;

    // Why the tests that need a broker cannot run here; empty when they can.
    static QString skipReason() {
        if (QStandardPaths::findExecutable(QStringLiteral("mosquitto")).isEmpty() &&
            !QFile::exists(QStringLiteral("/usr/sbin/mosquitto"))) {
            return QStringLiteral("mosquitto is not installed");
        }
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            return QStringLiteral("openssl is not installed");
        }
        return {};
    }

    // Writes the configuration, starts the broker and waits (bounded) until it accepts
    // connections: on a free port, or on `port` (where a client may be waiting already).
    bool start(int port = 0) {
        if (!m_dir.isValid()) return false;
        m_port = port != 0 ? port : freePort();
        if (m_port == 0 || !writeConfiguration()) return false;
        return launch();
    }

    // Ends the broker at once, as a crash or a pulled cable does: no goodbye to any client.
    void kill() {
        if (!m_process) return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }

    // The broker again, on the same port.
    bool restart() {
        kill();
        return launch();
    }

    int port() const { return m_port; }
    QString url() const {
        return m_options.tls ? QStringLiteral("mqtts://localhost:%1").arg(m_port)
                             : QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port);
    }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString folder() const { return m_dir.path(); }
    // What the broker wrote, for a failure's message.
    QByteArray output() const {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs a program to its end (bounded); whether it succeeded.
    static bool run(const QString &program, const QStringList &arguments,
                    const QString &workingFolder = {}) {
        QProcess process;
        process.setWorkingDirectory(workingFolder);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
        ::close(fd);
        return port;
    }

private:
    QString logFile() const { return m_dir.filePath(QStringLiteral("broker.log")); }

    static bool accepts(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    bool makeCertificates() {
        const QString folder = m_dir.path();
        const QString openssl = QStringLiteral("openssl");
        QFile extensions(m_dir.filePath(QStringLiteral("server.ext")));
        if (!extensions.open(QIODevice::WriteOnly)) return false;
        extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n");
        extensions.close();
        return run(openssl,
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=Test campus authority"), QStringLiteral("-keyout"),
                    QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem")},
                   folder) &&
               run(openssl,
                   {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"),
                    QStringLiteral("server.key"), QStringLiteral("-out"),
                    QStringLiteral("server.csr")},
                   folder) &&
               run(openssl,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), QStringLiteral("server.ext"),
                    QStringLiteral("-out"), QStringLiteral("server.pem")},
                   folder);
    }

    bool writeConfiguration() {
        QString text;
        text += QStringLiteral(
            "persistence false\nlog_dest stderr\nlog_type error\n"
            "log_type warning\nlog_type notice\n");
        // As root the broker would become the "mosquitto" user and lose the folder's files.
        if (::geteuid() == 0) text += QStringLiteral("user root\n");
        if (m_options.tls) {
            if (!makeCertificates()) return false;
            // Both loopback addresses, as "localhost" may name either.
            for (const QString &address : {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}) {
                text += QStringLiteral("listener %1 %2\ncafile %3\ncertfile %4\nkeyfile %5\n")
                            .arg(m_port)
                            .arg(address, caFile(), m_dir.filePath(QStringLiteral("server.pem")),
                                 m_dir.filePath(QStringLiteral("server.key")));
            }
        } else {
            text += QStringLiteral("listener %1 127.0.0.1\n").arg(m_port);
        }
        if (m_options.users.isEmpty()) {
            text += QStringLiteral("allow_anonymous true\n");
        } else {
            const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
            QFile(passwords).open(QIODevice::WriteOnly);
            for (const auto &[user, password] : m_options.users) {
                if (!run(QStringLiteral("mosquitto_passwd"),
                         {QStringLiteral("-b"), passwords, user, password})) {
                    return false;
                }
            }
            text += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
        }
        if (!m_options.acl.isEmpty()) {
            const QString acl = m_dir.filePath(QStringLiteral("acl"));
            QFile file(acl);
            if (!file.open(QIODevice::WriteOnly)) return false;
            file.write(m_options.acl.toUtf8());
            text += QStringLiteral("acl_file %1\n").arg(acl);
        }
        QFile file(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(text.toUtf8());
        return true;
    }

    bool launch() {
        QString program = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
        if (program.isEmpty()) program = QStringLiteral("/usr/sbin/mosquitto");
        m_process = std::make_unique<QProcess>();
        // To a file: a pipe nobody reads would stop a broker that says much.
        m_process->setStandardOutputFile(logFile(), QIODevice::Append);
        m_process->setStandardErrorFile(logFile(), QIODevice::Append);
        m_process->start(program,
                         {QStringLiteral("-c"), m_dir.filePath(QStringLiteral("mosquitto.conf"))});
        if (!m_process->waitForStarted(5000)) return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (m_process->state() == QProcess::NotRunning) break;
            if (accepts(m_port)) return true;
            QThread::msleep(20);
        }
        return false;
    }

    Options m_options;
    QTemporaryDir m_dir;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
};
