/*
 * Finds the next bell and words it for the status line. NextBell holds the table's shared rows and
 * answers for one day by a binary search past a second, then a scan for the first row whose
 * weekday bit is set; after() and NextBellText::search() walk today and the next seven days
 * through it. NextBellText marks its index stale on a model reset, row insert or removal, or text
 * change, indexes again lazily in at(), keeps the bell found until its time comes or the clock
 * goes back, and words it with describe().
 */
#include "nextbell.h"

#include <QFileInfo>
#include <algorithm>

#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "schedule/schoolcalendar.h"

using namespace Qt::Literals::StringLiterals;

void NextBell::index(const ScheduleTable &table) {
    // By time of day, then row: of two rows at one time the first is named, as it comes first
    // in the walk.
    m_rows = table.sharedRows();
}

// Day 0 searches past the current second, each later day (-1) from its start. Eight days are tried
// so that a row listing only today's weekday is still found: at Monday 10:00 with one Monday 09:00
// row, ahead 7 finds next Monday.
std::optional<NextBell::Bell> NextBell::after(const QDateTime &now) const {
    // Dropping the milliseconds makes a row at the current whole second count as passed: at
    // 08:45:00.500 the second is 31500, and upper_bound skips a row starting at 31500.
    const int nowSecond = now.time().msecsSinceStartOfDay() / 1000;
    for (int ahead = 0; ahead <= 7; ++ahead) {
        const QDate day = now.date().addDays(ahead);
        if (auto bell = on(day, ahead == 0 ? nowSecond : -1, day.dayOfWeek())) return bell;
    }
    return std::nullopt;
}

std::optional<NextBell::Bell> NextBell::on(const QDate &day, int afterSecond,
                                           int weekdayDigit) const {
    // Digit 1 maps to bit 0 and 7 to bit 6, the one bit tested against each row's weekdays.
    const unsigned weekday = 1u << (weekdayDigit - 1);
    if (!m_rows) return std::nullopt;
    const std::vector<const ScheduleRow *> &starts = m_rows->starts();
    // upper_bound keeps only rows starting strictly after afterSecond; with -1 every row starting
    // at second 0 or later is kept.
    const auto start =
        std::upper_bound(starts.begin(), starts.end(), afterSecond,
                         [](int second, const ScheduleRow *row) { return second < row->start; });
    const auto found = std::find_if(
        start, starts.end(), [weekday](const ScheduleRow *row) { return row->weekdays & weekday; });
    if (found == starts.end()) return std::nullopt;
    // The start second is turned back into a time of day on the day asked for, not on the day of
    // now.
    return Bell{QDateTime(day, QTime::fromMSecsSinceStartOfDay((*found)->start * 1000)),
                (*found)->row, (*found)->path()};
}

QList<NextBell::Bell> NextBell::allOn(const QDate &day, int weekdayDigit) const {
    const unsigned weekday = 1u << (weekdayDigit - 1);
    QList<Bell> bells;
    if (!m_rows) return bells;
    for (const ScheduleRow *row : m_rows->starts()) {
        if (!(row->weekdays & weekday)) continue;
        bells.append({QDateTime(day, QTime::fromMSecsSinceStartOfDay(row->start * 1000)), row->row,
                      row->path()});
    }
    return bells;
}

// Resets, insertions, removals and text-changing edits only mark the index stale; the indexing
// waits for the next at().
NextBellText::NextBellText(const ScheduleTable &table, QObject *parent)
    : QObject(parent), m_table(table) {
    const auto stale = [this] { m_stale = true; };
    connect(&table, &QAbstractItemModel::modelReset, this, stale);
    connect(&table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                if (ScheduleTable::changesTexts(roles)) m_stale = true;
            });
    connect(&table, &QAbstractItemModel::rowsInserted, this, stale);
    connect(&table, &QAbstractItemModel::rowsRemoved, this, stale);
}

NextBellText::Said NextBellText::at(const QDateTime &now) {
    // Clearing m_searchedAt forces the search below after every reindex.
    if (m_stale) {
        m_index.index(m_table);
        m_stale = false;
        m_searchedAt = {};
    }
    // A search runs when none was made yet, the clock went back, the bell's time was reached (at
    // exactly 08:45:00 for an 08:45:00 bell), or no bell was found and the date has changed.
    const bool cameOrWentBack = !m_searchedAt.isValid() || now < m_searchedAt ||
                                (m_bell && now >= m_bell->at) ||
                                (!m_bell && now.date() != m_searchedAt.date());
    if (cameOrWentBack) {
        m_bell = search(now);
        m_searchedAt = now;
    }
    return describe(m_bell, now);
}

