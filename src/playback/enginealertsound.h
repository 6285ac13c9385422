#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audioengine.h"
#include "playback/alertsound.h"

class TextVoice;
struct PcmClip;

/// An alert's sound on two players of the audio engine: a tone the program makes itself or a
/// music file on one, a text read aloud on the other (the engine's voice player, over which
/// music steps back). The tones are made once, and each kind's text is read into memory ahead
/// on a thread of its own, so that a start is heard within a device period or two.
class EngineAlertSound : public QObject, public AlertSound {
    Q_OBJECT

public:
    /// Without a voice player or a TextVoice (the compact player) a text cannot sound: such a
    /// kind fails.
    EngineAlertSound(AudioEngine &engine, int soundPlayer, int voicePlayer,
                     std::shared_ptr<TextVoice> voice = nullptr, QObject *parent = nullptr);
    ~EngineAlertSound() override;

    /// The synthesiser texts are read with from now on (where there is a voice player); the
    /// kinds prepared so far are read ahead again.
    void setVoice(std::shared_ptr<TextVoice> voice);

    void prepare(const QList<AlertKind> &kinds) override;
    void start(const AlertKind &kind) override;
    void stop() override;
    State state() override;
    QString failure() override;

private:
    struct Texts;
    void playText(std::uint64_t request, const std::shared_ptr<const PcmClip> &clip,
                  const QString &problem);

    AudioEngine &m_engine;
    const int m_soundPlayer;
    const int m_voicePlayer;
    std::shared_ptr<TextVoice> m_voice;
    QList<AlertKind> m_prepared;
    std::shared_ptr<const PcmClip> m_alarm;
    std::shared_ptr<const PcmClip> m_chime;
    // Shared with the reading threads, which may outlive this object.
    std::shared_ptr<Texts> m_texts;
    std::vector<std::thread> m_readings;

    // The sound now: the request it answers (each start and stop is a new one), its player and
    // play; a text still being read has no play yet.
    std::uint64_t m_request = 0;
    AlertKind m_kind;
    int m_player = -1;
    AudioEngine::PlayId m_play = 0;
    bool m_reading = false;
    QString m_failure;
};
