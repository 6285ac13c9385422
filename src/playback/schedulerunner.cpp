#include "schedulerunner.h"

#include <QDate>
#include <QDateTime>
#include <QLoggingCategory>
#include <QTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>

#include "playback/clock.h"
#include "playback/clockwatch.h"
#include "playback/secondticker.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"

using namespace Qt::Literals::StringLiterals;

namespace Matching {

// Spelled out by hand: QTime::toString goes through the locale machinery, a fair share of what
// an idle second costs.
QString nowTextOf(const QTime &time) {
    QString text(8, u':');
    int at = 0;
    for (const int part : {time.hour(), time.minute(), time.second()}) {
        text[at] = QChar(u'0' + part / 10);
        text[at + 1] = QChar(u'0' + part % 10);
        at += 3;
    }
    return text;
}

QString weekdayDigitOf(const QDate &date) { return QString::number(date.dayOfWeek()); }

namespace {

// A local wall-clock second as a date and time: counted like UTC from 1970-01-01 00:00.
QDateTime wallDateTime(qint64 wallSecond) {
    return QDateTime::fromSecsSinceEpoch(wallSecond, Qt::UTC);
}

}  // namespace

QString nowTextOfWall(qint64 wallSecond) { return nowTextOf(wallDateTime(wallSecond).time()); }

QDate wallDateOf(qint64 wallSecond) { return wallDateTime(wallSecond).date(); }

QString weekdayDigitOfWall(qint64 wallSecond) {
    return weekdayDigitOf(wallDateTime(wallSecond).date());
}

bool startsAt(const ScheduleTable &table, int row, const QString &nowText,
              const QString &weekdayDigit) {
    return table.CellText(row, Column::PlayTime) == nowText &&
           table.CellText(row, Column::Weekdays).contains(weekdayDigit);
}

bool endsAt(const ScheduleTable &table, int row, const QString &nowText) {
    return table.CellText(row, Column::EndTime) == nowText;
}

namespace {

double leadingNumber(const QString &text) {
    qsizetype at = 0;
    while (at < text.size() && text[at].isSpace()) ++at;
    const qsizetype start = at;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) ++at;
    const qsizetype digitsStart = at;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') ++at;
    if (at < text.size() && text[at] == u'.') {
        ++at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') ++at;
    }
    if (at == digitsStart || (at == digitsStart + 1 && text[digitsStart] == u'.')) return 0;
    bool ok = false;
    const double number = QStringView(text).sliced(start, at - start).toDouble(&ok);
    return ok ? number : 0;
}

int32_t truncatedTo32Bits(double number) {
    constexpr double kMin = std::numeric_limits<int32_t>::min();
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    return int32_t(std::clamp(std::trunc(number), kMin, kMax));
}

}  // namespace

int32_t playCountNumber(const QString &text) { return truncatedTo32Bits(leadingNumber(text)); }

int32_t repeatsFor(const QString &playCountText) {
    return truncatedTo32Bits(leadingNumber(playCountText) - 1);
}

int32_t playsFor(const QString &playCountText, bool zoned) {
    const int32_t number = playCountNumber(playCountText);
    if (!zoned && number == -1) return -1;
    return std::max<int32_t>(number, 1);
}

}  // namespace Matching

