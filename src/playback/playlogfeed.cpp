#include "playlogfeed.h"

#include <QTimer>

#include "audio/audiooutput.h"
#include "playback/schedulerunner.h"
#include "records/playlog.h"

using namespace Qt::Literals::StringLiterals;

void feedPlayLog(ScheduleRunner &runner, AudioOutput &output, PlayLog &playLog) {
    QObject::connect(&runner, &ScheduleRunner::played, &playLog, &PlayLog::append);
    runner.setOutputState([&output] { return output.stateText(); });
    // The output passes through states for a moment while it connects ("声音服务器" until the
    // device has a name): the log gets the state it settles in, once.
    auto *settle = new QTimer(&playLog);
    settle->setSingleShot(true);
    settle->setInterval(300);
    auto logged = std::make_shared<QString>();
    QObject::connect(settle, &QTimer::timeout, &playLog, [&output, &playLog, logged] {
        const QString state = output.stateText();
        if (state == *logged) return;
        *logged = state;
        PlayEvent event;
        event.event = u"output"_s;
        event.detail = state;
        playLog.append(event);
    });
    QObject::connect(&output, &AudioOutput::stateChanged, settle, qOverload<>(&QTimer::start));
    settle->start();
}
