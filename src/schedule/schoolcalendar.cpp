/*
 * Reads, writes and queries the school calendar: a list of dated entries that turn days into rest
 * days, days that follow another weekday, or days that play a template. dayOf() walks every entry
 * in list order, so the last entry covering a date decides. restsToday() and setRestToday() test
 * for, add or remove a single one-day rest entry with a fixed note. encode() turns entries into a
 * versioned JSON document, and decode() rejects the whole file at its first bad entry. read() and
 * interpret() map a file read to Missing, Loaded or Rejected, and writeBytes() replaces the file
 * while keeping an unreadable old file beside it.
 */
#include "schoolcalendar.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "files/safefile.h"
#include "schedule/jsontext.h"
#include "schedule/schedulefile.h"
#include "schedule/templatestore.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Written by encode() and handed to readJsonFile() by decode(), so writing and reading check the
// same format name and version.
constexpr int kVersion = 1;
const QString kFormatName = u"quillmere-calendar"_s;

// A Rejected result carries only the operator's reason; its entry list stays empty.
SchoolCalendar::ReadResult rejected(const QString &detail) {
    SchoolCalendar::ReadResult result;
    result.status = SchoolCalendar::ReadResult::Status::Rejected;
    result.detail = detail;
    return result;
}

}  // namespace

QString SchoolCalendar::fileName() { return u"calendar.json"_s; }

QDate SchoolCalendar::firstDay() { return QDate(1, 1, 1); }

QDate SchoolCalendar::lastDay() { return QDate(9999, 12, 31); }

// The loop never stops at a match: each covering entry overwrites the note, kind, digit and slot.
// With [Rest 10-01 to 10-07, Weekday 7 on 10-05], 2026-10-05 ends as Weekday "7" and 10-04 as
// Rest.
SchoolCalendar::Day SchoolCalendar::dayOf(const QDate &date) const {
    Day day;
    day.weekdayDigit = QString::number(date.dayOfWeek());
    for (const Entry &entry : m_entries) {
        if (date < entry.from || date > entry.to) continue;
        day.note = entry.note;
        // Resets the digit and slot so that an earlier Weekday or Template entry leaves nothing
        // behind when a later entry decides otherwise.
        day.weekdayDigit = QString::number(date.dayOfWeek());
        day.templateSlot = 0;
        switch (entry.kind) {
            case Entry::Kind::Rest:
                day.kind = Day::Kind::Rest;
                break;
            case Entry::Kind::Weekday:
                day.kind = Day::Kind::Weekday;
                day.weekdayDigit = QString::number(entry.value);
                break;
            case Entry::Kind::Template:
                day.kind = Day::Kind::Template;
                day.templateSlot = entry.value;
                break;
        }
    }
    return day;
}

QString SchoolCalendar::restTodayNote() { return u"今日停铃"_s; }

bool SchoolCalendar::restsToday(const QDate &today) const {
    // Entry's == compares every field, so a holiday range covering today, or a one-day rest with
    // another note, does not count.
    const Entry rest{today, today, Entry::Kind::Rest, 0, restTodayNote()};
    return m_entries.contains(rest);
}

void SchoolCalendar::setRestToday(const QDate &today, bool rest) {
    const Entry entry{today, today, Entry::Kind::Rest, 0, restTodayNote()};
    // removeAll() drops every identical copy first, so repeated clicks never stack duplicates;
    // with rest false this only takes the click back.
    m_entries.removeAll(entry);
    // Last, so that it decides over whatever else names today.
    if (rest) m_entries.append(entry);
}

QString SchoolCalendar::describe(const Day &day, bool templatesApply) {
    static const QString kWeekdays[] = {u"周一"_s, u"周二"_s, u"周三"_s, u"周四"_s,
                                        u"周五"_s, u"周六"_s, u"周日"_s};
    const QString note = day.note.isEmpty() ? QString() : day.note + u" — "_s;
    switch (day.kind) {
        case Day::Kind::Normal:
            return {};
        case Day::Kind::Rest:
            return note + u"不响铃"_s;
        case Day::Kind::Weekday:
            // Digit "1" maps to kWeekdays[0], 周一; the digit comes from dayOfWeek() or from an
            // entry value, which decode() limits to 1 to 7.
            return note + u"按%1的安排"_s.arg(kWeekdays[day.weekdayDigit.toInt() - 1]);
        case Day::Kind::Template:
            // A slot outside 1 to 7 gives the empty text, as an ordinary day does.
            if (!templatesApply || day.templateSlot < 1 || day.templateSlot > 7) return {};
            return note + u"按"_s + TemplateStore::templateName(day.templateSlot);
    }
    return {};
}

