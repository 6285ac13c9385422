#pragma once

#include <QObject>
#include <QUndoStack>

#include "schedule/schedulefile.h"

class ScheduleTable;

/// Undo and redo of the operator's changes to the schedule: typed cells, picker results, rows
/// added or deleted. What changes in one turn of the event loop is one step, so a picked file
/// (its cell, the count and the zones) or an added row (and the numbers below it) is undone as
/// a whole. Loading a schedule starts the history afresh.
class EditHistory : public QObject {
    Q_OBJECT

public:
    explicit EditHistory(ScheduleTable &table, QObject *parent = nullptr);

    QUndoStack &stack() { return m_stack; }
    void undo();
    void redo();

private:
    class Step;
    void changed();
    void settle();
    void restartAfterLoad();
    void apply(const CellGrid &cells);

    ScheduleTable &m_table;
    QUndoStack m_stack;
    CellGrid m_settled;  // the cells as of the last step
    bool m_settling = false;
    bool m_applying = false;
};
