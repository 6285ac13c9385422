#include "nulloutput.h"

#include "audio/audioengine.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Rendered in steps of this much, each when the clock says it is due.
constexpr int kStepMs = 10;

}  // namespace

QString NullOutput::text() { return u"无声音输出：静音运行"_s; }

NullOutput::NullOutput(RenderShared &shared)
    : m_shared(shared),
      m_buffer(std::size_t(2 * shared.rate * kStepMs / 1000)),
      m_clockStart(Clock::now()),
      // Taking over in the middle of a file (a server lost), it goes on at once; a play begun
      // before it was made wakes it.
      m_resting(!shared.engine.hadActivePlay()),
      m_playsWhenResting(shared.playsRendered()) {
    m_shared.resetIdle();
}

NullOutput::Clock::time_point NullOutput::service() {
    AudioEngine &engine = m_shared.engine;
    if (m_resting) {
        if (engine.playsBegun() == m_playsWhenResting) return Clock::time_point::max();
        m_resting = false;
        m_shared.resetIdle();
        m_clockStart = Clock::now();
        m_framesRendered = 0;
    }
    const int rate = m_shared.rate;
    const auto startNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_clockStart.time_since_epoch())
            .count();
    const std::int64_t due = (RenderShared::nowNs() - startNs) * rate / 1'000'000'000;
    const int step = int(m_buffer.size() / 2);
    while (m_framesRendered + step <= due) {
        const std::uint64_t playsBefore = engine.playsBegun();
        // Heard, if anyone listened, when the pacing clock says it is due.
        engine.setReachingDevice(false);
        engine.render(m_buffer.data(), step, startNs + m_framesRendered * 1'000'000'000 / rate);
        m_framesRendered += step;
        if (m_shared.restDue(playsBefore, step)) {
            m_resting = true;
            m_playsWhenResting = playsBefore;
            return Clock::time_point::max();
        }
    }
    return m_clockStart +
           std::chrono::nanoseconds((m_framesRendered + step) * 1'000'000'000 / rate);
}

QString NullOutput::stateText() const { return text(); }
