#pragma once

#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>

class ScheduleTable;
struct TableLayout;

/// The schedule table control: shows a ScheduleTable with its header row and number column
/// as headers, reports the cursor in the table's own row and column indexes, and tells a
/// click that makes a cell current from a double click.
class ScheduleTableView : public QTableView {
    Q_OBJECT

public:
    explicit ScheduleTableView(ScheduleTable *table, QWidget *parent = nullptr);

    ScheduleTable *table() const { return m_table; }

    /// Row and column of the current cell; -1 while no data cell has been made current
    /// (at start and after a load).
    int CursorRow() const;
    int CursorColumn() const;
    /// Makes a data cell current.
    void setCurrentCell(int row, int column);

    void SetColumnWidth(int column, int width);
    /// Formats, column widths, header texts and the numbers of the first rows.
    void LayOut(const TableLayout &layout);

Q_SIGNALS:
    /// A single mouse click on a cell, carrying its table indexes. A click that makes a cell
    /// current is reported at once; a click on the cell that already is current only once
    /// it is clear that no second click makes it a double click.
    void cellClicked(int row, int column);
    /// A double click on the current cell. A double click whose first click makes a cell
    /// current is reported as that click alone.
    void cellDoubleClicked(int row, int column);
    /// Enter, Return or F2 on the current cell, while it is not being edited.
    void cellKeyActivated(int row, int column);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void onClicked(const QModelIndex &index);
    void onDoubleClicked(const QModelIndex &index);
    void applyColumnWidths();

    ScheduleTable *m_table;
    QList<int> m_columnWidths;
    bool m_pressedCurrentCell = false;
    QPersistentModelIndex m_madeCurrentCell;
    QElapsedTimer m_sinceMadeCurrent;
    QPersistentModelIndex m_reclickedCell;
    QTimer m_reclickTimer;
};
