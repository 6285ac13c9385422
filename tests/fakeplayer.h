#pragma once

#include <QStringList>

#include "playback/clock.h"
#include "playback/mediaplayer.h"

/// A media player that records what it was asked to do; the test says when a file ends.
class FakePlayer : public MediaPlayer {
public:
    /// "levels L,R", "start PATH", "replay", "stop", in the order asked.
    QStringList calls;
    QString file;
    bool stopped = true;

    void start(const QString &path) override {
        calls.append(QStringLiteral("start ") + path);
        file = path;
        stopped = false;
    }
    void replay() override {
        calls.append(QStringLiteral("replay"));
        stopped = false;
    }
    void stop() override {
        calls.append(QStringLiteral("stop"));
        stopped = true;
    }
    bool isStopped() const override { return stopped; }
    void setLevels(int left, int right) override {
        calls.append(QStringLiteral("levels %1,%2").arg(left).arg(right));
    }

    /// The file plays to its end.
    void finish() { stopped = true; }
    /// Forgets the calls so far.
    QStringList take() { return std::exchange(calls, {}); }
};

/// A clock the test sets.
class FakeClock : public Clock {
public:
    QDateTime now;
    qint64 currentMSecsSinceEpoch() const override { return now.toMSecsSinceEpoch(); }
};
