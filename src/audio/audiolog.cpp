#include "audiolog.h"

Q_LOGGING_CATEGORY(lcAudio, "quillmere.audio")
