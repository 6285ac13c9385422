#pragma once

#include <QDialog>

class QCheckBox;

/// Chooses the zones of a schedule row: the left loudspeakers, the right ones, or both.
class ZoneDialog : public QDialog {
    Q_OBJECT

public:
    explicit ZoneDialog(QWidget *parent = nullptr);

    /// Checks the box of each zone marked in the cell's text; unchecks none.
    void setZones(const QString &cellText);
    /// The canonical zone list of the checked boxes: "左,右,", "左,", "右," or empty.
    QString zonesText() const;

private:
    QCheckBox *m_left;
    QCheckBox *m_right;
};
