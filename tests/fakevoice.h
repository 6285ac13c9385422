#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

#include "audio/pcmclip.h"
#include "audio/textvoice.h"

/// A synthesiser that reads a text as a constant level, at the engine's rate, for a length that
/// grows with the text (kMsPerCharacter each), so that a test can tell the voice on each side
/// from the music by the samples alone. It records what it was asked to read.
class FakeVoice : public TextVoice {
public:
    static constexpr int kRate = 48000;
    static constexpr int kMsPerCharacter = 50;
    float level = 0.25f;

    std::shared_ptr<const PcmClip> render(const QString &text, const QString &voice, int rate,
                                          QString *problem) override {
        {
            std::lock_guard lock(m_mutex);
            m_readings.append(QStringLiteral("%1 %2 %3").arg(text, voice).arg(rate));
        }
        if (text.contains(QStringLiteral("无声"))) {
            *problem = QStringLiteral("合成失败");
            return nullptr;
        }
        auto clip = std::make_shared<PcmClip>();
        clip->sampleRate = kRate;
        clip->channels = 1;
        clip->samples.assign(std::size_t(text.size()) * kRate * kMsPerCharacter / 1000, level);
        return clip;
    }

    /// "TEXT VOICE RATE" for each reading, in the order asked.
    QStringList readings() const {
        std::lock_guard lock(m_mutex);
        return m_readings;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_readings;
};
