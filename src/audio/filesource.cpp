#include "filesource.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

FileProblem FileProblem::of(Kind kind, const QString &detail) {
    QString text;
    switch (kind) {
        case Kind::Missing:
            text = u"找不到文件"_s;
            break;
        case Kind::NotRegular:
            text = u"不是普通文件"_s;
            break;
        case Kind::Empty:
            text = u"文件是空的"_s;
            break;
        case Kind::Unreadable:
            text = u"无法读取文件：%1"_s.arg(detail);
            break;
        case Kind::NotAudio:
            text = u"不是可播放的音频文件"_s;
            break;
        case Kind::TooSlow:
            text = u"打开文件超时"_s;
            break;
        case Kind::Unspeakable:
            text = u"无法朗读：%1"_s.arg(detail);
            break;
    }
    return {kind, text, detail};
}

namespace {

QString systemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// What the file is, before libsndfile sees it: libsndfile calls everything it cannot open
// "not a regular file".
std::optional<FileProblem> problemBeforeOpening(const QByteArray &path) {
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || path.isEmpty()) {
            return FileProblem::of(FileProblem::Kind::Missing);
        }
        return FileProblem::of(FileProblem::Kind::Unreadable, systemMessage(error));
    }
    if (!S_ISREG(status.st_mode)) return FileProblem::of(FileProblem::Kind::NotRegular);
    if (status.st_size == 0) {
        return FileProblem::of(FileProblem::Kind::Empty);
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<FileSource> FileSource::open(const QString &path, int plays, FileProblem *problem) {
    const QByteArray encodedPath = QFile::encodeName(path);
    // A pipe or a device would hold the opening up for ever, or never end.
    if (auto before = problemBeforeOpening(encodedPath)) {
        *problem = std::move(*before);
        return nullptr;
    }
    SF_INFO info{};
    errno = 0;
    SNDFILE *file = sf_open(encodedPath.constData(), SFM_READ, &info);
    if (!file) {
        const int error = errno;
        // The system refused it (no permission, an input/output error); or it is not audio.
        if (sf_error(nullptr) == SF_ERR_SYSTEM) {
            *problem = FileProblem::of(
                FileProblem::Kind::Unreadable,
                error ? systemMessage(error) : QString::fromUtf8(sf_strerror(nullptr)));
        } else {
            *problem = FileProblem::of(FileProblem::Kind::NotAudio,
                                       QString::fromUtf8(sf_strerror(nullptr)));
        }
        return nullptr;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        *problem = FileProblem::of(FileProblem::Kind::NotAudio, u"no audio channels"_s);
        return nullptr;
    }
    std::unique_ptr<FileSource> source(
        new FileSource(file, info.samplerate, info.channels, info.frames, plays));
    if (!source->decodeChunk()) {
        *problem = FileProblem::of(FileProblem::Kind::NotAudio, u"the file holds no audio"_s);
        return nullptr;
    }
    return source;
}

std::optional<FileProblem> FileSource::check(const QString &path) {
    FileProblem problem;
    if (open(path, 1, &problem)) return std::nullopt;
    return problem;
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
