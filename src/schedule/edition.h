#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

/// Which of the two programs a part works for, and everything that differs between them: the
/// columns of a row, zones or one stream, how a count is read, the music the file dialog
/// offers, the names, and where the files are kept. A part that behaves differently in the
/// two programs reads it from here and nowhere else.
struct Edition {
    enum class Kind {
        Full,     ///< quillmere: seven columns, zones, templates
        Compact,  ///< quillmere-solo: six columns, one stream
    };
    Kind kind = Kind::Full;

    /// "quillmere" or "quillmere-solo", as the program calls itself: its per-user data folder,
    /// its lock and settings files are named after it.
    QString programName;
    /// The product's name as the windows, the about windows and `--version` show it:
    /// "Quillmere", "Quillmere Solo".
    QString productName;
    /// The menu entry: data/<desktopId>.desktop, its names and comments.
    QString desktopId;
    QString name;
    QString chineseName;
    QString comment;
    QString chineseComment;

    /// The schedule file it plays, by its slot: "0.bfb" or "1.bfb".
    int scheduleSlot = 0;
    /// Header texts of cells 1 onwards ("播放时间" ...); the cells of a row are these and the
    /// row number.
    QStringList columnNames;
    /// Rows have a Zones column and play on the channels it selects; otherwise every row plays
    /// on the one stream.
    bool zones = true;
    /// A calendar's template days play the rows of that template; otherwise the schedule's own.
    bool followsTemplates = true;
    /// A count of "-1" plays until the row's end time or a stop (both programs do); otherwise
    /// it plays once.
    bool loopsUntilStopped = false;
    /// A music cell naming a text file (CellText::isTextFile) is read aloud, on voice channels
    /// of its own beside the music; otherwise such a file is one that is not playable audio.
    bool readsText = false;
    /// The music file dialog's filter, in Qt's form: "description (*.ext *.EXT)".
    QString musicFilter;

    /// The cells of a row, the row number's included.
    int columns() const { return int(columnNames.size()) + 1; }
    /// The rows of a fresh table, before any file is loaded: the header and four numbered rows.
    int freshRows() const { return 5; }
    /// The header text of a column ("播放时间", "循环次数"), or "第 N 列" beyond them.
    QString columnName(int column) const;
    /// The settings file beside the schedules ("quillmere.ini").
    QString settingsFile() const { return programName + QStringLiteral(".ini"); }

    bool operator==(const Edition &other) const { return kind == other.kind; }

    static const Edition &full();
    static const Edition &compact();
};

Q_DECLARE_METATYPE(Edition)
