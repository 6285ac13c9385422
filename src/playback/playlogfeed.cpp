/*
 * Feeds the play log: the runner's events are appended as they come, and output state changes pass
 * through a 300 ms single-shot timer, so only a settled state that differs from the last one told
 * is logged as an "output" event.
 */
#include "playlogfeed.h"

#include <QTimer>

#include "audio/audiooutput.h"
#include "playback/schedulerunner.h"
#include "records/playlog.h"

using namespace Qt::Literals::StringLiterals;

void feedPlayLog(ScheduleRunner &runner, AudioOutput &output, PlayLog &playLog) {
    QObject::connect(&runner, &ScheduleRunner::played, &playLog, &PlayLog::append);
    runner.setOutputState([&output] { return output.stateText(); });
    followSettledOutput(output, &playLog, [&playLog](const QString &state) {
        PlayEvent event;
        event.event = u"output"_s;
        event.detail = state;
        playLog.append(event);
    });
}

void followSettledOutput(AudioOutput &output, QObject *context,
                         std::function<void(const QString &state)> said) {
    // Told once it has rested this long, and only when it differs from what was told last.
    auto *settle = new QTimer(context);
    settle->setSingleShot(true);
    settle->setInterval(300);
    // Shared by the slot's copies, it holds the last state told; it starts empty, so the first
    // settled state that is not empty is told.
    auto told = std::make_shared<QString>();
    // The slot's receiver is context, so it stops when context is destroyed; output is held by
    // reference and must outlive it.
    QObject::connect(settle, &QTimer::timeout, context, [&output, told, said = std::move(said)] {
        const QString state = output.stateText();
        if (state == *told) return;
        *told = state;
        said(state);
    });
    // Every change restarts the timer: changes 100 ms apart are told once, 300 ms after the last.
    QObject::connect(&output, &AudioOutput::stateChanged, settle, qOverload<>(&QTimer::start));
    settle->start();
}
