#include "espeakvoice.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "audio/pcmclip.h"
#include "audio/pcmsource.h"
#include "speech/speechlog.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// espeak-ng's state is global: only one EspeakVoice may start and stop it.
std::atomic<bool> espeakTaken{false};

int synthCallback(short *samples, int count, espeak_EVENT *events) {
    auto *listener = events ? static_cast<EspeakVoice::Listener *>(events->user_data) : nullptr;
    if (listener) listener->take(samples, count);
    return 0;
}

// A render's text, gathered whole.
class Gathered : public EspeakVoice::Listener {
public:
    void take(const short *samples, int count) override {
        if (!samples || count <= 0) return;
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < count; ++i) m_samples.push_back(samples[i] / 32768.0f);
    }
    std::vector<float> samples() {
        std::lock_guard lock(m_mutex);
        return std::move(m_samples);
    }

private:
    std::mutex m_mutex;  // espeak-ng's thread and the render's
    std::vector<float> m_samples;
};

}  // namespace

// The panel's reading, handed on into its source as it comes.
class EspeakVoice::StreamListener : public EspeakVoice::Listener {
public:
    void setSink(std::shared_ptr<PcmSource> sink) {
        std::lock_guard lock(m_mutex);
        m_sink = std::move(sink);
    }
    void take(const short *samples, int count) override {
        std::lock_guard lock(m_mutex);
        if (!m_sink) return;
        if (!samples) {
            m_sink->finish();  // the end of the text
            m_sink.reset();
            return;
        }
        if (count > 0) m_sink->pushSamples(samples, count);
    }

private:
    std::mutex m_mutex;  // espeak-ng's thread and the panel's calls
    std::shared_ptr<PcmSource> m_sink;
};

EspeakVoice::EspeakVoice() : m_stream(std::make_unique<StreamListener>()) {
    if (espeakTaken.exchange(true)) {
        qCWarning(lcSpeech) << "espeak-ng is in use by another voice of this process";
        return;
    }
    m_owner = true;
    // Retrieval mode: espeak-ng hands its PCM to the callback, on its own thread, instead of
    // playing it; a reading can then be heard while the rest of it is still being made.
    const int sampleRate = espeak_Initialize(AUDIO_OUTPUT_RETRIEVAL, 200, nullptr, 0);
    if (sampleRate <= 0) {
        qCWarning(lcSpeech) << "espeak-ng could not start; speech is off";
        return;
    }
    espeak_SetSynthCallback(&synthCallback);
    for (const espeak_VOICE **voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
        // `languages` is a priority byte followed by the language name.
        const char *language = (*voice)->languages ? (*voice)->languages + 1 : "";
        m_voices.append({QString::fromUtf8((*voice)->name), QString::fromUtf8(language)});
    }
    if (m_voices.isEmpty()) {
        qCWarning(lcSpeech) << "espeak-ng has no voices; speech is off";
        return;
    }
    const auto mandarin = std::find_if(m_voices.cbegin(), m_voices.cend(), [](const auto &voice) {
        return voice.language == u"cmn"_s;
    });
    m_defaultVoice =
        (mandarin != m_voices.cend() ? *mandarin : m_voices.first()).engineName.toUtf8();
    m_sampleRate = sampleRate;
    std::lock_guard synth(m_synthMutex);
    useVoice(m_defaultVoice);
    qCInfo(lcSpeech) << "espeak-ng ready with" << m_voices.size() << "voices";
}

EspeakVoice::~EspeakVoice() {
    if (!m_owner) return;
    if (isReady()) {
        m_stream->setSink(nullptr);
        std::lock_guard synth(m_synthMutex);
        espeak_Cancel();
        espeak_Terminate();
    }
    espeakTaken.store(false);
}

QByteArray EspeakVoice::voiceNamed(const QString &voice) const {
    const bool known = std::any_of(m_voices.cbegin(), m_voices.cend(),
                                   [&](const auto &v) { return v.engineName == voice; });
    return known ? voice.toUtf8() : m_defaultVoice;
}

// Set for every text: espeak-ng itself skips a voice already in use (microseconds) and loads
// another in about a quarter of a millisecond. It changes the voice at once, not in the order
// of its queue, so this is called only while it synthesises nothing.
void EspeakVoice::useVoice(const QByteArray &name) {
    if (espeak_SetVoiceByName(name.constData()) != EE_OK) {
        qCWarning(lcSpeech) << "voice not taken:" << name;
    }
}

