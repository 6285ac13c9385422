/*
 * Shows modal message boxes with no parent window for a start that cannot open its window; each
 * function blocks until the operator closes its box.
 */
#include "startnotices.h"

#include <QDir>
#include <QMessageBox>

using namespace Qt::Literals::StringLiterals;

namespace StartNotices {

void folderUnavailable(const QString &why) {
    QMessageBox::critical(nullptr, u"无法启动"_s, u"日程文件夹不可用：\n"_s + why);
}

void headlessRunning(const QString &program, const QString &folder) {
    QMessageBox::information(
        nullptr, u"已在无界面运行"_s,
        u"这个文件夹的日程正由无界面的 %1 播放（%1 --headless，通常是 systemd 服务）：\n%2\n\n"
        u"它没有窗口可以显示。要用窗口编辑日程，请先停止它：\n"
        u"systemctl --user stop %1"_s.arg(program, QDir::toNativeSeparators(folder)));
}

}  // namespace StartNotices
