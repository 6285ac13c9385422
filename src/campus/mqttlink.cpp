/*
 * Runs a libmosquitto client on a thread of its own and hands whatever it hears to MqttLink on the
 * link's thread through queued calls. open builds the client from Options (account, last will,
 * TLS) and starts Client::run, which connects, runs the client's loop and starts over with a
 * backoff; onConnect subscribes to every filter kept in m_filters, and the connection's changes
 * come back to onConnected and onDisconnected. send publishes only while connected and keeps
 * nothing. queue keeps a bounded list, sent one at a time with QoS 1: the head leaves only when
 * the broker acknowledges its message id, and goes again if no acknowledgment comes within
 * kResendMs. The Client's mutex guards what both threads touch: stopping, filters and lastLogged.
 */
#include "mqttlink.h"

#include <mosquitto.h>

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "campus/campusconfig.h"
#include "files/safefile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A password file holds the password on its first line, and is small.
constexpr qint64 kMaxPasswordFileBytes = 4096;

// call_once lets any number of links, on any thread, initialise the library exactly once.
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Why the broker refused a connection (its CONNACK code, MQTT 3.1.1), for the operator.
QString refusal(int code) {
    switch (code) {
        case 1:
            return u"代理不接受这个协议版本"_s;
        case 2:
            return u"代理不接受这个客户端名称"_s;
        case 3:
            return u"代理暂时不能服务"_s;
        case 4:
            return u"代理拒绝了用户名或密码"_s;
        case 5:
            return u"代理拒绝了这个账号：用户名或密码不对，或不许它连接"_s;
        default:
            return u"代理拒绝了连接（代码 %1）"_s.arg(code);
    }
}

// Why a call to libmosquitto failed, with errno where it says to look there.
QString failure(int rc, int savedErrno) {
    // MOSQ_ERR_ERRNO means the cause is in errno, so callers pass errno as saved right after the
    // call, before anything else can change it.
    if (rc == MOSQ_ERR_ERRNO) return QString::fromLocal8Bit(std::strerror(savedErrno));
    if (rc == MOSQ_ERR_TLS) return u"TLS 握手失败（证书不对，或不是 TLS 端口）"_s;
    if (rc == MOSQ_ERR_EAI) return u"找不到这个主机名"_s;
    return QString::fromUtf8(mosquitto_strerror(rc));
}

}  // namespace

/// The libmosquitto client and the thread that runs it. The thread connects, runs the
/// client's loop (which reconnects by itself once connected), and starts over with a backoff
/// when a connection cannot even be begun. Everything it hears is posted to the link's thread.
struct MqttLink::Client {
    MqttLink *link = nullptr;
    mosquitto *mosq = nullptr;
    std::thread thread;
    std::mutex mutex;  // guards stopping and filters
    std::condition_variable wake;
    bool stopping = false;
    QStringList filters;
    int messageLimit = 0;
    // The last error libmosquitto logged, which says more than its return codes (a TLS
    // failure names the certificate problem), or the broker's refusal. Guarded by the mutex.
    QString lastLogged;

