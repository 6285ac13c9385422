#pragma once

class AudioOutput;
class PlayLog;
class ScheduleRunner;

/// Feeds the play log: every event of the runner, and each change of where the sound goes
/// (an "output" line with the state it settles in), the state at start included.
void feedPlayLog(ScheduleRunner &runner, AudioOutput &output, PlayLog &playLog);
