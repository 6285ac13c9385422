#pragma once

#include <QString>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/filesource.h"

class TextVoice;
struct PcmClip;

/// The text files that are read aloud: what they must be (a regular file of UTF-8 text, not
/// blank, not too long), with the reasons in the operator's words.
namespace SpokenText {

/// The longest text file read aloud: some 1,300 Chinese characters, minutes of speech. Kept
/// short because the whole text is read into memory while the engine opens the file, which it
/// gives up on after AudioEngine::Options::openTimeoutMs.
constexpr qint64 kMaxBytes = 4 * 1024;

/// The text of the file at `path`, blanks around it trimmed, or nothing with why in `problem`.
/// Touches the disk: never on the clock's or the audio thread.
std::optional<QString> read(const QString &path, FileProblem *problem);
/// Why the file at `path` cannot be read aloud, or nothing when it can (as far as the file
/// goes: whether a voice is there is the player's to say).
std::optional<FileProblem> check(const QString &path);
/// The first line of the text that is not blank, for the operator to recognise the file; empty
/// when it cannot be read.
QString firstLine(const QString &path);

}  // namespace SpokenText

/// Opens text files as sound: reads the file and has the voice read it with the voice and rate
/// chosen last. What a program's engine opens a text file with, on the opener's thread, so the
/// clock never waits on a synthesis. The voice and the choice are set from the control thread
/// and read by any number of openers; a text read with the same voice and rate is read again
/// from memory (a row's replays, a preview before its bell).
class SpokenFiles {
public:
    /// The synthesiser texts are read with; without one they cannot be read ("语音合成不可用").
    void setVoice(std::shared_ptr<TextVoice> voice);
    /// The voice (its engine name; empty: the synthesiser's first) and the rate position (0
    /// normal to 10 fastest) texts are read with from the next opening on.
    void setChoice(const QString &voice, int rate);

    /// The file's text read aloud `plays` times back to back (-1: until stopped), or nullptr
    /// with why in `problem`. Takes as long as the synthesis: never on the clock's thread.
    std::unique_ptr<PlaySource> open(const QString &path, int plays, FileProblem *problem);

private:
    struct Reading {
        QString text;
        QString voice;
        int rate = 0;
        std::shared_ptr<const PcmClip> clip;
    };
    static constexpr std::size_t kKeptReadings = 8;

    std::mutex m_mutex;  // guards what follows; held for a moment, never while reading
    std::shared_ptr<TextVoice> m_voice;
    QString m_voiceName;
    int m_rate = 0;
    std::vector<Reading> m_kept;  // the latest last
};
