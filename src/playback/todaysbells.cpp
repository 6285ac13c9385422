#include "todaysbells.h"

#include <QHash>
#include <algorithm>

#include "playback/nextbell.h"
#include "playback/playbackchannel.h"
#include "playback/schedulerunner.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

namespace {

int secondOfDay(const QString &time) {
    return time.sliced(0, 2).toInt() * 3600 + time.sliced(3, 2).toInt() * 60 +
           time.sliced(6, 2).toInt();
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
        LastAction &last = m_actions[second * 3 + channel];
        last = std::max(last, action);
    }
    LastAction of(int second, int channel) const { return m_actions.value(second * 3 + channel); }

private:
    QHash<int, LastAction> m_actions;
};

}  // namespace

TodaysBells todaysBells(const ScheduleTable &schedule, const QDate &date,
                        const SchoolCalendar *calendar, bool zoned,
                        const TemplateTables &templateTables) {
    TodaysBells result{DayRows::of(schedule, date, calendar, bool(templateTables), templateTables),
                       {}};
    const DayRows &day = result.day;
    if (day.rest) return result;
    const ScheduleTable &rows = *day.table;
    const auto channelOf = [zoned](const QString &zones) {
        return zoned ? PlaybackChannels::indexFor(zones) : 0;
    };

    NextBell index;
    index.index(rows);
    const QList<NextBell::Bell> starts = index.allOn(date, day.weekdayDigit.toInt());
    LastActions last;
    for (const NextBell::Bell &start : starts) {
        last.note(start.at.time().msecsSinceStartOfDay() / 1000,
                  channelOf(rows.CellText(start.row, Column::Zones)), {start.row, false});
    }
    // End times stop their zones whatever the day.
    for (int row = 1; row < rows.RowCount(); ++row) {
        const QString end = rows.CellText(row, Column::EndTime);
        if (!CellText::isTimeText(end)) continue;
        last.note(secondOfDay(end), channelOf(rows.CellText(row, Column::Zones)), {row, true});
    }

    result.bells.reserve(starts.size());
    for (const NextBell::Bell &start : starts) {
        TodaysBell bell;
        bell.time = rows.CellText(start.row, Column::PlayTime);
        bell.row = start.row;
        bell.plays = Matching::playsFor(rows.CellText(start.row, Column::PlayCount), zoned);
        bell.endTime = rows.CellText(start.row, Column::EndTime);
        bell.zones = zoned ? rows.CellText(start.row, Column::Zones) : QString();
        bell.file = start.path;
        const LastAction decides =
            last.of(start.at.time().msecsSinceStartOfDay() / 1000, channelOf(bell.zones));
        if (decides.halts || decides.row != bell.row) bell.takenBy = decides.row;
        result.bells.append(bell);
    }
    return result;
}
