/*
 * Plays an alert's sound on the audio engine and tracks the one current sound with a request
 * counter. Tones and files go straight to the sound player. Texts go to the voice player as clips
 * rendered by TextVoice and cached by their words in a mutex-guarded Texts map, which worker
 * threads fill either ahead of time in prepare or on demand in start. Every start and stop
 * advances m_request, so a text read late plays only if no newer request came. state() reads the
 * engine's outcome for the current player and play.
 */
#include "enginealertsound.h"

#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <mutex>
#include <thread>

#include "audio/pcmclip.h"
#include "audio/textvoice.h"
#include "audio/tones.h"
#include "playback/playbackchannel.h"

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcAlertSound, "quillmere.alert.sound")

namespace {

// Zones index 0 plays on the left only, index 1 on the right only, and any other index as
// recorded.
GainMatrix gainsFor(const QString &zones) {
    switch (PlaybackChannels::indexFor(zones)) {
        case 0:
            return GainMatrix::leftOnly();
        case 1:
            return GainMatrix::rightOnly();
        default:
            return GainMatrix::asRecorded();
    }
}

}  // namespace

// The texts read aloud ahead, by their words: filled by the reading threads.
struct EngineAlertSound::Texts {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<const PcmClip>> clips;
};

EngineAlertSound::EngineAlertSound(AudioEngine &engine, int soundPlayer, int voicePlayer,
                                   std::shared_ptr<TextVoice> voice, QObject *parent)
    : QObject(parent),
      m_engine(engine),
      m_soundPlayer(soundPlayer),
      m_voicePlayer(voicePlayer),
      m_voice(voicePlayer >= 0 ? std::move(voice) : nullptr),
      m_alarm(renderTone(Tone::Alarm, engine.sampleRate())),
      m_chime(renderTone(Tone::AllClear, engine.sampleRate())),
      m_texts(std::make_shared<Texts>()) {}

// A reading holds the voice it reads with; they end before this does (a text is read in a
// fraction of a second).
EngineAlertSound::~EngineAlertSound() {
    // Joins every reading thread started by prepare and by start alike; none is joined earlier.
    for (std::thread &reading : m_readings) reading.join();
}

void EngineAlertSound::setVoice(std::shared_ptr<TextVoice> voice) {
    if (m_voicePlayer < 0) return;
    m_voice = std::move(voice);
    {
        std::lock_guard lock(m_texts->mutex);
        // Clips read with the old voice are dropped, so each prepared text is read again with the
        // new one.
        m_texts->clips.clear();
    }
    prepare(m_prepared);
}

void EngineAlertSound::prepare(const QList<AlertKind> &kinds) {
    m_prepared = kinds;
    if (!m_voice) return;
    for (const AlertKind &kind : kinds) {
        if (kind.sound != AlertKind::Sound::Text) continue;
        {
            std::lock_guard lock(m_texts->mutex);
            // Words already in the cache are not read again.
            if (m_texts->clips.contains(kind.what)) continue;
        }
        m_readings.emplace_back([texts = m_texts, voice = m_voice, words = kind.what] {
            QString problem;
            std::shared_ptr<const PcmClip> clip = voice->render(words, {}, 0, &problem);
            if (!clip) {
                qCWarning(lcAlertSound).noquote() << "Cannot read ahead:" << problem;
                return;
            }
            std::lock_guard lock(texts->mutex);
            texts->clips.insert(words, std::move(clip));
        });
    }
}

void EngineAlertSound::start(const AlertKind &kind) {
    stop();
    // Taken after stop() has advanced m_request, so it names this start.
    const std::uint64_t request = m_request;
    m_kind = kind;
    const GainMatrix gains = gainsFor(kind.zones);
    switch (kind.sound) {
        case AlertKind::Sound::Tone:
            m_player = m_soundPlayer;
            m_play = m_engine.playClip(m_soundPlayer,
                                       kind.what == AlertKind::chimeTone() ? m_chime : m_alarm,
                                       gains, kind.plays);
            return;
        case AlertKind::Sound::File:
            m_player = m_soundPlayer;
            m_play = m_engine.play(m_soundPlayer, kind.what, gains, kind.plays);
            return;
        case AlertKind::Sound::Text:
            break;
    }
    if (!m_voice) {
        m_failure = u"这个版本不能朗读文字"_s;
        return;
    }
    std::shared_ptr<const PcmClip> clip;
    {
        std::lock_guard lock(m_texts->mutex);
        clip = m_texts->clips.value(kind.what);
    }
    if (clip) {
        playText(request, clip, {});
        return;
    }
    // Not read ahead yet (the kinds were just changed): read now, heard once ready.
    m_reading = true;
    m_readings.emplace_back([self = QPointer<EngineAlertSound>(this), texts = m_texts,
                             voice = m_voice, words = kind.what, request] {
        QString problem;
        std::shared_ptr<const PcmClip> read = voice->render(words, {}, 0, &problem);
        if (read) {
            std::lock_guard lock(texts->mutex);
            texts->clips.insert(words, read);
        }
        // Back on the control thread; dropped there if this sound is gone.
        QMetaObject::invokeMethod(
            self.data(),
            [self, request, read, problem] {
                // QPointer drops the call if this object is gone, and playText's request check
                // drops it if a newer start or stop came.
                if (self) self->playText(request, read, problem);
            },
            Qt::QueuedConnection);
    });
}

void EngineAlertSound::playText(std::uint64_t request, const std::shared_ptr<const PcmClip> &clip,
                                const QString &problem) {
    if (request != m_request) return;  // stopped or replaced meanwhile
    m_reading = false;
    if (!clip) {
        // A failed reading that gave no message reports a generic one.
        m_failure = problem.isEmpty() ? u"无法朗读文字"_s : problem;
        return;
    }
    m_player = m_voicePlayer;
    m_play = m_engine.playClip(m_voicePlayer, clip, gainsFor(m_kind.zones), m_kind.plays);
}

void EngineAlertSound::stop() {
    // Advancing the request first makes any reading still under way stale, so it plays nothing.
    ++m_request;
    if (m_player >= 0) m_engine.stop(m_player);
    m_player = -1;
    m_play = 0;
    m_reading = false;
    m_failure.clear();
}

AlertSound::State EngineAlertSound::state() {
    if (!m_failure.isEmpty()) return State::Failed;
    // A stored failure wins over everything and lasts until the next stop or start.
    if (m_reading) return State::Sounding;
    if (m_player < 0) return State::Silent;
    const AudioEngine::PlayOutcome outcome = m_engine.outcome(m_player, m_play);
    if (outcome.stage != AudioEngine::PlayOutcome::Stage::Over) return State::Sounding;
    switch (outcome.ending) {
        case AudioEngine::PlayOutcome::Ending::Finished:
            return State::Finished;
        case AudioEngine::PlayOutcome::Ending::Failed:
            // Kept in m_failure so that failure() can give the reason after this call.
            m_failure = outcome.failure ? outcome.failure->text : u"无法播放"_s;
            return State::Failed;
        // Any other ending, such as a stop, reads as Silent.
        default:
            return State::Silent;
    }
}

QString EngineAlertSound::failure() { return m_failure; }
