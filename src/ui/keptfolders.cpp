/*
 * Keeps, for each kind of file dialog, the folder of the last file chosen in the "[folders]" group
 * of a settings file. Each call reads and rewrites that file, with nothing cached. folder() falls
 * back to defaultFolder() when nothing usable is kept.
 */
#include "keptfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "ui/settingsfile.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kGroup = u"folders"_s;

QString keyOf(KeptFolders::Kind kind) {
    switch (kind) {
        case KeptFolders::Kind::Music:
            return u"music"_s;
        case KeptFolders::Kind::Calendar:
            return u"calendar"_s;
    }
    // Reached only for a value outside the enum's two kinds; the returned empty key matches no
    // entry.
    return {};
}

}  // namespace

KeptFolders::KeptFolders(const QString &folder, const QString &fileName)
    : m_path(folder + u'/' + fileName) {}

QString KeptFolders::folder(Kind kind) const {
    const QString key = keyOf(kind);
    // The first entry under the key that names an existing folder wins.
    for (const auto &[name, value] : SettingsFile::readGroup(m_path, kGroup)) {
        // A folder since removed, or a share not mounted now, opens nowhere useful.
        if (name == key && !value.isEmpty() && QFileInfo(value).isDir()) return value;
    }
    return defaultFolder(kind);
}

void KeptFolders::remember(Kind kind, const QString &chosenFile) {
    const QString chosenFolder = QFileInfo(chosenFile).absolutePath();
    const QString key = keyOf(kind);
    SettingsFile::Entries entries = SettingsFile::readGroup(m_path, kGroup);
    bool found = false;
    // Every entry under the key is set, so duplicates in a hand-edited file end up agreeing.
    for (auto &[name, value] : entries) {
        if (name != key) continue;
        if (value == chosenFolder) return;  // kept already: nothing to write
        value = chosenFolder;
        found = true;
    }
    if (!found) entries.append({key, chosenFolder});
    SettingsFile::writeGroup(m_path, kGroup, entries);
}

QString KeptFolders::defaultFolder(Kind kind) {
    const QString wanted = QStandardPaths::writableLocation(
        kind == Kind::Music ? QStandardPaths::MusicLocation : QStandardPaths::DownloadLocation);
    // writableLocation may return an empty string, or a folder that does not exist yet.
    return !wanted.isEmpty() && QFileInfo(wanted).isDir() ? wanted : QDir::homePath();
}
