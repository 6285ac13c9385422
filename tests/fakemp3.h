#pragma once

#include <QStringList>

#include "fakeplayer.h"
#include "playback/mediaplayer.h"

/// The compact player's stream, recording "play COUNT PATH", "stop" and "cancel", timed ones
/// with the time they are heard at.
class FakeMp3 : public Mp3Playback {
public:
    QStringList calls;

    void Play(int count, const QString &path, HeardAt at = kAtOnce) override {
        calls.append(QStringLiteral("play %1 ").arg(count) + path + heardAtText(at));
    }
    void Stop(HeardAt at = kAtOnce) override {
        calls.append(QStringLiteral("stop") + heardAtText(at));
    }
    void cancelTimed() override { calls.append(QStringLiteral("cancel")); }
};