    // stopping is set first, so neither run nor onDisconnect reports the disconnect.
    // mosquitto_disconnect makes mosquitto_loop_forever return, and the thread is joined before
    // the handle is destroyed, so it never uses a destroyed handle.
    ~Client() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (mosq != nullptr) mosquitto_disconnect(mosq);
        if (thread.joinable()) thread.join();
        if (mosq != nullptr) mosquitto_destroy(mosq);
    }

    template <typename Call>
    void post(Call &&call) {
        QMetaObject::invokeMethod(link, std::forward<Call>(call), Qt::QueuedConnection);
    }

    bool stopped() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void run(const QByteArray &host, int port, int keepalive) {
        // The delay before the next try is min(2^min(failures, 4), kMaxRetrySeconds) seconds: 1,
        // 2, 4, 8, then 16 at most. failures goes back to 0 once a connection begins, and setting
        // stopping wakes the wait at once.
        int failures = 0;
        while (!stopped()) {
            {
                // Cleared on each try, so an error logged on an earlier try is never given as the
                // reason for this one.
                std::lock_guard lock(mutex);
                lastLogged.clear();
            }
            const int rc = mosquitto_connect_async(mosq, host.constData(), port, keepalive);
            const int savedErrno = errno;
            if (rc == MOSQ_ERR_SUCCESS) {
                failures = 0;
                // Returns only when asked to disconnect, or on an error it does not retry.
                const int loopRc = mosquitto_loop_forever(mosq, 1000, 1);
                if (stopped()) break;
                post([this, reason = failure(loopRc, errno)] { link->onDisconnected(reason); });
            } else {
                QString reason = u"连不上代理 %1:%2：%3"_s.arg(QString::fromUtf8(host))
                                     .arg(port)
                                     .arg(failure(rc, savedErrno));
                post([this, reason] { link->onDisconnected(reason); });
            }
            const int delay = std::min(1 << std::min(failures, 4), kMaxRetrySeconds);
            ++failures;
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::seconds(delay), [this] { return stopping; });
        }
    }

    static Client &of(void *data) { return *static_cast<Client *>(data); }

    // A refusal is only stored; onDisconnect, which follows, reports it. The client is made with a
    // clean session, so the broker keeps no subscriptions and each connection subscribes again,
    // with QoS 1. The filters are copied under the lock and subscribed outside it.
    static void onConnect(mosquitto *mosq, void *data, int code) {
        Client &client = of(data);
        if (code != 0) {
            // Said when the connection ends, which follows. Tried again by the loop, with its
            // backoff: the broker's accounts may be fixed.
            std::lock_guard lock(client.mutex);
            client.lastLogged = refusal(code);
            return;
        }
        QStringList filters;
        {
            std::lock_guard lock(client.mutex);
            filters = client.filters;
            client.lastLogged.clear();
        }
        for (const QString &filter : filters) {
            mosquitto_subscribe(mosq, nullptr, filter.toUtf8().constData(), 1);
        }
        client.post([&client] { client.link->onConnected(); });
    }

    // errno is saved before anything else. A stop asked for is not reported; a lost keepalive gets
    // its own text, otherwise the logged error or refusal is preferred to the bare return code.
    static void onDisconnect(mosquitto *, void *data, int rc) {
        Client &client = of(data);
        const int savedErrno = errno;
        QString logged;
        {
            std::lock_guard lock(client.mutex);
            if (client.stopping) return;
            logged = client.lastLogged;
        }
        QString reason = rc == MOSQ_ERR_KEEPALIVE ? u"代理长时间没有回应"_s
                         : logged.isEmpty()
                             ? u"与代理的连接断开了（%1）"_s.arg(failure(rc, savedErrno))
                             : logged;
        client.post([&client, reason] { client.link->onDisconnected(reason); });
    }

    // The message id goes to onPublished, which matches it against the queued head.
    static void onPublish(mosquitto *, void *data, int mid) {
        Client &client = of(data);
        client.post([&client, mid] { client.link->onPublished(mid); });
    }

    static void onMessage(mosquitto *, void *data, const mosquitto_message *message) {
        Client &client = of(data);
        // A payload larger than the limit is dropped here. Topic and payload are copied because
        // the message belongs to libmosquitto only for the callback.
        if (message->payloadlen > client.messageLimit) return;  // never handed on
        QString topic = QString::fromUtf8(message->topic);
        QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
        const bool retained = message->retain;
        client.post([&client, topic = std::move(topic), payload = std::move(payload), retained] {
            Q_EMIT client.link->received(topic, payload, retained);
        });
    }

    // Only error-level lines are kept, each replacing the last.
    static void onLog(mosquitto *, void *data, int level, const char *text) {
        if (level != MOSQ_LOG_ERR) return;
        Client &client = of(data);
        std::lock_guard lock(client.mutex);
        client.lastLogged = QString::fromUtf8(text);
    }
};

