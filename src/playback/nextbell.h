#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

class ScheduleTable;

/// Finds the next row to start after a moment, looking ahead a week, by the same rules the
/// runner matches rows by: an exact HH:MM:SS start time and today's digit in the weekdays.
/// The rows are indexed once per change of the table, so asking every second costs little.
class NextBell {
public:
    struct Bell {
        QDateTime at;  // local time
        int row = 0;
        QString path;
    };

    /// Indexes the table's rows as they are now; call again after the table changed.
    void index(const ScheduleTable &table);
    /// The first start strictly after `now` (local time), today or on one of the next seven
    /// days; nothing when no row ever starts.
    std::optional<Bell> after(const QDateTime &now) const;

private:
    struct Start {
        int secondOfDay;
        unsigned weekdays;  // bit 0 Monday ... bit 6 Sunday
        int row;
        QString path;
    };
    std::vector<Start> m_starts;  // by time of day, then row
};
