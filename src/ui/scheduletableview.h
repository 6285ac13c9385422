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

    /// Sets a column's width (column 0: the row numbers), never below minimumColumnWidth();
    /// a load keeps it.
    void SetColumnWidth(int column, int width);
    /// Formats, header texts, the numbers of the first rows and column widths: the layout's,
    /// widened where the view's font needs more to show header texts, times, counts and
    /// weekdays in words whole (TableLayout::fittedWidths()).
    void LayOut(const TableLayout &layout);
    /// The narrowest the column shows its texts whole at, measured by the last LayOut(); a
    /// width set or dragged below it is held to it.
    int minimumColumnWidth(int column) const { return m_minimumWidths.value(column, 0); }
    /// The width the view needs to show the columns as laid out without scrolling sideways:
    /// the row numbers, every column, the frame and room for a vertical scroll bar.
    int laidOutWidth() const;
    /// Does nothing: typed characters edit the current cell, and while none is current they
    /// go nowhere (Qt would make a cell whose text begins with them current, and the next
    /// character would edit a cell the operator never chose).
    void keyboardSearch(const QString &) override {}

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
    /// The operator dragged the edge of a column (or double-clicked it) to this width; sent
    /// when the mouse button is released. Resizes of the view's own send nothing.
    void columnResized(int column, int width);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void onClicked(const QModelIndex &index);
    void onDoubleClicked(const QModelIndex &index);
    void applyColumnWidths();
    QList<int> neededWidths() const;
    int cellWidthFor(const QString &text) const;

    ScheduleTable *m_table;
    QList<int> m_columnWidths;
    QList<int> m_minimumWidths;
    QList<int> m_laidOutWidths;
    bool m_pressedCurrentCell = false;
    QPersistentModelIndex m_madeCurrentCell;
    QElapsedTimer m_sinceMadeCurrent;
    QPersistentModelIndex m_reclickedCell;
    QTimer m_reclickTimer;
};
