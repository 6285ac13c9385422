/*
 * Implements the program's modal questions and pickers with Qt widgets. Each method builds its
 * dialog on the stack, runs it with exec() and turns the outcome into a plain value, with
 * std::nullopt or Cancel for a dismissed dialog. showFileProblem works differently: it keeps one
 * non-modal error box per file path in m_fileBoxes and updates or closes that box as the problem
 * changes. The file dialog is Qt's own, with the LocalDates proxy rewriting its modified dates.
 */
#include "modaldialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include "ui/alertchooser.h"
#include "ui/alertkindsdialog.h"
#include "ui/weekdaydialog.h"
#include "ui/zonedialog.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The file list's dates as the program's locale writes them: Qt's file model writes them in the
// system's ("14 Dec 2026 08:00" on a machine set to C), whatever language the dialog speaks.
class LocalDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override {
        // Column 3 is the file model's modification date; other columns and roles pass through
        // unchanged.
        constexpr int kModifiedColumn = 3;
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || index.column() != kModifiedColumn || !files) {
            return QIdentityProxyModel::data(index, role);
        }
        return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
    }
};

}  // namespace

bool ModalDialogs::confirm(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    box.setDefaultButton(QMessageBox::Ok);
    // Escape and the close button both give Cancel, so only an explicit OK confirms.
    return box.exec() == QMessageBox::Ok;
}

OperatorDialogs::UnsavedAnswer ModalDialogs::askUnsaved(QWidget *parent, const QString &text) {
    QMessageBox box(QMessageBox::Warning, u"有未保存的修改"_s, text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setObjectName(u"未保存提示"_s);
    box.button(QMessageBox::Save)->setText(u"保存"_s);
    box.button(QMessageBox::Discard)->setText(u"不保存"_s);
    box.button(QMessageBox::Cancel)->setText(u"取消"_s);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Save:
            return UnsavedAnswer::Save;
        case QMessageBox::Discard:
            return UnsavedAnswer::Discard;
        // Closing the box or pressing Escape ends here, as Cancel.
        default:
            return UnsavedAnswer::Cancel;
    }
}

void ModalDialogs::reportError(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void ModalDialogs::showFileProblem(QWidget *parent, const QString &path, const QString &title,
                                   const QString &text) {
    // operator[] creates an empty entry for a new path, so both branches below work on the map's
    // own pointer.
    QPointer<QMessageBox> &box = m_fileBoxes[path];
    if (text.isEmpty()) {
        // An empty text means the problem is gone: the box closes and the path is forgotten.
        if (box) box->close();
        m_fileBoxes.erase(path);
        return;
    }
    if (!box) {
        box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
        box->setObjectName(u"文件问题"_s);
        // The box is deleted when the operator closes it, which nulls the QPointer, so the next
        // problem for this path opens a new box.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
    }
    // A box already open for this path gets the new title and text and comes to the front, instead
    // of a second box appearing.
    box->setWindowTitle(title);
    box->setText(text);
    box->show();
    box->raise();
}

std::optional<QString> ModalDialogs::chooseFile(QWidget *parent,
                                                const FileDialogSettings &settings) {
    QFileDialog dialog(parent, settings.title, settings.initialFolder, settings.filter);
    dialog.setObjectName(u"通用对话框1"_s);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, in Chinese like the rest; a desktop's native one speaks its language.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new LocalDates(&dialog));
    // A cancelled dialog, or one accepted with nothing selected, gives no file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> ModalDialogs::pickWeekdays(QWidget *parent, const QString &cellText) {
    WeekdayDialog dialog(parent);
    dialog.setWeekdays(cellText);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.weekdaysText();
}

std::optional<QString> ModalDialogs::pickZones(QWidget *parent, const QString &cellText) {
    ZoneDialog dialog(parent);
    dialog.setZones(cellText);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.zonesText();
}

AlertChoice ModalDialogs::chooseAlert(QWidget *parent, const QList<AlertOffer> &offers) {
    AlertChooser dialog(offers, parent);
    // The result of exec() is ignored: the chooser's choice() gives the answer, however the dialog
    // was closed.
    dialog.exec();
    return dialog.choice();
}

std::optional<QList<AlertKind>> ModalDialogs::editAlertKinds(QWidget *parent,
                                                             const QList<AlertKind> &kinds,
                                                             const QString &problem,
                                                             const FileDialogSettings &musicDialog,
                                                             bool zones) {
    // The file dialog opens over the kinds dialog, which exists once the callback can run.
    QWidget *over = parent;
    AlertKindsDialog dialog(
        kinds, problem, [this, &over, musicDialog] { return chooseFile(over, musicDialog); }, zones,
        parent);
    // Set before exec(), so the callback, which holds `over` by reference, reads the kinds dialog
    // whenever it runs.
    over = &dialog;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.kinds();
}
