#include "celltexts.h"

using namespace Qt::Literals::StringLiterals;

namespace CellText {

namespace {

constexpr QChar kLeftMark = u'左';
constexpr QChar kRightMark = u'右';

int twoDigits(QStringView text, qsizetype at) {
    const QChar high = text[at];
    const QChar low = text[at + 1];
    if (high < u'0' || high > u'9' || low < u'0' || low > u'9') return -1;
    return (high.unicode() - u'0') * 10 + (low.unicode() - u'0');
}

}  // namespace

bool isTimeText(QStringView text) {
    if (text.size() != 8 || text[2] != u':' || text[5] != u':') return false;
    const int hour = twoDigits(text, 0);
    const int minute = twoDigits(text, 3);
    const int second = twoDigits(text, 6);
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

WeekdaySet weekdaysFromText(QStringView text) {
    WeekdaySet days{};
    for (int day = 0; day < 7; ++day) days[day] = text.contains(QChar(u'1' + day));
    return days;
}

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

ZoneMarks zonesFromText(QStringView text) {
    return {text.contains(kLeftMark), text.contains(kRightMark)};
}

QString zonesText(ZoneMarks zones) {
    QString text;
    if (zones.left) text += u"左,"_s;
    if (zones.right) text += u"右,"_s;
    return text;
}

}  // namespace CellText
