#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "schedule/alertkinds.h"

class QWidget;

/// Settings of the open-file dialog of the music picker.
struct FileDialogSettings {
    QString title;
    /// Qt's filter form: "description (*.ext *.EXT)".
    QString filter;
    QString initialFolder;
};

/// A kind of alert as the chooser offers it.
struct AlertOffer {
    QString name;
    /// What it sounds (`AlertKind::describe`).
    QString described;
    /// Why it cannot sound in this program; empty when it can. Such a kind is shown greyed.
    QString unavailable;
};

/// What the operator did in the alert chooser.
struct AlertChoice {
    enum class Action {
        Cancel,     ///< closed: nothing sounds
        Start,      ///< `name` is to sound
        EditKinds,  ///< "编辑紧急广播…": the kinds are to be edited
    };
    Action action = Action::Cancel;
    QString name;
};

/// What the program asks of the operator in modal dialogs. Windows take it through their
/// constructors, so that tests can answer in place of a person.
class OperatorDialogs {
public:
    virtual ~OperatorDialogs() = default;

    /// OK and Cancel under the warning icon; true for OK.
    virtual bool confirm(QWidget *parent, const QString &title, const QString &text) = 0;
    /// What to do with unsaved edits before something would drop them.
    enum class UnsavedAnswer { Save, Discard, Cancel };
    /// "保存", "不保存" and "取消" under the question `text`.
    virtual UnsavedAnswer askUnsaved(QWidget *parent, const QString &text) = 0;
    /// Tells the operator of a failure they must act on, such as a schedule not saved.
    virtual void reportError(QWidget *parent, const QString &title, const QString &text) = 0;
    /// Tells the operator that the file `path` cannot be used, without waiting for them: one
    /// box per file, which a later problem of the same file rewrites rather than joins. An
    /// empty `text` closes it: the file is good again.
    virtual void showFileProblem(QWidget *parent, const QString &path, const QString &title,
                                 const QString &text) = 0;
    /// The full path of the chosen file, or nothing when the dialog was cancelled.
    virtual std::optional<QString> chooseFile(QWidget *parent,
                                              const FileDialogSettings &settings) = 0;
    /// The weekday list confirmed in the weekday dialog opened on the cell's text, or
    /// nothing when the dialog was closed without confirming.
    virtual std::optional<QString> pickWeekdays(QWidget *parent, const QString &cellText) = 0;
    /// The zone list confirmed in the zone dialog, likewise.
    virtual std::optional<QString> pickZones(QWidget *parent, const QString &cellText) = 0;
    /// The alert kind to sound, among `offers` (the first that can sound preselected), or the
    /// wish to edit the kinds.
    virtual AlertChoice chooseAlert(QWidget *parent, const QList<AlertOffer> &offers) = 0;
    /// The kinds as edited in the kinds dialog, opened on `kinds` with `problem` (why the file
    /// could not be read; empty when it could) said at its top; only a list without a problem
    /// (`AlertKinds::problemOf`) is given back. Nothing when closed without saving. A music
    /// file is chosen in a file dialog opened as `musicDialog` says. `zones`: the program plays
    /// on zones, and each kind's are edited; otherwise they are kept as they are.
    virtual std::optional<QList<AlertKind>> editAlertKinds(QWidget *parent,
                                                           const QList<AlertKind> &kinds,
                                                           const QString &problem,
                                                           const FileDialogSettings &musicDialog,
                                                           bool zones) = 0;
};
