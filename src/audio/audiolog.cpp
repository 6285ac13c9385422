#include "audiolog.h"

// Its debug lines (each file a player starts) are off unless asked for:
// QT_LOGGING_RULES="quillmere.audio.debug=true". The headless player's log, which a service
// writes to the journal, says each play once already, in its own words.
Q_LOGGING_CATEGORY(lcAudio, "quillmere.audio", QtInfoMsg)
