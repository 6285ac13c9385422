#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <vector>

#include "schedule/celltexts.h"
#include "schedule/schedulefile.h"

/// A data row of a schedule as the player reads its cells: when it starts and ends, on which
/// weekdays, how often, which file on which zones. Whether a row rings at a second is decided
/// here and nowhere else; the text cells stay what the file holds and the table shows.
struct ScheduleRow {
    /// The row as the table numbers it: 1 is the first row under the header.
    int row = 0;
    /// The second of the day its start time names, or -1 when the clock never matches it: the
    /// clock spells its seconds "HH:MM:SS", and only a cell spelled so matches.
    int start = -1;
    /// The same for its end time, which stops what plays on its zones whatever the day.
    int end = -1;
    /// The days whose digit (1 Monday ... 7 Sunday) the Weekdays cell holds anywhere: bit 0
    /// Monday ... bit 6 Sunday.
    std::uint8_t weekdays = 0;
    /// The number at the start of the count cell ("3", "-1", "2.5", "3 plays"), truncated
    /// toward zero and held within 32 bits; 0 when it starts with none.
    std::int32_t count = 0;
    /// The row's cells, kept by its ScheduleRows.
    const QStringList *cells = nullptr;

    /// The music file's cell.
    QString path() const { return cells->value(Column::MusicFile); }
    /// The Zones cell as written; empty in a table without one.
    QString zones() const { return cells->value(Column::Zones); }

    /// It starts at `second` of a day matched as weekday `weekdayDigit` (1 to 7).
    bool startsAt(int second, int weekdayDigit) const {
        return start >= 0 && start == second && listsWeekday(weekdayDigit);
    }
    bool endsAt(int second) const { return end >= 0 && end == second; }
    bool listsWeekday(int weekdayDigit) const {
        return weekdayDigit >= 1 && weekdayDigit <= 7 && (weekdays >> (weekdayDigit - 1) & 1);
    }
    /// The plays a start gives: the count, at least one; -1 (until the end time or a stop)
    /// where `untilStopped` lets a count of -1 say so.
    std::int32_t plays(bool untilStopped) const;
    /// The replays of a zone channel after the first play: the plays less one, none below.
    std::int32_t repeats() const;
};

/// The data rows of a schedule, read once per change of its cells (ScheduleTable::rows()),
/// with the rows that act at each second of the day found without a walk of them all. It
/// shares the cells it was read from, so that a row's texts cost nothing more.
class ScheduleRows {
public:
    ScheduleRows() = default;
    /// Reads the cells: row 0 the header, column 0 the row numbers.
    explicit ScheduleRows(const CellGrid &cells);

    /// Every data row, by row number (row r at index r - 1).
    const std::vector<ScheduleRow> &all() const { return m_rows; }
    const ScheduleRow &operator[](int row) const { return m_rows[row - 1]; }
    int size() const { return int(m_rows.size()); }

    /// The rows whose start or end time is `second` of the day, in row order: the only rows
    /// that can act in it.
    std::vector<const ScheduleRow *> actingAt(int second) const;
    /// The rows with a start the clock can match on some weekday, by start time and then
    /// row: a day's bells in the order they ring.
    const std::vector<const ScheduleRow *> &starts() const { return m_starts; }

    /// The number at the start of a count text, as ScheduleRow::count reads it.
    static std::int32_t countOf(const QString &text);
    /// The second of the day a time cell names when the clock matches it, else -1.
    static int secondOf(const QString &timeText);

private:
    CellGrid m_cells;  // shares the table's cells, which it never changes
    std::vector<ScheduleRow> m_rows;
    // (second, row) of each start and end, sorted: the rows acting in a second are a run.
    std::vector<std::pair<int, int>> m_acting;
    std::vector<const ScheduleRow *> m_starts;
};
