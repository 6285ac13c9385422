#include "espeakspeech.h"

#include <espeak-ng/speak_lib.h>

#include <QLoggingCategory>
#include <algorithm>

#include "audio/audioengine.h"
#include "audio/pcmsource.h"
#include "speech/voices.h"

Q_LOGGING_CATEGORY(lcSpeech, "quillmere.speech")

struct EspeakCallback {
    static int synth(short *samples, int count, espeak_EVENT *events) {
        auto *engine = events ? static_cast<EspeakSpeechEngine *>(events->user_data) : nullptr;
        if (engine) engine->deliver(samples, count);
        return 0;
    }
};

EspeakSpeechEngine::EspeakSpeechEngine(AudioEngine &engine, int player)
    : m_engine(engine), m_player(player) {
    // Retrieval mode: espeak-ng hands its PCM to the callback instead of playing it.
    const int sampleRate = espeak_Initialize(AUDIO_OUTPUT_RETRIEVAL, 200, nullptr, 0);
    if (sampleRate <= 0) {
        qCWarning(lcSpeech) << "espeak-ng could not start; speech is off";
        return;
    }
    m_sampleRate = sampleRate;
    espeak_SetSynthCallback(&EspeakCallback::synth);

    QList<Voices::Voice> voices;
    for (const espeak_VOICE **voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
        // `languages` is a priority byte followed by the language name.
        const char *language = (*voice)->languages ? (*voice)->languages + 1 : "";
        voices.append({QString::fromUtf8((*voice)->name), QString::fromUtf8(language)});
    }
    m_voices = Voices::panelOrder(voices);
    qCInfo(lcSpeech) << "espeak-ng ready with" << m_voices.size() << "voices";
}

EspeakSpeechEngine::~EspeakSpeechEngine() {
    if (!IsReady()) return;
    espeak_Cancel();
    espeak_Terminate();
}

void EspeakSpeechEngine::SelectVoice(const QString &engineName) {
    const bool listed = std::any_of(m_voices.cbegin(), m_voices.cend(), [&](const auto &voice) {
        return voice.engineName == engineName;
    });
    if (!IsReady() || !listed) return;
    if (espeak_SetVoiceByName(engineName.toUtf8().constData()) != EE_OK) {
        qCWarning(lcSpeech) << "voice not taken:" << engineName;
    }
}

void EspeakSpeechEngine::Speak(const QString &text) {
    if (!IsReady() || text.trimmed().isEmpty()) return;
    // A new reading cuts the one going on: announcements are read now, not queued.
    espeak_Cancel();
    auto source = std::make_shared<PcmSource>(m_sampleRate, 1);
    {
        std::lock_guard lock(m_mutex);
        m_source = source;
    }
    m_engine.playSource(m_player, source, GainMatrix::asRecorded());
    espeak_SetParameter(espeakRATE, Voices::wordsPerMinute(m_rate), 0);
    const QByteArray utf8 = text.toUtf8();
    const espeak_ERROR error = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0,
                                            POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, this);
    if (error != EE_OK) {
        qCWarning(lcSpeech) << "espeak-ng did not take the text, error" << error;
        source->finish();
    }
}

void EspeakSpeechEngine::Stop() {
    if (!IsReady()) return;
    espeak_Cancel();
    m_engine.stop(m_player);
    std::lock_guard lock(m_mutex);
    m_source.reset();
}

void EspeakSpeechEngine::deliver(const short *samples, int count) {
    std::lock_guard lock(m_mutex);
    if (!m_source) return;
    if (!samples) {
        m_source->finish();  // the end of the text
        return;
    }
    if (count > 0) m_source->pushSamples(samples, count);
}
