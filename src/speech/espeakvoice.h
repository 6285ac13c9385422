#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/textvoice.h"
#include "speech/voices.h"

class PcmSource;

/// espeak-ng, which keeps one synthesiser per process, shared by its two users: the speech
/// panel, which streams a reading into the audio engine as it is synthesised, and whoever
/// needs a text whole in memory (a spoken row, a spoken alert), from any thread. One per
/// process, made before and destroyed after everything that uses it.
///
/// How they share it: every call into espeak-ng is made under one lock, and one text is
/// synthesised at a time. A render() waits for the panel's reading to be synthesised (not
/// played: its PCM goes into the panel's source as fast as it is made, a second of work for a
/// minute of speech at most), synthesises its own text, and sets the panel's voice back. A
/// reading the panel starts or stops while a render waits or synthesises never waits for it and
/// never cancels it: the new reading is held and started by the render as soon as its own
/// synthesis is over (tens of milliseconds for a sentence), and what the stopped one still
/// makes goes nowhere.
class EspeakVoice : public TextVoice {
public:
    /// Starts espeak-ng in retrieval mode (its PCM is handed to this class, on its own thread).
    /// A second one in the same process is not ready.
    EspeakVoice();
    /// Waits for a render under way, then stops espeak-ng.
    ~EspeakVoice() override;
    EspeakVoice(const EspeakVoice &) = delete;
    EspeakVoice &operator=(const EspeakVoice &) = delete;

    bool isReady() const { return m_sampleRate > 0; }
    /// Frames per second of what espeak-ng makes: 22050 Hz, mono.
    int sampleRate() const { return m_sampleRate; }
    /// The voices, in espeak-ng's order.
    QList<Voices::Voice> voices() const { return m_voices; }

    /// The whole text read into a mono clip at sampleRate(), with the voice of that engine name
    /// (empty or unknown: Mandarin, or the first voice without it) at the rate position (0
    /// normal to 10 fastest). Any thread; takes as long as the synthesis, plus the panel's if
    /// one is under way. nullptr with the reason in Chinese when it cannot.
    std::shared_ptr<const PcmClip> render(const QString &text, const QString &voice, int rate,
                                          QString *problem) override;

    /// For the speech panel: cuts off the reading streamed before and reads `text` into `sink`
    /// as it is synthesised, finishing the sink at its end; starts at once, or once a render
    /// under way has been synthesised. Never waits for a render.
    void stream(const QString &text, const QString &voice, int rate,
                std::shared_ptr<PcmSource> sink);
    /// Ends the streamed reading; nothing more of it reaches its sink. Never waits for a render.
    void cancelStream();

    /// Whoever a synthesis is for; what espeak-ng makes is handed to it on espeak-ng's thread.
    struct Listener {
        virtual ~Listener() = default;
        /// The next PCM, or nullptr at the end of the text.
        virtual void take(const short *samples, int count) = 0;
    };

private:
    struct Reading {
        QByteArray utf8;
        QByteArray voice;
        int rate = 0;
        std::shared_ptr<PcmSource> sink;
    };
    class StreamListener;

    QByteArray voiceNamed(const QString &voice) const;
    void useVoice(const QByteArray &name);
    void startReading(Reading reading);

    bool m_owner = false;  // this one started espeak-ng
    int m_sampleRate = 0;
    QList<Voices::Voice> m_voices;
    QByteArray m_defaultVoice;
    std::unique_ptr<StreamListener> m_stream;

    // The synthesiser's lock: held for every call into espeak-ng, and by a render from before
    // its synthesis to after it. Never taken on espeak-ng's thread.
    std::mutex m_synthMutex;
    QByteArray m_panelVoice;  // the voice of the panel's last reading; under m_synthMutex

    // Held briefly by the panel's calls and by each render as it begins and ends. A panel call
    // takes m_synthMutex inside it only while no render is counted; a render takes it inside
    // m_synthMutex only to count itself out, and not again after: neither waits for the other
    // in a circle.
    std::mutex m_stateMutex;
    int m_renders = 0;                 // renders waiting for or holding the synthesiser
    std::optional<Reading> m_pending;  // the panel's reading held for them
};
