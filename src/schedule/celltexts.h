#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <optional>

/// Column indexes of the schedule table. Row 0 holds the header texts, column 0 the row numbers.
namespace Column {
constexpr int RowNumber = 0;
constexpr int PlayTime = 1;
constexpr int EndTime = 2;
constexpr int PlayCount = 3;
constexpr int Weekdays = 4;
constexpr int MusicFile = 5;
constexpr int Zones = 6;
}  // namespace Column

/// The texts of cells as the clock, the dialogs and the view read and write them: times,
/// weekday lists and zone marks.
namespace CellText {

/// True when the text is a time the clock can match: HH:MM:SS, two ASCII digits each,
/// hour 00-23, minute and second 00-59.
bool isTimeText(QStringView text);

/// The HH:MM:SS form of a time typed the usual way: an hour of one or two digits (0-23),
/// minutes and optional seconds of two digits each (0-59), parted by ":", "." or "：", blanks
/// around it ignored ("8:00" and "8.00.00" give "08:00:00"). Anything else, bare digits such
/// as "0800" included, gives nothing: what it meant is a guess.
std::optional<QString> canonicalTime(QStringView text);

/// Monday (index 0) to Sunday (index 6).
using WeekdaySet = std::array<bool, 7>;

/// A day is listed when its digit (1 = Monday ... 7 = Sunday) occurs anywhere in the text;
/// every other character is ignored, so "135", "1 3 5" and "1,3,5," read alike.
WeekdaySet weekdaysFromText(QStringView text);

/// The canonical list: "1," to "7," for each chosen day, Monday first; empty for no day.
QString weekdaysText(const WeekdaySet &days);

/// True for a weekday text that names at least one day and holds nothing but the digits 1 to
/// 7, commas and blanks: it plays on the days it seems to name. Others play on the days of
/// their digits alone ("1-5" on Monday and Friday), or never.
bool isPlainWeekdays(QStringView text);

/// The canonical list of days typed the usual way: digits 1 to 7 (ASCII or full-width) parted
/// by commas, "、" or blanks or not at all ("135"), and ranges of two digits joined by "-", "~",
/// "至" or "到" ("1-5" Monday to Friday, "1-3,6"). Anything else gives nothing, a range backwards
/// ("5-1") included: what it meant is a guess. Only typing reads ranges: a stored text plays on the
/// days of its digits (weekdaysFromText), whatever it holds between them.
std::optional<QString> canonicalWeekdays(QStringView text);

/// The days of a Weekdays cell in words, Monday first: "每天" for all seven, runs of three
/// or more days as ranges ("周一至周五", "周一至周三、周六"), other days listed after one
/// "周" ("周一、三、五", "周六、日"). Empty stays empty; a text naming no day comes back as it is.
QString weekdaysInWords(QStringView text);

/// The zones of a Zones cell: "左" marks the left zone, "右" the right zone.
struct ZoneMarks {
    bool left = false;
    bool right = false;
    bool operator==(const ZoneMarks &) const = default;
};

ZoneMarks zonesFromText(QStringView text);

/// The canonical zone text: "左," then "右,", each when chosen; empty for neither.
QString zonesText(ZoneMarks zones);

/// The zones a Zones text plays on, by the runner's rule: both when it holds "左" and "右",
/// the left one when it holds "左" alone, and the right one for every other text, the empty
/// one included.
ZoneMarks playedZones(QStringView text);

/// True for a zone text that chooses at least one zone and holds nothing but "左", "右",
/// commas and blanks: it plays where it seems to say.
bool isPlainZones(QStringView text);

/// Where zones play, in words: "左侧", "右侧" or "两侧"; "" for none.
QString zonesInWords(ZoneMarks zones);

/// True for a count as it is meant: a whole number of plays, 1 or more, with "次" after it if
/// the operator likes, and blanks around; "-1" (until the end time or a stop) too where
/// `loopsUntilStopped`.
bool isPlainCount(QStringView text, bool loopsUntilStopped);

/// True for the count that plays until the row's end time or a stop: "-1", blanks around.
bool isLoopCount(QStringView text);

/// True for a music cell naming a text file (".txt" in any case): the full player reads it
/// aloud (Edition::readsText).
bool isTextFile(QStringView path);

}  // namespace CellText
