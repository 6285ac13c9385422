#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "playback/dayrows.h"

class ScheduleRows;
class ScheduleTable;
class SchoolCalendar;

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
    /// The first start on `day` after its second `afterSecond` (-1 for the whole day) among
    /// the rows whose weekdays list `weekdayDigit` (1 to 7).
    std::optional<Bell> on(const QDate &day, int afterSecond, int weekdayDigit) const;
    /// Every start on `day` among the rows whose weekdays list `weekdayDigit`, by time of day,
    /// then by row.
    QList<Bell> allOn(const QDate &day, int weekdayDigit) const;

private:
    // The table's rows when indexed, kept while the table changes on.
    std::shared_ptr<const ScheduleRows> m_rows;
};

/// The next bell as the status line says it ("下一次 08:45:00 第3行 上课铃.mp3，还有 00:12:34"),
/// asked every second: the rows are indexed again only after the table changed, and searched
/// again only once the bell found has come or the clock went back.
class NextBellText : public QObject {
    Q_OBJECT

public:
    explicit NextBellText(const ScheduleTable &table, QObject *parent = nullptr);

    using TemplateTables = ::TemplateTables;
    /// Follows the school calendar as the runner does: no bell on a rest day, a make-up day's
    /// weekday, a template day's rows (when `templateTables` is given).
    void setCalendar(const SchoolCalendar *calendar, TemplateTables templateTables = {});
    /// The calendar changed: search again.
    void calendarChanged() { m_searchedAt = {}; }

    /// What is said of the bell, in two parts: the text that stays while the bell is the same
    /// ("下一次 08:45:00 第3行 上课铃.mp3，还有"), and the countdown ("00:12:34"), which changes
    /// every second; empty when no bell comes.
    struct Said {
        QString lead;
        QString countdown;
        /// Shorter leads for a narrow line, longest first, each with the time whole; the last
        /// holds `file`, which may be shortened further.
        QStringList shorter;
        QString file;
        QString whole() const { return countdown.isEmpty() ? lead : lead + u' ' + countdown; }
    };

    Said at(const QDateTime &now);
    /// A span of seconds as a countdown says it: "HH:MM:SS".
    static QString clockText(qint64 seconds);
    static Said describe(const std::optional<NextBell::Bell> &bell, const QDateTime &now);

private:
    std::optional<NextBell::Bell> search(const QDateTime &now);

    const ScheduleTable &m_table;
    NextBell m_index;
    const SchoolCalendar *m_calendar = nullptr;
    TemplateTables m_templateTables;
    std::map<int, std::pair<std::shared_ptr<const ScheduleTable>, NextBell>> m_templateIndexes;
    bool m_stale = true;
    std::optional<NextBell::Bell> m_bell;
    QDateTime m_searchedAt;
};
