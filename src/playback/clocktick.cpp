/*
 * Matches one clock second against the schedule and drives the playback channels. Run walks the
 * data rows from row 1 and uses the Matching helpers to compare each row's PlayTime, Weekdays and
 * EndTime cells with the second's text. It then starts or halts the channel that the row's Zones
 * cell selects, while PreviewRow plays a single row at once. PlayCount cells are read by a lenient
 * leading-number scan, so free text in them never fails and reads as 0.
 */
#include "clocktick.h"

#include <QDate>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>

#include "playbackchannel.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

namespace Matching {

QString NowText(const QTime &time) { return time.toString(u"HH:mm:ss"_s); }

QString WeekdayDigit(const QDate &date) { return QString::number(date.dayOfWeek()); }

bool StartsAt(const ScheduleTable &table, int row, const QString &nowText,
              const QString &weekdayDigit) {
    // Times compare as exact text, so a cell "8:00:00" never matches "08:00:00"; Weekdays is a
    // substring test, so "135" matches days 1, 3 and 5.
    return table.CellText(row, Column::PlayTime) == nowText &&
           table.CellText(row, Column::Weekdays).contains(weekdayDigit);
}

bool EndsAt(const ScheduleTable &table, int row, const QString &nowText) {
    return table.CellText(row, Column::EndTime) == nowText;
}

namespace {

// Skips blanks, then takes an optional sign, digits and a fraction, and converts only that span: "
// 2.5 plays" reads 2.5.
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
    // Truncates before clamping to the 32-bit range, so 1e12 gives the int32 maximum and -2.7
    // gives -2 with no out-of-range conversion.
    return int32_t(std::clamp(std::trunc(number), kMin, kMax));
}

}  // namespace

int32_t PlayCountNumber(const QString &text) { return truncatedTo32Bits(leadingNumber(text)); }

int32_t RepeatsFor(const QString &playCountText) {
    // Subtracts before truncating: "2.5" gives 1.5, then 1.
    return truncatedTo32Bits(leadingNumber(playCountText) - 1);
}

}  // namespace Matching

ClockTick::ClockTick(const ScheduleTable &table, PlaybackChannels &channels)
    : m_table(table), m_channels(channels) {}

void ClockTick::Run(const QString &nowText, const QString &weekdayDigit) {
    const int rows = m_table.RowCount();
    // Each row is tested for its start and then for its end, so a row whose PlayTime equals its
    // EndTime starts and is halted in the same second.
    for (int row = 1; row < rows; ++row) {
        if (Matching::StartsAt(m_table, row, nowText, weekdayDigit)) {
            PlaybackChannel &channel = m_channels.ChannelFor(m_table.CellText(row, Column::Zones));
            // The repeats are set before the file is started on the channel.
            channel.SetRepeats(Matching::RepeatsFor(m_table.CellText(row, Column::PlayCount)));
            channel.StartFile(m_table.CellText(row, Column::MusicFile));
        }
        if (Matching::EndsAt(m_table, row, nowText)) {
            m_channels.ChannelFor(m_table.CellText(row, Column::Zones)).Halt();
        }
    }
}

void PreviewRow(const ScheduleTable &table, int row, PlaybackChannels &channels) {
    // Accepts the same rows that Run walks, 1 to RowCount - 1.
    if (row < 1 || row >= table.RowCount()) return;
    channels.ChannelFor(table.CellText(row, Column::Zones))
        .StartFile(table.CellText(row, Column::MusicFile));
}
