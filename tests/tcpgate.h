#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// A relay on 127.0.0.1 between clients and a server on another loopback port, that a test
// opens and shuts as a network is cut and mended. Shut, it drops every connection at once and
// refuses new ones; open, it relays again. With it a test decides who reaches a restarted
// broker first: its own observer directly, the clients behind the gate only when it opens.
class TcpGate {
public:
    explicit TcpGate(int targetPort) : m_target(targetPort) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::listen(m_listener, 64) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~TcpGate() {
        m_stop = true;
        m_thread.join();
        for (const auto &[client, server] : m_pairs) {
            ::close(client);
            ::close(server);
        }
        ::close(m_listener);
    }
    TcpGate(const TcpGate &) = delete;
    TcpGate &operator=(const TcpGate &) = delete;

    int port() const { return m_port; }
    // Drops every connection through the gate, and returns once they are closed; new ones
    // are closed as they come.
    void shut() {
        m_open = false;
        std::unique_lock lock(m_mutex);
        m_cut = true;
        m_done.wait(lock, [this] { return !m_cut; });
    }
    void open() { m_open = true; }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        return address;
    }

    void closeAll() {
        for (const auto &[client, server] : m_pairs) {
            ::close(client);
            ::close(server);
        }
        m_pairs.clear();
    }

    void run() {
        char buffer[16384];
        while (!m_stop) {
            {
                std::lock_guard lock(m_mutex);
                if (m_cut) {
                    closeAll();
                    m_cut = false;
                    m_done.notify_all();
                }
            }
            std::vector<pollfd> polled{{m_listener, POLLIN, 0}};
            for (const auto &[client, server] : m_pairs) {
                polled.push_back({client, POLLIN, 0});
                polled.push_back({server, POLLIN, 0});
            }
            if (::poll(polled.data(), polled.size(), 20) <= 0) continue;
            std::vector<std::pair<int, int>> kept;
            for (std::size_t i = 0; i < m_pairs.size(); ++i) {
                const auto [client, server] = m_pairs[i];
                bool alive = relay(polled[1 + 2 * i], server, buffer, sizeof buffer) &&
                             relay(polled[2 + 2 * i], client, buffer, sizeof buffer);
                if (alive) {
                    kept.emplace_back(client, server);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            m_pairs = std::move(kept);
            if (polled[0].revents & POLLIN) accept();
        }
    }

    void accept() {
        const int client = ::accept4(m_listener, nullptr, nullptr, 0);
        if (client < 0) return;
        if (!m_open) {
            ::close(client);
            return;
        }
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopback(m_target);
        if (::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        m_pairs.emplace_back(client, server);
    }

    // Moves what `from` has to `to`; false when either end is gone.
    static bool relay(const pollfd &from, int to, char *buffer, std::size_t size) {
        if ((from.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
        const ssize_t got = ::read(from.fd, buffer, size);
        if (got <= 0) return false;
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n = ::write(to, buffer + sent, std::size_t(got - sent));
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }

    int m_target;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_open{true};
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_cut = false;
    std::vector<std::pair<int, int>> m_pairs;  // client, server: only the relay thread's
    std::thread m_thread;
};
