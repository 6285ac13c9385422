// A district on one broker, as the office sees it: N simulated players, each a libmosquitto
// connection of its own, all driven by one thread of a second process (this program again,
// with --simulate), against a private Mosquitto on a loopback port. Each player publishes its
// status (retained) once a minute and three play log events a minute, its statuses spread
// evenly over the minute; the office (CampusOffice on its own MqttLink, in this process, no
// window) follows them. Measured for each N:
//   seen_ms          from the office's link opening to every player in its table, all N
//                    statuses kept on the broker before (the office opened in the morning);
//                    kept_heard: how many of them the broker handed over
//   office_cpu_%     the office process's CPU over the measuring window, of one core;
//                    office_main_%: its main thread's share (the office and its tables), the
//                    rest is the link's network thread and Qt's
//   office_rss_MB    its resident memory at the end; office_growth_MB over the process before
//                    the office; office_peak_MB
//   broker_cpu_%, broker_rss_MB, broker_peak_MB   the broker's
// The third argument compresses time: the players publish that many times faster than once a
// minute (1: as they do), and the office's CPU is divided by it (its cost at the real rate, if
// each status cost as much); the broker's is not (its cost at that rate).
// BM_OfficeReceive: one status through the office alone, fed directly, no broker.
//
//   build/bench/bench_campus --benchmark_filter='BM_District/5000/60'
#include <benchmark/benchmark.h>
#include <mosquitto.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "brokerserver.h"
#include "campus/campusmessages.h"
#include "campus/campusoffice.h"
#include "campus/mqttlink.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kPlayersPerSite = 50;
constexpr int kEventsPerMinute = 3;

// libmosquitto takes three descriptors a client (its socket and a pair to wake its loop), the
// broker one a client: raised as far as the system lets (root may go past the hard limit).
void raiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlimit wanted{.rlim_cur = 65536, .rlim_max = std::max<rlim_t>(limit.rlim_max, 65536)};
    if (::setrlimit(RLIMIT_NOFILE, &wanted) == 0) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

/// A figure of /proc/<pid>/status in megabytes ("VmRSS", "VmHWM").
double statusMegabytes(const QString &pid, const QByteArray &key) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(key).append(':')))
            return line.mid(key.size() + 1).trimmed().split(' ')[0].toDouble() / 1024;
    }
    return 0;
}

/// The broker's process, found by its configuration file.
QString brokerPid(const BrokerServer &broker) {
    const QByteArray config = QDir(broker.folder()).filePath(u"mosquitto.conf"_s).toUtf8();
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        QFile cmdline(u"/proc/%1/cmdline"_s.arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(config)) return entry;
    }
    return {};
}

/// Nanoseconds on a CPU of each of this process's threads, by thread id (the scheduler's
/// own count: the tick counters of /proc/<pid>/stat are too coarse).
std::map<QString, qint64> threadNanoseconds() {
    std::map<QString, qint64> threads;
    for (const QString &tid :
         QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(u"/proc/self/task/%1/schedstat"_s.arg(tid));
        if (schedstat.open(QIODevice::ReadOnly)) {
            threads[tid] = schedstat.readAll().split(' ').value(0).toLongLong();
        }
    }
    return threads;
}