// Every connection problem is joined into one text. The client id is site-player. Without a
// password file the password stays empty; with one, its first line is the password with carriage
// returns removed, so a line ending in CRLF still works.
std::optional<MqttLink::Options> MqttLink::Options::fromConfig(const CampusConfig &config,
                                                               QString *problem) {
    if (const QStringList problems = config.connectionProblems(); !problems.isEmpty()) {
        if (problem != nullptr) *problem = problems.join(u"；"_s);
        return std::nullopt;
    }
    Options options;
    options.host = config.host;
    options.port = config.port;
    options.tls = config.tls;
    options.caFile = config.caFile;
    options.certFile = config.certFile;
    options.keyFile = config.keyFile;
    options.user = config.user;
    options.clientId = config.site + u'-' + config.player;
    options.keepaliveSeconds = config.keepaliveSeconds;
    if (!config.passwordFile.isEmpty()) {
        const SafeFile::ReadResult file =
            SafeFile::read(config.passwordFile, kMaxPasswordFileBytes);
        if (file.status != SafeFile::ReadResult::Status::Loaded) {
            if (problem != nullptr) {
                *problem = u"密码文件 %1 无法读取：%2"_s.arg(config.passwordFile, file.reason);
            }
            return std::nullopt;
        }
        const QByteArray firstLine = file.bytes.left(file.bytes.indexOf('\n'));
        options.password = QString::fromUtf8(firstLine).remove(u'\r');
        if (options.password.isEmpty()) {
            if (problem != nullptr) *problem = u"密码文件 %1 是空的"_s.arg(config.passwordFile);
            return std::nullopt;
        }
    }
    return options;
}

