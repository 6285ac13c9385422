#include "edithistory.h"

#include <QTimer>

#include "schedule/scheduletable.h"

// One step: the cells before and after it.
class EditHistory::Step : public QUndoCommand {
public:
    Step(EditHistory &history, CellGrid before, CellGrid after)
        : m_history(history), m_before(std::move(before)), m_after(std::move(after)) {}

    void undo() override { m_history.apply(m_before); }
    void redo() override {
        // Pushing a step redoes it; it has been done already.
        if (std::exchange(m_pushed, true)) m_history.apply(m_after);
    }

private:
    EditHistory &m_history;
    CellGrid m_before;
    CellGrid m_after;
    bool m_pushed = false;
};

EditHistory::EditHistory(ScheduleTable &table, QObject *parent)
    : QObject(parent), m_table(table), m_stack(this), m_settled(table.cells()) {
    m_stack.setUndoLimit(200);
    connect(&table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                // Marks of files and rows change how cells look, not what they hold.
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole) ||
                    roles.contains(Qt::EditRole)) {
                    changed();
                }
            });
    connect(&table, &QAbstractItemModel::rowsInserted, this, &EditHistory::changed);
    connect(&table, &QAbstractItemModel::rowsRemoved, this, &EditHistory::changed);
    connect(&table, &QAbstractItemModel::modelReset, this, &EditHistory::restartAfterLoad);
}

void EditHistory::changed() {
    if (m_applying || m_settling) return;
    m_settling = true;
    QTimer::singleShot(0, this, &EditHistory::settle);
}

// The cells are shared, row by row, with the table: a step costs the rows it changed and a
// pointer for each other row.
void EditHistory::settle() {
    m_settling = false;
    CellGrid now = m_table.cells();
    if (now == m_settled) return;
    m_stack.push(new Step(*this, std::exchange(m_settled, now), now));
}

void EditHistory::restartAfterLoad() {
    if (m_applying) return;
    m_settling = false;
    m_stack.clear();
    m_settled = m_table.cells();
}

void EditHistory::undo() {
    if (m_settling) settle();  // a change of this very turn is a step of its own
    m_stack.undo();
}

void EditHistory::redo() {
    if (m_settling) settle();
    m_stack.redo();
}

// Cell by cell while the rows stay, so the view keeps its place; whole when rows come or go.
void EditHistory::apply(const CellGrid &cells) {
    m_applying = true;
    if (cells.size() == m_table.RowCount() && !cells.isEmpty() &&
        cells.first().size() == m_table.ColumnCount()) {
        for (int row = 0; row < cells.size(); ++row) {
            if (cells[row] == m_table.cells()[row]) continue;
            for (int column = 0; column < cells[row].size(); ++column) {
                m_table.SetCell(row, column, cells[row][column]);
            }
        }
    } else {
        m_table.replaceCells(cells);
    }
    m_settled = cells;
    m_applying = false;
}
