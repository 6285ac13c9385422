#pragma once

#include "speech/speechengine.h"

class AudioEngine;
class EspeakVoice;

/// The speech panel's engine over espeak-ng: text is synthesised on espeak-ng's own thread and
/// its PCM streamed into one player of the audio engine on both sides as it is made, so the
/// first words are heard at once, mixed with the music. It shares the process's one
/// synthesiser with the texts rendered whole (see EspeakVoice), which must outlive it.
class EspeakSpeechEngine : public SpeechEngine {
public:
    EspeakSpeechEngine(EspeakVoice &voice, AudioEngine &engine, int player);
    /// Ends its reading.
    ~EspeakSpeechEngine() override;
    EspeakSpeechEngine(const EspeakSpeechEngine &) = delete;
    EspeakSpeechEngine &operator=(const EspeakSpeechEngine &) = delete;

    bool IsReady() const override;
    QList<Voices::Voice> ListVoices() const override { return m_voices; }
    void SelectVoice(const QString &engineName) override;
    void SetRate(int rate) override { m_rate = rate; }
    void Speak(const QString &text) override;
    void Stop() override;

private:
    EspeakVoice &m_voice;
    AudioEngine &m_engine;
    const int m_player;
    QList<Voices::Voice> m_voices;  // in the panel's order
    QString m_voiceName;            // empty: the synthesiser's default (Mandarin)
    int m_rate = 0;
};
