#include "filesource.h"

#include <sndfile.h>

#include <QFile>
#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

std::unique_ptr<FileSource> FileSource::open(const QString &path, int plays, QString *error) {
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        // libsndfile answers "not a regular file" for a missing one; say what it is.
        *error = QFile::exists(path) ? QString::fromUtf8(sf_strerror(nullptr)) : u"no such file"_s;
        return nullptr;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        *error = u"no audio channels"_s;
        return nullptr;
    }
    std::unique_ptr<FileSource> source(
        new FileSource(file, info.samplerate, info.channels, info.frames, plays));
    if (!source->decodeChunk()) {
        *error = u"the file holds no audio"_s;
        return nullptr;
    }
    return source;
}

FileSource::FileSource(SNDFILE *file, int sampleRate, int channels, qint64 frames, int plays)
    : m_file(file),
      m_sampleRate(sampleRate),
      m_channels(channels),
      m_framesPerPlay(frames),
      m_playsLeft(plays == -1 ? -1 : std::max(plays, 1)),
      m_decoded(static_cast<std::size_t>(kChunkFrames) * channels) {}

FileSource::~FileSource() { sf_close(m_file); }

bool FileSource::decodeChunk() {
    m_decodedPos = 0;
    m_decodedFrames = 0;
    while (!m_ended) {
        const sf_count_t got = sf_readf_float(m_file, m_decoded.data(), kChunkFrames);
        if (got > 0) {
            m_decodedFrames = static_cast<int>(got);
            m_framesThisPlay += got;
            // A float file may hold NaN or infinity; they would poison the whole mix.
            for (int i = 0; i < m_decodedFrames * m_channels; ++i) {
                if (!std::isfinite(m_decoded[i])) m_decoded[i] = 0.0f;
            }
            return true;
        }
        // End of this play (or a read error, which ends it the same way). A play that gave no
        // frame would loop for ever, so it ends the source.
        const bool another = m_playsLeft == -1 || m_playsLeft > 1;
        if (!another || m_framesThisPlay == 0 || sf_seek(m_file, 0, SEEK_SET) != 0) {
            m_ended = true;
            break;
        }
        if (m_playsLeft > 1) --m_playsLeft;
        m_framesThisPlay = 0;
    }
    return false;
}

StereoSource::ReadResult FileSource::read(float *out, int maxFrames) {
    int done = 0;
    while (done < maxFrames) {
        if (m_decodedPos == m_decodedFrames && !decodeChunk()) return {done, Status::Ended};
        const int take = std::min(maxFrames - done, m_decodedFrames - m_decodedPos);
        const float *in = m_decoded.data() + static_cast<std::size_t>(m_decodedPos) * m_channels;
        float *to = out + 2 * done;
        if (m_channels == 1) {
            for (int i = 0; i < take; ++i) to[2 * i] = to[2 * i + 1] = in[i];
        } else {
            // Files with more channels play their first two (front left and right).
            for (int i = 0; i < take; ++i) {
                to[2 * i] = in[i * m_channels];
                to[2 * i + 1] = in[i * m_channels + 1];
            }
        }
        m_decodedPos += take;
        done += take;
    }
    // Tell the end together with the last frames when nothing follows them.
    if (m_decodedPos == m_decodedFrames && !decodeChunk()) return {done, Status::Ended};
    return {done, Status::Data};
}
