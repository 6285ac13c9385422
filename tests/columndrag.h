#pragma once

#include <QHeaderView>
#include <QTest>

/// Drags the right edge of a header section by `dx` pixels with the mouse, as the operator
/// does: press on the edge, two moves, release.
inline void dragColumnEdge(QHeaderView *header, int section, int dx) {
    QWidget *viewport = header->viewport();
    const QPoint edge(header->sectionViewportPosition(section) + header->sectionSize(section) - 1,
                      header->height() / 2);
    QTest::mousePress(viewport, Qt::LeftButton, {}, edge);
    QTest::mouseMove(viewport, edge + QPoint(dx / 2, 0));
    QTest::mouseMove(viewport, edge + QPoint(dx, 0));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, edge + QPoint(dx, 0));
}
