#include "console/headlessplayer.h"
