#pragma once

#include <QString>
#include <cstdint>

class PlaybackChannels;
class QDate;
class QTime;
class ScheduleTable;

/// How the clock's second is spelled and how a row's cells are read when it is matched.
namespace Matching {

/// The second as the time cells must spell it to match: "HH:MM:SS".
QString NowText(const QTime &time);
/// The day as one digit: Monday "1" to Sunday "7".
QString WeekdayDigit(const QDate &date);

/// The row starts now: its PlayTime is exactly nowText and its Weekdays list today's digit.
bool StartsAt(const ScheduleTable &table, int row, const QString &nowText,
              const QString &weekdayDigit);
/// The row stops now: its EndTime is exactly nowText, whatever the day.
bool EndsAt(const ScheduleTable &table, int row, const QString &nowText);

/// The number a PlayCount cell holds: the decimal number at its start (after blanks, with
/// an optional sign and fraction, such as "3", "-1", "2.5" or "3 plays"), truncated toward
/// zero and held within 32 bits. A cell without a number at its start reads as 0.
int32_t PlayCountNumber(const QString &text);
/// The replays a scheduled start gives its channel: the plays less one, so "3" gives 2
/// replays and "1", "0", an empty or unreadable cell give none.
int32_t RepeatsFor(const QString &playCountText);

}  // namespace Matching

/// Compares one second of the clock with every row of the schedule: starts the rows whose
/// time and day have come on the channel their zones select, and halts the channel of every
/// row whose end time has come.
class ClockTick {
public:
    ClockTick(const ScheduleTable &table, PlaybackChannels &channels);

    /// Walks the data rows in ascending order; within a row the start comes before the stop,
    /// so later rows win on a channel they share.
    void Run(const QString &nowText, const QString &weekdayDigit);

private:
    const ScheduleTable &m_table;
    PlaybackChannels &m_channels;
};

/// Plays the music of a data row on the channel its zones select, without touching the
/// channel's repeat counter. A row outside the data rows plays nothing.
void PreviewRow(const ScheduleTable &table, int row, PlaybackChannels &channels);
