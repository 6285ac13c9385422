#include "launch/autostart.h"
