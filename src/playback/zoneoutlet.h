#pragma once

#include "playback/outlet.h"
#include "playback/playbackchannel.h"

/// The full player's outlet: the left-zone, right-zone and both-zones channels, which a row's
/// Zones text picks (PlaybackChannels::indexFor). Each plays a file once and keeps the rest of
/// a row's count as replays, which the once-a-second poll plays; a count of -1 the player
/// loops by itself. Template days apply.
class ZoneOutlet : public Outlet {
public:
    ZoneOutlet(MediaPlayer &leftPlayer, MediaPlayer &rightPlayer, MediaPlayer &bothPlayer);

    int channelCount() const override { return kMostChannels; }
    ChannelRule channelRule() const override { return &byZones; }
    bool templatesApply() const override { return true; }

    /// Plays the file once and gives the channel the rest of the count as replays: "3" plays
    /// it again twice, and a count of one or less not at all; -1 plays it over and over without
    /// a gap until an end time, another start or a stop.
    PlayTicket startAt(int channel, const QString &path, int32_t plays, HeardAt at) override;
    void haltAt(int channel, HeardAt at) override;
    void commitTimed() override;
    void cancelTimed(int channel) override;
    /// Plays the file once, whatever the count.
    PlayTicket preview(int channel, const QString &path, int32_t plays) override;
    void StopAll() override { m_channels.StopAll(); }
    PlayReport report(int channel, PlayTicket play) const override;

    Plays ReplayTick() override { return m_channels.ReplayTick(); }
    bool owesReplays(int channel) const override;
    int32_t replaysOwed(int number) const override { return channel(number).repeatsLeft(); }

    /// The three channels, in the order of their numbers: left, right and both zones.
    PlaybackChannels &channels() { return m_channels; }

private:
    static Placement byZones(const QString &zonesCell) {
        return {PlaybackChannels::indexFor(zonesCell), zonesCell};
    }
    PlaybackChannel &channel(int number) { return *m_channels.all()[number]; }
    const PlaybackChannel &channel(int number) const { return *m_channels.all()[number]; }

    PlaybackChannels m_channels;
};
