#include "nextbell.h"

#include <algorithm>

#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

void NextBell::index(const ScheduleTable &table) {
    m_starts.clear();
    for (int row = 1; row < table.RowCount(); ++row) {
        const QString time = table.CellText(row, Column::PlayTime);
        if (!CellText::isTimeText(time)) continue;
        const CellText::WeekdaySet days =
            CellText::weekdaysFromText(table.CellText(row, Column::Weekdays));
        unsigned weekdays = 0;
        for (int day = 0; day < 7; ++day) weekdays |= days[day] ? 1u << day : 0u;
        if (!weekdays) continue;
        const int secondOfDay = time.sliced(0, 2).toInt() * 3600 + time.sliced(3, 2).toInt() * 60 +
                                time.sliced(6, 2).toInt();
        m_starts.push_back({secondOfDay, weekdays, row, table.CellText(row, Column::MusicFile)});
    }
    // Stable: of two rows at one time the first is named, as it comes first in the walk.
    std::stable_sort(m_starts.begin(), m_starts.end(),
                     [](const Start &a, const Start &b) { return a.secondOfDay < b.secondOfDay; });
}

std::optional<NextBell::Bell> NextBell::after(const QDateTime &now) const {
    const QTime nowTime = now.time();
    const int nowSecond = nowTime.msecsSinceStartOfDay() / 1000;
    for (int ahead = 0; ahead <= 7; ++ahead) {
        const QDate day = now.date().addDays(ahead);
        const unsigned weekday = 1u << (day.dayOfWeek() - 1);
        auto start = m_starts.begin();
        if (ahead == 0) {
            start =
                std::upper_bound(m_starts.begin(), m_starts.end(), nowSecond,
                                 [](int second, const Start &s) { return second < s.secondOfDay; });
        }
        const auto found = std::find_if(start, m_starts.end(),
                                        [weekday](const Start &s) { return s.weekdays & weekday; });
        if (found == m_starts.end()) continue;
        return Bell{QDateTime(day, QTime::fromMSecsSinceStartOfDay(found->secondOfDay * 1000)),
                    found->row, found->path};
    }
    return std::nullopt;
}
