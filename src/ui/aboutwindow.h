#pragma once

#include <QDialog>
#include <functional>

class Autostart;
struct Edition;
class OperatorDialogs;
class QCheckBox;
class QLabel;

/// The about window: the product's name, version and build day, the alarm-clock picture, the
/// contact lines, the button that writes the usage instructions to "readme.txt" beside the program
/// and opens it, and the "开机自动启动" box.
class AboutWindow : public QDialog {
    Q_OBJECT

public:
    struct Services {
        /// The folder the instructions file is written to, asked afresh at each press.
        std::function<QString()> runDirectory;
        OperatorDialogs *dialogs = nullptr;
        /// Opens a file with the desktop's program for it; false when none could be started.
        std::function<bool(const QString &path)> openFile;
        /// The program's autostart entry, for its folder.
        Autostart *autostart = nullptr;
    };

    explicit AboutWindow(const Services &services, QWidget *parent = nullptr);

    /// Writes the instructions file, replacing any earlier one, and opens it. A file that
    /// cannot be written is reported and not opened.
    void writeAndOpenInstructions();

    /// The instructions as written to the file: the version line, then the instructions kept
    /// with the program; UTF-8, lines joined by CR LF.
    static QByteArray instructionsBytes();

private:
    Services m_services;
};

/// The picture of the about windows: an alarm clock, scaled into the given size.
QLabel *makeAlarmClockPicture(QWidget *parent, const QRect &geometry);
/// The three contact lines of the about windows.
QLabel *makeContactLabel(QWidget *parent, const QRect &geometry);
/// The "开机自动启动" box of the about windows: checked when the autostart entry starts this
/// program with its folder; a click writes or removes the entry, and a failure is reported
/// and the box set back.
QCheckBox *makeAutostartBox(QWidget *parent, const QRect &geometry, Autostart &autostart,
                            OperatorDialogs &dialogs);
/// One of the instructions texts kept with the program, by resource name.
QByteArray instructionsAsset(const QString &name);
/// The instructions of an edition as its about window shows or writes them: its version line,
/// an empty line, then the text kept with the program (UTF-8, CR LF).
QByteArray instructionsWithVersion(const Edition &edition, const QString &assetName);
/// The title of an edition's about window: "关于 Quillmere".
QString aboutTitle(const Edition &edition);
