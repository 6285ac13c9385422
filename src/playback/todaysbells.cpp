#include "playback/todaysbells.h"
