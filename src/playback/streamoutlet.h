#pragma once

#include "playback/outlet.h"

/// The compact player's outlet: one stream for every row, whatever its zones, which plays a
/// row's count by itself, so that nothing is owed to a poll; template days play the schedule's
/// own rows.
class StreamOutlet : public Outlet {
public:
    explicit StreamOutlet(Mp3Playback &stream) : m_stream(stream) {}

    int channelCount() const override { return 1; }
    ChannelRule channelRule() const override { return &oneStream; }
    bool templatesApply() const override { return false; }

    /// Plays the file `plays` times back to back; -1 until an end time or a stop, and any
    /// other count below one once.
    PlayTicket startAt(int channel, const QString &path, int32_t plays, HeardAt at) override;
    void haltAt(int channel, HeardAt at) override;
    void commitTimed() override {}
    void cancelTimed(int channel) override;
    /// Plays the file with the row's count, as a scheduled start does.
    PlayTicket preview(int channel, const QString &path, int32_t plays) override;
    void StopAll() override { m_stream.Stop(); }
    PlayReport report(int channel, PlayTicket play) const override;

    Plays ReplayTick() override { return {}; }
    bool owesReplays(int /*channel*/) const override { return false; }
    int32_t replaysOwed(int /*channel*/) const override { return 0; }

private:
    // A text file is a file like any other here: one that is not playable audio.
    static Placement oneStream(const QString & /*zonesCell*/, const QString & /*path*/) {
        return {};
    }

    Mp3Playback &m_stream;
};
