#include "playback/schedulecheck.h"
