/*
 * Routes outlet calls to PlaybackChannel objects by number. Numbers 0 to 2 are the music channels
 * of m_channels, and 3 to 5 are the voice channels in m_voices when voice players were given. The
 * static rules turn a row's Zones text and path into a Placement carrying that number. startAt
 * turns a row's count into repeats for the channel. ReplayTick merges the replays of both sets
 * into one Plays array indexed by the same numbers.
 */
#include "zoneoutlet.h"

#include <limits>

#include "schedule/celltexts.h"

ZoneOutlet::ZoneOutlet(MediaPlayer &leftPlayer, MediaPlayer &rightPlayer, MediaPlayer &bothPlayer)
    : m_channels(leftPlayer, rightPlayer, bothPlayer) {}

ZoneOutlet::ZoneOutlet(MediaPlayer &leftPlayer, MediaPlayer &rightPlayer, MediaPlayer &bothPlayer,
                       MediaPlayer &leftVoice, MediaPlayer &rightVoice, MediaPlayer &bothVoice)
    : m_channels(leftPlayer, rightPlayer, bothPlayer),
      m_voices(std::make_unique<PlaybackChannels>(leftVoice, rightVoice, bothVoice)) {}

ZoneOutlet::~ZoneOutlet() = default;

Outlet::Placement ZoneOutlet::byZones(const QString &zonesCell, const QString & /*path*/) {
    return {PlaybackChannels::indexFor(zonesCell), zonesCell, false};
}

Outlet::Placement ZoneOutlet::byZonesAndVoice(const QString &zonesCell, const QString &path) {
    if (!CellText::isTextFile(path)) return byZones(zonesCell, path);
    return {kFirstVoiceChannel + PlaybackChannels::indexFor(zonesCell), zonesCell, true};
}

PlaybackChannel &ZoneOutlet::channel(int number) {
    // Numbers from kFirstVoiceChannel select the voice set, rebased to its own index: number 4 is
    // voice index 1, the right zone.
    if (number >= kFirstVoiceChannel && m_voices) {
        return *m_voices->all()[number - kFirstVoiceChannel];
    }
    return *m_channels.all()[number];
}

const PlaybackChannel &ZoneOutlet::channel(int number) const {
    if (number >= kFirstVoiceChannel && m_voices) {
        return *std::as_const(*m_voices).all()[number - kFirstVoiceChannel];
    }
    return *m_channels.all()[number];
}

PlayTicket ZoneOutlet::startAt(int number, const QString &path, int32_t plays, HeardAt at) {
    // With -1 the player loops by itself, so the channel keeps no replays.
    if (plays == -1) return channel(number).loopFileAt(path, at);
    // The plays less one, held within 32 bits.
    const int32_t repeats = plays == std::numeric_limits<int32_t>::min() ? plays : plays - 1;
    // For example, a count of 3 hands StartFileAt 2 repeats, which the channel keeps as replays
    // for the poll.
    return channel(number).StartFileAt(path, repeats, at);
}

void ZoneOutlet::haltAt(int number, HeardAt at) { channel(number).HaltAt(at); }

// The outlet-wide call takes no channel, so it commits every channel of both sets.
void ZoneOutlet::commitTimed() {
    for (PlaybackChannel *each : m_channels.all()) each->commitTimed();
    if (m_voices) {
        for (PlaybackChannel *each : m_voices->all()) each->commitTimed();
    }
}

void ZoneOutlet::cancelTimed(int number) { channel(number).cancelTimed(); }

PlayTicket ZoneOutlet::preview(int number, const QString &path, int32_t /*plays*/) {
    return channel(number).StartFile(path);
}

void ZoneOutlet::StopAll() {
    m_channels.StopAll();
    if (m_voices) m_voices->StopAll();
}

PlayReport ZoneOutlet::report(int number, PlayTicket play) const {
    return channel(number).player().report(play);
}

// Music replays fill slots 0 to 2 and voice replays start at kFirstVoiceChannel, so each slot
// matches the number the rules give. Without voice players those slots stay value-initialised.
Outlet::Plays ZoneOutlet::ReplayTick() {
    Plays plays{};
    const auto music = m_channels.ReplayTick();
    std::copy(music.begin(), music.end(), plays.begin());
    if (m_voices) {
        const auto spoken = m_voices->ReplayTick();
        std::copy(spoken.begin(), spoken.end(), plays.begin() + kFirstVoiceChannel);
    }
    return plays;
}

// A channel owes replays while repeats from its last start's count remain.
bool ZoneOutlet::owesReplays(int number) const { return channel(number).repeatsLeft() > 0; }
