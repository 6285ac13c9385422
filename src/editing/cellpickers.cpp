/*
 * Routes clicks, double clicks and Enter or F2 on the schedule table to the dialog that fills the
 * clicked cell, and writes the dialog's answer into the table only when one was confirmed. Whether
 * zones exist decides which gestures reach which picker. The music picker is the only one that
 * touches cells other than the one clicked.
 */
#include "cellpickers.h"

#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

CellPickers::CellPickers(const Edition &edition, ScheduleTable &table, OperatorDialogs &dialogs,
                         QWidget *dialogParent)
    : m_zones(edition.zones),
      m_loopsUntilStopped(edition.loopsUntilStopped),
      m_table(table),
      m_dialogs(dialogs),
      m_dialogParent(dialogParent),
      m_fileDialog{.title = {}, .filter = edition.musicFilter, .initialFolder = {}} {}

// With zones on, one click opens all three pickers; with zones off it falls through to the
// double-click handling, so the Zones column opens nothing.
void CellPickers::onCellClick(int row, int column) {
    if (!m_zones) {
        onDoubleClick(row, column);
        return;
    }
    switch (column) {
        case Column::MusicFile:
            pickMusic(row);
            break;
        case Column::Weekdays:
            pickWeekdays(row, column);
            break;
        case Column::Zones:
            pickZones(row, column);
            break;
        default:
            break;
    }
}

// Zones is never picked here: with zones on, the single click has already opened it.
void CellPickers::onDoubleClick(int row, int column) {
    if (column == Column::MusicFile) {
        pickMusic(row);
    } else if (column == Column::Weekdays) {
        pickWeekdays(row, column);
    }
}

bool CellPickers::onKeyActivate(int row, int column) {
    switch (column) {
        case Column::MusicFile:
            pickMusic(row);
            return true;
        case Column::Weekdays:
            pickWeekdays(row, column);
            return true;
        case Column::Zones:
            // Without zones, the Zones cell is treated like a typed cell and false is returned.
            if (!m_zones) return false;
            pickZones(row, column);
            return true;
        default:
            return false;
    }
}

void CellPickers::pickMusic(int row) {
    const std::optional<QString> path = m_dialogs.chooseFile(m_dialogParent, m_fileDialog);
    if (!path) return;
    m_table.SetCell(row, Column::MusicFile, *path);
    // The count is tested with the edition's loop rule; a count that fails the test becomes 1,
    // while a plain count typed earlier stays.
    if (!CellText::isPlainCount(m_table.CellText(row, Column::PlayCount), m_loopsUntilStopped)) {
        m_table.SetCell(row, Column::PlayCount, 1);
    }
    // Empty zones would play on the right alone; a text naming a side keeps that side.
    const QString zones = m_table.CellText(row, Column::Zones);
    // For example, a text naming only the left side gives {true, false} and is written back as it
    // is, while a text naming neither side gives {true, true}. Plain zones are not touched.
    if (m_zones && !CellText::isPlainZones(zones)) {
        const CellText::ZoneMarks named = CellText::zonesFromText(zones);
        m_table.SetCell(row, Column::Zones,
                        CellText::zonesText(
                            named.left || named.right ? named : CellText::ZoneMarks{true, true}));
    }
    // Runs last, only when a handler was set, after the file, count and zones cells are all
    // written.
    if (m_musicChosen) m_musicChosen(*path);
}

void CellPickers::pickWeekdays(int row, int column) {
    const std::optional<QString> text =
        m_dialogs.pickWeekdays(m_dialogParent, m_table.CellText(row, column));
    // A cancelled dialog leaves the cell's text unchanged.
    if (text) m_table.SetCell(row, column, *text);
}

void CellPickers::pickZones(int row, int column) {
    const std::optional<QString> text =
        m_dialogs.pickZones(m_dialogParent, m_table.CellText(row, column));
    if (text) m_table.SetCell(row, column, *text);
}
