#include "resampler.h"

#include <soxr.h>

#include "audio/audiolog.h"

Resampler::Resampler(std::shared_ptr<StereoSource> source, int outputRate)
    : m_source(std::move(source)), m_outputRate(outputRate) {
    if (m_source->sampleRate() == m_outputRate) return;
    // High quality (20-bit, flat to 95 % of the band) in one thread: the decoder thread must
    // not fan out over the two cores the device thread also needs.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    m_soxr = soxr_create(m_source->sampleRate(), m_outputRate, 2, &error, &io, &quality, &runtime);
    if (error) {
        qCWarning(lcAudio, "Resampler from %d Hz failed (%s); playing unconverted",
                  m_source->sampleRate(), error);
        m_soxr = nullptr;
    }
    m_input.resize(2 * kInputFrames);
}

Resampler::~Resampler() {
    if (m_soxr) soxr_delete(m_soxr);
}

StereoSource::ReadResult Resampler::read(float *out, int maxFrames) {
    if (!m_soxr) return m_source->read(out, maxFrames);
    int done = 0;
    while (done < maxFrames) {
        if (m_inputPos == m_inputFrames && !m_sourceEnded) {
            const ReadResult got = m_source->read(m_input.data(), kInputFrames);
            m_inputFrames = got.frames;
            m_inputPos = 0;
            m_sourceEnded = got.status == Status::Ended;
            if (got.frames == 0 && got.status == Status::NoDataYet) {
                return {done, Status::NoDataYet};
            }
        }
        std::size_t used = 0;
        std::size_t made = 0;
        const std::size_t room = static_cast<std::size_t>(maxFrames - done);
        if (m_inputPos < m_inputFrames) {
            soxr_process(m_soxr, m_input.data() + 2 * m_inputPos,
                         static_cast<std::size_t>(m_inputFrames - m_inputPos), &used,
                         out + 2 * done, room, &made);
            m_inputPos += static_cast<int>(used);
            done += static_cast<int>(made);
            if (used == 0 && made == 0) break;  // cannot happen with room; never spin
        } else {
            // The source has ended: a null input drains what the filter still holds.
            soxr_process(m_soxr, nullptr, 0, nullptr, out + 2 * done, room, &made);
            done += static_cast<int>(made);
            if (made < room) return {done, Status::Ended};
        }
    }
    return {done, Status::Data};
}
