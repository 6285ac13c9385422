/*
 * Adapts EspeakVoice to the speech panel's SpeechEngine. The voices are the synthesiser's,
 * reordered for the panel, and a chosen voice is kept only when it is listed. Each Speak opens a
 * fresh mono PcmSource on this engine player and streams the text into it.
 */
#include "espeakspeech.h"

#include <algorithm>
#include <memory>

#include "audio/audioengine.h"
#include "audio/pcmsource.h"
#include "speech/espeakvoice.h"
#include "speech/voices.h"

EspeakSpeechEngine::EspeakSpeechEngine(EspeakVoice &voice, AudioEngine &engine, int player)
    : m_voice(voice),
      m_engine(engine),
      m_player(player),
      m_voices(Voices::panelOrder(voice.voices())) {}

EspeakSpeechEngine::~EspeakSpeechEngine() { m_voice.cancelStream(); }

bool EspeakSpeechEngine::IsReady() const { return m_voice.isReady(); }

void EspeakSpeechEngine::SelectVoice(const QString &engineName) {
    const bool listed = std::any_of(m_voices.cbegin(), m_voices.cend(), [&](const auto &voice) {
        return voice.engineName == engineName;
    });
    // An unlisted name is ignored and the previous voice stays, so an empty m_voiceName can only
    // mean the default.
    if (listed) m_voiceName = engineName;
}

void EspeakSpeechEngine::Speak(const QString &text) {
    if (!IsReady() || text.trimmed().isEmpty()) return;
    // A new reading cuts the one going on: announcements are read now, not queued.
    auto source = std::make_shared<PcmSource>(m_voice.sampleRate(), 1);
    // The source is attached to the player before stream() begins filling it from espeak-ng's
    // thread.
    m_engine.playSource(m_player, source, GainMatrix::asRecorded());
    m_voice.stream(text, m_voiceName, m_rate, std::move(source));
}

void EspeakSpeechEngine::Stop() {
    if (!IsReady()) return;
    // Synthesis is cut before the player stops, so nothing more reaches the stopped source.
    m_voice.cancelStream();
    m_engine.stop(m_player);
}
