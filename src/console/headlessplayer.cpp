/*
 * Turns a station's signals into log lines for a player without a window: each read or failure of
 * the schedule, calendar, template and music files, each play of the runner and the alerts, the
 * settled audio output, and changes in clock synchronisation. start makes every connection,
 * creates the campus player, then starts the station, so that its first signals are already heard.
 * remindScheduleDamage and followClockSync both ride on the runner's timeShown signal and keep
 * their own state in members, so the damage reminder is logged at most once an hour and the clock
 * is asked at most once a minute. quitOnTerminationSignals turns SIGTERM, SIGINT and SIGHUP into a
 * byte on a socket pair, which the event loop reads in order to quit.
 */
#include "headlessplayer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

#include "audio/audiooutput.h"
#include "campus/campusplayer.h"
#include "launch/buildinfo.h"
#include "playback/clock.h"
#include "playback/musicfilewatch.h"
#include "playback/playlogfeed.h"
#include "playback/schedulerunner.h"
#include "records/playlog.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"
#include "station/alertcontrol.h"
#include "station/station.h"

using namespace Qt::Literals::StringLiterals;

HeadlessPlayer::HeadlessPlayer(Station &station, Log log, QObject *parent)
    : QObject(parent), m_station(station), m_log(std::move(log)) {}

HeadlessPlayer::~HeadlessPlayer() = default;

void HeadlessPlayer::start() {
    m_log(u"无界面运行：日程文件夹 %1"_s.arg(m_station.folder()));
    // atStart picks the wording for the first read; playingRows counts the start times of the
    // table as it stands when the signal arrives.
    connect(&m_station, &Station::scheduleRead, this, [this](bool atStart) {
        m_log(u"%1日程 %2：%3 行"_s.arg(atStart ? u"已读取"_s : u"日程文件被替换，已重新读取"_s,
                                        m_station.schedulePath(), QString::number(playingRows())));
    });
    connect(&m_station, &Station::scheduleMissing, this, &HeadlessPlayer::scheduleMissing);
    connect(&m_station, &Station::scheduleRejected, this, &HeadlessPlayer::scheduleRejected);
    connect(&m_station, &Station::calendarRead, this, [this](bool atStart) {
        m_log(u"%1校历 %2：%3 条"_s.arg(atStart ? u"已读取"_s : u"校历文件被替换，已重新读取"_s,
                                        m_station.calendarPath(),
                                        QString::number(m_station.calendar().entries().size())));
    });
    connect(&m_station, &Station::calendarRemoved, this, [this](bool hadEntries) {
        if (hadEntries)
            m_log(u"校历文件 %1 已删除：每天按星期响铃"_s.arg(m_station.calendarPath()));
    });
    connect(&m_station, &Station::calendarRejected, this, &HeadlessPlayer::calendarRejected);
    connect(&m_station, &Station::templateProblem, this,
            [this](const QString &path, const QString &problem) {
                m_log(problem.isEmpty()
                          ? u"模板文件 %1 已重新读取"_s.arg(path)
                          : u"模板文件 %1 无法读取：%2。这个模板的日子仍按原来读到的行响铃"_s.arg(
                                path, problem));
            });

    // A schedule that cannot be read is said again every hour while it lasts: a log read
    // later in the day still shows it.
    connect(&m_station.runner(), &ScheduleRunner::timeShown, this,
            &HeadlessPlayer::remindScheduleDamage);
    connect(&m_station.runner(), &ScheduleRunner::timeShown, this,
            &HeadlessPlayer::followClockSync);
    connect(&m_station.runner(), &ScheduleRunner::played, this,
            [this](const PlayEvent &event) { m_log(PlayLog::formatLine(event)); });
    connect(&m_station.alerts(), &AlertControl::played, this,
            [this](const PlayEvent &event) { m_log(PlayLog::formatLine(event)); });
    if (AudioOutput *output = m_station.output()) {
        followSettledOutput(*output, this,
                            [this](const QString &state) { m_log(u"声音输出：%1"_s.arg(state)); });
    }
    connect(&m_station.fileWatch(), &MusicFileWatch::fileChecked, this,
            [this](const QString &path, const QString &problem) {
                if (!problem.isEmpty()) m_log(u"音乐文件 %1：%2"_s.arg(path, problem));
            });
    // Asked once before any timeShown, so a clock out of step is said at start; the minute stored
    // here keeps timeShown from asking again within that minute.
    followClockSync();
    // Before the station starts, so that the campus hears its first play log line too.
    m_campus = CampusPlayer::forStation(
        m_station, {.name = m_station.edition().programName, .version = BuildInfo::version()});
    // forStation gives none without a campus file, and then nothing of the campus is started or
    // logged.
    if (m_campus) {
        connect(m_campus.get(), &CampusPlayer::told, this,
                [this](const QString &line) { m_log(line); });
        m_campus->start();
    }
    // Last, after every connection above, so no signal the station sends while starting goes
    // unheard.
    m_station.start();
}

