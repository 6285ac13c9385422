/*
 * Reads a text file meant for speech, checking with stat before opening and again after reading
 * that it is a regular, non-empty, size-bounded, UTF-8 and non-blank file, and reports each
 * failure as a FileProblem. check and firstLine both go through read, one keeping only the problem
 * and the other only the first line. SpokenFiles keeps the voice, voice name and rate under one
 * mutex. Its open reads the text, reuses an earlier clip made from the same text, voice name and
 * rate, and otherwise synthesises outside the lock, keeping at most eight recent clips.
 */
#include "spokentext.h"

#include <sys/stat.h>

#include <QFile>
#include <QStringConverter>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "audio/pcmclip.h"
#include "audio/textvoice.h"

using namespace Qt::Literals::StringLiterals;

namespace SpokenText {

namespace {

FileProblem unspeakable(const QString &why) {
    return FileProblem::of(FileProblem::Kind::Unspeakable, why);
}

}  // namespace

std::optional<QString> read(const QString &path, FileProblem *problem) {
    const QByteArray encodedPath = QFile::encodeName(path);
    // Looked at before it is opened: a pipe or a device would hold the reading up for ever.
    struct stat status {};
    if (path.isEmpty() || ::stat(encodedPath.constData(), &status) != 0) {
        // errno is saved at once, before later calls can change it. ENOENT and ENOTDIR mean the
        // path names nothing, and any other failure, such as EACCES, becomes Unreadable with the
        // system's message.
        const int error = errno;
        *problem = path.isEmpty() || error == ENOENT || error == ENOTDIR
                       ? FileProblem::of(FileProblem::Kind::Missing)
                       : FileProblem::of(FileProblem::Kind::Unreadable,
                                         QString::fromLocal8Bit(std::strerror(error)));
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        *problem = FileProblem::of(FileProblem::Kind::NotRegular);
        return std::nullopt;
    }
    if (status.st_size == 0) {
        *problem = FileProblem::of(FileProblem::Kind::Empty);
        return std::nullopt;
    }
    // This uses the size stat reported: with kMaxBytes at 4096, a 4097-byte file is refused with
    // the limit shown as 4 KB.
    if (status.st_size > kMaxBytes) {
        *problem = unspeakable(u"文本太长（超过 %1 KB）"_s.arg(kMaxBytes / 1024));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = FileProblem::of(FileProblem::Kind::Unreadable, file.errorString());
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew since it was looked at.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (bytes.size() > kMaxBytes) {
        *problem = unspeakable(u"文本太长（超过 %1 KB）"_s.arg(kMaxBytes / 1024));
        return std::nullopt;
    }
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // Any invalid byte sequence refuses the whole file rather than having it spoken with
    // replacement characters.
    if (decoder.hasError()) {
        *problem = unspeakable(u"文本不是 UTF-8 编码"_s);
        return std::nullopt;
    }
    // A byte order mark some editors write is no part of the text.
    QString trimmed = text.trimmed();
    // QString::trimmed does not count U+FEFF as space, so the mark is cut off and the rest trimmed
    // again. A file holding only a mark and blanks then ends up empty.
    if (trimmed.startsWith(QChar(0xFEFF))) trimmed = trimmed.mid(1).trimmed();
    if (trimmed.isEmpty()) {
        *problem = unspeakable(u"文件里只有空白，没有要读的文字"_s);
        return std::nullopt;
    }
    return trimmed;
}

std::optional<FileProblem> check(const QString &path) {
    FileProblem problem;
    // The text is read in full and thrown away; only whether a problem was found matters.
    if (read(path, &problem)) return std::nullopt;
    return problem;
}

QString firstLine(const QString &path) {
    FileProblem problem;
    const std::optional<QString> text = read(path, &problem);
    // Any problem gives an empty string, and the reason is dropped.
    if (!text) return {};
    // Trimmed whole, so the first line holds text.
    return text->section(u'\n', 0, 0).trimmed();
}

}  // namespace SpokenText

void SpokenFiles::setVoice(std::shared_ptr<TextVoice> voice) {
    std::lock_guard lock(m_mutex);
    m_voice = std::move(voice);
    // Kept clips were made by the old voice, so they are dropped; a repeated text is then
    // synthesised again by the new one.
    m_kept.clear();
}

void SpokenFiles::setChoice(const QString &voice, int rate) {
    std::lock_guard lock(m_mutex);
    m_voiceName = voice;
    m_rate = rate;
}

std::unique_ptr<PlaySource> SpokenFiles::open(const QString &path, int plays,
                                              FileProblem *problem) {
    const std::optional<QString> text = SpokenText::read(path, problem);
    if (!text) return nullptr;
    std::shared_ptr<TextVoice> voice;
    QString voiceName;
    int rate = 0;
    {
        std::lock_guard lock(m_mutex);
        voice = m_voice;
        voiceName = m_voiceName;
        rate = m_rate;
        // A linear scan over at most eight entries. A hit needs the exact same text, voice name
        // and rate, and it shares the stored clip instead of synthesising.
        for (const Reading &kept : m_kept) {
            if (kept.text == *text && kept.voice == voiceName && kept.rate == rate) {
                return std::make_unique<ClipSource>(kept.clip, plays);
            }
        }
    }
    if (!voice) {
        *problem = FileProblem::of(FileProblem::Kind::Unspeakable, u"语音合成不可用"_s);
        return nullptr;
    }
    // Outside the lock: a synthesis takes a while, and other openers read texts meanwhile.
    QString why;
    std::shared_ptr<const PcmClip> clip = voice->render(*text, voiceName, rate, &why);
    // An empty clip or one without a positive rate counts as a failed synthesis. The synthesiser's
    // own reason is used when it gave one.
    if (!clip || clip->frames() == 0 || clip->sampleRate <= 0) {
        *problem = FileProblem::of(FileProblem::Kind::Unspeakable,
                                   why.isEmpty() ? u"语音合成没有声音"_s : why);
        return nullptr;
    }
    {
        std::lock_guard lock(m_mutex);
        // A clip is kept only if setVoice did not replace the voice during the synthesis. It is
        // still played either way.
        if (m_voice == voice) {
            m_kept.push_back({*text, voiceName, rate, clip});
            // The oldest entry sits at the front, so the ninth reading pushes out the first.
            if (m_kept.size() > kKeptReadings) m_kept.erase(m_kept.begin());
        }
    }
    return std::make_unique<ClipSource>(std::move(clip), plays);
}
