#pragma once

#include <QString>
#include <memory>

struct PcmClip;

/// Reads a text aloud into memory: what a spoken row or a spoken alert sounds. Implemented over
/// the speech synthesiser (in the speech library) and by fakes in tests. Any thread; a call
/// takes as long as the synthesis does, so it is made on an opener's or a worker's thread,
/// never on the clock's or the audio thread.
class TextVoice {
public:
    virtual ~TextVoice() = default;
    /// The text read with the voice of that engine name (empty or unknown: the default voice,
    /// Mandarin where there is one) at the rate position (0 normal to 10 fastest), or nullptr
    /// with why, in Chinese, in `problem` (which may be null).
    virtual std::shared_ptr<const PcmClip> render(const QString &text, const QString &voice,
                                                  int rate, QString *problem) = 0;
};
