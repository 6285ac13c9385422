/*
 * Parses, checks and formats the texts of schedule table cells: times, weekday lists, zone marks,
 * play counts and music paths. Typed text goes through canonicalTime and canonicalWeekdays, which
 * accept ASCII and full-width digits and several separators, and return the canonical stored form
 * or nothing. weekdaysText and zonesText build that stored form, while the reading side
 * (weekdaysFromText, zonesFromText, playedZones) only looks for the digit or mark characters
 * anywhere in the text. The is... predicates tell whether a stored text plays as it reads, and the
 * ...InWords functions turn a cell into Chinese words for display.
 */
#include "celltexts.h"

#include <QList>
#include <QStringList>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace CellText {

namespace {

constexpr QChar kLeftMark = u'左';
constexpr QChar kRightMark = u'右';

// Reads the characters at `at` and `at + 1` as a number from 0 to 99, ASCII digits only, or gives
// -1 when either is not a digit; the caller must keep both indexes inside the text.
int twoDigits(QStringView text, qsizetype at) {
    const QChar high = text[at];
    const QChar low = text[at + 1];
    if (high < u'0' || high > u'9' || low < u'0' || low > u'9') return -1;
    return (high.unicode() - u'0') * 10 + (low.unicode() - u'0');
}

// An ASCII or a full-width digit (as a Chinese input method in full-width mode types it).
int digitValue(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    // Full-width digits are contiguous like ASCII ones, so the offset from '０' is the value.
    if (c >= u'０' && c <= u'９') return c.unicode() - u'０';
    return -1;
}

bool isTimeSeparator(QChar c) { return c == u':' || c == u'.' || c == u'：'; }

bool isComma(QChar c) { return c == u',' || c == u'，'; }

// What parts two days of a list, and what joins the two ends of a range, as typed.
bool isDaySeparator(QChar c) { return isComma(c) || c == u'、'; }
bool isRangeMark(QChar c) {
    return c == u'-' || c == u'－' || c == u'~' || c == u'～' || c == u'至' || c == u'到' ||
           c == u'–' || c == u'—';
}

// Indexed like WeekdaySet: 0 is Monday, 6 is Sunday.
constexpr QChar kDayNames[7] = {u'一', u'二', u'三', u'四', u'五', u'六', u'日'};

}  // namespace

