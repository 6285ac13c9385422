#include "tablelayout.h"

#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

TableLayout TableLayout::full() {
    return {
        .formatBlocks = {{0, 0, 999, 99, ScheduleTable::CentredFormat},
                         {1, 5, 999, 5, ScheduleTable::PathFormat}},
        .columnWidths = {30, 60, 60, 40, 80, 140, 58},
        .headerTexts = {u"播放时间"_s, u"结束时间"_s, u"次数"_s, u"播放星期"_s, u"音乐文件"_s,
                        u"分区播放"_s},
        .numberedRows = 4,
    };
}

TableLayout TableLayout::compact() {
    return {
        .formatBlocks = {{0, 0, 99, 99, ScheduleTable::CentredFormat}},
        .columnWidths = {40, 80, 80, 60, 80, 340},
        .headerTexts = {u"播放时间"_s, u"结束时间"_s, u"循环次数"_s, u"播放星期"_s, u"音乐文件"_s},
        .numberedRows = 4,
    };
}
