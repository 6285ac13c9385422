#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "audio/playsource.h"

struct sf_private_tag;

/// Why a sound file cannot be played, in the operator's words.
struct FileProblem {
    enum class Kind {
        Missing,     ///< "找不到文件"
        NotRegular,  ///< a folder, a device, a pipe or a socket: "不是普通文件"
        Empty,       ///< "文件是空的"
        Unreadable,  ///< no permission, an input/output error: "无法读取文件：…"
        NotAudio,    ///< "不是可播放的音频文件"
        TooSlow,     ///< still opening after the engine's time limit: "打开文件超时"
        /// A text to read aloud that cannot be: "无法朗读：" and why (in `detail`, in Chinese:
        /// not UTF-8, only blanks, too long, no synthesiser)
        Unspeakable,
    };
    Kind kind = Kind::NotAudio;
    /// What the operator is told.
    QString text;
    /// The underlying cause, for the log (libsndfile's or the system's message, or why a text
    /// cannot be read aloud).
    QString detail;

    static FileProblem of(Kind kind, const QString &detail = {});
};

/// A sound file decoded by libsndfile as it is read, never loaded whole, played a number of
/// times back to back. The format is found from the content (MP3, WAV, FLAC, Ogg and whatever
/// else libsndfile reads), not from the name.
class FileSource : public PlaySource {
public:
    // Owns its libsndfile handle, which is closed exactly once: neither copied nor moved, held
    // by unique_ptr instead.
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;

    /// Opens `path` and decodes its first frames, so that a file that opens but holds no audio
    /// fails here. What is missing, not a regular file or empty fails before libsndfile sees
    /// it, so that a pipe or a device never blocks the opening and each gets its true reason.
    /// `plays` is the number of plays, -1 for endless. Returns nullptr and sets `problem` when the
    /// file cannot be played. Touches the disk: never on the audio thread.
    static std::unique_ptr<FileSource> open(const QString &path, int plays, FileProblem *problem);
    /// Why the file at `path` cannot be played, or nothing when it can: opens it and decodes
    /// its first frames.
    static std::optional<FileProblem> check(const QString &path);
    ~FileSource() override;

    int sampleRate() const override { return m_sampleRate; }
    int channels() const override { return m_channels; }
    /// Frames in one play, as libsndfile reports it.
    qint64 framesPerPlay() const override { return m_framesPerPlay; }
    ReadResult read(float *out, int maxFrames) override;

private:
    FileSource(sf_private_tag *file, int sampleRate, int channels, qint64 frames, int plays);
    // Decodes the next chunk into m_decoded, seeking back to the start for the next play.
    // False when the last play has ended.
    bool decodeChunk();

    static constexpr int kChunkFrames = 2048;

    sf_private_tag *m_file;
    const int m_sampleRate;
    const int m_channels;
    const qint64 m_framesPerPlay;
    int m_playsLeft;  // including the current one; -1 for endless
    qint64 m_framesThisPlay = 0;
    std::vector<float> m_decoded;  // interleaved in the file's channel count
    int m_decodedFrames = 0;
    int m_decodedPos = 0;
    bool m_ended = false;
};
