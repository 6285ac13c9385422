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
    /// What startReport() answers: heard on time unless a test says otherwise.
    StartReport report = StartReport::heard();

    void Play(int count, const QString &path, HeardAt at = kAtOnce) override {
        calls.append(QStringLiteral("play %1 ").arg(count) + path + heardAtText(at));
        playing = true;
    }
    void Stop(HeardAt at = kAtOnce) override {
        calls.append(QStringLiteral("stop") + heardAtText(at));
        playing = false;
    }
    void cancelTimed() override { calls.append(QStringLiteral("cancel")); }
    StartReport startReport() const override { return report; }
    bool isPlaying() const override { return playing; }
};
