#pragma once

#include <memory>
#include <mutex>

#include "speech/speechengine.h"

class AudioEngine;
class PcmSource;

/// The speech engine over espeak-ng. Text is synthesised on espeak-ng's own thread and its
/// PCM streamed into one player of the audio engine on both sides, mixed with the music.
/// espeak-ng keeps one synthesiser per process: create one of these at most.
class EspeakSpeechEngine : public SpeechEngine {
public:
    EspeakSpeechEngine(AudioEngine &engine, int player);
    ~EspeakSpeechEngine() override;

    bool IsReady() const override { return m_sampleRate > 0; }
    QList<Voices::Voice> ListVoices() const override { return m_voices; }
    void SelectVoice(const QString &engineName) override;
    void SetRate(int rate) override { m_rate = rate; }
    void Speak(const QString &text) override;
    void Stop() override;

private:
    friend struct EspeakCallback;
    /// From espeak-ng's thread: the next PCM of the text, or none at its end.
    void deliver(const short *samples, int count);

    AudioEngine &m_engine;
    const int m_player;
    int m_sampleRate = 0;
    int m_rate = 0;
    QList<Voices::Voice> m_voices;

    // Shared by the GUI thread and espeak-ng's thread, never by the audio thread.
    std::mutex m_mutex;
    std::shared_ptr<PcmSource> m_source;
};
