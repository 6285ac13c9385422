#pragma once

#include "editing/operatordialogs.h"

/// The real dialogs: message boxes, Qt's file dialog and the weekday and zone dialogs,
/// each run modally over its parent. Timers keep firing in their event loops.
class ModalDialogs : public OperatorDialogs {
public:
    bool confirm(QWidget *parent, const QString &title, const QString &text) override;
    UnsavedAnswer askUnsaved(QWidget *parent, const QString &text) override;
    void reportError(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QString> chooseFile(QWidget *parent, const FileDialogSettings &settings) override;
    std::optional<QString> pickWeekdays(QWidget *parent, const QString &cellText) override;
    std::optional<QString> pickZones(QWidget *parent, const QString &cellText) override;
};
