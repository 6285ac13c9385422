// From nothing to the window on screen, as an operator starting the program waits for it: the
// station on its engine and sound output, the schedule read, the window laid out and shown.
// Its cost must grow no faster than the rows, and a schedule of 100,000 rows (far beyond a real
// one) must still come up in half a second and within 100 MB. The speech engine's start, the
// same for any schedule, is measured once on its own: espeak-ng starts only once in a process.
//
// Run each size in a process of its own for its peak memory, as the program would:
//   build/bench/bench_start --benchmark_filter='BM_Start/100000/'
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/full/mainwindow.h"
#include "audio/audioengine.h"
#include "benchschedule.h"
#include "fakespeech.h"
#include "schedule/schedulefile.h"
#include "speech/espeakspeech.h"
#include "speech/espeakvoice.h"
#include "station/station.h"
#include "ui/modaldialogs.h"

namespace {

/// Rows spread over the day, 7 seconds apart, ringing on weekdays, on both zones, one of fifty
/// files (none of them there, as on a box whose share has not been mounted yet).
CellGrid makeSchedule(int dataRows) {
    return BenchSchedule::make(
        dataRows,
        {.second = [](int row) { return row * 7; },
         .path = [](int row) { return QStringLiteral("/srv/bells/bell%1.mp3").arg(row % 50); }});
}

/// A figure of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMegabytes(const QByteArray &key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(key).append(':')))
            return line.mid(key.size() + 1).trimmed().split(' ')[0].toDouble() / 1024;
    }
    return 0;
}

void BM_Start(benchmark::State &state) {
    QTemporaryDir folder;
    if (!folder.isValid() || !ScheduleFile::write(folder.filePath(QStringLiteral("0.bfb")),
                                                  makeSchedule(int(state.range(0))))
                                  .ok) {
        state.SkipWithError("cannot write the schedule");
        return;
    }
    double shownMegabytes = 0;
    for (auto _ : state) {
        QElapsedTimer started;
        started.start();
        Station station(Edition::full(), folder.path());
        FakeSpeech speech;
        ModalDialogs dialogs;
        MainWindow window(station, {.dialogs = &dialogs,
                                    .openFile = [](const QString &) { return false; },
                                    .speech = &speech});
        station.start();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) state.SkipWithError("the window never showed");
        QCoreApplication::processEvents();
        state.SetIterationTime(double(started.nsecsElapsed()) / 1e9);
        shownMegabytes = statusMegabytes("VmRSS");
    }
    state.counters["rss_MB"] = shownMegabytes;
    state.counters["peak_MB"] = statusMegabytes("VmHWM");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Start)
    ->Arg(0)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void BM_SpeechStart(benchmark::State &state) {
    AudioEngine engine({.players = 1});
    for (auto _ : state) {
        EspeakVoice voice;
        EspeakSpeechEngine speech(voice, engine, 0);
    }
}
BENCHMARK(BM_SpeechStart)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
    // No desktop needed; a program started from a menu has one, which costs it no more.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
