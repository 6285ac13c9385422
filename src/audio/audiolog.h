#pragma once

#include <QLoggingCategory>

// The audio module's one logging category. Never used on the audio thread.
Q_DECLARE_LOGGING_CATEGORY(lcAudio)
