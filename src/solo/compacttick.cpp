/*
 * Plays the schedule on the compact player's single stream. Run is called with the current time
 * and weekday text. For each data row it first starts the row's music when Matching says it starts
 * then, and then stops the stream when the row ends then.
 */
#include "compacttick.h"

#include "mp3playback.h"
#include "playback/clocktick.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

CompactClockTick::CompactClockTick(const ScheduleTable &table, Mp3Playback &playback)
    : m_table(table), m_playback(playback) {}

void CompactClockTick::Run(const QString &nowText, const QString &weekdayDigit) {
    const int rows = m_table.RowCount();
    // Row 0 is skipped.
    for (int row = 1; row < rows; ++row) {
        if (Matching::StartsAt(m_table, row, nowText, weekdayDigit)) {
            m_playback.Play(Matching::PlayCountNumber(m_table.CellText(row, Column::PlayCount)),
                            m_table.CellText(row, Column::MusicFile));
        }
        // Any row's end stops the stream, including music started by another row.
        if (Matching::EndsAt(m_table, row, nowText)) m_playback.Stop();
    }
}

void CompactPreview(const ScheduleTable &table, int row, Mp3Playback &playback) {
    if (row < 1 || row >= table.RowCount()) return;
    playback.Play(Matching::PlayCountNumber(table.CellText(row, Column::PlayCount)),
                  table.CellText(row, Column::MusicFile));
}
