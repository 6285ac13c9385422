#include "keptcolumnwidths.h"

#include <QLoggingCategory>
#include <map>

#include "files/safefile.h"
#include "schedule/scheduletable.h"
#include "ui/scheduletableview.h"

using namespace Qt::Literals::StringLiterals;

namespace KeptColumnWidths {

namespace {

// The INI file Qt's settings would write: "[columnWidths]" with one key a column, "4=160".
const QByteArray kGroup = "[columnWidths]";
// The file holds a handful of lines; more is not ours.
constexpr qint64 kMaxFileBytes = 64 * 1024;

Q_LOGGING_CATEGORY(lcKeptWidths, "quillmere.ui.widths")

// Column and width of each key of the group; lines that say anything else are passed over.
std::map<int, int> readWidths(const QString &path) {
    std::map<int, int> widths;
    const SafeFile::ReadResult file = SafeFile::read(path, kMaxFileBytes);
    if (file.status == SafeFile::ReadResult::Status::Missing) return widths;
    if (file.status != SafeFile::ReadResult::Status::Loaded) {
        qCWarning(lcKeptWidths).noquote() << path << file.reason;
        return widths;
    }
    bool inGroup = false;
    for (QByteArray line : file.bytes.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == kGroup;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inGroup || equals < 0) continue;
        bool isColumn = false;
        bool isWidth = false;
        const int column = line.left(equals).trimmed().toInt(&isColumn);
        const int width = line.mid(equals + 1).trimmed().toInt(&isWidth);
        if (isColumn && isWidth) widths[column] = width;
    }
    return widths;
}

void writeWidths(const QString &path, const std::map<int, int> &widths) {
    QByteArray bytes = kGroup + '\n';
    for (const auto &[column, width] : widths)
        bytes += QByteArray::number(column) + '=' + QByteArray::number(width) + '\n';
    // Only the widths are lost when it fails: the table works on at its laid-out widths.
    const SafeFile::WriteResult written = SafeFile::replace(path, bytes);
    if (!written.ok) qCWarning(lcKeptWidths).noquote() << path << written.reason;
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
