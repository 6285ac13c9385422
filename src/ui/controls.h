#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

class CellPickers;
class EditHistory;
class QButtonGroup;
class QLabel;
class QPushButton;
class ScheduleTableView;

/// Helpers for the fixed-position controls of the program's windows: each control gets its
/// form name as object name and its place in pixels.
namespace Controls {

QPushButton *addButton(QWidget *parent, const QString &name, const QString &caption,
                       const QRect &geometry);
QLabel *addLabel(QWidget *parent, const QString &name, const QString &caption,
                 const QRect &geometry);
/// The large red time of day at the top of the main windows.
QLabel *addClockLabel(QWidget *parent, const QRect &geometry);

/// The seven template buttons "模板一" to "模板七" in one group, with ids 1 to 7, at the given
/// left edges and top, the first one checked.
QButtonGroup *addTemplateButtons(QWidget *parent, const QList<int> &lefts, int top,
                                 const QSize &size);

/// Keeps the controls of a window that can grow at their places relative to its corners: a
/// control anchored to the right edge moves with it, one anchored to the left and the right
/// edges stretches with it, and the same for the bottom; the others stay where they are. The
/// places are measured from those the controls have at the window's laid-out size.
class Anchors {
public:
    /// `edges`: the window's edges the control keeps its distance to; none is the top left.
    void add(QWidget *control, Qt::Edges edges);
    /// The controls' places now are theirs at a window of `size`.
    void settle(const QSize &size);
    /// Places every control for a window of `size`.
    void apply(const QSize &size) const;

private:
    struct Anchor {
        QPointer<QWidget> control;
        Qt::Edges edges;
        QRect settled;
    };
    QList<Anchor> m_anchors;
    QSize m_settled;
};

/// The editing keys of a window with a schedule table: Enter or F2 opens a picker cell's
/// dialog or edits a typed cell, Ctrl+S calls `save`, Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y
/// (and the platform's other redo keys) redo; the window's title is marked while the table
/// holds unsaved edits.
void connectEditingKeys(QWidget *window, ScheduleTableView &view, CellPickers &pickers,
                        EditHistory &history, const std::function<void()> &save);

}  // namespace Controls
