#include "scheduletableview.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "ui/tablelayout.h"

using namespace Qt::Literals::StringLiterals;

namespace {

/// Shows path cells elided at the front, so that the file name stays readable, and cells that
/// can never play (a time that never matches, a file that is missing or not audio) in red.
class CellFormatDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(ScheduleTable::FormatRole).toInt() == ScheduleTable::PathFormat) {
            option->textElideMode = Qt::ElideLeft;
        }
        if (index.data(ScheduleTable::NeverPlaysRole).toBool()) {
            option->palette.setColor(QPalette::Text, Qt::red);
        }
    }
};

/// Row numbers, those of rows whose last scheduled start failed in red (the reason is their
/// tooltip).
class RowNumberHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        if (!model()
                 ->headerData(logicalIndex, orientation(), ScheduleTable::RowFailureRole)
                 .toString()
                 .isEmpty()) {
            option->palette.setColor(QPalette::ButtonText, Qt::red);
        }
    }
};

}  // namespace

ScheduleTableView::ScheduleTableView(ScheduleTable *table, QWidget *parent)
    : QTableView(parent), m_table(table) {
    setObjectName(u"高级表格1"_s);
    setModel(table);
    setItemDelegate(new CellFormatDelegate(this));
    auto *rowNumbers = new RowNumberHeader(Qt::Vertical, this);
    rowNumbers->setSectionsClickable(true);  // as the view's own header is
    setVerticalHeader(rowNumbers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Double clicks on picker columns open pickers instead of the editor (onDoubleClicked).
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setWordWrap(false);
    // Tab leaves the table for the next control; the arrows move inside it.
    setTabKeyNavigation(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    verticalHeader()->setHighlightSections(false);

    m_reclickTimer.setSingleShot(true);
    connect(&m_reclickTimer, &QTimer::timeout, this, [this] {
        if (m_reclickedCell.isValid() && m_reclickedCell == currentIndex()) {
            Q_EMIT cellClicked(m_reclickedCell.row() + 1, m_reclickedCell.column() + 1);
        }
    });
    connect(this, &QAbstractItemView::clicked, this, &ScheduleTableView::onClicked);
    connect(this, &QAbstractItemView::doubleClicked, this, &ScheduleTableView::onDoubleClicked);
    // A model reset (a loaded schedule) gives the header default widths; keep the layout's.
    connect(table, &QAbstractItemModel::modelReset, this, &ScheduleTableView::applyColumnWidths);
}

int ScheduleTableView::CursorRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : -1;
}

int ScheduleTableView::CursorColumn() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() + 1 : -1;
}

void ScheduleTableView::setCurrentCell(int row, int column) {
    setCurrentIndex(m_table->index(row - 1, column - 1));
}

void ScheduleTableView::SetColumnWidth(int column, int width) {
    if (column < 0) return;
    if (m_columnWidths.size() <= column) m_columnWidths.resize(column + 1, -1);
    m_columnWidths[column] = width;
    applyColumnWidths();
}

void ScheduleTableView::applyColumnWidths() {
    for (int column = 0; column < m_columnWidths.size(); ++column) {
        const int width = m_columnWidths[column];
        if (width < 0) continue;
        if (column == Column::RowNumber) {
            verticalHeader()->setFixedWidth(width);
        } else if (column - 1 < horizontalHeader()->count()) {
            horizontalHeader()->resizeSection(column - 1, width);
        }
    }
}

void ScheduleTableView::LayOut(const TableLayout &layout) {
    for (const ScheduleTable::FormatBlockSpan &block : layout.formatBlocks) {
        m_table->FormatBlock(block.firstRow, block.firstColumn, block.lastRow, block.lastColumn,
                             block.code);
    }
    for (int column = 0; column < layout.columnWidths.size(); ++column) {
        SetColumnWidth(column, layout.columnWidths[column]);
    }
    for (int column = 1; column <= layout.headerTexts.size(); ++column) {
        m_table->SetCell(0, column, layout.headerTexts[column - 1]);
    }
    for (int row = 1; row <= layout.numberedRows; ++row) {
        m_table->SetCell(row, Column::RowNumber, row);
    }
}

void ScheduleTableView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    if (state() != EditingState && current.isValid()) {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_F2:
                Q_EMIT cellKeyActivated(current.row() + 1, current.column() + 1);
                return;
            case Qt::Key_Delete:
                model()->setData(current, QString());
                return;
            default:
                break;
        }
    }
    QTableView::keyPressEvent(event);
}

void ScheduleTableView::mousePressEvent(QMouseEvent *event) {
    const QModelIndex target = indexAt(event->position().toPoint());
    m_pressedCurrentCell = target.isValid() && target == currentIndex();
    QTableView::mousePressEvent(event);
}

void ScheduleTableView::focusInEvent(QFocusEvent *event) {
    // Qt makes the first cell current when focus arrives; the cursor stays where the operator
    // puts it, so that the row commands know when no row was chosen.
    const bool hadCurrentCell = currentIndex().isValid();
    QTableView::focusInEvent(event);
    if (!hadCurrentCell) selectionModel()->clearCurrentIndex();
}

void ScheduleTableView::onClicked(const QModelIndex &index) {
    if (index != currentIndex()) return;
    if (!m_pressedCurrentCell) {
        m_madeCurrentCell = index;
        m_sinceMadeCurrent.start();
        Q_EMIT cellClicked(index.row() + 1, index.column() + 1);
        return;
    }
    // The cell was current already: this may be the first half of a double click, which
    // must open only what a double click opens.
    m_reclickedCell = index;
    m_reclickTimer.start(QApplication::doubleClickInterval());
}

void ScheduleTableView::onDoubleClicked(const QModelIndex &index) {
    m_reclickTimer.stop();
    const int column = index.column() + 1;
    if (column == Column::PlayTime || column == Column::EndTime || column == Column::PlayCount) {
        edit(index);
    }
    // When the first click made the cell current it was reported as a click already, and
    // may have opened a picker: one double click opens one picker.
    const bool firstClickReported =
        index == m_madeCurrentCell && m_sinceMadeCurrent.isValid() &&
        m_sinceMadeCurrent.elapsed() <= QApplication::doubleClickInterval();
    if (!firstClickReported) Q_EMIT cellDoubleClicked(index.row() + 1, column);
}