ScheduleRunner::ScheduleRunner(const ScheduleTable &table, const Clock &clock, QObject *parent)
    : QObject(parent),
      m_table(table),
      m_clock(clock),
      // Aimed at each second boundary rather than ticking every 1000 ms, so that no second
      // is missed or handled twice.
      m_ticker(new SecondTicker(
          clock,
          {.handle = [this](const DueSecond &second) { handleDue(second); },
           .show =
               [this](qint64 wall) {
                   Q_EMIT timeShown(Matching::nowTextOfWall(wall),
                                    Matching::weekdayDigitOfWall(wall));
               },
           .skipped = [this](qint64 first, qint64 last) { reportSkipped(first, last); }},
          this)),
      m_replayTimer(this),
      m_watchTimer(this) {
    m_ticker->timer().setObjectName(u"时钟1"_s);
    m_replayTimer.setObjectName(u"时钟2"_s);
    m_replayTimer.setInterval(1000);
    connect(&m_replayTimer, &QTimer::timeout, this, &ScheduleRunner::ReplayTick);
    // Often enough that the log tells a failure within a moment; it runs only while something
    // plays or is about to.
    m_watchTimer.setInterval(200);
    connect(&m_watchTimer, &QTimer::timeout, this, &ScheduleRunner::checkWatches);
    // An edit made before the second comes is heard in it.
    connect(&table, &QAbstractItemModel::modelReset, this, &ScheduleRunner::walkPendingAgain);
    connect(&table, &QAbstractItemModel::dataChanged, this, &ScheduleRunner::walkPendingAgain);
    connect(&table, &QAbstractItemModel::rowsInserted, this, &ScheduleRunner::walkPendingAgain);
    connect(&table, &QAbstractItemModel::rowsRemoved, this, &ScheduleRunner::walkPendingAgain);
}

ScheduleRunner::ScheduleRunner(const ScheduleTable &table, const Clock &clock,
                               const std::array<MediaPlayer *, 3> &zonePlayers, QObject *parent)
    : ScheduleRunner(table, clock, parent) {
    m_channels =
        std::make_unique<PlaybackChannels>(*zonePlayers[0], *zonePlayers[1], *zonePlayers[2]);
}

ScheduleRunner::ScheduleRunner(const ScheduleTable &table, const Clock &clock, Mp3Playback &stream,
                               QObject *parent)
    : ScheduleRunner(table, clock, parent) {
    m_stream = &stream;
}

ScheduleRunner::~ScheduleRunner() = default;

void ScheduleRunner::start() {
    auto *watch = new ClockChangeWatch(this);
    connect(watch, &ClockChangeWatch::clockSet, this, &ScheduleRunner::clockWasSet);
    m_ticker->start();
    m_started = true;
    followReplaysOwed();
}

// The poll runs only while a channel owes a replay: with nothing owed it has nothing to do, and
// an idle program would still wake every second for it. Started when a row starts, it comes
// within a second of each end as before. The compact stream plays its counts itself.
void ScheduleRunner::followReplaysOwed() {
    if (!m_channels || !m_started) return;
    if (!m_channels->replaysOwed()) {
        m_replayTimer.stop();
    } else if (!m_replayTimer.isActive()) {
        m_replayTimer.start();
    }
}

void ScheduleRunner::ClockTick(const QString &nowText, const QString &weekdayDigit) {
    commitPending();
    const LocalTimes times{{nowText, weekdayDigit}};
    DayRows day;
    day.table = &m_table;
    day.weekdayDigit = weekdayDigit;
    m_pending =
        Pending{0, times, day, walkRows(times, day, zoned()), m_clock.currentMSecsSinceEpoch(), {}};
    issue(m_pending->plan, kAtOnce);
    commitPending();
}

void ScheduleRunner::handleDue(const DueSecond &second) {
    commitPending();
    checkWatches();
    if (second.wallSeconds.isEmpty()) return;  // a repeated local time: it came already
    // Usually one local time; every local time the clock jumped over when daylight saving
    // begins.
    // They fall on one day: the calendar's day of the first.
    const DayRows day = dayRowsOf(second.wallSeconds.first());
    if (day.date != m_dayLogged) {
        // Once as the day begins (its first second is walked ahead, at the day before's end).
        m_dayLogged = day.date;
        if (!day.described.isEmpty()) {
            log(u"day"_s, 0, {}, {}, day.date.toString(Qt::ISODate) + u"：" + day.described,
                second.epochSecond * 1000);
        }
    }
    LocalTimes times;
    for (const qint64 wall : second.wallSeconds) {
        times.append({Matching::nowTextOfWall(wall), day.weekdayDigit});
    }
    const HeardAt at = heardAtOf(second.epochSecond);
    m_pending =
        Pending{second.epochSecond,
                times,
                day,
                walkRows(times, day, zoned()),
                at == kAtOnce ? m_clock.currentMSecsSinceEpoch() : second.epochSecond * 1000,
                second.wallSeconds.first()};
    issue(m_pending->plan, at);
    if (at == kAtOnce) commitPending();
}

