#include "launch/datafolder.h"
