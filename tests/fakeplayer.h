#pragma once

#include <QHash>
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

/// The plays of a fake player: the last one answers as the test says (`report`), with the
/// ending the player gave it; those before it keep what they were when they were replaced.
struct FakePlays {
    /// What the current play answers once its time has come: heard on time unless a test says
    /// otherwise.
    PlayReport report = PlayReport::heard();
    /// When set, a timed play waits until its time on this clock; otherwise it answers at once.
    const Clock *clock = nullptr;

    PlayTicket begin(HeardAt at) {
        retire(PlayReport::Ending::Replaced);
        m_at = at;
        m_ending = PlayReport::Ending::None;
        return ++m_current;
    }
    /// The current play ends: played out, or stopped.
    void end(PlayReport::Ending ending) {
        if (m_current != kNoPlay && m_ending == PlayReport::Ending::None) m_ending = ending;
    }
    /// A timed play not yet come is dropped.
    void cancel() {
        if (m_current == kNoPlay || current().state != PlayReport::State::Waiting) return;
        PlayReport dropped;
        dropped.state = PlayReport::State::Dropped;
        m_past.insert(std::exchange(m_current, kNoPlay), dropped);
    }
    PlayReport of(PlayTicket play) const {
        if (play != kNoPlay && play == m_current) return current();
        PlayReport dropped;
        dropped.state = PlayReport::State::Dropped;
        return m_past.value(play, dropped);
    }

private:
    PlayReport current() const {
        PlayReport answer;
        if (clock && m_at != kAtOnce && clock->steadyNs() < m_at) {
            if (m_ending != PlayReport::Ending::None) answer.state = PlayReport::State::Dropped;
            return answer;
        }
        answer = report;
        if (answer.state == PlayReport::State::Heard) answer.ending = m_ending;
        return answer;
    }
    void retire(PlayReport::Ending ending) {
        if (m_current == kNoPlay) return;
        PlayReport last = current();
        if (last.state == PlayReport::State::Waiting) last.state = PlayReport::State::Dropped;
        if (last.state == PlayReport::State::Heard && last.ending == PlayReport::Ending::None) {
            last.ending = ending;
        }
        m_past.insert(m_current, last);
    }

    PlayTicket m_current = kNoPlay;
    HeardAt m_at = kAtOnce;
    PlayReport::Ending m_ending = PlayReport::Ending::None;
    QHash<PlayTicket, PlayReport> m_past;
};

/// A media player that records what it was asked to do; the test says when a file ends.
class FakePlayer : public MediaPlayer {
public:
    /// "levels L,R", "start PATH", "loop PATH" (until stopped), "replay", "stop", "cancel" in
    /// the order asked; timed starts and stops with the time they are heard at (see
    /// heardAtText()).
    QStringList calls;
    QString file;
    bool stopped = true;
    /// What its plays answer, and the clock its timed plays wait on.
    FakePlays plays;

    PlayTicket start(const QString &path, HeardAt at = kAtOnce,
                     bool untilStopped = false) override {
        calls.append((untilStopped ? QStringLiteral("loop ") : QStringLiteral("start ")) + path +
                     heardAtText(at));
        file = path;
        stopped = false;
        return plays.begin(at);
    }
    PlayTicket replay() override {
        calls.append(QStringLiteral("replay"));
        stopped = false;
        return plays.begin(kAtOnce);
    }
    void stop(HeardAt at = kAtOnce) override {
        calls.append(QStringLiteral("stop") + heardAtText(at));
        stopped = true;
        plays.end(PlayReport::Ending::Stopped);
    }
    void cancelTimed() override {
        calls.append(QStringLiteral("cancel"));
        plays.cancel();
    }
    bool isStopped() const override { return stopped; }
    void setLevels(int left, int right) override {
        calls.append(QStringLiteral("levels %1,%2").arg(left).arg(right));
    }
    PlayReport report(PlayTicket play) const override { return plays.of(play); }

    /// The file plays to its end.
    void finish() {
        stopped = true;
        plays.end(PlayReport::Ending::Finished);
    }
    /// Forgets the calls so far.
    QStringList take() { return std::exchange(calls, {}); }
};

/// A clock the test sets. Its steady clock runs with its wall clock, so a start due at a
/// second's boundary is heard at that second's epoch time in ns.
class FakeClock : public Clock {
public:
    QDateTime now;
    ClockSync sync;  // what it says of its time service: unknown unless a test sets it
    qint64 currentMSecsSinceEpoch() const override { return now.toMSecsSinceEpoch(); }
    std::int64_t steadyNs() const override { return now.toMSecsSinceEpoch() * 1'000'000; }
    ClockSync syncState() const override { return sync; }
};

/// The system's clock, whose steady clock runs with its wall clock, so that a timed start reads
/// as the wall time it is heard at (see heardAtText()).
class WallClock : public Clock {
public:
    qint64 currentMSecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
    std::int64_t steadyNs() const override { return currentMSecsSinceEpoch() * 1'000'000; }
};
