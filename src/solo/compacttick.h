#pragma once

#include <QString>

class Mp3Playback;
class ScheduleTable;

/// The compact player's clock tick: the rows are matched as in the full player, but every
/// start plays on the one stream with the row's count, and every end time stops the stream.
class CompactClockTick {
public:
    CompactClockTick(const ScheduleTable &table, Mp3Playback &playback);

    /// Walks the data rows in ascending order, the start of a row before its stop, so the
    /// lowest row that starts in a second is the one heard.
    void Run(const QString &nowText, const QString &weekdayDigit);

private:
    const ScheduleTable &m_table;
    Mp3Playback &m_playback;
};

/// Plays a data row's music as often as its count says; a row outside the data rows plays
/// nothing.
void CompactPreview(const ScheduleTable &table, int row, Mp3Playback &playback);