void HeadlessPlayer::followClockSync() {
    const Clock &clock = m_station.runner().clock();
    // For example, 125000 ms gives minute 2, and every timeShown until 180000 ms returns at the
    // next line.
    const qint64 minute = clock.currentMSecsSinceEpoch() / 60000;
    if (minute == m_clockAskedMinute) return;
    m_clockAskedMinute = minute;
    const ClockSync sync = clock.syncState();
    // Unknown is no word either way: what was said last stands.
    if (!sync.known || sync.synchronised == !m_clockUnsynchronised) return;
    // Reached only when the known state differs from the one said last, so each change is logged
    // once, not each minute.
    m_clockUnsynchronised = !sync.synchronised;
    if (m_clockUnsynchronised) {
        m_log(sync.problem());
    } else {
        m_log(u"时钟已重新同步（估计误差 %1 毫秒，最大误差 %2 毫秒）"_s.arg(
            QString::number(double(sync.estimatedErrorUs) / 1000.0, 'f', 1),
            QString::number(double(sync.maximumErrorUs) / 1000.0, 'f', 1)));
    }
}

void HeadlessPlayer::scheduleMissing(bool atStart) {
    const QString path = m_station.schedulePath();
    m_log(atStart ? u"没有日程文件 %1：不会响铃，等这个文件出现"_s.arg(path)
                  : u"日程文件 %1 不见了：继续按原来的日程（%2 行）播放"_s.arg(
                        path, QString::number(playingRows())));
}

void HeadlessPlayer::scheduleRejected(const TemplateStore::Failure &failure, bool atStart) {
    m_log(atStart ? u"日程文件 %1 无法读取：%2。不会响铃，等这个文件被替换"_s.arg(failure.path,
                                                                                  failure.reason)
                  : u"新的日程文件 %1 无法读取：%2。继续按原来的日程（%3 行）播放"_s.arg(
                        failure.path, failure.reason, QString::number(playingRows())));
}

void HeadlessPlayer::remindScheduleDamage() {
    const std::optional<Station::ScheduleDamage> &damage = m_station.scheduleDamage();
    if (!damage) {
        // Cleared, so that the next damage begins a fresh hour from when it is first seen.
        m_damageToldAtMs.reset();
        return;
    }
    const qint64 nowMs = m_station.runner().clock().currentMSecsSinceEpoch();
    // Told when it came; a clock set back starts the hour again.
    if (!m_damageToldAtMs || nowMs < *m_damageToldAtMs) {
        m_damageToldAtMs = nowMs;
        return;
    }
    // Told at 0 ms: a timeShown at 3599999 ms returns here, and one at 3600000 ms logs and
    // restarts the hour.
    if (nowMs - *m_damageToldAtMs < kDamageReminderMs) return;
    m_damageToldAtMs = nowMs;
    m_log(damage->rowsKept
              ? u"日程文件 %1 仍无法读取：%2。继续按原来的日程（%3 行）播放"_s.arg(
                    damage->failure.path, damage->failure.reason, QString::number(playingRows()))
              : u"日程文件 %1 仍无法读取：%2。今天不会响铃，等这个文件被替换"_s.arg(
                    damage->failure.path, damage->failure.reason));
}

void HeadlessPlayer::calendarRejected(const TemplateStore::Failure &failure, bool atStart) {
    m_log(atStart ? u"校历文件 %1 无法读取：%2。每天按星期响铃"_s.arg(failure.path, failure.reason)
                  : u"新的校历文件 %1 无法读取：%2。继续按原来的校历"_s.arg(failure.path,
                                                                            failure.reason));
}

int HeadlessPlayer::playingRows() const {
    // Rows with a start time; the table keeps its empty rows too.
    int rows = 0;
    const ScheduleTable &table = m_station.table();
    // Row 0 is left out of the count; rows whose start time is only blanks do not count either.
    for (int row = 1; row < table.RowCount(); ++row)
        if (!table.CellText(row, Column::PlayTime).trimmed().isEmpty()) ++rows;
    return rows;
}

namespace {

// [0] is the end the event loop watches, [1] the end the handler writes; both stay -1 when
// socketpair fails.
int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    // Nothing else is safe in a signal handler; the event loop reads the byte.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

void quitOnTerminationSignals() {
    // On failure no handler is installed, so the three signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto *notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        // The notifier is disabled after the first byte, so later signals are not read and quit is
        // asked for once.
        notifier->setEnabled(false);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are restarted rather than failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}
