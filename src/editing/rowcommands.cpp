/*
 * Adds and deletes schedule rows at the cursor and rewrites the row numbers afterwards. Row 0 is
 * never a data row, so every index check and every number starts at 1.
 */
#include "rowcommands.h"

#include "editing/operatordialogs.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

void RenumberRows(ScheduleTable &table) {
    const int rows = table.RowCount();
    // Row 0 is skipped. After inserting at row 3, rows 3 and below are all rewritten, so the
    // shifted rows get their new numbers.
    for (int row = 1; row < rows; ++row) table.SetCell(row, Column::RowNumber, row);
}

RowCommands::RowCommands(ScheduleTable &table, OperatorDialogs &dialogs, QWidget *dialogParent)
    : m_table(table), m_dialogs(dialogs), m_dialogParent(dialogParent) {}

int RowCommands::addRow(int cursorRow) {
    // A cursor on row 0, or one out of range, appends the new row at RowCount.
    const bool onDataRow = cursorRow >= 1 && cursorRow < m_table.RowCount();
    const int row = onDataRow ? cursorRow : m_table.RowCount();
    m_table.InsertRow(row);
    RenumberRows(m_table);
    return row;
}

bool RowCommands::deleteRow(int cursorRow) {
    const bool onDataRow = cursorRow >= 1 && cursorRow < m_table.RowCount();
    const int row = onDataRow ? cursorRow : m_table.RowCount() - 1;
    // With only row 0 (RowCount 1), row is 0; with an empty table it is −1. Either way nothing is
    // asked or deleted.
    if (row < 1) return false;
    if (!m_dialogs.confirm(m_dialogParent, u"确定删除"_s, deleteQuestion(row))) return false;
    m_table.DeleteRow(row);
    RenumberRows(m_table);
    return true;
}

QString RowCommands::deleteQuestion(int row) { return u"确定删除第%1行吗？"_s.arg(row); }
