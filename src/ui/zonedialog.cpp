/*
 * Builds a fixed-size dialog with one check box for each output channel's loudspeakers and a
 * confirm button. setZones fills the boxes from a cell's text through CellText::zonesFromText, and
 * zonesText turns them back into cell text through CellText::zonesText.
 */
#include "zonedialog.h"

#include <QCheckBox>
#include <QPushButton>

#include "schedule/celltexts.h"

using namespace Qt::Literals::StringLiterals;

ZoneDialog::ZoneDialog(QWidget *parent)
    : QDialog(parent),
      // The zones as the 分区播放 cells name them: the loudspeakers on the left and on the
      // right channel of the output.
      m_left(new QCheckBox(u"左"_s, this)),
      m_right(new QCheckBox(u"右"_s, this)) {
    setWindowTitle(u"分区播放选择"_s);
    setFixedSize(232, 108);

    m_left->setToolTip(u"接在输出左声道上的喇叭"_s);
    m_right->setToolTip(u"接在输出右声道上的喇叭"_s);
    m_left->setObjectName(u"选择框1"_s);
    m_left->setGeometry(32, 24, 80, 24);
    m_right->setObjectName(u"选择框2"_s);
    m_right->setGeometry(136, 24, 80, 24);

    auto *confirm = new QPushButton(u"确认"_s, this);
    confirm->setObjectName(u"按钮1"_s);
    confirm->setGeometry(64, 64, 80, 32);
    // As the default button, confirm takes Enter and accepts the dialog.
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
}

// Only checks are set, so any box already checked stays checked.
void ZoneDialog::setZones(const QString &cellText) {
    const CellText::ZoneMarks zones = CellText::zonesFromText(cellText);
    if (zones.left) m_left->setChecked(true);
    if (zones.right) m_right->setChecked(true);
}

QString ZoneDialog::zonesText() const {
    // The ZoneMarks are built in the order left, then right, which is the order of the fields that
    // setZones reads.
    return CellText::zonesText({m_left->isChecked(), m_right->isChecked()});
}
