// Runs the built quillmere for a long stretch against a private sound server and measures what
// an operator cares about: how late each second is handled after it begins, how late a
// scheduled bell is heard, that no second is missed or handled twice, and what the idle
// program costs in CPU and memory.
//
//     soak_schedule [minutes]      (10 by default, after a minute of the idle measurement)
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "audio/tonefile.h"
#include "pulseserver.h"
#include "schedule/schedulefile.h"
#include "schedulerun.h"

namespace {

constexpr int kIdleSeconds = 60;
constexpr int kFirstBellAfterSeconds = 10;
constexpr int kRowEverySeconds = 10;

struct Distribution {
    double median, p99, max;
};

Distribution distribution(std::vector<double> values) {
    if (values.empty()) return {0, 0, 0};
    std::sort(values.begin(), values.end());
    const auto at = [&values](double q) {
        return values[std::min(values.size() - 1, std::size_t(q * double(values.size())))];
    };
    return {at(0.5), at(0.99), values.back()};
}

// CPU time a process has run, in nanoseconds, summed over its threads (the scheduler's own
// count: /proc's tick counters are too coarse for a program that runs a millisecond a second),
// and its resident memory in kB.
std::pair<qint64, qint64> cpuAndRss(qint64 pid) {
    qint64 runNs = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks + u'/' + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly)) {
            runNs += schedstat.readAll().split(' ').value(0).toLongLong();
        }
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return {0, 0};
    qint64 rss = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) rss = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return {runNs, rss};
}

}  // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? QByteArray(argv[1]).toInt() : 10;
    QTemporaryDir dir;
    PulseServer pulse(dir.filePath(QStringLiteral("runtime")));
    // A short sink period, so that the recording places each bell to about a millisecond.
    pulse.setKeepAliveLatencyMs(4);
    if (const QString why = pulse.start(); !why.isEmpty()) {
        std::fprintf(stderr, "no sound server: %s\n", qPrintable(why));
        return 1;
    }

    Tone bell;
    bell.seconds = 0.2;
    bell.frequency = 1000;
    bell.levels[0] = bell.levels[1] = 0.5f;
    const QString bellPath = dir.filePath(QStringLiteral("bell.wav"));
    bell.writeTo(bellPath);

    // Idle first, as an operator runs it: a schedule whose one row rings every day but not
    // within the hour, so the status line counts down to it, and no clock log. The figure is
    // taken over a minute, from five seconds after the start.
    const QString idleFolder = dir.filePath(QStringLiteral("idle"));
    QDir().mkpath(idleFolder);
    ScheduleFile::write(
        idleFolder + QStringLiteral("/0.bfb"),
        CellGrid{QStringList(7),
                 {QStringLiteral("1"),
                  QTime::currentTime().addSecs(6 * 3600).toString(QStringLiteral("HH:mm:ss")),
                  QString(), QStringLiteral("1"), QStringLiteral("1,2,3,4,5,6,7,"), bellPath,
                  QStringLiteral("左,右,")}});
    std::pair<qint64, qint64> idleFrom{}, idleTo{};
    const qint64 idleStart = QDateTime::currentMSecsSinceEpoch();
    ScheduleRun idleRun(pulse, idleFolder);
    idleRun.onEveryPoll([&](qint64 pid) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (idleFrom.first == 0 && now >= idleStart + 5000) idleFrom = cpuAndRss(pid);
        if (idleTo.first == 0 && now >= idleStart + (5 + kIdleSeconds) * 1000) {
            idleTo = cpuAndRss(pid);
        }
    });
    idleRun.run(QStringLiteral(QUILLMERE_PROGRAM), idleStart + (6 + kIdleSeconds) * 1000);

    // Then a bell on both zones every ten seconds.
    const qint64 start = ScheduleRun::boundaryAfter(3);
    const qint64 firstBell = start + kFirstBellAfterSeconds * 1000;
    const qint64 end = start + qint64(minutes) * 60 * 1000;
    CellGrid rows{QStringList(7)};
    std::vector<qint64> bells;
    for (qint64 t = firstBell; t < end - 2000; t += kRowEverySeconds * 1000) {
        bells.push_back(t);
        rows.append({QString::number(rows.size()), ScheduleRun::timeText(t), QString(),
                     QStringLiteral("1"), QStringLiteral("1,2,3,4,5,6,7,"), bellPath,
                     QStringLiteral("左,右,")});
    }
    ScheduleFile::write(dir.filePath(QStringLiteral("0.bfb")), rows);

    // The program's clock log goes to a file.
    qputenv("QT_LOGGING_RULES", "quillmere.playback.clock.debug=true");
    const QString log = dir.filePath(QStringLiteral("clock.log"));
    qputenv("QT_FORCE_STDERR_LOGGING", "1");
    std::freopen(qPrintable(log), "w", stderr);
    ScheduleRun run(pulse, dir.path());
    const ScheduleRun::Recording recording = run.run(QStringLiteral(QUILLMERE_PROGRAM), end);

    // How late each second was handled, and whether any was missed or handled twice.
    QFile logFile(log);
    logFile.open(QIODevice::ReadOnly);
    static const QRegularExpression line(QStringLiteral("second (\\d+) handled (-?\\d+) ms"));
    std::vector<double> tickLate;
    qint64 previous = 0, missed = 0, twice = 0, underrunReports = 0;
    for (const QByteArray &text : logFile.readAll().split('\n')) {
        if (text.contains("ran out of sound")) ++underrunReports;
        const auto match = line.match(QString::fromUtf8(text));
        if (!match.hasMatch()) continue;
        const qint64 second = match.captured(1).toLongLong();
        if (previous && second <= previous) ++twice;
        if (previous && second > previous + 1) missed += second - previous - 1;
        previous = second;
        // A second is handled a second ahead, at the wake just after the boundary before it;
        // one caught up after a stall is handled after its own boundary.
        const double handled = match.captured(2).toDouble();
        tickLate.push_back(handled < 0 ? handled + 1000 : handled);
    }

    // How late each bell was heard, from the recording of the sink.
    std::vector<double> heardLate;
    std::size_t unheard = 0;
    const auto heard = run.heard(recording, 0);
    for (const qint64 bellAt : bells) {
        const auto match = std::find_if(heard.begin(), heard.end(), [bellAt](const auto &h) {
            return h.startMs > bellAt - 500 && h.startMs < bellAt + 1000;
        });
        if (match == heard.end()) {
            ++unheard;
        } else {
            heardLate.push_back(match->startMs - bellAt);
        }
    }

    const Distribution tick = distribution(tickLate);
    const Distribution sound = distribution(heardLate);
    std::vector<double> heardOff;
    for (const double late : heardLate) heardOff.push_back(std::abs(late));
    const Distribution off = distribution(heardOff);
    const double idleCpu = 100.0 * double(idleTo.first - idleFrom.first) / 1e9 / kIdleSeconds;
    std::printf("seconds handled: %zu, missed: %lld, handled twice: %lld\n", tickLate.size(),
                missed, twice);
    std::printf("wake after the boundary (ms): median %.0f, p99 %.0f, max %.0f\n", tick.median,
                tick.p99, tick.max);
    std::printf("bells: %zu scheduled, %zu not heard\n", bells.size(), unheard);
    std::printf(
        "first audible sample after the boundary (ms): median %.1f; off by: median "
        "%.1f, p99 %.1f, max %.1f\n",
        sound.median, off.median, off.p99, off.max);
    std::printf("idle: %.3f%% of one core, resident memory %lld kB\n", idleCpu, idleTo.second);
    std::printf("underruns reported by the output: %lld\n", underrunReports);
    return missed || twice || unheard ? 2 : 0;
}
