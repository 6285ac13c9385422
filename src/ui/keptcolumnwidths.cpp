#include "keptcolumnwidths.h"

#include <QSettings>

#include "schedule/scheduletable.h"
#include "ui/scheduletableview.h"

using namespace Qt::Literals::StringLiterals;

namespace KeptColumnWidths {

namespace {

// "[columnWidths]" with one key a column: "4=160".
const QString kGroup = u"columnWidths"_s;

}  // namespace

void keep(ScheduleTableView &view, std::function<QString()> path) {
    QSettings settings(path(), QSettings::IniFormat);
    settings.beginGroup(kGroup);
    for (const QString &key : settings.childKeys()) {
        bool isColumn = false;
        bool isWidth = false;
        const int column = key.toInt(&isColumn);
        const int width = settings.value(key).toInt(&isWidth);
        // The row numbers are no operator's to drag; a file edited by hand may name anything.
        if (isColumn && isWidth && column >= 1 && column < view.table()->ColumnCount() &&
            width > 0) {
            view.SetColumnWidth(column, width);
        }
    }
    QObject::connect(&view, &ScheduleTableView::columnResized, &view,
                     [path = std::move(path)](int column, int width) {
                         QSettings kept(path(), QSettings::IniFormat);
                         kept.setValue(kGroup + u'/' + QString::number(column), width);
                     });
}

}  // namespace KeptColumnWidths
