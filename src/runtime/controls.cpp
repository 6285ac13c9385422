/*
 * Builds buttons and labels at fixed pixel places on a parent widget, each given its form name as
 * object name. The clock is an ordinary label made through AddLabel, then centred, set to a
 * 37-pixel font and coloured red.
 */
#include "controls.h"

#include <QLabel>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace Controls {

QPushButton *AddButton(QWidget *parent, const QString &name, const QString &caption,
                       const QRect &geometry) {
    // The parent widget owns the new control through Qt's parent-child tree, so callers keep only
    // the returned pointer and do not delete it.
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

QLabel *AddLabel(QWidget *parent, const QString &name, const QString &caption,
                 const QRect &geometry) {
    auto *label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

QLabel *AddClockLabel(QWidget *parent, const QRect &geometry) {
    QLabel *clock = AddLabel(parent, u"标签1"_s, u"00:00:00"_s, geometry);
    clock->setAlignment(Qt::AlignCenter);
    QFont font;
    // Segoe UI where installed; otherwise a sans font that also has the CJK glyphs.
    font.setFamilies({u"Segoe UI"_s, u"Noto Sans CJK SC"_s, u"DejaVu Sans"_s});
    font.setPixelSize(37);
    clock->setFont(font);
    QPalette palette = clock->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    clock->setPalette(palette);
    return clock;
}

}  // namespace Controls
