// `--today` reads a folder's schedule and calendar and lists a day's starts, telling which of a
// second's starts is heard. An operator runs it by hand, on schedules of any size: its cost
// must grow no faster than the rows (n log n for the sort by time of day).
#include <benchmark/benchmark.h>

#include <QDate>
#include <QTemporaryDir>
#include <QTextStream>

#include "benchschedule.h"
#include "console/consolecommands.h"
#include "schedule/schedulefile.h"

namespace {

/// Rows spread over the day, 7 seconds apart, ringing on weekdays; of every ten rows the ninth
/// shares the eighth's second and zones, and overrules it.
CellGrid makeSchedule(int dataRows) {
    return BenchSchedule::make(dataRows,
                               {.second = [](int row) { return (row - row % 10 / 9) * 7; }});
}

void BM_Today(benchmark::State &state) {
    QTemporaryDir folder;
    if (!folder.isValid() || !ScheduleFile::write(folder.filePath(QStringLiteral("0.bfb")),
                                                  makeSchedule(int(state.range(0))))
                                  .ok) {
        state.SkipWithError("cannot write the schedule");
        return;
    }
    const QDate monday(2026, 12, 14);
    for (auto _ : state) {
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        benchmark::DoNotOptimize(
            runToday(folder.path(), Edition::full(), monday, outStream, errStream));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Today)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Complexity(benchmark::oNLogN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
