#include "launch/commandline.h"
