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

}  // namespace FileReports
