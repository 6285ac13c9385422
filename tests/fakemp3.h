#pragma once

#include <QStringList>

#include "fakeplayer.h"
#include "playback/mediaplayer.h"

/// The compact player's stream, recording "play COUNT PATH", "stop" and "cancel", timed ones
/// with the time they are heard at.
class FakeMp3 : public Mp3Playback {
public:
    QStringList calls;
    bool playing = false;
    /// What its plays answer, and the clock its timed plays wait on.
    FakePlays plays;

    PlayTicket Play(int count, const QString &path, HeardAt at = kAtOnce) override {
        calls.append(QStringLiteral("play %1 ").arg(count) + path + heardAtText(at));
        playing = true;
        return plays.begin(at);
    }
    void Stop(HeardAt at = kAtOnce) override {
        calls.append(QStringLiteral("stop") + heardAtText(at));
        playing = false;
        plays.end(PlayReport::Ending::Stopped);
    }
    void cancelTimed() override {
        calls.append(QStringLiteral("cancel"));
        plays.cancel();
    }
    PlayReport report(PlayTicket play) const override { return plays.of(play); }
    bool isPlaying() const override { return playing; }
};