HeardAt ScheduleRunner::heardAtOf(qint64 epochSecond) const {
    const qint64 aheadMs = epochSecond * 1000 - m_clock.currentMSecsSinceEpoch();
    if (aheadMs <= 0) return kAtOnce;
    return m_clock.steadyNs() + aheadMs * 1'000'000;
}

void ScheduleRunner::setCalendar(const SchoolCalendar *calendar, TemplateTables templateTable) {
    m_calendar = calendar;
    m_templateTable = std::move(templateTable);
}

DayRows ScheduleRunner::dayRowsOf(qint64 wallSecond) const {
    return DayRows::of(m_table, Matching::wallDateOf(wallSecond), m_calendar, zoned(),
                       m_templateTable);
}

ScheduleRunner::Plan ScheduleRunner::walkRows(const LocalTimes &times, const DayRows &day,
                                              bool zoned) {
    Plan plan;
    const ScheduleTable &table = *day.table;
    const int rows = table.RowCount();
    for (int row = 1; row < rows; ++row) {
        // A rest day starts nothing; end times still stop what plays.
        const bool starts =
            !day.rest && std::any_of(times.begin(), times.end(), [&](const auto &time) {
                return Matching::startsAt(table, row, time.first, time.second);
            });
        const bool ends = std::any_of(times.begin(), times.end(), [&](const auto &time) {
            return Matching::endsAt(table, row, time.first);
        });
        if (!starts && !ends) continue;
        const QString zones = zoned ? table.CellText(row, Column::Zones) : QString();
        const int channel = zoned ? PlaybackChannels::indexFor(zones) : 0;
        if (starts) {
            const QString playCount = table.CellText(row, Column::PlayCount);
            plan[channel] = {
                Action::Kind::Start, table.CellText(row, Column::MusicFile),
                zoned ? Matching::repeatsFor(playCount) : Matching::playCountNumber(playCount), row,
                zones};
        }
        if (ends) plan[channel] = {Action::Kind::Halt, QString(), 0, row, zones};
    }
    return plan;
}

void ScheduleRunner::issue(const Plan &plan, HeardAt at) {
    if (!m_channels) {
        const Action &action = plan[0];
        if (action.kind == Action::Kind::Start) m_stream->Play(action.count, action.path, at);
        if (action.kind == Action::Kind::Halt) m_stream->Stop(at);
        return;
    }
    const auto channels = m_channels->all();
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].kind == Action::Kind::Start) {
            channels[i]->StartFileAt(plan[i].path, plan[i].count, at);
        } else if (plan[i].kind == Action::Kind::Halt) {
            channels[i]->HaltAt(at);
        }
    }
}

// The pending second has come (or was handled late): its counters take effect.
void ScheduleRunner::commitPending() {
    if (!m_pending) return;
    const Pending second = *std::exchange(m_pending, std::nullopt);
    for (std::size_t channel = 0; channel < second.plan.size(); ++channel) {
        const Action &action = second.plan[channel];
        if (action.kind == Action::Kind::Start) {
            watch(int(channel), {u"start"_s, action.row, action.zones, action.path, second.dueMs});
        } else if (action.kind == Action::Kind::Halt) {
            // What it cut off, if anything played.
            const QString cut = m_watches[channel] ? m_watches[channel]->path : QString();
            m_watches[channel].reset();
            log(u"halt"_s, action.row, action.zones, cut, {}, second.dueMs);
        }
    }
    if (!m_channels) return;
    for (PlaybackChannel *channel : m_channels->all()) channel->commitTimed();
    followReplaysOwed();
}

