#pragma once

#include <QList>

#include "schedule/templatestore.h"

class OperatorDialogs;
class QWidget;

namespace FileReports {

/// Tells the operator of schedule files that could not be read or written, naming each
/// file and the reason, and that the table and the files on disk were left as they were.
void reportLoadFailure(OperatorDialogs &dialogs, QWidget *parent,
                       const TemplateStore::Failure &failure);
void reportSaveFailures(OperatorDialogs &dialogs, QWidget *parent,
                        const QList<TemplateStore::Failure> &failures, const QString &saveButton);

/// Files that could not be read were kept beside before they were written over: says where.
void reportKeptDamaged(OperatorDialogs &dialogs, QWidget *parent, const QStringList &kept);

/// A schedule file replaced on disk by another program could not be read: says so in the
/// file's problem box, and that the table plays on as it was.
void showReplacementFailure(OperatorDialogs &dialogs, QWidget *parent,
                            const TemplateStore::Failure &failure);
/// A template file cannot be read (`problem` says why; empty: it can again), in its problem
/// box: the rows read before go on playing on its days.
void showTemplateProblem(OperatorDialogs &dialogs, QWidget *parent, const QString &path,
                         const QString &problem);
/// The file is good again: closes its problem box.
void clearFileProblem(OperatorDialogs &dialogs, QWidget *parent, const QString &path);

/// The schedule file shown was replaced on disk by another program while the table holds
/// unsaved edits: asks whether to read the new file and drop the edits. True to read it.
bool askReloadReplaced(OperatorDialogs &dialogs, QWidget *parent, const QString &path);

/// The calendar file cannot be read, in its problem box: `keptBefore` when a calendar read
/// before goes on deciding the days, otherwise every day rings as its weekday says.
void reportCalendarFailure(OperatorDialogs &dialogs, QWidget *parent,
                           const TemplateStore::Failure &failure, bool keptBefore);

}  // namespace FileReports
