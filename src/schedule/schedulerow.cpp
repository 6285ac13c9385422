/*
 * Reads a schedule's text cells into ScheduleRow values and indexes them by second of the day. The
 * constructor shares the CellGrid and parses each data row into m_rows by row number. It then
 * builds m_acting, the sorted (second, row) pairs of every start and end, and m_starts, the rows
 * that can ring, sorted stably by start time. actingAt finds one second's run in m_acting by
 * binary search. Pointers into m_rows are taken only after that vector is complete, so no later
 * growth moves them.
 */
#include "schedulerow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Leading spaces are skipped, then a sign, digits and an optional fraction are taken. "  3 plays"
// gives 3, "-1" gives -1, ".5" gives 0.5 and "5." gives 5. Text with no digits ("abc", "+", ".",
// "-.") gives 0.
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
    // A lone "." after the optional sign holds no digit and counts as no number.
    if (at == digitsStart || (at == digitsStart + 1 && text[digitsStart] == u'.')) return 0;
    bool ok = false;
    const double number = QStringView(text).sliced(start, at - start).toDouble(&ok);
    return ok ? number : 0;
}

std::int32_t truncatedTo32Bits(double number) {
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    // Truncation happens before clamping: 2.9 gives 2, -1.5 gives -1, and anything beyond the
    // int32 range becomes its nearest end.
    return std::int32_t(std::clamp(std::trunc(number), kMin, kMax));
}

std::uint8_t weekdayBits(const QString &text) {
    std::uint8_t bits = 0;
    for (const QChar c : text) {
        // Only the digits 1 to 7 count, wherever they stand: "1-5" sets bits 0 and 4 (value 17),
        // and a repeated digit sets the same bit.
        if (c >= u'1' && c <= u'7') bits |= std::uint8_t(1u << (c.unicode() - u'1'));
    }
    return bits;
}

}  // namespace

std::int32_t ScheduleRow::plays(bool untilStopped) const {
    // A count of -1 means "until stopped" only when the caller allows it; otherwise 0 and
    // negatives play once, and 3 plays three times.
    if (untilStopped && count == -1) return -1;
    return std::max<std::int32_t>(count, 1);
}

// 3 gives 2 repeats; 1, 0 and negatives give none.
std::int32_t ScheduleRow::repeats() const { return std::max<std::int32_t>(count, 1) - 1; }

std::int32_t ScheduleRows::countOf(const QString &text) {
    return truncatedTo32Bits(leadingNumber(text));
}

int ScheduleRows::secondOf(const QString &timeText) {
    if (!CellText::isTimeText(timeText)) return -1;
    const auto number = [&timeText](int at) {
        return (timeText[at].unicode() - u'0') * 10 + (timeText[at + 1].unicode() - u'0');
    };
    // The two-digit pairs at positions 0, 3 and 6 are hours, minutes and seconds: "08:30:05" gives
    // 8·3600 + 30·60 + 5 = 30605.
    return number(0) * 3600 + number(3) * 60 + number(6);
}

ScheduleRows::ScheduleRows(const CellGrid &cells) : m_cells(cells) {
    // An empty grid or a header alone gives no data rows.
    const qsizetype dataRows = std::max<qsizetype>(m_cells.size() - 1, 0);
    m_rows.reserve(dataRows);
    for (int row = 1; row <= dataRows; ++row) {
        // The reference is into this object's own m_cells, so the cells pointer stored below lives
        // as long as this object.
        const QStringList &texts = m_cells.at(row);
        ScheduleRow parsed;
        parsed.row = row;
        // value() gives an empty text for a column the table lacks, so such a row gets -1 times,
        // no weekdays and a count of 0.
        parsed.start = secondOf(texts.value(Column::PlayTime));
        parsed.end = secondOf(texts.value(Column::EndTime));
        parsed.weekdays = weekdayBits(texts.value(Column::Weekdays));
        parsed.count = countOf(texts.value(Column::PlayCount));
        parsed.cells = &texts;
        m_rows.push_back(std::move(parsed));
    }
    m_acting.reserve(m_rows.size());
    for (const ScheduleRow &row : m_rows) {
        if (row.start >= 0) m_acting.emplace_back(row.start, row.row);
        // An end equal to the start adds no second pair, so actingAt lists that row once.
        if (row.end >= 0 && row.end != row.start) m_acting.emplace_back(row.end, row.row);
        // A row enters the starts only with a time the clock can match and at least one weekday
        // digit.
        if (row.start >= 0 && row.weekdays != 0) m_starts.push_back(&row);
    }
    m_acting.shrink_to_fit();
    m_starts.shrink_to_fit();
    // Pairs sort by second and then by row number, so each second's rows come out in row order.
    std::sort(m_acting.begin(), m_acting.end());
    // Stable: of two rows at one time the first comes first, as in the walk.
    std::stable_sort(
        m_starts.begin(), m_starts.end(),
        [](const ScheduleRow *a, const ScheduleRow *b) { return a->start < b->start; });
}

std::vector<const ScheduleRow *> ScheduleRows::actingAt(int second) const {
    // Row numbers start at 1, so (second, 0) sorts before every pair of that second. With {(30605,
    // 2), (30605, 5), (31000, 2)}, actingAt(30605) gives rows 2 and 5.
    const auto first = std::lower_bound(m_acting.begin(), m_acting.end(), std::pair(second, 0));
    std::vector<const ScheduleRow *> rows;
    for (auto at = first; at != m_acting.end() && at->first == second; ++at) {
        // Row r is stored at index r − 1.
        rows.push_back(&m_rows[at->second - 1]);
    }
    return rows;
}
