/*
 * Picks the folder that holds schedules and settings: a given path made absolute against the
 * working folder, else the program's own folder when it does not count as installed, else the
 * per-user data folder. prepare then makes sure the chosen path exists as a folder, or returns the
 * reason it cannot.
 */
#include "datafolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>

using namespace Qt::Literals::StringLiterals;

namespace DataFolder {

bool isInstalledFolder(const QString &folder) {
    static const QStringList systemFolders = {
        u"/bin"_s,           u"/sbin"_s,           u"/usr/bin"_s,   u"/usr/sbin"_s,
        u"/usr/local/bin"_s, u"/usr/local/sbin"_s, u"/usr/games"_s, u"/usr/local/games"_s,
    };
    const QFileInfo info(folder);
    // Through links: /bin is a link to /usr/bin on merged systems.
    const QString real = info.canonicalFilePath();
    // Both forms are checked: the cleaned path catches "/usr/bin/" written with a trailing slash,
    // and the canonical path catches a link such as /bin. For a missing folder the canonical path
    // is empty, which is not in the list.
    if (systemFolders.contains(QDir::cleanPath(folder)) || systemFolders.contains(real))
        return true;
    // A folder that is missing or not a directory also counts as installed, so choose falls back
    // to the per-user folder rather than the program's own.
    return !info.isDir() || !info.isWritable();
}

QString perUserFolder(const QString &programName) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u'/' +
           programName;
}

Choice choose(const QString &given, const QString &programFolder, const QString &programName) {
    if (!given.isEmpty())
        return {QDir::cleanPath(QDir::current().absoluteFilePath(given)), Source::Given};
    if (!isInstalledFolder(programFolder))
        return {QDir::cleanPath(QDir(programFolder).absolutePath()), Source::Beside};
    return {QDir::cleanPath(perUserFolder(programName)), Source::PerUser};
}

std::optional<QString> prepare(const QString &path) {
    const QFileInfo info(path);
    if (info.isDir()) return std::nullopt;
    // An existing file at the path is reported here, because creating folders over it would fail
    // with a less plain error.
    if (info.exists()) return u"“%1”不是文件夹"_s.arg(QDir::toNativeSeparators(path));
    std::error_code error;
    // The error_code overload reports failure through `error` instead of throwing; parents are
    // made too.
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
    if (error)
        return u"无法创建文件夹“%1”：%2"_s.arg(QDir::toNativeSeparators(path),
                                               QString::fromLocal8Bit(error.message()));
    return std::nullopt;
}

}  // namespace DataFolder
