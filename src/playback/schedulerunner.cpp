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

}  // namespace Matching

QString lateness(qint64 lateMs) {
    // Rounded to the millisecond already: a millisecond is as close as the log looks.
    return lateMs <= 1 ? u"准时"_s : u"晚 %1 毫秒"_s.arg(lateMs);
}

ScheduleRunner::ScheduleRunner(const ScheduleTable &table, const Clock &clock, Outlet &outlet,
                               QObject *parent)
    : QObject(parent),
      m_table(table),
      m_clock(clock),
      m_outlet(outlet),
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
// within a second of each end as before. The compact stream plays its counts itself and never
// owes one.
void ScheduleRunner::followReplaysOwed() {
    if (!m_started) return;
    if (!m_outlet.replaysOwed()) {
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
    m_pending = Pending{};
    m_pending->times = times;
    m_pending->day = day;
    m_pending->dueMs = m_clock.currentMSecsSinceEpoch();
    m_pending->plan = planFor(times, day, &m_pending->overruled);
    issue(*m_pending, kAtOnce);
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
    m_pending = Pending{};
    m_pending->epochSecond = second.epochSecond;
    m_pending->times = times;
    m_pending->day = day;
    m_pending->dueMs = second.epochSecond * 1000;
    m_pending->wallSecond = second.wallSeconds.first();
    m_pending->plan = planFor(times, day, &m_pending->overruled);
    issue(*m_pending, at);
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
    return DayRows::of(m_table, Matching::wallDateOf(wallSecond), m_calendar,
                       m_outlet.templatesApply(), m_templateTable);
}

ScheduleRunner::Plan ScheduleRunner::planFor(const LocalTimes &times, const DayRows &day,
                                             QList<Overruled> *overruled) const {
    return walkRows(times, day, m_outlet.channelRule(), overruled);
}

ScheduleRunner::Plan ScheduleRunner::walkRows(const LocalTimes &times, const DayRows &day,
                                              Outlet::ChannelRule channelRule,
                                              QList<Overruled> *overruled) {
    Plan plan;
    // The seconds of the day and the weekdays the times are matched as; the rows acting in
    // any of them, in row order.
    std::vector<std::pair<int, int>> seconds;
    std::vector<const ScheduleRow *> acting;
    const ScheduleRows &rows = day.table->rows();
    for (const auto &[nowText, weekdayDigit] : times) {
        const int second = ScheduleRows::secondOf(nowText);
        seconds.emplace_back(second, weekdayDigit.toInt());
        const std::vector<const ScheduleRow *> some = rows.actingAt(second);
        acting.insert(acting.end(), some.begin(), some.end());
    }
    if (seconds.size() > 1) {
        std::sort(acting.begin(), acting.end(),
                  [](const ScheduleRow *a, const ScheduleRow *b) { return a->row < b->row; });
        acting.erase(std::unique(acting.begin(), acting.end()), acting.end());
    }
    for (const ScheduleRow *row : acting) {
        // A rest day starts nothing; end times still stop what plays.
        const bool starts =
            !day.rest && std::any_of(seconds.begin(), seconds.end(), [row](const auto &second) {
                return row->startsAt(second.first, second.second);
            });
        const bool ends = std::any_of(seconds.begin(), seconds.end(), [row](const auto &second) {
            return row->endsAt(second.first);
        });
        if (!starts && !ends) continue;
        const Outlet::Placement placed = channelRule(row->zones(), row->path());
        const auto takeOver = [&](Action action, bool byEnd) {
            const Action &before = plan[placed.channel];
            if (overruled && before.kind == Action::Kind::Start) {
                overruled->append({before.row, before.zones, before.path, row->row, byEnd});
            }
            plan[placed.channel] = std::move(action);
        };
        if (starts) {
            takeOver({Action::Kind::Start, row->path(), row->count, row->row, placed.zones,
                      placed.spoken},
                     false);
        }
        if (ends) takeOver({Action::Kind::Halt, QString(), 0, row->row, placed.zones, false}, true);
    }
    return plan;
}

void ScheduleRunner::issue(Pending &second, HeardAt at) {
    for (int channel = 0; channel < m_outlet.channelCount(); ++channel) {
        issueOn(second, channel, at);
    }
}

// Hands one channel's action to the outlet with the time it is heard at.
void ScheduleRunner::issueOn(Pending &second, int channel, HeardAt at) {
    const Action &action = second.plan[channel];
    second.plays[channel] = kNoPlay;
    second.handedLateMs[channel] =
        at == kAtOnce ? std::max<qint64>(0, m_clock.currentMSecsSinceEpoch() - second.dueMs) : 0;
    second.heldStarts[channel] = m_held && action.kind == Action::Kind::Start;
    if (second.heldStarts[channel]) {
        second.heldWhy = *m_held;
        // A start handed before the hold is taken back.
        m_outlet.cancelTimed(channel);
        return;
    }
    if (action.kind == Action::Kind::Start) {
        second.plays[channel] = m_outlet.startAt(channel, action.path, action.plays, at);
    } else if (action.kind == Action::Kind::Halt) {
        m_outlet.haltAt(channel, at);
    }
}

// The channel's start of that second has been heard already (or failed): walking the rows
// again can no longer change it.
bool ScheduleRunner::hasBegun(const Pending &second, int channel) const {
    const PlayTicket play = second.plays[channel];
    if (play == kNoPlay) return false;
    // Dropped before it was heard (a preview or a stop at once replaced it): it can be handed
    // again.
    const PlayReport::State state = m_outlet.report(channel, play).state;
    return state != PlayReport::State::Waiting && state != PlayReport::State::Dropped;
}

// The pending second has come (or was handled late): its counters take effect, and its starts
// are watched for the play log.
void ScheduleRunner::commitPending() {
    if (!m_pending) return;
    const Pending second = *std::exchange(m_pending, std::nullopt);
    for (int channel = 0; channel < m_outlet.channelCount(); ++channel) {
        const Action &action = second.plan[channel];
        if (second.heldStarts[channel]) {
            log(u"held"_s, action.row, action.zones, action.path, second.heldWhy + u"，未播放"_s,
                second.dueMs);
        } else if (action.kind == Action::Kind::Start) {
            takeOff(channel, Watch::Closing::Replaced, action.row, u"start"_s, second.dueMs);
            Watch started;
            started.event = u"start"_s;
            started.row = action.row;
            started.zones = action.zones;
            started.path = action.path;
            started.spoken = action.spoken;
            started.channel = channel;
            started.play = second.plays[channel];
            started.dueMs = second.dueMs;
            started.handedLateMs = second.handedLateMs[channel];
            started.templateSlot = second.day.templateRows ? second.day.templateSlot : 0;
            started.endMs = endOfRowMs(second.day, action.row, second.dueMs);
            watch(std::move(started));
        } else if (action.kind == Action::Kind::Halt) {
            if (m_watches[channel]) {
                takeOff(channel, Watch::Closing::Halted, action.row, {}, second.dueMs);
            } else {
                log(u"halt"_s, action.row, action.zones, {}, {}, second.dueMs);
            }
        }
    }
    for (const Overruled &row : second.overruled) {
        log(u"overruled"_s, row.row, row.zones, row.path,
            row.byEnd && row.byRow == row.row ? u"同一秒到了它的结束时间，未播放"_s
            : row.byEnd ? u"第 %1 行的结束时间在同一秒，未播放"_s.arg(row.byRow)
                        : u"被同一秒的第 %1 行取代，未播放"_s.arg(row.byRow),
            second.dueMs);
    }
    m_outlet.commitTimed();
    followReplaysOwed();
}

void ScheduleRunner::walkPendingAgain() {
    if (!m_pending) return;
    QList<Overruled> overruled;
    Plan plan = planFor(m_pending->times, m_pending->day, &overruled);
    if (plan == m_pending->plan) {
        // What the edit touched is not in this second; rows may have moved.
        m_pending->plan = std::move(plan);
        m_pending->overruled = std::move(overruled);
        return;
    }
    reissuePending(std::move(plan), std::move(overruled));
}

// Hands the pending second to the players again, as walked now and on the clock as it is now.
// A channel whose start has been heard already keeps it: the sound cannot be taken back, and
// starting it again would repeat it.
void ScheduleRunner::reissuePending(Plan plan, QList<Overruled> overruled) {
    Pending &second = *m_pending;
    const HeardAt at = heardAtOf(second.epochSecond);
    bool anyBegun = false;
    for (int channel = 0; channel < m_outlet.channelCount(); ++channel) {
        if (hasBegun(second, channel)) {
            anyBegun = true;
            continue;
        }
        m_outlet.cancelTimed(channel);
        second.plan[channel] = plan[channel];
        issueOn(second, channel, at);
    }
    second.overruled = std::move(overruled);
    // Heard already (a clock set back after the second began): it has come.
    if (at == kAtOnce || anyBegun) commitPending();
}

// A start at once on a channel (a preview, the stop button) replaces the timed start or stop
// that waits on its player: the second walked ahead still comes.
void ScheduleRunner::reissueCancelledBy(int channel) {
    if (!m_pending || hasBegun(*m_pending, channel)) return;
    issueOn(*m_pending, channel, heardAtOf(m_pending->epochSecond));
}

void ScheduleRunner::calendarChanged() {
    if (!m_pending || !m_pending->wallSecond) return;
    m_pending->day = dayRowsOf(*m_pending->wallSecond);
    for (auto &time : m_pending->times) time.second = m_pending->day.weekdayDigit;
    QList<Overruled> overruled;
    Plan plan = planFor(m_pending->times, m_pending->day, &overruled);
    if (plan != m_pending->plan) {
        reissuePending(std::move(plan), std::move(overruled));
    } else {
        m_pending->overruled = std::move(overruled);
    }
}

void ScheduleRunner::clockWasSet(qint64 stepMs) {
    if (stepMs != 0) {
        qCWarning(lcClock).noquote()
            << "The system clock was set" << (stepMs > 0 ? "forward" : "back") << "by"
            << std::abs(stepMs) << "ms";
        log(u"clock"_s, 0, {}, {},
            (stepMs > 0 ? u"系统时间被调快 %1 秒"_s : u"系统时间被调慢 %1 秒"_s)
                .arg(double(std::abs(stepMs)) / 1000.0, 0, 'f', 1));
    }
    if (m_pending) {
        // The time it is heard at was worked out on the old clock. A second the clock has now
        // left further behind than a stall is caught up is not played late.
        const qint64 behindMs = m_clock.currentMSecsSinceEpoch() - m_pending->dueMs;
        if (behindMs > SecondTicker::kMaxCatchUpSeconds * 1000) {
            dropPendingAsMissed();
        } else {
            QList<Overruled> overruled;
            Plan plan = planFor(m_pending->times, m_pending->day, &overruled);
            reissuePending(std::move(plan), std::move(overruled));
        }
    }
    m_ticker->fire();
}

// The pending second was jumped over (a suspend, the clock set far forward): what of it has not
// been heard yet is not played, and its rows are logged as missed. What has been heard stays.
void ScheduleRunner::dropPendingAsMissed() {
    if (!m_pending) return;
    Pending &second = *m_pending;
    bool anyBegun = false;
    for (int channel = 0; channel < m_outlet.channelCount(); ++channel) {
        if (hasBegun(second, channel)) {
            anyBegun = true;
            continue;
        }
        Action &action = second.plan[channel];
        if (action.kind == Action::Kind::None) continue;
        m_outlet.cancelTimed(channel);
        if (action.kind == Action::Kind::Start) logMissed(second.day, action.row);
        action = {};
    }
    if (anyBegun) {
        commitPending();
    } else {
        m_pending.reset();
    }
}

void ScheduleRunner::logMissed(const DayRows &day, int row) {
    const ScheduleTable &table = *day.table;
    const QString path = table.CellText(row, Column::MusicFile);
    qCWarning(lcClock).noquote() << "Not played: row" << row << "at"
                                 << day.date.toString(Qt::ISODate)
                                 << table.CellText(row, Column::PlayTime) << "-" << path;
    log(u"missed"_s, row, m_outlet.place(table.CellText(row, Column::Zones), path).zones, path,
        u"应于 %1 %2 播放，时钟跳过了这段时间"_s.arg(day.date.toString(Qt::ISODate),
                                                     table.CellText(row, Column::PlayTime)));
}

// What did not ring, for the operator: the rows whose times fell into seconds the clock
// skipped (a suspend, the clock set forward), as the calendar made each day (no rest day's
// rows; a template day's own rows).
void ScheduleRunner::reportSkipped(qint64 first, qint64 last) {
    qCWarning(lcClock).noquote() << "The clock jumped from"
                                 << QDateTime::fromSecsSinceEpoch(first - 1).toString(Qt::ISODate)
                                 << "to"
                                 << QDateTime::fromSecsSinceEpoch(last + 1).toString(Qt::ISODate)
                                 << "- the seconds in between are not played";
    // The second walked ahead before the jump waited on the old time.
    dropPendingAsMissed();
    log(u"clock"_s, 0, {}, {},
        u"时钟从 %1 跳到 %2，其间的铃声不再补放"_s.arg(
            QDateTime::fromSecsSinceEpoch(first - 1).toString(u"yyyy-MM-dd HH:mm:ss"_s),
            QDateTime::fromSecsSinceEpoch(last + 1).toString(u"yyyy-MM-dd HH:mm:ss"_s)));
    constexpr int kMostReported = 50;
    int reported = 0;
    const QDate firstDay = QDateTime::fromSecsSinceEpoch(first).date();
    const QDate lastDay = QDateTime::fromSecsSinceEpoch(last).date();
    for (QDate date = firstDay; date <= lastDay && reported <= kMostReported;
         date = date.addDays(1)) {
        const DayRows day =
            DayRows::of(m_table, date, m_calendar, m_outlet.templatesApply(), m_templateTable);
        if (day.rest) continue;
        const int weekday = day.weekdayDigit.toInt();
        for (const ScheduleRow &row : day.table->rows().all()) {
            if (reported > kMostReported) break;
            if (row.start < 0 || !row.listsWeekday(weekday)) continue;
            const qint64 at = QDateTime(date, QTime::fromMSecsSinceStartOfDay(row.start * 1000))
                                  .toSecsSinceEpoch();
            if (at < first || at > last) continue;
            if (++reported > kMostReported) {
                qCWarning(lcClock, "... and more rows");
                log(u"missed"_s, 0, {}, {}, u"还有更多行没有播放"_s);
                break;
            }
            logMissed(day, row.row);
        }
    }
}

void ScheduleRunner::ReplayTick() {
    const Outlet::Plays replayed = m_outlet.ReplayTick();
    for (int channel = 0; channel < m_outlet.channelCount(); ++channel) {
        std::optional<Watch> &watched = m_watches[channel];
        if (replayed[channel] == kNoPlay || !watched) continue;
        // The row's plays go on: one watch for them all, closed once by the last.
        watched->event = u"repeat"_s;
        watched->play = replayed[channel];
        watched->heard = false;
        watched->dueMs = m_clock.currentMSecsSinceEpoch();
        watched->handedLateMs = 0;
        if (!m_watchTimer.isActive()) m_watchTimer.start();
    }
    followReplaysOwed();
}

bool ScheduleRunner::preview(int row) {
    if (row < 1 || row >= m_table.RowCount() || m_held) return false;
    const ScheduleRow &previewedRow = m_table.rows()[row];
    const QString musicFile = previewedRow.path();
    const auto [channel, zones, spoken] = m_outlet.place(previewedRow.zones(), musicFile);
    const PlayTicket play = m_outlet.preview(channel, musicFile, previewedRow.count);
    reissueCancelledBy(channel);
    takeOff(channel, Watch::Closing::Replaced, row, u"preview"_s, m_clock.currentMSecsSinceEpoch());
    Watch previewed;
    previewed.event = u"preview"_s;
    previewed.row = row;
    previewed.zones = zones;
    previewed.path = musicFile;
    previewed.spoken = spoken;
    previewed.channel = channel;
    previewed.play = play;
    previewed.dueMs = m_clock.currentMSecsSinceEpoch();
    watch(std::move(previewed));
    return true;
}

void ScheduleRunner::hold(const QString &why) {
    const bool wasHeld = m_held.has_value();
    m_held = why;
    if (wasHeld) return;
    // Held first, so that the second walked ahead is handed again without its starts.
    StopAll();
}

void ScheduleRunner::release() {
    if (!m_held) return;
    m_held.reset();
    // A second whose boundary has passed stays held: it is not played late.
    if (m_pending && m_pending->dueMs > m_clock.currentMSecsSinceEpoch()) {
        reissuePending(m_pending->plan, m_pending->overruled);
    }
}

void ScheduleRunner::StopAll() {
    m_outlet.StopAll();
    // The second walked ahead still comes.
    for (int channel = 0; channel < m_outlet.channelCount(); ++channel) {
        reissueCancelledBy(channel);
    }
    QStringList stopped;
    for (std::optional<Watch> &watched : m_watches) {
        if (watched) stopped.append(watched->path);
        watched.reset();
    }
    // Those taken off whose ending is not known yet end here too, if they still sounded.
    for (const Watch &watched : std::as_const(m_closing)) {
        if (!stopped.contains(watched.path)) stopped.append(watched.path);
    }
    m_closing.clear();
    log(u"stop"_s, 0, {}, stopped.join(u" | "_s));
    followReplaysOwed();
    Q_EMIT playingChanged();
}

void ScheduleRunner::watch(Watch started) {
    const qint64 nowMs = m_clock.currentMSecsSinceEpoch();
    started.unheardAfterNs =
        m_clock.steadyNs() +
        (std::max<qint64>(0, started.dueMs - nowMs) + kUnheardAfterMs) * 1'000'000;
    m_watches[started.channel] = std::move(started);
    if (!m_watchTimer.isActive()) m_watchTimer.start();
    Q_EMIT playingChanged();
}

// When the row's end time stops what it started: its end on the day of the start, after the
// start; 0 when it has none.
qint64 ScheduleRunner::endOfRowMs(const DayRows &day, int row, qint64 startedMs) const {
    if (!day.table || row < 1 || row >= day.table->RowCount()) return 0;
    const int end = day.table->rows()[row].end;
    if (end < 0) return 0;
    const qint64 endMs =
        QDateTime(day.date, QTime::fromMSecsSinceStartOfDay(end * 1000)).toMSecsSinceEpoch();
    return endMs > startedMs ? endMs : 0;
}

QList<ScheduleRunner::Playing> ScheduleRunner::nowPlaying() const {
    QList<Playing> playing;
    const qint64 nowMs = m_clock.currentMSecsSinceEpoch();
    for (const std::optional<Watch> &watched : m_watches) {
        if (!watched) continue;
        const int channel = watched->channel;
        const PlayReport report = m_outlet.report(channel, watched->play);
        const int32_t owed = m_outlet.replaysOwed(channel);
        if (report.state == PlayReport::State::Failed ||
            report.state == PlayReport::State::Dropped ||
            (report.ending != PlayReport::Ending::None && owed == 0)) {
            continue;
        }
        Playing now{.row = watched->row,
                    .zones = watched->zones,
                    .path = watched->path,
                    .preview = watched->event == u"preview"_s,
                    .templateSlot = watched->templateSlot,
                    .msLeft = std::nullopt};
        if (report.state == PlayReport::State::Heard && report.lengthNs != 0) {
            if (report.lengthNs == PlayReport::kEndless || owed < 0) {
                now.msLeft = Playing::kUntilStopped;
            } else {
                const qint64 lengthMs = report.lengthNs / 1'000'000;
                const qint64 thisPlayLeftMs =
                    report.ending == PlayReport::Ending::None
                        ? std::max<qint64>(0, wallMsOf(report.heardAtNs) + lengthMs - nowMs)
                        : 0;
                now.msLeft = thisPlayLeftMs + qint64(owed) * lengthMs;
            }
        }
        // Its row's end time stops it sooner.
        if (watched->endMs > 0) {
            const qint64 untilEndMs = std::max<qint64>(0, watched->endMs - nowMs);
            if (now.msLeft == Playing::kUntilStopped || (now.msLeft && *now.msLeft > untilEndMs)) {
                now.msLeft = untilEndMs;
            }
        }
        playing.append(std::move(now));
    }
    return playing;
}

// A later start, or an end time, takes the channel's play off it: it is watched until the
// engine says whether it had ended already, was cut, or was never heard.
void ScheduleRunner::takeOff(int channel, Watch::Closing closing, int byRow, const QString &byEvent,
                             qint64 atMs) {
    std::optional<Watch> &watched = m_watches[channel];
    if (!watched) return;
    Watch taken = *std::exchange(watched, std::nullopt);
    Q_EMIT playingChanged();
    taken.closing = closing;
    taken.closingRow = byRow;
    taken.closingEvent = byEvent;
    taken.closingAtMs = atMs;
    // Before the second's counters take effect: what the channel still owed the row.
    taken.repeatsOwed = m_outlet.owesReplays(channel);
    m_closing.append(std::move(taken));
    if (!m_watchTimer.isActive()) m_watchTimer.start();
}

// The wall-clock time of a time on the output's monotonic clock.
qint64 ScheduleRunner::wallMsOf(std::int64_t steadyNs) const {
    const qint64 nowMs = m_clock.currentMSecsSinceEpoch();
    if (steadyNs == 0) return nowMs;
    return nowMs - (m_clock.steadyNs() - steadyNs) / 1'000'000;
}

// Logs what the engine tells of a watched play: its start once heard (or its failure), and its
// end once over. True once nothing more is to come of it.
bool ScheduleRunner::closeWatch(Watch &watched) {
    const PlayReport report = m_outlet.report(watched.channel, watched.play);
    if (!watched.heard) {
        switch (report.state) {
            case PlayReport::State::Waiting: {
                if (m_clock.steadyNs() < watched.unheardAfterNs) return false;
                // The output takes no sound (a server that stopped asking for it), or the file
                // takes long to open: the operator hears of it now, not when it ends.
                const QString state = m_outputState ? m_outputState() : QString();
                logUnheard(watched, state.isEmpty()
                                        ? u"到时 %1 秒后仍没有声音"_s.arg(kUnheardAfterMs / 1000)
                                        : u"到时 %1 秒后仍没有声音（声音输出：%2）"_s.arg(
                                              QString::number(kUnheardAfterMs / 1000), state));
                return true;
            }
            case PlayReport::State::Failed:
                log(report.missing ? u"missing"_s : u"unplayable"_s, watched.row, watched.zones,
                    watched.path, report.problem);
                if (watched.row > 0 && watched.event != u"preview"_s) {
                    Q_EMIT rowFailed(watched.row, report.problem);
                }
                if (watched.closing == Watch::Closing::Halted) {
                    log(u"halt"_s, watched.closingRow, watched.zones, {}, {}, watched.closingAtMs);
                }
                return true;
            case PlayReport::State::Dropped:
                if (watched.closing == Watch::Closing::Halted) {
                    log(u"overruled"_s, watched.row, watched.zones, watched.path,
                        u"第 %1 行的结束时间先到，未播放"_s.arg(watched.closingRow));
                    log(u"halt"_s, watched.closingRow, watched.zones, {}, {}, watched.closingAtMs);
                } else if (watched.closing == Watch::Closing::Replaced) {
                    log(u"overruled"_s, watched.row, watched.zones, watched.path,
                        (watched.closingEvent == u"preview"_s ? u"被第 %1 行的试听取代，未播放"_s
                                                              : u"被第 %1 行取代，未播放"_s)
                            .arg(watched.closingRow));
                } else {
                    log(u"overruled"_s, watched.row, watched.zones, watched.path, u"未播放"_s);
                }
                return true;
            case PlayReport::State::Heard: {
                if (report.nowhere) {
                    // Played into nothing to keep time: no line says it was heard.
                    logUnheard(watched, u"无声音输出，未听到"_s,
                               watched.dueMs + std::max<qint64>(0, watched.handedLateMs));
                    return true;
                }
                // A play handed over at once is as late as it was heard after its second; a
                // timed one, as the output placed it from its due time.
                const qint64 lateMs =
                    watched.handedLateMs > 0 && report.heardAtNs != 0
                        ? std::max<qint64>(0, wallMsOf(report.heardAtNs) - watched.dueMs)
                        : watched.handedLateMs + (report.lateNs + 500'000) / 1'000'000;
                // A text read aloud says so: the log's reader and the campus see it in the
                // line's detail, which keeps the line's fields as they are.
                log(watched.event, watched.row, watched.zones, watched.path,
                    watched.spoken ? u"朗读，"_s + lateness(lateMs) : lateness(lateMs),
                    watched.dueMs + lateMs);
                if (watched.row > 0) Q_EMIT rowHeard(watched.row);
                watched.heard = true;
                break;
            }
        }
    }
    if (report.ending == PlayReport::Ending::None) return false;
    const qint64 endedMs = wallMsOf(report.endedAtNs);
    // A play that ended by itself while its channel owed no more of it played to its end; cut
    // between two of its plays, the row was cut all the same.
    const bool playedOut = report.ending == PlayReport::Ending::Finished && !watched.repeatsOwed;
    switch (watched.closing) {
        case Watch::Closing::None:
            if (report.ending == PlayReport::Ending::Finished &&
                m_outlet.owesReplays(watched.channel)) {
                return false;  // the replay poll plays it again
            }
            // Cut by the second walked ahead, whose sound is rendered before the second comes:
            // its commit takes the play off and says how.
            if (report.ending != PlayReport::Ending::Finished && m_pending &&
                m_pending->plan[watched.channel].kind != Action::Kind::None) {
                return false;
            }
            log(u"end"_s, watched.row, watched.zones, watched.path, {}, endedMs);
            return true;
        case Watch::Closing::Halted:
            if (playedOut) {
                log(u"end"_s, watched.row, watched.zones, watched.path, {}, endedMs);
                log(u"halt"_s, watched.closingRow, watched.zones, {}, {}, watched.closingAtMs);
            } else {
                log(u"halt"_s, watched.closingRow, watched.zones, watched.path, {},
                    watched.closingAtMs);
            }
            return true;
        case Watch::Closing::Replaced:
            if (playedOut) {
                log(u"end"_s, watched.row, watched.zones, watched.path, {}, endedMs);
            } else {
                log(u"replaced"_s, watched.row, watched.zones, watched.path,
                    (watched.closingEvent == u"preview"_s ? u"被第 %1 行的试听取代"_s
                                                          : u"被第 %1 行取代"_s)
                        .arg(watched.closingRow),
                    report.ending == PlayReport::Ending::Finished ? watched.closingAtMs : endedMs);
            }
            return true;
    }
    return true;
}

void ScheduleRunner::logUnheard(const Watch &watched, const QString &why,
                                std::optional<qint64> atMs) {
    log(u"unheard"_s, watched.row, watched.zones, watched.path, why, atMs);
    if (watched.row > 0 && watched.event != u"preview"_s) Q_EMIT rowFailed(watched.row, why);
    if (watched.closing == Watch::Closing::Halted) {
        log(u"halt"_s, watched.closingRow, watched.zones, {}, {}, watched.closingAtMs);
    }
}

void ScheduleRunner::checkWatches() {
    // Those taken off first: their lines come before those of what took their place.
    for (qsizetype at = 0; at < m_closing.size();) {
        if (closeWatch(m_closing[at])) {
            m_closing.removeAt(at);
        } else {
            ++at;
        }
    }
    bool ended = false;
    for (std::optional<Watch> &watched : m_watches) {
        if (watched && closeWatch(*watched)) {
            watched.reset();
            ended = true;
        }
    }
    if (ended) Q_EMIT playingChanged();
    if (m_closing.isEmpty() &&
        std::none_of(m_watches.begin(), m_watches.end(),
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
