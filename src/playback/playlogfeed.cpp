#include "playlogfeed.h"

#include "audio/audiooutput.h"
#include "playback/schedulerunner.h"
#include "records/playlog.h"

using namespace Qt::Literals::StringLiterals;

void feedPlayLog(ScheduleRunner &runner, AudioOutput &output, PlayLog &playLog) {
    QObject::connect(&runner, &ScheduleRunner::played, &playLog, &PlayLog::append);
    const auto logState = [&playLog](const QString &state) {
        PlayEvent event;
        event.event = u"output"_s;
        event.detail = state;
        playLog.append(event);
    };
    logState(output.stateText());
    QObject::connect(&output, &AudioOutput::stateChanged, &playLog, logState);
}