std::shared_ptr<const PcmClip> EspeakVoice::render(const QString &text, const QString &voice,
                                                   int rate, QString *problem) {
    const auto refuse = [problem](const QString &why) -> std::shared_ptr<const PcmClip> {
        if (problem) *problem = why;
        return nullptr;
    };
    if (!isReady()) return refuse(u"语音合成不可用"_s);
    if (text.trimmed().isEmpty()) return refuse(u"文本是空的"_s);
    const QByteArray utf8 = text.toUtf8();
    Gathered gathered;
    {
        std::lock_guard state(m_stateMutex);
        ++m_renders;
    }
    espeak_ERROR error = EE_OK;
    {
        std::lock_guard synth(m_synthMutex);
        // The panel's reading, if one is being synthesised, is made to its end first: the
        // voice must not change under it.
        espeak_Synchronize();
        useVoice(voiceNamed(voice));
        espeak_SetParameter(espeakRATE, Voices::wordsPerMinute(rate), 0);
        error = espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                             espeakCHARS_UTF8, nullptr, &gathered);
        // Waits for the whole text: espeak-ng's queue is empty again once it has been handed
        // over (it checks every 20 ms).
        if (error == EE_OK) espeak_Synchronize();
        if (!m_panelVoice.isEmpty()) useVoice(m_panelVoice);
        std::optional<Reading> held;
        {
            std::lock_guard state(m_stateMutex);
            --m_renders;
            held = std::exchange(m_pending, std::nullopt);
        }
        // A reading the panel started meanwhile goes first; a render waiting behind this one
        // waits for its synthesis, as for any reading of the panel's.
        if (held) startReading(std::move(*held));
    }
    if (error != EE_OK) {
        qCWarning(lcSpeech) << "espeak-ng did not take the text to render, error" << error;
        return refuse(u"语音合成失败"_s);
    }
    auto clip = std::make_shared<PcmClip>();
    clip->sampleRate = m_sampleRate;
    clip->channels = 1;
    clip->samples = gathered.samples();
    if (clip->samples.empty()) return refuse(u"语音合成没有产生声音"_s);
    return clip;
}

void EspeakVoice::stream(const QString &text, const QString &voice, int rate,
                         std::shared_ptr<PcmSource> sink) {
    if (!sink) return;
    if (!isReady() || text.trimmed().isEmpty()) {
        sink->finish();
        return;
    }
    Reading reading{text.toUtf8(), voiceNamed(voice), rate, std::move(sink)};
    std::lock_guard state(m_stateMutex);
    // What the reading cut off still makes goes nowhere.
    m_stream->setSink(nullptr);
    if (m_pending) m_pending->sink->finish();
    m_pending.reset();
    if (m_renders > 0) {
        m_pending = std::move(reading);
        return;
    }
    std::lock_guard synth(m_synthMutex);
    espeak_Cancel();
    startReading(std::move(reading));
}

void EspeakVoice::cancelStream() {
    if (!isReady()) return;
    std::lock_guard state(m_stateMutex);
    m_stream->setSink(nullptr);
    if (m_pending) m_pending->sink->finish();
    m_pending.reset();
    // A render's text is never cancelled: while one waits or synthesises, the panel's reading
    // (if it is still being made) runs to its end into nothing.
    if (m_renders > 0) return;
    std::lock_guard synth(m_synthMutex);
    espeak_Cancel();
    // A reading a render had just started before this call took the lock.
    m_stream->setSink(nullptr);
}

// Under m_synthMutex, with nothing being synthesised but possibly the panel's reading, which
// the caller has cancelled.
void EspeakVoice::startReading(Reading reading) {
    useVoice(reading.voice);
    m_panelVoice = reading.voice;
    espeak_SetParameter(espeakRATE, Voices::wordsPerMinute(reading.rate), 0);
    m_stream->setSink(reading.sink);
    const espeak_ERROR error =
        espeak_Synth(reading.utf8.constData(), size_t(reading.utf8.size()) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8, nullptr, m_stream.get());
    if (error != EE_OK) {
        qCWarning(lcSpeech) << "espeak-ng did not take the text, error" << error;
        m_stream->setSink(nullptr);
        reading.sink->finish();
    }
}
