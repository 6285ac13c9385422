#include "todaysbells.h"

#include <QHash>
#include <QTime>
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "playback/nextbell.h"
#include "playback/playbackchannel.h"
#include "playback/schedulerunner.h"
#include "playback/secondticker.h"
#include "playback/zoneoutlet.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

namespace {

constexpr int kDay = 86400;

QString timeText(int second) {
    return Matching::nowTextOf(QTime::fromMSecsSinceStartOfDay(second * 1000));
}

// How far local time is ahead of UTC at an epoch second, as the ticker reads it.
qint64 offsetAt(qint64 epochSecond) {
    return SecondTicker::wallSecondOf(epochSecond) - epochSecond;
}

// What decides a channel in one second: the row of its last action in the walk, and whether
// that action halts (a row's end time comes after its own start in the walk).
struct LastAction {
    int row = 0;
    bool halts = false;
    bool operator<(const LastAction &other) const {
        return std::pair(row, halts) < std::pair(other.row, other.halts);
    }
};

// The last action of each channel in each second of the day that has any, gathered in one pass
// over the starts and the end times rather than by walking every row for each second: the
// walk's last action is the greatest (row, halts) among those of its second.
class LastActions {
public:
    void note(int second, int channel, LastAction action) {
        LastAction &last = m_actions[second * Outlet::kMostChannels + channel];
        last = std::max(last, action);
    }
    LastAction of(int second, int channel) const {
        return m_actions.value(second * Outlet::kMostChannels + channel);
    }

private:
    QHash<int, LastAction> m_actions;
};

}  // namespace

QList<ClockShift> clockShiftsOn(const QDate &date) {
    tzset();  // the zone as it is now, as the ticker reads it at each wake
    const qint64 dayStart = QDate(1970, 1, 1).daysTo(date) * kDay;  // in local wall seconds
    // Every zone is within 15 hours of UTC, so the day's local times lie between these epoch
    // seconds. Offsets change at most every few weeks: an hourly look finds each change, and
    // halving the hour finds its second.
    constexpr qint64 kStep = 3600;
    const qint64 first = dayStart - 15 * 3600;
    const qint64 last = dayStart + kDay + 15 * 3600;
    QList<ClockShift> shifts;
    qint64 before = first;
    qint64 offset = offsetAt(before);
    for (qint64 at = first + kStep; at <= last; before = at, at += kStep) {
        const qint64 next = offsetAt(at);
        if (next == offset) continue;
        qint64 same = before, changed = at;
        while (changed - same > 1) {
            const qint64 middle = same + (changed - same) / 2;
            if (offsetAt(middle) == offset) {
                same = middle;
            } else {
                changed = middle;
            }
        }
        // At epoch second `changed` the local time goes from changed - 1 + offset to
        // changed + next.
        const qint64 was = offset;
        offset = next;
        if (std::abs(next - was) > SecondTicker::kMaxLocalJumpSeconds) continue;
        ClockShift shift;
        shift.kind = next > was ? ClockShift::Kind::Skipped : ClockShift::Kind::Repeated;
        shift.from = int(changed + std::min(was, next) - dayStart);
        shift.until = int(changed + std::max(was, next) - dayStart);
        if (shift.kind == ClockShift::Kind::Skipped) {
            if (shift.from < 0 || shift.until >= kDay) continue;
        } else {
            if (shift.until <= 0 || shift.from >= kDay) continue;
            shift.from = std::max(shift.from, 0);
            shift.until = std::min(shift.until, kDay);
        }
        shifts.append(shift);
    }
    return shifts;
}

TodaysBells todaysBells(const ScheduleTable &schedule, const QDate &date,
                        const SchoolCalendar *calendar, const Edition &edition,
                        const TemplateTables &templateTables) {
    TodaysBells result{DayRows::of(schedule, date, calendar, bool(templateTables), templateTables),
                       clockShiftsOn(date),
                       {}};
    const DayRows &day = result.day;
    if (day.rest) return result;
    const ScheduleTable &rows = *day.table;
    // The channel the runner plays a row on: its zones, a text read aloud beside the music.
    const Outlet::ChannelRule rule = !edition.zones      ? nullptr
                                     : edition.readsText ? &ZoneOutlet::byZonesAndVoice
                                                         : &ZoneOutlet::byZones;
    const auto channelOf = [rule](const ScheduleRow &row) {
        return rule ? rule(row.zones(), row.path()).channel : 0;
    };
    // The second a local time is handled in, and the stretch it falls into: the times the
    // clock jumps over are handled with the time it jumps to, in one walk of the rows.
    const auto placed = [&shifts = result.shifts](int second) -> std::pair<int, int> {
        for (int i = 0; i < shifts.size(); ++i) {
            const ClockShift &shift = shifts[i];
            if (second < shift.from || second >= shift.until) continue;
            return {shift.kind == ClockShift::Kind::Skipped ? shift.until : second, i};
        }
        return {second, -1};
    };

    NextBell index;
    index.index(rows);
    const QList<NextBell::Bell> starts = index.allOn(date, day.weekdayDigit.toInt());
    LastActions last;
    for (const NextBell::Bell &start : starts) {
        last.note(placed(start.at.time().msecsSinceStartOfDay() / 1000).first,
                  channelOf(rows.rows()[start.row]), {start.row, false});
    }
    // End times stop their zones whatever the day.
    for (const ScheduleRow &row : rows.rows().all()) {
        if (row.end < 0) continue;
        last.note(placed(row.end).first, channelOf(row), {row.row, true});
    }

    QList<std::pair<int, TodaysBell>> handled;  // by the second it is handled in
    handled.reserve(starts.size());
    for (const NextBell::Bell &start : starts) {
        const auto [second, shift] = placed(start.at.time().msecsSinceStartOfDay() / 1000);
        TodaysBell bell;
        bell.time = rows.CellText(start.row, Column::PlayTime);
        bell.handledAt = shift >= 0 ? timeText(second) : bell.time;
        bell.shift = shift;
        bell.row = start.row;
        bell.plays = rows.rows()[start.row].plays(edition.loopsUntilStopped);
        bell.endTime = rows.CellText(start.row, Column::EndTime);
        bell.zones = edition.zones ? rows.rows()[start.row].zones() : QString();
        bell.file = start.path;
        bell.spoken = edition.readsText && CellText::isTextFile(bell.file);
        const LastAction decides = last.of(second, channelOf(rows.rows()[start.row]));
        if (decides.halts || decides.row != bell.row) bell.takenBy = decides.row;
        handled.append({second, bell});
    }
    // The starts come by time of day, then by row; those the clock jumps over join the second
    // it jumps to, whose walk takes them by row.
    std::sort(handled.begin(), handled.end(), [](const auto &a, const auto &b) {
        return std::pair(a.first, a.second.row) < std::pair(b.first, b.second.row);
    });
    result.bells.reserve(handled.size());
    for (auto &[second, bell] : handled) result.bells.append(std::move(bell));
    return result;
}
