/*
 * Defines the speech module's logging category, named quillmere.speech.
 */
#include "speechlog.h"

Q_LOGGING_CATEGORY(lcSpeech, "quillmere.speech")