// m_problem says it is connecting until onConnected clears it.
MqttLink::MqttLink(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {
    m_problem = u"正在连接代理 %1:%2"_s.arg(m_options.host).arg(m_options.port);
    m_resend.setSingleShot(true);
    m_resend.setInterval(kResendMs);
    connect(&m_resend, &QTimer::timeout, this, &MqttLink::resendQueued);
}

MqttLink::~MqttLink() = default;

// Any failure here leaves m_client unset, so send and sendQueued do nothing, queue only stores,
// and a later open tries again.
void MqttLink::open() {
    if (m_client) return;
    initLibrary();
    auto client = std::make_unique<Client>();
    client->link = this;
    client->messageLimit = m_options.messageLimit;
    client->filters = m_filters;
    client->mosq = mosquitto_new(m_options.clientId.toUtf8().constData(), true, client.get());
    if (client->mosq == nullptr) {
        m_problem = u"无法建立 MQTT 客户端"_s;
        return;
    }
    mosquitto *mosq = client->mosq;
    mosquitto_connect_callback_set(mosq, &Client::onConnect);
    mosquitto_disconnect_callback_set(mosq, &Client::onDisconnect);
    mosquitto_publish_callback_set(mosq, &Client::onPublish);
    mosquitto_message_callback_set(mosq, &Client::onMessage);
    mosquitto_log_callback_set(mosq, &Client::onLog);
    // libmosquitto's own reconnects inside its loop wait from 1 s up to kMaxRetrySeconds, growing
    // exponentially.
    mosquitto_reconnect_delay_set(mosq, 1, kMaxRetrySeconds, true);
    if (!m_options.user.isEmpty()) {
        // A null password sends the user name alone.
        mosquitto_username_pw_set(
            mosq, m_options.user.toUtf8().constData(),
            m_options.password.isEmpty() ? nullptr : m_options.password.toUtf8().constData());
    }
    if (m_options.will) {
        const QByteArray topic = m_options.will->topic.toUtf8();
        mosquitto_will_set(mosq, topic.constData(), int(m_options.will->payload.size()),
                           m_options.will->payload.constData(), 1, m_options.will->retain);
    }
    if (m_options.tls) {
        const QByteArray ca = QFile::encodeName(m_options.caFile);
        const QByteArray cert = QFile::encodeName(m_options.certFile);
        const QByteArray key = QFile::encodeName(m_options.keyFile);
        int rc = MOSQ_ERR_SUCCESS;
        // With no CA file, the broker's certificate is checked against the system's authorities.
        if (ca.isEmpty()) {
            // The system's authorities, as a browser trusts them.
            mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            rc = mosquitto_tls_set(mosq, nullptr, "/etc/ssl/certs",
                                   cert.isEmpty() ? nullptr : cert.constData(),
                                   key.isEmpty() ? nullptr : key.constData(), nullptr);
        } else {
            rc = mosquitto_tls_set(mosq, ca.constData(), nullptr,
                                   cert.isEmpty() ? nullptr : cert.constData(),
                                   key.isEmpty() ? nullptr : key.constData(), nullptr);
        }
        // cert_reqs 1 asks for the broker's certificate to be verified.
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(mosq, 1, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_problem = u"TLS 设置不对：%1"_s.arg(failure(rc, errno));
            return;
        }
    }
    m_client = std::move(client);
    // The thread starts only once everything is set up, and gets the host as its own bytes.
    m_client->thread = std::thread(&Client::run, m_client.get(), m_options.host.toUtf8(),
                                   m_options.port, m_options.keepaliveSeconds);
}

// A filter given twice is ignored. It is kept before open as well, and copied to the client for
// each later connection; it is subscribed now only while connected, otherwise onConnect does it.
void MqttLink::subscribe(const QString &filter) {
    if (m_filters.contains(filter)) return;
    m_filters.append(filter);
    if (!m_client) return;
    {
        std::lock_guard lock(m_client->mutex);
        m_client->filters = m_filters;
    }
    if (m_connected) mosquitto_subscribe(m_client->mosq, nullptr, filter.toUtf8().constData(), 1);
}

// Returns false when not connected or when the publish fails; nothing is kept for later.
bool MqttLink::send(const QString &topic, const QByteArray &payload, int qos, bool retain) {
    if (!m_client || !m_connected) return false;
    return mosquitto_publish(m_client->mosq, nullptr, topic.toUtf8().constData(),
                             int(payload.size()), payload.constData(), qos,
                             retain) == MOSQ_ERR_SUCCESS;
}

void MqttLink::queue(const QString &topic, const QByteArray &payload) {
    m_queue.push_back({topic, payload});
    // The head may be in the broker's hands already; the next oldest goes first.
    const std::size_t limit = std::size_t(std::max(m_options.queueLimit, 1));
    while (m_queue.size() > limit) {
        m_queue.erase(m_queue.begin() + (m_queuedInFlight ? 1 : 0));
        ++m_dropped;
    }
    sendQueued();
}

int MqttLink::queued() const { return int(m_queue.size()); }

void MqttLink::sendQueued() {
    // One message at a time, QoS 1, never retained.
    if (!m_client || !m_connected || m_queuedInFlight || m_queue.empty()) return;
    int mid = 0;
    const Pending &head = m_queue.front();
    const int rc = mosquitto_publish(m_client->mosq, &mid, head.topic.toUtf8().constData(),
                                     int(head.payload.size()), head.payload.constData(), 1, false);
    if (rc == MOSQ_ERR_SUCCESS || mid != 0) {
        // Once it has an id the client keeps it, and sends it again after a reconnect itself;
        // should the broker still not acknowledge it, it goes again (resendQueued).
        m_queuedInFlight = mid;
        m_resend.start();
    } else if (rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_INVAL ||
               rc == MOSQ_ERR_MALFORMED_UTF8) {
        m_queue.pop_front();  // never sendable
        ++m_dropped;
        sendQueued();
    }
}

// The old id is forgotten, so its late acknowledgment is ignored, and the head goes out again
// under a new id.
void MqttLink::resendQueued() {
    if (!m_connected) return;  // the next connection starts the wait again
    m_queuedInFlight.reset();
    sendQueued();
}

void MqttLink::onConnected() {
    m_connected = true;
    m_problem.clear();
    Q_EMIT connected();
    // A message still in flight gets the full wait again, as libmosquitto resends it after the
    // reconnect.
    if (m_queuedInFlight) m_resend.start();
    sendQueued();
}

void MqttLink::onDisconnected(const QString &reason) {
    const bool was = m_connected;
    m_connected = false;
    // Repeated failures for the same reason are told once: only losing a connection, or a new
    // reason, emits.
    const bool news = was || reason != m_problem;
    m_problem = reason;
    if (news) Q_EMIT disconnected(reason);
}

void MqttLink::onPublished(int mid) {
    // Only the head's own acknowledgment removes it.
    if (!m_queuedInFlight || *m_queuedInFlight != mid) return;
    m_queuedInFlight.reset();
    m_resend.stop();
    m_queue.pop_front();
    sendQueued();
}