/// Seconds on a CPU of another process, from /proc/<pid>/stat (user and system, in ticks).
double processSeconds(const QString &pid) {
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's name, which may hold spaces: state is the first.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---- The simulated players: one thread, N connections, poll() over their sockets. ----

struct Player {
    mosquitto *client = nullptr;
    QString site;
    QString name;
    qint64 nextStatusMs = 0;
    qint64 nextEventMs = 0;
    qint64 events = 0;
};

struct District {
    std::vector<Player> players;
    int connected = 0;
    int firstStatusesAcknowledged = 0;
    qint64 statuses = 0;
    qint64 events = 0;
};

QByteArray statusPayload(const Player &player, int i) {
    PlayerStatus status;
    status.program = u"quillmere"_s;
    status.version = u"0.1.0"_s;
    status.edition = u"full"_s;
    status.folder = u"bells"_s;
    status.sound = i % 4 ? u"默认声卡"_s : u"USB 音箱（左、右）"_s;
    status.nextBell =
        u"08:%1:00 第%2行 上课铃.mp3"_s.arg(i % 60, 2, 10, QChar(u'0')).arg(i % 9 + 1);
    status.today = u"上课日"_s;
    status.templateName = u"模板一"_s;
    status.follow = u"main"_s;
    status.scheduleHash = contentHash(player.name.toUtf8());
    status.calendarHash = contentHash(player.site.toUtf8());
    status.clock.known = true;
    status.clock.synchronised = true;
    status.clock.estimatedErrorUs = 1500;
    status.clock.maximumErrorUs = 40000;
    status.sentAt = QDateTime::currentDateTimeUtc();
    return status.toJson();
}

void publish(Player &player, const QString &topic, const QByteArray &payload, bool retain,
             int *mid = nullptr) {
    const QByteArray name = topic.toUtf8();
    mosquitto_publish(player.client, mid, name.constData(), int(payload.size()),
                      payload.constData(), 1, retain);
}

// Until its standard input closes: the office's end of the measuring.
int simulate(int port, int count, int periodMs) {
    raiseFileLimit();
    mosquitto_lib_init();
    District district;
    district.players.resize(size_t(count));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        Player &player = district.players[size_t(i)];
        player.site = u"site%1"_s.arg(i / kPlayersPerSite);
        player.name = u"room%1"_s.arg(i);
        const QByteArray id = (player.site + u'-' + player.name).toUtf8();
        player.client = mosquitto_new(id.constData(), true, &district);
        PlayerStatus will;
        will.online = false;
        const QByteArray willTopic = CampusTopics::status(player.site, player.name).toUtf8();
        const QByteArray willPayload = will.toJson();
        mosquitto_will_set(player.client, willTopic.constData(), int(willPayload.size()),
                           willPayload.constData(), 1, true);
        mosquitto_connect_callback_set(player.client, [](mosquitto *, void *data, int rc) {
            if (rc == 0) ++static_cast<District *>(data)->connected;
        });
        mosquitto_publish_callback_set(player.client, [](mosquitto *, void *data, int mid) {
            // The first message of each player is its first status.
            if (mid == 1) ++static_cast<District *>(data)->firstStatusesAcknowledged;
        });
        if (mosquitto_connect(player.client, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) {
            std::fprintf(stderr, "player %d cannot connect: %s\n", i, std::strerror(errno));
            return 1;
        }
        // Spread evenly over the period: player i publishes at i/N of it.
        player.nextStatusMs = 0;
        player.nextEventMs = qint64(i) * periodMs / count;
    }

    // The players' sockets, then standard input.
    std::vector<pollfd> fds(size_t(count) + 1);
    bool announced = false;
    qint64 measuringFrom = -1;
    qint64 lastMisc = 0;
    while (true) {
        const qint64 now = clock.elapsed();
        for (int i = 0; i < count; ++i) {
            Player &player = district.players[size_t(i)];
            fds[size_t(i)] = {mosquitto_socket(player.client),
                              short(POLLIN | (mosquitto_want_write(player.client) ? POLLOUT : 0)),
                              0};
        }
        fds[size_t(count)] = {0, POLLIN, 0};
        ::poll(fds.data(), fds.size(), 5);
        if (fds[size_t(count)].revents) break;
        for (int i = 0; i < count; ++i) {
            Player &player = district.players[size_t(i)];
            if (fds[size_t(i)].revents & POLLIN) mosquitto_loop_read(player.client, 1);
            if (fds[size_t(i)].revents & POLLOUT) mosquitto_loop_write(player.client, 1);
        }
        if (now - lastMisc >= 1000) {
            for (Player &player : district.players) mosquitto_loop_misc(player.client);
            lastMisc = now;
        }
        if (district.connected < count) continue;
        if (!announced) {
            // Each player's first status, once every one is connected.
            for (int i = 0; i < count; ++i) {
                Player &player = district.players[size_t(i)];
                publish(player, CampusTopics::status(player.site, player.name),
                        statusPayload(player, i), true);
                ++district.statuses;
            }
            announced = true;
            continue;
        }
        if (measuringFrom < 0) {
            if (district.firstStatusesAcknowledged < count) continue;
            std::printf("ready %lld\n", static_cast<long long>(now));
            std::fflush(stdout);
            measuringFrom = now;
            for (int i = 0; i < count; ++i) {
                district.players[size_t(i)].nextStatusMs = now + qint64(i) * periodMs / count;
                district.players[size_t(i)].nextEventMs =
                    now + qint64(i) * periodMs / count + periodMs / (2 * kEventsPerMinute);
            }
        }
        for (int i = 0; i < count; ++i) {
            Player &player = district.players[size_t(i)];
            if (now >= player.nextStatusMs) {
                publish(player, CampusTopics::status(player.site, player.name),
                        statusPayload(player, i), true);
                ++district.statuses;
                player.nextStatusMs += periodMs;
            }
            if (now >= player.nextEventMs) {
                PlayerEvent event;
                event.seq = ++player.events;
                event.line =
                    u"2026-12-14 08:00:00.012 start 1 左右 /srv/bells/上课铃.mp3 late=12ms"_s;
                publish(player, CampusTopics::events(player.site, player.name), event.toJson(),
                        false);
                ++district.events;
                player.nextEventMs += periodMs / kEventsPerMinute;
            }
        }
    }
    std::printf("published %lld statuses %lld events\n", static_cast<long long>(district.statuses),
                static_cast<long long>(district.events));
    std::fflush(stdout);
    for (Player &player : district.players) {
        mosquitto_disconnect(player.client);
        mosquitto_destroy(player.client);
    }
    mosquitto_lib_cleanup();
    return 0;
}

// ---- The office. ----

/// Runs the event loop until `done` or `ms` have passed; whether it was done.
template <typename Done>
bool runUntil(Done done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void BM_District(benchmark::State &state) {
    const int count = int(state.range(0));
    const int seconds = int(state.range(1));
    const int speedUp = int(state.range(2));
    const int periodMs = 60000 / speedUp;
    if (const QString why = BrokerServer::skipReason(); !why.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    for (auto _ : state) {
        BrokerServer broker;
        if (!broker.start()) {
            state.SkipWithError("the broker does not start");
            return;
        }
        const QString broker_pid = brokerPid(broker);
        QProcess players;
        players.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        players.start(QCoreApplication::applicationFilePath(),
                      {u"--simulate"_s, QString::number(broker.port()), QString::number(count),
                       QString::number(periodMs)});
        if (!runUntil([&] { return players.canReadLine(); }, 120000)) {
            state.SkipWithError("the players do not connect");
            return;
        }
        players.readLine();  // "ready": every player's first status is on the broker

        const double baselineRss = statusMegabytes(u"self"_s, "VmRSS");
        MqttLink::Options options;
        options.host = u"127.0.0.1"_s;
        options.port = broker.port();
        options.clientId = u"office"_s;
        MqttLink link(options);
        CampusOffice office(link);
        qint64 heard = 0;
        qint64 retained = 0;
        QObject::connect(&link, &MqttLink::received, &office,
                         [&heard, &retained](const QString &, const QByteArray &, bool kept) {
                             ++heard;
                             if (kept) ++retained;
                         });
        QElapsedTimer seen;
        seen.start();
        link.open();
        const bool all = runUntil([&] { return office.players().rowCount() == count; }, 120000);
        const double seenMs = double(seen.nsecsElapsed()) / 1e6;
        state.SetIterationTime(seenMs / 1000);
        if (!all) {
            state.SkipWithError(qPrintable(
                u"the office saw %1 of %2 players (%3 messages)"_s.arg(office.players().rowCount())
                    .arg(count)
                    .arg(heard)));
            return;
        }

        // The players publish as they do all day; the office follows them.
        const qint64 heardBefore = heard;
        const double cpuBefore = cpuSeconds();
        const double brokerBefore = processSeconds(broker_pid);
        const std::map<QString, qint64> threadsBefore = threadNanoseconds();
        QElapsedTimer window;
        window.start();
        {
            // One timer for the whole window: the office's own wake-ups only.
            QEventLoop loop;
            QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const double cpu = cpuSeconds() - cpuBefore;
        const double brokerCpu = processSeconds(broker_pid) - brokerBefore;
        // The main thread (the office and its tables) apart from the others (the link's
        // network thread, Qt's own).
        const QString mainThread = QString::number(::getpid());
        double mainSeconds = 0;
        for (const auto &[tid, ns] : threadNanoseconds()) {
            const auto before = threadsBefore.find(tid);
            const qint64 spent = ns - (before == threadsBefore.end() ? 0 : before->second);
            if (tid == mainThread) mainSeconds += double(spent) / 1e9;
        }
        const double windowSeconds = double(window.elapsed()) / 1000;
        state.counters["seen_ms"] = seenMs;
        state.counters["kept_heard"] = double(retained);
        state.counters["statuses_heard"] = double(heard - heardBefore);
        state.counters["office_cpu_%"] = 100 * cpu / windowSeconds / speedUp;
        state.counters["office_main_%"] = 100 * mainSeconds / windowSeconds / speedUp;
        state.counters["office_rss_MB"] = statusMegabytes(u"self"_s, "VmRSS");
        state.counters["office_peak_MB"] = statusMegabytes(u"self"_s, "VmHWM");
        state.counters["office_growth_MB"] = statusMegabytes(u"self"_s, "VmRSS") - baselineRss;
        state.counters["broker_cpu_%"] = 100 * brokerCpu / windowSeconds;
        state.counters["broker_rss_MB"] = statusMegabytes(broker_pid, "VmRSS");
        state.counters["broker_peak_MB"] = statusMegabytes(broker_pid, "VmHWM");
        players.closeWriteChannel();
        players.waitForFinished(30000);
    }
}

/// What one status costs the office on its own thread, without the broker: read, kept, and
/// its share of a batch to the views, over a campus of N players.
void BM_OfficeReceive(benchmark::State &state) {
    const int count = int(state.range(0));
    CampusOffice office(
        CampusOffice::Wire{.send = [](const QString &, const QByteArray &, bool) { return true; },
                           .subscribe = [](const QString &, int) {}},
        {});
    std::vector<std::pair<QString, QByteArray>> statuses;
    for (int i = 0; i < count; ++i) {
        Player player{.site = u"site%1"_s.arg(i / kPlayersPerSite), .name = u"room%1"_s.arg(i)};
        statuses.emplace_back(CampusTopics::status(player.site, player.name),
                              statusPayload(player, i));
    }
    size_t next = 0;
    for (auto _ : state) {
        const auto &[topic, payload] = statuses[next];
        office.receive(topic, payload, false, QDateTime::currentDateTimeUtc());
        if (++next == statuses.size()) next = 0;
        // A batch a quarter of a second, at 5,000 players' rate: one in 21 statuses.
        if (next % 21 == 0) office.players().flush();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OfficeReceive)->Arg(100)->Arg(5000);

}  // namespace

// N, the measuring window in seconds, how much faster than once a minute the players publish.
BENCHMARK(BM_District)
    ->Args({100, 60, 1})
    ->Args({1000, 60, 1})
    ->Args({5000, 60, 1})
    ->Args({5000, 30, 10})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    if (argc == 5 && std::strcmp(argv[1], "--simulate") == 0) {
        return simulate(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    raiseFileLimit();  // the broker inherits it
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
