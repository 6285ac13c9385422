#pragma once

#include <QString>

/// The folder each kind of file dialog last took a file from, kept in the program's settings
/// file beside the schedules (its "[folders]" group), so that the next dialog of that kind
/// opens there, also after a restart.
class KeptFolders {
public:
    enum class Kind {
        Music,     ///< a music file for the table's 音乐文件 cell
        Calendar,  ///< an iCalendar file to import holidays from
    };

    /// Kept in the INI file `fileName` in `folder`, read again at each question, so that two
    /// of them on one file agree.
    KeptFolders(const QString &folder, const QString &fileName);

    /// Where a dialog of `kind` opens: the folder of the file last chosen in one, while that
    /// folder exists; otherwise defaultFolder().
    QString folder(Kind kind) const;
    /// A file was chosen in a dialog of `kind`: the next one opens in its folder.
    void remember(Kind kind, const QString &chosenFile);

    /// Where a dialog of `kind` opens the first time: the user's music folder for music, the
    /// downloads folder for a calendar file (where a browser saves one), each where it exists,
    /// else the home folder. Never the schedule folder, which is hidden when installed.
    static QString defaultFolder(Kind kind);

private:
    QString m_path;
};
