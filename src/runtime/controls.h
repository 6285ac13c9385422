#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

/// Helpers for the fixed-position controls of the program's windows: each control gets its
/// form name as object name and its place in pixels.
namespace Controls {

QPushButton *AddButton(QWidget *parent, const QString &name, const QString &caption,
                       const QRect &geometry);
QLabel *AddLabel(QWidget *parent, const QString &name, const QString &caption,
                 const QRect &geometry);
/// The large red time of day at the top of the main windows.
QLabel *AddClockLabel(QWidget *parent, const QRect &geometry);

}  // namespace Controls
