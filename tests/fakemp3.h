#pragma once

#include <QStringList>

#include "playback/mediaplayer.h"

/// The compact player's stream, recording "play COUNT PATH" and "stop".
class FakeMp3 : public Mp3Playback {
public:
    QStringList calls;

    void Play(int count, const QString &path) override {
        calls.append(QStringLiteral("play %1 ").arg(count) + path);
    }
    void Stop() override { calls.append(QStringLiteral("stop")); }
};
