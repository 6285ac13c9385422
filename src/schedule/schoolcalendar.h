#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include "files/safefile.h"

/// The school year's exceptions to the weekdays: days without bells (holidays), days that
/// follow another weekday's rows (make-up working days), days that play another template
/// (exam days). Kept in `calendar.json` beside the schedules:
/// {"format": "quillmere-calendar", "version": 1, "days": [{"from": "2026-10-01",
/// "to": "2026-10-07", "note": "国庆", "rest": true}, ...]}. Where entries overlap, the later
/// one in the list decides.
class SchoolCalendar {
public:
    struct Entry {
        enum class Kind { Rest, Weekday, Template };
        QDate from;
        QDate to;  // inclusive
        Kind kind = Kind::Rest;
        int value = 0;  // the weekday (1 Monday to 7 Sunday) or the template (1 to 7)
        QString note;
        bool operator==(const Entry &) const = default;
    };

    /// What a day is: as its weekday says, or as the last entry covering it says.
    struct Day {
        enum class Kind { Normal, Rest, Weekday, Template };
        Kind kind = Kind::Normal;
        /// The weekday digit rows are matched with: the date's own, or the entry's.
        QString weekdayDigit;
        int templateSlot = 0;  // Template days
        QString note;
    };

    struct ReadResult {
        enum class Status { Loaded, Missing, Rejected };
        Status status = Status::Missing;
        /// For the operator: what is wrong with a rejected file.
        QString detail;
        QList<Entry> entries;
    };

    static QString fileName();  // "calendar.json"
    /// The days the file can hold: it writes dates as YYYY-MM-DD, years 1 to 9999.
    static QDate firstDay();
    static QDate lastDay();

    QList<Entry> entries() const { return m_entries; }
    void setEntries(QList<Entry> entries) { m_entries = std::move(entries); }

    Day dayOf(const QDate &date) const;
    /// What the status line and the play log say of a day ("国庆 — 不响铃", "按周一的安排",
    /// "按模板三"); empty for an ordinary day, and for a template day where templates do not
    /// apply (the compact player).
    static QString describe(const Day &day, bool templatesApply);

    /// "今日停铃": whether today rests by the operator's one click, and setting or taking back
    /// that rest. Only an entry of that one day with that note counts, so a holiday that
    /// covers today stays whatever is clicked.
    static QString restTodayNote();  // "今日停铃"
    bool restsToday(const QDate &today) const;
    void setRestToday(const QDate &today, bool rest);

    static QByteArray encode(const QList<Entry> &entries);
    /// A file with anything wrong is rejected whole: a calendar half read would ring on a
    /// holiday.
    static ReadResult decode(const QByteArray &bytes);
    static ReadResult read(const QString &path);
    /// The calendar in a file read already (by a FileFollower), as read() makes it.
    static ReadResult interpret(const SafeFile::ReadResult &file);
    /// A calendar of many years is a few kilobytes.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    /// Replaces the file atomically; the reason in Chinese when it fails. A file there that
    /// cannot be read is kept beside first (`keptDamaged` says where); when it cannot be kept,
    /// nothing is written.
    static QString write(const QString &path, const QList<Entry> &entries,
                         QString *keptDamaged = nullptr);
    /// The same with the bytes of a whole calendar file, which decode() has read, written as
    /// they are.
    static QString writeBytes(const QString &path, const QByteArray &bytes,
                              QString *keptDamaged = nullptr);

private:
    QList<Entry> m_entries;
};
