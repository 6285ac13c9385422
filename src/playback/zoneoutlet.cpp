#include "zoneoutlet.h"

#include <limits>

ZoneOutlet::ZoneOutlet(MediaPlayer &leftPlayer, MediaPlayer &rightPlayer, MediaPlayer &bothPlayer)
    : m_channels(leftPlayer, rightPlayer, bothPlayer) {}

PlayTicket ZoneOutlet::startAt(int number, const QString &path, int32_t plays, HeardAt at) {
    if (plays == -1) return channel(number).loopFileAt(path, at);
    // The plays less one, held within 32 bits.
    const int32_t repeats = plays == std::numeric_limits<int32_t>::min() ? plays : plays - 1;
    return channel(number).StartFileAt(path, repeats, at);
}

void ZoneOutlet::haltAt(int number, HeardAt at) { channel(number).HaltAt(at); }

void ZoneOutlet::commitTimed() {
    for (PlaybackChannel *each : m_channels.all()) each->commitTimed();
}

void ZoneOutlet::cancelTimed(int number) { channel(number).cancelTimed(); }

PlayTicket ZoneOutlet::preview(int number, const QString &path, int32_t /*plays*/) {
    return channel(number).StartFile(path);
}

PlayReport ZoneOutlet::report(int number, PlayTicket play) const {
    return channel(number).player().report(play);
}

bool ZoneOutlet::owesReplays(int number) const { return channel(number).repeatsLeft() > 0; }
