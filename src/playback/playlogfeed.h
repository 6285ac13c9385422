#pragma once

#include <functional>

class AudioOutput;
class QObject;
class QString;
class PlayLog;
class ScheduleRunner;

/// Feeds the play log: every event of the runner, and each change of where the sound goes
/// (an "output" line with the state it settles in), the state at start included.
void feedPlayLog(ScheduleRunner &runner, AudioOutput &output, PlayLog &playLog);

/// Tells `said` where the sound goes now and each time that changes, once the state has
/// settled: the output passes through states for a moment while it connects or makes a stream
/// anew. Follows as long as `context` lives.
void followSettledOutput(AudioOutput &output, QObject *context,
                         std::function<void(const QString &state)> said);