void ScheduleRunner::walkPendingAgain() {
    if (!m_pending) return;
    Plan plan = walkRows(m_pending->times, m_pending->day, zoned());
    if (plan == m_pending->plan) {
        // What the edit touched is not in this second; rows may have moved.
        m_pending->plan = std::move(plan);
        return;
    }
    reissuePending(std::move(plan));
}

void ScheduleRunner::reissuePending(Plan plan) {
    if (m_channels) {
        for (PlaybackChannel *channel : m_channels->all()) channel->cancelTimed();
    } else {
        m_stream->cancelTimed();
    }
    const HeardAt at = heardAtOf(m_pending->epochSecond);
    m_pending->plan = std::move(plan);
    if (at == kAtOnce) m_pending->dueMs = m_clock.currentMSecsSinceEpoch();
    issue(m_pending->plan, at);
    if (at == kAtOnce) commitPending();
}

void ScheduleRunner::calendarChanged() {
    if (!m_pending || !m_pending->wallSecond) return;
    m_pending->day = dayRowsOf(*m_pending->wallSecond);
    for (auto &time : m_pending->times) time.second = m_pending->day.weekdayDigit;
    Plan plan = walkRows(m_pending->times, m_pending->day, zoned());
    if (plan != m_pending->plan) reissuePending(std::move(plan));
}

void ScheduleRunner::clockWasSet() {
    // The time the pending second is heard at was worked out on the old clock.
    if (m_pending) reissuePending(walkRows(m_pending->times, m_pending->day, zoned()));
    m_ticker->fire();
}

// What did not ring, for the operator: the rows whose times fell into seconds the clock
// skipped (a suspend, the clock set forward).
void ScheduleRunner::reportSkipped(qint64 first, qint64 last) {
    qCWarning(lcClock).noquote() << "The clock jumped from"
                                 << QDateTime::fromSecsSinceEpoch(first - 1).toString(Qt::ISODate)
                                 << "to"
                                 << QDateTime::fromSecsSinceEpoch(last + 1).toString(Qt::ISODate)
                                 << "- the seconds in between are not played";
    constexpr int kMostReported = 50;
    int reported = 0;
    const QDate firstDay = QDateTime::fromSecsSinceEpoch(first).date();
    const QDate lastDay = QDateTime::fromSecsSinceEpoch(last).date();
    for (QDate day = firstDay; day <= lastDay && reported <= kMostReported; day = day.addDays(1)) {
        const QString digit = Matching::weekdayDigitOf(day);
        for (int row = 1; row < m_table.RowCount() && reported <= kMostReported; ++row) {
            const QString playTime = m_table.CellText(row, Column::PlayTime);
            const QTime time = QTime::fromString(playTime, u"HH:mm:ss"_s);
            if (!time.isValid() || Matching::nowTextOf(time) != playTime ||
                !Matching::startsAt(m_table, row, playTime, digit)) {
                continue;
            }
            const qint64 at = QDateTime(day, time).toSecsSinceEpoch();
            if (at < first || at > last) continue;
            if (++reported > kMostReported) {
                qCWarning(lcClock, "... and more rows");
                break;
            }
            const QString path = m_table.CellText(row, Column::MusicFile);
            qCWarning(lcClock).noquote() << "Not played: row" << row << "at"
                                         << day.toString(Qt::ISODate) << playTime << "-" << path;
            log(u"missed"_s, row, m_channels ? m_table.CellText(row, Column::Zones) : QString(),
                path,
                u"应于 %1 %2 播放，时钟跳过了这段时间"_s.arg(day.toString(Qt::ISODate), playTime));
        }
    }
}

