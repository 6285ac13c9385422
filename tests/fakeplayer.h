#pragma once

#include <QStringList>

#include "playback/clock.h"
#include "playback/mediaplayer.h"

/// " @08:00:01.000" for a time heard at on the fake clock's steady clock (which runs with its
/// wall clock), nothing for at once.
inline QString heardAtText(HeardAt at) {
    if (at == kAtOnce) return {};
    return QStringLiteral(" @") + QDateTime::fromMSecsSinceEpoch(at / 1'000'000)
                                      .time()
                                      .toString(QStringLiteral("HH:mm:ss.zzz"));
}

/// A media player that records what it was asked to do; the test says when a file ends.
class FakePlayer : public MediaPlayer {
public:
    /// "levels L,R", "start PATH", "replay", "stop", "cancel" in the order asked; timed starts
    /// and stops with the time they are heard at (see heardAtText()).
    QStringList calls;
    QString file;
    bool stopped = true;
    /// What startReport() answers: heard on time unless a test says otherwise.
    StartReport report = StartReport::heard();

    void start(const QString &path, HeardAt at = kAtOnce) override {
        calls.append(QStringLiteral("start ") + path + heardAtText(at));
        file = path;
        stopped = false;
    }
    void replay() override {
        calls.append(QStringLiteral("replay"));
        stopped = false;
    }
    void stop(HeardAt at = kAtOnce) override {
        calls.append(QStringLiteral("stop") + heardAtText(at));
        stopped = true;
    }
    void cancelTimed() override { calls.append(QStringLiteral("cancel")); }
    bool isStopped() const override { return stopped; }
    void setLevels(int left, int right) override {
        calls.append(QStringLiteral("levels %1,%2").arg(left).arg(right));
    }
    StartReport startReport() const override { return report; }

    /// The file plays to its end.
    void finish() { stopped = true; }
    /// Forgets the calls so far.
    QStringList take() { return std::exchange(calls, {}); }
};

/// A clock the test sets. Its steady clock runs with its wall clock, so a start due at a
/// second's boundary is heard at that second's epoch time in ns.
class FakeClock : public Clock {
public:
    QDateTime now;
    qint64 currentMSecsSinceEpoch() const override { return now.toMSecsSinceEpoch(); }
    std::int64_t steadyNs() const override { return now.toMSecsSinceEpoch() * 1'000'000; }
};
