#pragma once

#include <QString>
#include <array>
#include <cstdint>

#include "playback/mediaplayer.h"

/// Where the runner's plays go: a few numbered channels, each sounding one play at a time, and
/// the rule that gives a row its channel. The full player's zone channels (ZoneOutlet) and the
/// compact player's one stream (StreamOutlet) implement it, so that the runner walks, starts,
/// halts and logs alike for both.
///
/// Channel numbers run from 0 to channelCount() - 1. A timed start or halt waits for its time
/// while what plays goes on; a start or a stop at once (a preview, the stop button, a replay)
/// leaves it standing.
class Outlet {
public:
    /// The most channels an outlet has: the full player's left, right and both zones, for
    /// music and for texts read aloud.
    static constexpr int kMostChannels = 6;
    /// Where a row plays: its channel, its zones as the play log tells them (none where the
    /// Zones cell does not choose the channel), and whether its file is read aloud.
    struct Placement {
        int channel = 0;
        QString zones;
        bool spoken = false;
    };
    /// Where a row plays, by the text of its Zones cell and its music file. A plain function
    /// rather than a question to an outlet, so that the rows of any second can be walked
    /// without one.
    using ChannelRule = Placement (*)(const QString &zonesCell, const QString &path);
    /// One play of each channel, kNoPlay where there is none.
    using Plays = std::array<PlayTicket, kMostChannels>;

    virtual ~Outlet() = default;

    virtual int channelCount() const = 0;
    virtual ChannelRule channelRule() const = 0;
    /// Where a row whose Zones cell holds `zonesCell` and whose music cell `path` plays, by the
    /// rule.
    Placement place(const QString &zonesCell, const QString &path) const {
        return channelRule()(zonesCell, path);
    }
    /// Whether a template day plays its template's rows: the compact player keeps no
    /// templates, and plays the schedule's own rows on every day.
    virtual bool templatesApply() const = 0;

    /// A scheduled start: plays the file `plays` times from `at` on (the number a PlayCount
    /// cell holds; what a count below one does is the outlet's to say), replacing what the
    /// channel plays then. A count kept by the outlet changes when the second comes
    /// (commitTimed()), so that until then the play under way keeps its own.
    virtual PlayTicket startAt(int channel, const QString &path, int32_t plays, HeardAt at) = 0;
    /// A scheduled halt of the channel from `at` on; what it still owed is dropped when the
    /// second comes.
    virtual void haltAt(int channel, HeardAt at) = 0;
    /// The second of the timed starts and halts has come: their counts take effect.
    virtual void commitTimed() = 0;
    /// Drops the timed start or halt that waits on the channel and has not come yet.
    virtual void cancelTimed(int channel) = 0;
    /// Plays a row's file at once for the operator to hear, with the row's count where the
    /// outlet plays counts itself; a count it keeps for replays is left alone.
    virtual PlayTicket preview(int channel, const QString &path, int32_t plays) = 0;
    /// Stops every channel at once and drops what they still owed; timed starts and halts
    /// still come.
    virtual void StopAll() = 0;
    /// What became of one of the channel's plays.
    virtual PlayReport report(int channel, PlayTicket play) const = 0;

    /// The once-a-second poll: plays finished files again while their channels owe replays.
    /// The plays it started, by channel.
    virtual Plays ReplayTick() = 0;
    /// Whether the channel still owes replays of its file, which the poll plays.
    virtual bool owesReplays(int channel) const = 0;
    /// How many: -1 until stopped.
    virtual int32_t replaysOwed(int channel) const = 0;
    /// Whether any channel does: the poll has nothing to do otherwise.
    bool replaysOwed() const {
        for (int channel = 0; channel < channelCount(); ++channel) {
            if (owesReplays(channel)) return true;
        }
        return false;
    }
};