bool isTimeText(QStringView text) {
    // The fixed layout is checked before any digit is read, so twoDigits never reads past the end
    // of an 8-character text.
    if (text.size() != 8 || text[2] != u':' || text[5] != u':') return false;
    const int hour = twoDigits(text, 0);
    const int minute = twoDigits(text, 3);
    const int second = twoDigits(text, 6);
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

std::optional<QString> canonicalTime(QStringView text) {
    text = text.trimmed();
    // Numbers of the text, their digit counts and the separators between them.
    int fields[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int field = 0;
    for (const QChar c : text) {
        if (isTimeSeparator(c)) {
            // A separator closes the current field: it needs a digit before it (":8" and "8::00"
            // fail), and a third separator would open a fourth field.
            if (digits[field] == 0 || ++field > 2) return std::nullopt;
            continue;
        }
        const int value = digitValue(c);
        // At most two digits per field, so "123:00" fails; any character that is neither a digit
        // nor a separator, a blank inside included, fails too.
        if (value < 0 || ++digits[field] > 2) return std::nullopt;
        fields[field] = fields[field] * 10 + value;
    }
    // Hours and minutes at least, minutes and seconds with two digits: "8:5" may be a typo of
    // "8:50" as well as "8:05".
    if (field == 0 || digits[field] == 0) return std::nullopt;
    // For example, "8.05" leaves fields {8,5,0}, digits {1,2,0} and field 1, so it passes and
    // gives "08:05:00"; "8:5" fails here for its single minute digit.
    if (digits[1] != 2 || (field == 2 && digits[2] != 2)) return std::nullopt;
    if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59) return std::nullopt;
    return u"%1:%2:%3"_s.arg(fields[0], 2, 10, QChar(u'0'))
        .arg(fields[1], 2, 10, QChar(u'0'))
        .arg(fields[2], 2, 10, QChar(u'0'));
}

WeekdaySet weekdaysFromText(QStringView text) {
    WeekdaySet days{};
    // Only the ASCII digits '1' to '7' count, so "1-5" reads as Monday and Friday, and '８' or '0'
    // are ignored.
    for (int day = 0; day < 7; ++day) days[day] = text.contains(QChar(u'1' + day));
    return days;
}

// Each chosen day is followed by a comma, trailing one included: Monday and Wednesday give "1,3,".
QString weekdaysText(const WeekdaySet &days) {
    QString text;
    for (int day = 0; day < 7; ++day) {
        if (days[day]) {
            text += QChar(u'1' + day);
            text += u',';
        }
    }
    return text;
}

bool isPlainWeekdays(QStringView text) {
    bool anyDay = false;
    for (const QChar c : text) {
        // Only ASCII digits count here, matching weekdaysFromText; a full-width digit makes the
        // text not plain.
        if (c >= u'1' && c <= u'7') {
            anyDay = true;
        } else if (!isComma(c) && !c.isSpace()) {
            return false;
        }
    }
    return anyDay;
}

std::optional<QString> canonicalWeekdays(QStringView text) {
    WeekdaySet days{};
    bool anyDay = false;
    int last = -1;         // the day just read, while a range may follow it
    bool inRange = false;  // a range mark came after `last`
    for (const QChar c : text) {
        const int digit = digitValue(c);
        if (digit >= 1 && digit <= 7) {
            const int day = digit - 1;
            if (inRange) {
                // A backwards range such as "5-1" gives nothing rather than wrapping round the
                // week.
                if (day < last) return std::nullopt;
                // Both ends are included: "1-3" sets Monday, Tuesday and Wednesday, and the start
                // day was already set when it was read.
                for (int each = last; each <= day; ++each) days[each] = true;
                inRange = false;
                last = -1;
            } else {
                days[day] = true;  // "135" lists three days, as the clock reads it
                last = day;
            }
            anyDay = true;
        } else if (isRangeMark(c)) {
            // A range needs a day just before it and no pending range: "-3", "1--3" and "1-3-5"
            // fail, the last because a finished range clears `last`.
            if (last < 0 || inRange) return std::nullopt;
            inRange = true;
        } else if (c.isSpace()) {
            continue;  // "1 - 5" as "1-5", "1 3" as "13"
        } else if (isDaySeparator(c)) {
            if (inRange) return std::nullopt;
            // The separator ends the day just read, so in "1,-3" the range mark has no start.
            last = -1;
        } else {
            return std::nullopt;
        }
    }
    // A trailing range mark ("1-") or no day at all gives nothing; otherwise the set is rewritten
    // in order without duplicates, so "5,1,1" gives "1,5,".
    if (!anyDay || inRange) return std::nullopt;
    return weekdaysText(days);
}

QString weekdaysInWords(QStringView text) {
    const WeekdaySet days = weekdaysFromText(text);
    // Empty text, or text naming no day, returns unchanged.
    if (std::find(days.begin(), days.end(), true) == days.end()) return text.toString();
    if (std::find(days.begin(), days.end(), false) == days.end()) return u"每天"_s;

    // Runs of consecutive days, Monday first: [first, last].
    QList<std::pair<int, int>> runs;
    for (int day = 0; day < 7; ++day) {
        if (!days[day]) continue;
        // A day right after the end of the last run extends it; otherwise it starts a new run.
        if (!runs.isEmpty() && runs.last().second == day - 1) {
            runs.last().second = day;
        } else {
            runs.append({day, day});
        }
    }
    // Only runs of three or more days become ranges; two neighbours such as Saturday and Sunday
    // stay a list.
    const bool hasRange = std::any_of(runs.begin(), runs.end(),
                                      [](const auto &run) { return run.second - run.first >= 2; });
    // With a range among them every entry names its "周" ("周一至周三、周五"); a plain list
    // names it once ("周一、三、五").
    QStringList entries;
    for (const auto &[first, last] : runs) {
        if (last - first >= 2) {
            entries.append(u"周"_s + kDayNames[first] + u"至周"_s + kDayNames[last]);
            continue;
        }
        for (int day = first; day <= last; ++day) {
            // Monday, Wednesday and Friday have no range and give "周一、三、五"; Monday to Wednesday
            // plus Friday have one and give "周一至周三、周五".
            entries.append(hasRange || entries.isEmpty() ? u"周"_s + kDayNames[day]
                                                         : QString(kDayNames[day]));
        }
    }
    return entries.join(u'、');
}

ZoneMarks zonesFromText(QStringView text) {
    // Each mark is looked for anywhere in the text, whatever else surrounds it.
    return {text.contains(kLeftMark), text.contains(kRightMark)};
}

QString zonesText(ZoneMarks zones) {
    QString text;
    if (zones.left) text += u"左,"_s;
    if (zones.right) text += u"右,"_s;
    return text;
}

ZoneMarks playedZones(QStringView text) {
    const ZoneMarks marks = zonesFromText(text);
    // Right is on whenever left is off, so the result always holds at least one zone.
    return {marks.left, marks.right || !marks.left};
}

bool isPlainZones(QStringView text) {
    const ZoneMarks marks = zonesFromText(text);
    // Both conditions are needed: "左x" plays on the left but is not plain, and ", " has no mark.
    return (marks.left || marks.right) && std::all_of(text.begin(), text.end(), [](QChar c) {
               return c == kLeftMark || c == kRightMark || isComma(c) || c.isSpace();
           });
}

QString zonesInWords(ZoneMarks zones) {
    if (zones.left && zones.right) return u"两侧"_s;
    if (zones.left) return u"左侧"_s;
    return zones.right ? u"右侧"_s : QString();
}

bool isPlainCount(QStringView text, bool loopsUntilStopped) {
    QStringView count = text.trimmed();
    // "次" is stripped before the loop check, so "-1次" also counts as a loop where loops are
    // allowed.
    if (count.endsWith(u'次')) count = count.chopped(1).trimmed();
    if (loopsUntilStopped && count == u"-1") return true;
    // Only one leading '+' is dropped; a '-' anywhere else fails the digit check below.
    if (count.startsWith(u'+')) count = count.sliced(1);
    if (count.isEmpty() ||
        !std::all_of(count.begin(), count.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return false;
    }
    bool fits = false;
    // toInt reports overflow through `fits`, so a digit run too long for an int is not plain, and
    // "0" fails the minimum.
    const int number = count.toInt(&fits);
    return fits && number >= 1;
}

// Unlike isPlainCount, this strips no "次": only "-1" with blanks around matches.
bool isLoopCount(QStringView text) { return text.trimmed() == u"-1"; }

bool isTextFile(QStringView path) {
    // The name must be more than the extension itself, so ".txt" and "dir/.txt" are not text
    // files.
    return path.endsWith(u".txt", Qt::CaseInsensitive) && path.size() > 4 &&
           path[path.size() - 5] != u'/';
}

}  // namespace CellText
