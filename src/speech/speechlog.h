#pragma once

#include <QLoggingCategory>

// The speech module's one logging category. Never used on espeak-ng's thread.
Q_DECLARE_LOGGING_CATEGORY(lcSpeech)
