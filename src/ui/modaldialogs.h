#pragma once

#include "editing/operatordialogs.h"

/// The real dialogs: message boxes, Qt's file dialog and the weekday and zone dialogs,
/// each run modally over its parent. Timers keep firing in their event loops.
class ModalDialogs : public OperatorDialogs {
public:
    bool Confirm(QWidget *parent, const QString &title, const QString &text) override;
    void ReportError(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QString> ChooseFile(QWidget *parent, const FileDialogSettings &settings) override;
    std::optional<QString> PickWeekdays(QWidget *parent, const QString &cellText) override;
    std::optional<QString> PickZones(QWidget *parent, const QString &cellText) override;
};
