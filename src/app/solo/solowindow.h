#pragma once

#include <QList>

#include "app/shared/schedulewindow.h"

class AlertButton;
class OperatorDialogs;
class QPushButton;
class Station;

/// The compact player's one window: a six-column schedule kept in one file, "1.bfb", played
/// on one stream, with the row and file buttons on the right, headed by the emergency
/// broadcast's button.
class SoloWindow : public ScheduleWindow {
    Q_OBJECT

public:
    /// Shows and edits the schedule of `station` (the compact edition's), which outlives it.
    SoloWindow(Station &station, OperatorDialogs *dialogs, QWidget *parent = nullptr);
    ~SoloWindow() override;

    /// "模板保存": writes the table to the schedule file; a failure is reported.
    void save();
    /// "读取模板": replaces the table by the schedule file; an unreadable file is reported. With
    /// unsaved edits it asks first.
    void load();
    void openAboutWindow();

protected:
    QString unsavedQuestion() const override;
    /// As "模板保存".
    bool saveTable() override;
    /// The buttons on the right move over.
    void tableWidened(int wider) override;

private:
    QList<QPushButton *> m_sideButtons;
    AlertButton *m_alertButton = nullptr;
};