void ScheduleRunner::ReplayTick() {
    if (m_channels) {
        const std::array<bool, 3> replayed = m_channels->ReplayTick();
        for (std::size_t channel = 0; channel < replayed.size(); ++channel) {
            if (!replayed[channel] || !m_watches[channel]) continue;
            Watch again = *m_watches[channel];
            again.event = u"repeat"_s;
            again.heard = false;
            again.dueMs = m_clock.currentMSecsSinceEpoch();
            watch(int(channel), again);
        }
    }
    followReplaysOwed();
}

void ScheduleRunner::preview(int row) {
    if (row < 1 || row >= m_table.RowCount()) return;
    const QString musicFile = m_table.CellText(row, Column::MusicFile);
    const QString zones = m_channels ? m_table.CellText(row, Column::Zones) : QString();
    const int channel = m_channels ? PlaybackChannels::indexFor(zones) : 0;
    if (m_channels) {
        m_channels->all()[channel]->StartFile(musicFile);
    } else {
        m_stream->Play(Matching::playCountNumber(m_table.CellText(row, Column::PlayCount)),
                       musicFile);
    }
    watch(channel, {u"preview"_s, row, zones, musicFile, m_clock.currentMSecsSinceEpoch()});
}

void ScheduleRunner::StopAll() {
    if (m_channels) {
        m_channels->StopAll();
    } else {
        m_stream->Stop();
    }
    QStringList stopped;
    for (std::optional<Watch> &watched : m_watches) {
        if (watched) stopped.append(watched->path);
        watched.reset();
    }
    log(u"stop"_s, 0, {}, stopped.join(u" | "_s));
    followReplaysOwed();
}

void ScheduleRunner::watch(int channel, Watch started) {
    m_watches[channel] = std::move(started);
    if (!m_watchTimer.isActive()) m_watchTimer.start();
}

StartReport ScheduleRunner::reportOf(int channel) const {
    return m_channels ? m_channels->all()[channel]->player().startReport()
                      : m_stream->startReport();
}

bool ScheduleRunner::hasEnded(int channel) const {
    if (!m_channels) return !m_stream->isPlaying();
    const PlaybackChannel &played = *m_channels->all()[channel];
    return played.player().isStopped() && played.repeatsLeft() <= 0;
}

void ScheduleRunner::checkWatches() {
    for (std::size_t channel = 0; channel < m_watches.size(); ++channel) {
        std::optional<Watch> &watched = m_watches[channel];
        if (!watched) continue;
        if (watched->heard) {
            if (hasEnded(int(channel))) {
                log(u"end"_s, watched->row, watched->zones, watched->path);
                watched.reset();
            }
            continue;
        }
        const StartReport report = reportOf(int(channel));
        if (report.state == StartReport::State::Failed) {
            log(report.missing ? u"missing"_s : u"unplayable"_s, watched->row, watched->zones,
                watched->path, report.problem);
            if (watched->row > 0 && watched->event != u"preview"_s) {
                Q_EMIT rowFailed(watched->row, report.problem);
            }
            watched.reset();
        } else if (report.state == StartReport::State::Heard) {
            const qint64 lateMs = (report.lateNs + 500'000) / 1'000'000;
            log(watched->event, watched->row, watched->zones, watched->path,
                u"晚 %1 ms"_s.arg(lateMs), watched->dueMs + lateMs);
            if (watched->row > 0) Q_EMIT rowHeard(watched->row);
            watched->heard = true;
        }
    }
    if (std::none_of(m_watches.begin(), m_watches.end(),
                     [](const std::optional<Watch> &watched) { return watched.has_value(); })) {
        m_watchTimer.stop();
    }
}

void ScheduleRunner::log(const QString &event, int row, const QString &zones, const QString &path,
                         const QString &detail, std::optional<qint64> atMs) {
    Q_EMIT played(
        {.time = QDateTime::fromMSecsSinceEpoch(atMs.value_or(m_clock.currentMSecsSinceEpoch())),
         .event = event,
         .row = row,
         .zones = zones,
         .path = path,
         .detail = detail});
}
