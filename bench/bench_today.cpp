// `--today` reads a folder's schedule and calendar and lists a day's starts, telling which of a
// second's starts is heard. An operator runs it by hand, on schedules of any size: its cost
// must grow no faster than the rows (n log n for the sort by time of day).
#include <benchmark/benchmark.h>

#include <QDate>
#include <QTemporaryDir>
#include <QTextStream>

#include "console/consolecommands.h"
#include "schedule/schedulefile.h"

namespace {

/// Rows spread over the day, 7 seconds apart, ringing on weekdays; of every ten rows the ninth
/// shares the eighth's second and zones, and overrules it.
CellGrid makeSchedule(int dataRows) {
    CellGrid rows{QStringList(7)};
    for (int row = 1; row <= dataRows; ++row) {
        const int second = (row - row % 10 / 9) * 7 % 86400;
        const QString time = QStringLiteral("%1:%2:%3")
                                 .arg(second / 3600, 2, 10, QLatin1Char('0'))
                                 .arg(second / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(second % 60, 2, 10, QLatin1Char('0'));
        rows.append({QString::number(row),
                     time,
                     {},
                     QStringLiteral("1"),
                     QStringLiteral("1,2,3,4,5,"),
                     QStringLiteral("/srv/bells/bell.mp3"),
                     QStringLiteral("左,右,")});
    }
    return rows;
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
