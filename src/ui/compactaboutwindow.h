#pragma once

#include <QDialog>

/// The compact player's about window: the picture, the contact lines and the usage
/// instructions shown in place. It has no button of its own.
class CompactAboutWindow : public QDialog {
    Q_OBJECT

public:
    explicit CompactAboutWindow(QWidget *parent = nullptr);
};
