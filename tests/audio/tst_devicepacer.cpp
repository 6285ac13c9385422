#include <QTest>
#include <algorithm>
#include <cstdint>

#include "audio/devicepacer.h"

namespace {

constexpr int kRate = 48000;
constexpr int kBufferFrames = 1920;  // 40 ms, as ALSA gives for the output's latency
constexpr int kPeriodFrames = 480;
constexpr std::int64_t kHourNs = 3600LL * 1'000'000'000;

// A sound card whose clock runs `ppm` off its nominal rate, on a simulated timeline: from the
// first write it plays its buffer at its own pace, and counts each time it finds it empty. A
// card that takes everything at once (ALSA's file plugin) has room without end.
class SimulatedCard {
public:
    SimulatedCard(double ppm, bool takesEverything)
        : m_framesPerNs(kRate * (1 + ppm / 1e6) / 1e9), m_takesEverything(takesEverything) {}

    void advanceTo(std::int64_t nowNs) {
        if (m_written > 0) {
            m_played += double(nowNs - m_lastNs) * m_framesPerNs;
            if (m_played > double(m_written)) {
                ++m_underruns;
                m_played = double(m_written);
            }
        }
        m_lastNs = nowNs;
    }
    std::int64_t room() const {
        return m_takesEverything ? std::int64_t(1) << 40
                                 : kBufferFrames - (m_written - std::int64_t(m_played));
    }
    void write(std::int64_t frames) {
        m_written += frames;
        if (m_takesEverything) m_played = double(m_written);
    }
    std::int64_t written() const { return m_written; }
    int underruns() const { return m_underruns; }

private:
    const double m_framesPerNs;
    const bool m_takesEverything;
    std::int64_t m_written = 0;
    double m_played = 0;
    std::int64_t m_lastNs = 0;
    int m_underruns = 0;
};

// The output thread's loop over a simulated hour: look at the card's room, write what the pacer
// allows, sleep until it says. A busy machine wakes the thread up to 3 ms late, and once in a
// while 25 ms late.
void playAnHour(DevicePacer &pacer, SimulatedCard &card) {
    std::int64_t now = 0;
    pacer.restart(now);
    for (std::uint64_t wake = 0; now < kHourNs; ++wake) {
        card.advanceTo(now);
        const std::int64_t room = card.room();
        if (const std::int64_t frames = pacer.framesToWrite(room, now); frames > 0) {
            card.write(frames);
            pacer.wrote(frames);
            continue;
        }
        const std::int64_t lateNs =
            wake % 997 == 0 ? 25'000'000 : std::int64_t(wake % 4) * 1'000'000;
        now = std::max(now + 1, pacer.nextLookNs(room, now) + lateNs);
    }
}

}  // namespace

// A card is played at its own clock's pace, whatever the system clock says.
class TestDevicePacer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A card running fast would drain a buffer fed at the system clock's pace (a 40 ms buffer
    // lasts about three minutes at 200 ppm); one running slow would be overfilled. Paced by
    // its room, neither ever runs out over an hour of continuous play.
    void followsACardsOwnClock_data() {
        QTest::addColumn<double>("ppm");
        QTest::newRow("200 ppm fast") << 200.0;
        QTest::newRow("200 ppm slow") << -200.0;
        QTest::newRow("on time") << 0.0;
    }
    void followsACardsOwnClock() {
        QFETCH(double, ppm);
        DevicePacer pacer(kRate, kBufferFrames, kPeriodFrames);
        SimulatedCard card(ppm, false);
        playAnHour(pacer, card);
        QCOMPARE(card.underruns(), 0);
        // Everything the card played, and no more than a buffer besides.
        const double played = kRate * 3600.0 * (1 + ppm / 1e6);
        QCOMPARE_GE(double(card.written()), played);
        QCOMPARE_LE(double(card.written()), played + kBufferFrames + kPeriodFrames);
    }

    // A device that takes everything at once is held to about real time: within the margin of
    // the nominal rate, neither racing ahead nor falling behind.
    void holdsADeviceWithoutAClockToRealTime() {
        DevicePacer pacer(kRate, kBufferFrames, kPeriodFrames);
        SimulatedCard card(0, true);
        playAnHour(pacer, card);
        const double hour = kRate * 3600.0;
        QCOMPARE_GE(double(card.written()), hour);
        QCOMPARE_LE(double(card.written()), hour * (1 + DevicePacer::kRateMargin) + kBufferFrames);
    }
};

QTEST_GUILESS_MAIN(TestDevicePacer)
#include "tst_devicepacer.moc"
