/*
 * Passes each outlet call to the one Mp3Playback stream and ignores the channel number, since
 * every row of this outlet shares that stream.
 */
#include "streamoutlet.h"

PlayTicket StreamOutlet::startAt(int /*channel*/, const QString &path, int32_t plays, HeardAt at) {
    return m_stream.Play(plays, path, at);
}

void StreamOutlet::haltAt(int /*channel*/, HeardAt at) { m_stream.Stop(at); }

void StreamOutlet::cancelTimed(int /*channel*/) { m_stream.cancelTimed(); }

PlayTicket StreamOutlet::preview(int /*channel*/, const QString &path, int32_t plays) {
    return m_stream.Play(plays, path);
}

PlayReport StreamOutlet::report(int /*channel*/, PlayTicket play) const {
    return m_stream.report(play);
}
