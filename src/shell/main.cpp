#include <QApplication>

#include "playback/clock.h"
#include "playback/mediaplayer.h"
#include "runtime/desktopopener.h"
#include "runtime/modaldialogs.h"
#include "runtime/rundirectory.h"
#include "shell/mainwindow.h"
#include "speech/speechengine.h"

namespace {

// Stand in for the audio engine's players and the speech engine until they are wired in.
class SilentSpeech : public SpeechEngine {
public:
    bool IsReady() const override { return false; }
    QStringList ListVoices() const override { return {}; }
    void SelectVoice(const QString &) override {}
    void SetRate(int) override {}
    void Speak(int, const QString &) override {}
    void Stop() override {}
};

class SilentPlayer : public MediaPlayer {
public:
    void Start(const QString &) override {}
    void Replay() override {}
    void Stop() override {}
    bool IsStopped() const override { return true; }
    void SetLevels(int, int) override {}
};

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    ModalDialogs dialogs;
    SystemClock clock;
    SilentPlayer left, right, both;
    SilentSpeech speech;
    MainWindow window({
        .runDirectory = &RunDirectory,
        .dialogs = &dialogs,
        .clock = &clock,
        .openFile = &OpenWithDesktop,
        .speech = &speech,
        .players = {&left, &right, &both},
    });
    window.show();
    app.exec();
    return 0;
}
