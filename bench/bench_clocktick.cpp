// The clock tick walks every row once a second on the GUI thread; its cost must stay far
// below a millisecond for any real schedule and grow no faster than the rows.
#include <benchmark/benchmark.h>

#include "benchschedule.h"
#include "playback/clock.h"
#include "playback/mediaplayer.h"
#include "playback/nextbell.h"
#include "playback/schedulerunner.h"
#include "playback/zoneoutlet.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

namespace {

class IdlePlayer : public MediaPlayer {
public:
    PlayTicket start(const QString &, HeardAt, bool) override { return ++m_plays; }
    PlayTicket replay() override { return ++m_plays; }
    void stop(HeardAt) override {}
    void cancelTimed() override {}
    bool isStopped() const override { return true; }
    void setLevels(int, int) override {}
    PlayReport report(PlayTicket) const override { return PlayReport::heard(); }

private:
    PlayTicket m_plays = kNoPlay;
};

/// A school day's rows spread over the day, none of them at the benchmarked second.
CellGrid makeSchedule(int dataRows) {
    return BenchSchedule::make(dataRows,
                               {.second = [](int row) { return row * 7; }, .endsAtStart = true});
}

void BM_ClockTick(benchmark::State &state) {
    ScheduleTable table(1, 7);
    table.replaceCells(makeSchedule(int(state.range(0))));
    IdlePlayer left, right, both;
    SystemClock clock;
    ZoneOutlet outlet(left, right, both);
    ScheduleRunner runner(table, clock, outlet);
    const QString nowText = QStringLiteral("23:59:59");
    const QString weekday = QStringLiteral("3");
    for (auto _ : state) runner.ClockTick(nowText, weekday);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ClockTick)
    ->RangeMultiplier(10)
    ->Range(100, 100'000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMicrosecond);

// The status line asks for the next bell every second: the search is kept until the bell comes
// or the table changes, so a second costs the countdown's text.
void BM_NextBellEachSecond(benchmark::State &state) {
    ScheduleTable table(1, 7);
    table.replaceCells(makeSchedule(int(state.range(0))));
    NextBellText next(table);
    QDateTime now(QDate(2026, 12, 16), QTime(10, 0, 1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(next.at(now));
        now = now.addSecs(1);
    }
}
BENCHMARK(BM_NextBellEachSecond)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// After an edit: the rows are indexed again and searched, once.
void BM_NextBellAfterEdit(benchmark::State &state) {
    ScheduleTable table(1, 7);
    table.replaceCells(makeSchedule(int(state.range(0))));
    NextBellText next(table);
    const QDateTime now(QDate(2026, 12, 16), QTime(10, 0, 1));
    int edit = 0;
    for (auto _ : state) {
        table.SetCell(1, Column::PlayCount, QString::number(++edit % 2));
        benchmark::DoNotOptimize(next.at(now));
    }
}
BENCHMARK(BM_NextBellAfterEdit)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
