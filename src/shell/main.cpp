#include <QApplication>

#include "playback/clock.h"
#include "playback/mediaplayer.h"
#include "runtime/desktopopener.h"
#include "runtime/modaldialogs.h"
#include "runtime/rundirectory.h"
#include "shell/mainwindow.h"

namespace {

// Stands in for the audio engine's players until they are wired in.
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
    MainWindow window({
        .runDirectory = &RunDirectory,
        .dialogs = &dialogs,
        .clock = &clock,
        .openFile = &OpenWithDesktop,
        .players = {&left, &right, &both},
    });
    window.show();
    app.exec();
    return 0;
}
