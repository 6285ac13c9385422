/*
 * Describes the two editions as function-local statics that are built once on first call and
 * returned by reference, so every caller shares one instance of each. It also names any column
 * beyond the listed header texts by its number.
 */
#include "edition.h"

using namespace Qt::Literals::StringLiterals;

QString Edition::columnName(int column) const {
    // Column 0 is the row number, so column 1 maps to columnNames[0]; in the compact edition, with
    // five names, column 6 and column 0 both fall through to "第 N 列".
    if (column >= 1 && column <= columnNames.size()) return columnNames[column - 1];
    return u"第 %1 列"_s.arg(column);
}

// Designated initializers must follow the declaration order of Edition's members.
const Edition &Edition::full() {
    // The names and comments of data/org.quillmere.Quillmere.desktop.
    static const Edition edition{
        .kind = Kind::Full,
        .programName = u"quillmere"_s,
        .productName = u"Quillmere"_s,
        .desktopId = u"org.quillmere.Quillmere"_s,
        .name = u"Quillmere Bell Scheduler"_s,
        .chineseName = u"Quillmere 定时播放铃声"_s,
        .comment = u"Ring school bells and play music at set times on set weekdays"_s,
        .chineseComment = u"按时间表在设定的星期和时刻播放铃声和音乐"_s,
        .scheduleSlot = 0,
        .columnNames = {u"播放时间"_s, u"结束时间"_s, u"次数"_s, u"播放星期"_s, u"音乐文件"_s,
                        u"分区播放"_s},
        .zones = true,
        .followsTemplates = true,
        .loopsUntilStopped = true,
        .readsText = true,
        .musicFilter = u"音乐文件或朗读文本 (*.mp3 *.MP3 *.wav *.WAV *.txt *.TXT)"_s,
    };
    return edition;
}

// Differs from the full edition in its slot, its five columns, and having no zones, templates or
// text reading; both editions loop on "-1".
const Edition &Edition::compact() {
    // The names and comments of data/org.quillmere.QuillmereSolo.desktop.
    static const Edition edition{
        .kind = Kind::Compact,
        .programName = u"quillmere-solo"_s,
        .productName = u"Quillmere Solo"_s,
        .desktopId = u"org.quillmere.QuillmereSolo"_s,
        .name = u"Quillmere Bell Scheduler (Compact)"_s,
        .chineseName = u"Quillmere 定时播放铃声（精简版）"_s,
        .comment = u"Ring bells and play MP3 files at set times from one schedule"_s,
        .chineseComment = u"按一张时间表在设定的星期和时刻播放铃声和 MP3 音乐"_s,
        .scheduleSlot = 1,
        .columnNames = {u"播放时间"_s, u"结束时间"_s, u"循环次数"_s, u"播放星期"_s, u"音乐文件"_s},
        .zones = false,
        .followsTemplates = false,
        .loopsUntilStopped = true,
        .readsText = false,
        .musicFilter = u"音乐文件 (*.mp3 *.MP3)"_s,
    };
    return edition;
}
