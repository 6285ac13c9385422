#pragma once

#include <QWidget>

/// What is wrong with the places of a window's controls: one that leaves the window (other
/// than `below`, which lies below it on purpose) or two that overlap. Empty when nothing is.
inline QString placementProblem(const QWidget &window, const QString &below) {
    const QList<QWidget *> controls =
        window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QWidget *control = controls[i];
        if (control->objectName() == below) continue;
        if (!window.rect().contains(control->geometry())) {
            return control->objectName() + QStringLiteral(" leaves the window");
        }
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            if (controls[j]->objectName() != below &&
                control->geometry().intersects(controls[j]->geometry())) {
                return control->objectName() + QStringLiteral(" overlaps ") +
                       controls[j]->objectName();
            }
        }
    }
    return {};
}

/// Where a control held to `edges` of its window lies once the window grew by `by`: held to
/// both edges of a side it stretches, held to the far one only it moves with it.
inline QRect grownWith(QRect rect, Qt::Edges edges, QSize by) {
    if (edges & Qt::RightEdge) {
        if (edges & Qt::LeftEdge) {
            rect.setWidth(rect.width() + by.width());
        } else {
            rect.translate(by.width(), 0);
        }
    }
    if (edges & Qt::BottomEdge) {
        if (edges & Qt::TopEdge) {
            rect.setHeight(rect.height() + by.height());
        } else {
            rect.translate(0, by.height());
        }
    }
    return rect;
}