QByteArray SchoolCalendar::encode(const QList<Entry> &entries) {
    QJsonArray days;
    for (const Entry &entry : entries) {
        QJsonObject day{{u"from"_s, entry.from.toString(Qt::ISODate)},
                        {u"to"_s, entry.to.toString(Qt::ISODate)}};
        // An empty note is left out, and decode() reads a missing note as empty text, so the entry
        // survives a round trip unchanged.
        if (!entry.note.isEmpty()) day.insert(u"note"_s, entry.note);
        switch (entry.kind) {
            case Entry::Kind::Rest:
                day.insert(u"rest"_s, true);
                break;
            case Entry::Kind::Weekday:
                // The weekday is written as text ("3"), which decode() requires, while the
                // template is written as a number.
                day.insert(u"weekday"_s, QString::number(entry.value));
                break;
            case Entry::Kind::Template:
                day.insert(u"template"_s, entry.value);
                break;
        }
        days.append(day);
    }
    const QJsonObject root{{u"format"_s, kFormatName}, {u"version"_s, kVersion}, {u"days"_s, days}};
    return escapeByteOrderMarks(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

SchoolCalendar::ReadResult SchoolCalendar::decode(const QByteArray &bytes) {
    const JsonFile file = readJsonFile(bytes, u"校历"_s, kFormatName, kVersion);
    if (!file.problem.isEmpty()) return rejected(file.problem);
    const QJsonObject &root = file.root;
    if (!root.value(u"days"_s).isArray()) return rejected(u"文件没有 \"days\" 列表"_s);

    ReadResult result;
    const QJsonArray days = root.value(u"days"_s).toArray();
    // Any bad item returns at once, so entries collected so far are discarded; items are numbered
    // from 1 in the reasons.
    for (qsizetype i = 0; i < days.size(); ++i) {
        const QString where = u"第 %1 项"_s.arg(i + 1);
        if (!days[i].isObject()) return rejected(where + u"不是对象"_s);
        const QJsonObject day = days[i].toObject();
        Entry entry;
        entry.from = QDate::fromString(day.value(u"from"_s).toString(), Qt::ISODate);
        entry.to = QDate::fromString(day.value(u"to"_s).toString(), Qt::ISODate);
        if (!entry.from.isValid() || !entry.to.isValid()) {
            return rejected(where + u"的 \"from\" 或 \"to\" 不是 YYYY-MM-DD 日期"_s);
        }
        if (entry.to < entry.from) return rejected(where + u"的结束日期早于开始日期"_s);
        const QJsonValue note = day.value(u"note"_s);
        // A missing note is allowed, but a present one that is not a string, null included,
        // rejects the file.
        if (!note.isUndefined() && !note.isString())
            return rejected(where + u"的 \"note\" 不是文本"_s);
        entry.note = note.toString();
        const bool rest = day.contains(u"rest"_s);
        const bool weekday = day.contains(u"weekday"_s);
        const bool slot = day.contains(u"template"_s);
        // Only the presence of keys is counted here. An entry with both "rest" and "weekday" is
        // rejected, and "rest": false passes this test but fails the next one.
        if (int(rest) + int(weekday) + int(slot) != 1) {
            return rejected(where + u"须有且只有 \"rest\"、\"weekday\"、\"template\" 之一"_s);
        }
        if (rest) {
            if (day.value(u"rest"_s) != QJsonValue(true)) {
                return rejected(where + u"的 \"rest\" 须为 true"_s);
            }
            entry.kind = Entry::Kind::Rest;
        } else if (weekday) {
            const QString digit = day.value(u"weekday"_s).toString();
            // A number such as 3 converts to the empty text and is rejected; only one character
            // from "1" to "7" passes.
            if (digit.size() != 1 || digit[0] < u'1' || digit[0] > u'7') {
                return rejected(where + u"的 \"weekday\" 须为 \"1\" 到 \"7\""_s);
            }
            entry.kind = Entry::Kind::Weekday;
            entry.value = digit.toInt();
        } else {
            if (!isWholeNumberIn(day.value(u"template"_s), 1, 7)) {
                return rejected(where + u"的 \"template\" 须为 1 到 7"_s);
            }
            entry.kind = Entry::Kind::Template;
            entry.value = day.value(u"template"_s).toInt();
        }
        result.entries.append(entry);
    }
    result.status = ReadResult::Status::Loaded;
    return result;
}

SchoolCalendar::ReadResult SchoolCalendar::read(const QString &path) {
    return interpret(SafeFile::read(path, kMaxFileBytes));
}

SchoolCalendar::ReadResult SchoolCalendar::interpret(const SafeFile::ReadResult &file) {
    switch (file.status) {
        case SafeFile::ReadResult::Status::Missing:
            // A missing file is not an error: the default result is Missing with no entries, so
            // every day follows its weekday.
            return {};
        case SafeFile::ReadResult::Status::Loaded:
            return decode(file.bytes);
        default:
            return rejected(file.reason);
    }
}

QString SchoolCalendar::write(const QString &path, const QList<Entry> &entries,
                              QString *keptDamaged) {
    return writeBytes(path, encode(entries), keptDamaged);
}

QString SchoolCalendar::writeBytes(const QString &path, const QByteArray &bytes,
                                   QString *keptDamaged) {
    // As a schedule file is: bytes that are no calendar are kept beside first.
    const SafeFile::KeptWrite written = SafeFile::replaceKeepingUnreadable(
        path, bytes, kMaxFileBytes,
        [](const QByteArray &before) {
            // Only existing bytes that decode() rejects count as unreadable and are kept beside
            // before the file is replaced; a valid calendar is simply overwritten.
            return decode(before).status != ReadResult::Status::Rejected;
        },
        u"校历"_s);
    // The caller's keptDamaged is written only when a copy was actually kept; otherwise it is left
    // untouched.
    if (keptDamaged && !written.keptDamaged.isEmpty()) *keptDamaged = written.keptDamaged;
    return written.error;
}
