/*
 * Turns the path into a local file URL and lets the desktop open it.
 */
#include "desktopopener.h"

#include <QDesktopServices>
#include <QUrl>

bool OpenWithDesktop(const QString &path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
