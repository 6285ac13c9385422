#pragma once

#include <QKeySequence>
#include <QPushButton>

/// The red button of the emergency broadcast: "紧急广播" while no alert sounds, "结束紧急广播"
/// while one does, pressed by F12 too. Red fill and white bold text, so that it reads as the
/// emergency control at a glance without shouting over the rest of the window.
class AlertButton : public QPushButton {
    Q_OBJECT

public:
    /// F12: no other control of the windows, and none of Qt's standard keys on X11, has it.
    static QKeySequence key();

    explicit AlertButton(QWidget *parent = nullptr);

    /// Shows whether an alert sounds: the caption, the tooltip and the colours change.
    void setSounding(bool sounding);
    bool sounding() const { return m_sounding; }

private:
    bool m_sounding = false;
};
