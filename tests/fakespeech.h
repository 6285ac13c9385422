#pragma once

#include <QList>
#include <QStringList>

#include "speech/speechengine.h"

/// A speech engine that records the calls made to it.
class FakeSpeech : public SpeechEngine {
public:
    bool ready = true;
    QList<Voices::Voice> voices = {
        {QStringLiteral("Chinese_(Mandarin,_latin_as_English)"), QStringLiteral("cmn")},
        {QStringLiteral("English_(Great_Britain)"), QStringLiteral("en-gb")},
    };
    /// "select ENGINE-NAME", "rate N", "speak TEXT", "stop", in the order made.
    QStringList calls;

    bool IsReady() const override { return ready; }
    QList<Voices::Voice> ListVoices() const override { return voices; }
    void SelectVoice(const QString &name) override {
        calls.append(QStringLiteral("select ") + name);
    }
    void SetRate(int rate) override { calls.append(QStringLiteral("rate %1").arg(rate)); }
    void Speak(const QString &text) override { calls.append(QStringLiteral("speak ") + text); }
    void Stop() override { calls.append(QStringLiteral("stop")); }
};