void NextBellText::setCalendar(const SchoolCalendar *calendar, TemplateTables templateTables) {
    m_calendar = calendar;
    m_templateTables = std::move(templateTables);
    calendarChanged();
}

// Without a calendar the plain week walk serves. With one, each day is resolved by DayRows: rest
// days are skipped, the day's weekday digit is the one DayRows gives, and a template day searches
// that template's rows, indexed once per slot and again only when the slot's table changes.
std::optional<NextBell::Bell> NextBellText::search(const QDateTime &now) {
    if (!m_calendar) return m_index.after(now);
    const int nowSecond = now.time().msecsSinceStartOfDay() / 1000;
    for (int ahead = 0; ahead <= 7; ++ahead) {
        const QDate date = now.date().addDays(ahead);
        const DayRows day =
            DayRows::of(m_table, date, m_calendar, bool(m_templateTables), m_templateTables);
        if (day.rest) continue;
        const NextBell *index = &m_index;
        if (day.templateRows) {
            auto &[indexed, templateIndex] = m_templateIndexes[day.templateSlot];
            if (indexed != day.templateRows) {
                templateIndex.index(*day.templateRows);
                indexed = day.templateRows;
            }
            index = &templateIndex;
        }
        if (auto bell = index->on(date, ahead == 0 ? nowSecond : -1, day.weekdayDigit.toInt())) {
            return bell;
        }
    }
    return std::nullopt;
}

// Hours are not wrapped: 3725 gives "01:02:05"; describe() passes less than 86400, so hours stay
// below 24.
QString NextBellText::clockText(qint64 seconds) {
    return u"%1:%2:%3"_s.arg(seconds / 3600, 2, 10, QChar(u'0'))
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

NextBellText::Said NextBellText::describe(const std::optional<NextBell::Bell> &bell,
                                          const QDateTime &now) {
    constexpr auto kNoMore = u"今天没有更多铃声";
    if (!bell)
        return {.lead = QString::fromUtf16(kNoMore), .countdown = {}, .shorter = {}, .file = {}};
    // 0 for a bell today, which gets no day prefix; 1 says tomorrow; more names the weekday.
    const qint64 days = now.date().daysTo(bell->at.date());
    QString when;
    if (days == 1) {
        when = u"明天 "_s;
    } else if (days > 1) {
        static const QString kWeekdays[] = {u"周一"_s, u"周二"_s, u"周三"_s, u"周四"_s,
                                            u"周五"_s, u"周六"_s, u"周日"_s};
        when = kWeekdays[bell->at.date().dayOfWeek() - 1] + u' ';
    }
    const QString file =
        bell->path.isEmpty() ? u"（未选音乐）"_s : QFileInfo(bell->path).fileName();
    // From the second the clock shows, so that the two add up to the bell's time.
    const QDateTime shown = now.addMSecs(-now.time().msec());
    // At 08:32:25.700 with a bell at 08:45:00, shown is 08:32:25 and left is 755, "00:12:35"; a
    // bell already past gives 0 rather than a negative count.
    const qint64 left = std::max<qint64>(0, shown.secsTo(bell->at));
    // A day or more puts whole days first: 90061 gives "1天 01:01:01".
    const QString countdown = left >= 86400
                                  ? u"%1天 %2"_s.arg(left / 86400).arg(clockText(left % 86400))
                                  : clockText(left);
    const QString time = bell->at.toString(u"HH:mm:ss"_s);
    const QString full = u"下一次 %1%2 第%3行 %4，还有"_s.arg(when, time).arg(bell->row).arg(file);
    Said said{.lead = full, .countdown = countdown, .shorter = {}, .file = file};
    // A bell on a later day first says there are no more today, and the plain full text becomes
    // the longest shorter lead.
    if (days > 0) {
        said.lead = QString::fromUtf16(kNoMore) + u"；"_s + full;
        said.shorter.append(full);
    }
    // Each shorter lead drops more: first the row number, then the leading word.
    said.shorter.append(u"下一次 %1%2 %3，还有"_s.arg(when, time, file));
    said.shorter.append(u"%1%2 %3，还有"_s.arg(when, time, file));
    return said;
}
