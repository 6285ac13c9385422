#include "windowstart.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include "audio/audiooutput.h"
#include "console/startup.h"
#include "instance/singleinstance.h"
#include "ui/translations.h"

using namespace Qt::Literals::StringLiterals;

namespace WindowStart {

int run(int argc, char *argv[], const LaunchRequest &request, const Edition &edition,
        const RunWindow &run) {
    QApplication app(argc, argv);
    // Wayland desktops find the window's menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(edition.desktopId);
    // Qt's own buttons and dialogs speak Chinese like the rest of the window; without the
    // catalog they stay English and the program runs on.
    installChineseTranslations(app);
    QString why;
    const auto folder = Startup::enterDataFolder(request, edition, &why);
    if (!folder) {
        QMessageBox::critical(nullptr, u"无法启动"_s, u"日程文件夹不可用：\n"_s + why);
        return 2;
    }
    // Before any clock or sound: a second start only shows the running window.
    SingleInstance instance(edition.programName, *folder);
    if (!instance.claim()) {
        if (instance.otherRunsHeadless()) {
            QMessageBox::information(
                nullptr, u"已在无界面运行"_s,
                u"这个文件夹的日程正由无界面的 %1 播放（%1 --headless，通常是 systemd 服务）：\n"
                u"%2\n\n它没有窗口可以显示。要用窗口编辑日程，请先停止它：\n"
                u"systemctl --user stop %1"_s.arg(edition.programName,
                                                  QDir::toNativeSeparators(*folder)));
        }
        return 0;
    }
    return run(*folder, instance);
}

void showOutput(AudioOutput &output, QWidget &window,
                const std::function<void(const QString &state, bool silent)> &show) {
    const auto showState = [&output, show](const QString &state) {
        show(state, !output.isUsingDevice());
    };
    showState(output.stateText());
    QObject::connect(&output, &AudioOutput::stateChanged, &window, showState);
}

void bringForwardOnRequest(SingleInstance &instance, QWidget &window) {
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, [&window] {
        // Unminimised, but left maximised if it was.
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
        window.show();
        window.raise();
        window.activateWindow();
    });
}

}  // namespace WindowStart
