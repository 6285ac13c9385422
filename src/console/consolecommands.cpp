#include "console/consolecommands.h"
