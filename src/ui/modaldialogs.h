#pragma once

#include <QPointer>
#include <map>

#include "editing/operatordialogs.h"

class QMessageBox;

/// The real dialogs: message boxes, Qt's file dialog, the weekday and zone dialogs and the
/// emergency broadcast's chooser and kinds dialog,
/// each run modally over its parent. Timers keep firing in their event loops. The boxes of
/// file problems are not modal: they wait for nobody.
class ModalDialogs : public OperatorDialogs {
public:
    bool confirm(QWidget *parent, const QString &title, const QString &text) override;
    UnsavedAnswer askUnsaved(QWidget *parent, const QString &text) override;
    void reportError(QWidget *parent, const QString &title, const QString &text) override;
    void showFileProblem(QWidget *parent, const QString &path, const QString &title,
                         const QString &text) override;
    std::optional<QString> chooseFile(QWidget *parent, const FileDialogSettings &settings) override;
    std::optional<QString> pickWeekdays(QWidget *parent, const QString &cellText) override;
    std::optional<QString> pickZones(QWidget *parent, const QString &cellText) override;
    AlertChoice chooseAlert(QWidget *parent, const QList<AlertOffer> &offers) override;
    std::optional<QList<AlertKind>> editAlertKinds(QWidget *parent, const QList<AlertKind> &kinds,
                                                   const QString &problem,
                                                   const FileDialogSettings &musicDialog,
                                                   bool zones) override;

private:
    std::map<QString, QPointer<QMessageBox>> m_fileBoxes;  // by path; gone once closed
};
