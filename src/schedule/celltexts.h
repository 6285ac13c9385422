#pragma once

#include <QString>
#include <QStringView>
#include <array>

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

/// The zone marks of a Zones cell and the weekday list text of a Weekdays cell, as the
/// dialogs read and write them.
namespace CellText {

/// True when the text is a time the clock can match: HH:MM:SS, two ASCII digits each,
/// hour 00-23, minute and second 00-59.
bool isTimeText(QStringView text);

/// Monday (index 0) to Sunday (index 6).
using WeekdaySet = std::array<bool, 7>;

/// A day is listed when its digit (1 = Monday ... 7 = Sunday) occurs anywhere in the text;
/// every other character is ignored, so "135", "1 3 5" and "1,3,5," read alike.
WeekdaySet weekdaysFromText(QStringView text);

/// The canonical list: "1," to "7," for each chosen day, Monday first; empty for no day.
QString weekdaysText(const WeekdaySet &days);

/// The zones of a Zones cell: "左" marks the left zone, "右" the right zone.
struct ZoneMarks {
    bool left = false;
    bool right = false;
    bool operator==(const ZoneMarks &) const = default;
};

ZoneMarks zonesFromText(QStringView text);

/// The canonical zone text: "左," then "右,", each when chosen; empty for neither.
QString zonesText(ZoneMarks zones);

}  // namespace CellText
