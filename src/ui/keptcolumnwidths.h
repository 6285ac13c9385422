#pragma once

#include <QString>
#include <functional>

class ScheduleTableView;

/// The column widths the operator drags, kept in a small settings file beside the schedules,
/// one a program, so that a load or a restart keeps them.
namespace KeptColumnWidths {

/// Applies the widths kept in the INI file `fileName` in `folder()` over the view's laid-out
/// ones, each held to its column's minimum, and writes each width the operator drags from now
/// on.
void keep(ScheduleTableView &view, std::function<QString()> folder, const QString &fileName);

}  // namespace KeptColumnWidths
