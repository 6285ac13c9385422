#pragma once

#include <QDialog>
#include <QList>

#include "editing/operatordialogs.h"

class QListWidget;
class QPushButton;

/// "紧急广播": the alert kinds by name with what each sounds, the first that can sound
/// selected. "开始广播" (or a double click) chooses the one selected, "编辑紧急广播…" asks for
/// the kinds dialog. A kind that cannot sound here is greyed, with the reason beside it.
class AlertChooser : public QDialog {
    Q_OBJECT

public:
    explicit AlertChooser(const QList<AlertOffer> &offers, QWidget *parent = nullptr);

    /// What the operator did; Cancel until the dialog was accepted.
    AlertChoice choice() const;

private:
    QListWidget *m_list;
    QPushButton *m_start;
    bool m_editKinds = false;
};
