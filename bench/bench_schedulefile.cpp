// Saving and loading large schedules: the operator waits on both in the GUI thread.
#include <benchmark/benchmark.h>

#include "schedule/schedulefile.h"

namespace {

// Builds a header row of column titles, then `dataRows` rows that differ only in their number and
// file name; every row carries non-ASCII text and a path with a space in it.
CellGrid makeSchedule(int dataRows) {
    CellGrid rows;
    rows.append({QString(), QStringLiteral("播放时间"), QStringLiteral("结束时间"),
                 QStringLiteral("次数"), QStringLiteral("播放星期"), QStringLiteral("音乐文件"),
                 QStringLiteral("分区播放")});
    for (int row = 1; row <= dataRows; ++row) {
        rows.append({QString::number(row), QStringLiteral("08:00:00"), QStringLiteral("08:45:00"),
                     QStringLiteral("1"), QStringLiteral("1,2,3,4,5,"),
                     QStringLiteral("/srv/school bells/第%1节 上课.mp3").arg(row),
                     QStringLiteral("左,右,")});
    }
    return rows;
}

void BM_EncodeSchedule(benchmark::State &state) {
    // Built once, outside the loop, so only the encoding is timed.
    const CellGrid rows = makeSchedule(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ScheduleFile::encode(rows));
    // Counting rows as items makes the report a rate in rows per second, comparable between the
    // 100- and 10,000-row sizes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeSchedule)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_DecodeSchedule(benchmark::State &state) {
    // The input is the encoder's own output, made once outside the timed loop, so only decoding is
    // measured.
    const QByteArray bytes = ScheduleFile::encode(makeSchedule(int(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(ScheduleFile::decode(bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeSchedule)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
