#pragma once

class OperatorDialogs;
class QString;
class QWidget;
class ScheduleTable;

/// Writes r into the row-number cell of every data row r.
void RenumberRows(ScheduleTable &table);

/// The add-row and delete-row commands under the schedule table.
class RowCommands {
public:
    RowCommands(ScheduleTable &table, OperatorDialogs &dialogs, QWidget *dialogParent);

    /// Inserts an empty row at the cursor row, pushing that row down; with no data row
    /// current, appends one after the last row. Returns the new row's index.
    int addRow(int cursorRow);

    /// Asks "确定删除第r行吗？" and on OK deletes row r, the cursor row, or with no data row
    /// current the last one. Does nothing in a table without data rows. Returns true when a
    /// row was deleted.
    bool deleteRow(int cursorRow);

    /// The confirmation text for row r.
    static QString deleteQuestion(int row);

private:
    ScheduleTable &m_table;
    OperatorDialogs &m_dialogs;
    QWidget *m_dialogParent;
};
