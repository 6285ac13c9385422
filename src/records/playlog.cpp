#include "playlog.h"

bool PlayEvent::isFailure() const {
    return event == QLatin1String("missing") || event == QLatin1String("unplayable") ||
           event == QLatin1String("missed");
}
