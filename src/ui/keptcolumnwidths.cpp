#include "keptcolumnwidths.h"

#include <map>

#include "schedule/scheduletable.h"
#include "ui/scheduletableview.h"
#include "ui/settingsfile.h"

using namespace Qt::Literals::StringLiterals;

namespace KeptColumnWidths {

namespace {

const QString kGroup = u"columnWidths"_s;

// Column and width of each key of the group; keys that say anything else are passed over.
std::map<int, int> readWidths(const QString &path) {
    std::map<int, int> widths;
    for (const auto &[key, value] : SettingsFile::readGroup(path, kGroup)) {
        bool isColumn = false;
        bool isWidth = false;
        const int column = key.toInt(&isColumn);
        const int width = value.toInt(&isWidth);
        if (isColumn && isWidth) widths[column] = width;
    }
    return widths;
}

// Only the widths are lost when it fails: the table works on at its laid-out widths.
void writeWidths(const QString &path, const std::map<int, int> &widths) {
    SettingsFile::Values values;
    for (const auto &[column, width] : widths)
        values[QString::number(column)] = QString::number(width);
    SettingsFile::writeGroup(path, kGroup, values);
}

}  // namespace

void keep(ScheduleTableView &view, std::function<QString()> folder, const QString &fileName) {
    auto path = [folder = std::move(folder), fileName]() -> QString {
        return folder() + u'/' + fileName;
    };
    for (const auto &[column, width] : readWidths(path())) {
        // The row numbers are no operator's to drag; a file edited by hand may name anything.
        if (column >= 1 && column < view.table()->ColumnCount() && width > 0)
            view.SetColumnWidth(column, width);
    }
    QObject::connect(&view, &ScheduleTableView::columnResized, &view,
                     [path = std::move(path)](int column, int width) {
                         std::map<int, int> widths = readWidths(path());
                         widths[column] = width;
                         writeWidths(path(), widths);
                     });
}

}  // namespace KeptColumnWidths
