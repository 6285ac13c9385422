#pragma once

#include <QDialog>

class Autostart;
class OperatorDialogs;

/// The compact player's about window: the picture, the contact lines, its version and usage
/// instructions shown in place and the "开机自动启动" box. It has no button of its own.
class CompactAboutWindow : public QDialog {
    Q_OBJECT

public:
    struct Services {
        OperatorDialogs *dialogs = nullptr;
        /// The program's autostart entry, for its folder.
        Autostart *autostart = nullptr;
    };

    explicit CompactAboutWindow(const Services &services, QWidget *parent = nullptr);
};
