#pragma once

#include <memory>

#include "playback/outlet.h"
#include "playback/playbackchannel.h"

/// The full player's outlet: the left-zone, right-zone and both-zones channels, which a row's
/// Zones text picks (PlaybackChannels::indexFor), and, when it has voice players, three more
/// for the rows whose file is a text read aloud (CellText::isTextFile), so that a spoken row
/// never takes the music of its zones off: the speech sounds over it. Each plays a file once and
/// keeps the rest of a row's count as replays, which the once-a-second poll plays; a count of -1
/// the player loops by itself. Template days apply.
class ZoneOutlet : public Outlet {
public:
    /// The voice channels' numbers follow the music's: left, right and both zones.
    static constexpr int kFirstVoiceChannel = 3;

    /// Music only: a text file is played as any file (one that is not playable audio).
    ZoneOutlet(MediaPlayer &leftPlayer, MediaPlayer &rightPlayer, MediaPlayer &bothPlayer);
    /// Music, and the players that read texts aloud on the left, right and both zones.
    ZoneOutlet(MediaPlayer &leftPlayer, MediaPlayer &rightPlayer, MediaPlayer &bothPlayer,
               MediaPlayer &leftVoice, MediaPlayer &rightVoice, MediaPlayer &bothVoice);
    ~ZoneOutlet() override;

    int channelCount() const override { return m_voices ? 2 * kFirstVoiceChannel : 3; }
    ChannelRule channelRule() const override { return m_voices ? &byZonesAndVoice : &byZones; }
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
    void StopAll() override;
    PlayReport report(int channel, PlayTicket play) const override;

    Plays ReplayTick() override;
    bool owesReplays(int channel) const override;
    int32_t replaysOwed(int number) const override { return channel(number).repeatsLeft(); }

    /// The three music channels, in the order of their numbers: left, right and both zones.
    PlaybackChannels &channels() { return m_channels; }
    /// The three voice channels likewise (channels 3 to 5); none without voice players.
    PlaybackChannels *voices() { return m_voices.get(); }

    /// The rules: by the Zones text alone, or a text file on the voice channel of its zones.
    static Placement byZones(const QString &zonesCell, const QString &path);
    static Placement byZonesAndVoice(const QString &zonesCell, const QString &path);

private:
    PlaybackChannel &channel(int number);
    const PlaybackChannel &channel(int number) const;

    PlaybackChannels m_channels;
    std::unique_ptr<PlaybackChannels> m_voices;
};
