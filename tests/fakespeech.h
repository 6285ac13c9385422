#pragma once

#include <QStringList>

#include "speech/speechengine.h"

/// A speech engine that records the calls made to it.
class FakeSpeech : public SpeechEngine {
public:
    bool ready = true;
    QStringList voices = {QStringLiteral("Chinese (Mandarin)"), QStringLiteral("English")};
    /// "select NAME", "rate N", "speak MODE TEXT", "stop", in the order made.
    QStringList calls;

    bool IsReady() const override { return ready; }
    QStringList ListVoices() const override { return voices; }
    void SelectVoice(const QString &name) override {
        calls.append(QStringLiteral("select ") + name);
    }
    void SetRate(int rate) override { calls.append(QStringLiteral("rate %1").arg(rate)); }
    void Speak(const QString &text) override { calls.append(QStringLiteral("speak ") + text); }
    void Stop() override { calls.append(QStringLiteral("stop")); }
};
