#include "cellpickers.h"

#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

CellPickers::CellPickers(const Edition &edition, ScheduleTable &table, OperatorDialogs &dialogs,
                         QWidget *dialogParent)
    : m_zones(edition.zones),
      m_table(table),
      m_dialogs(dialogs),
      m_dialogParent(dialogParent),
      m_fileDialog{.title = {}, .filter = edition.musicFilter, .initialFolder = {}} {}

void CellPickers::onCellClick(int row, int column) {
    if (!m_zones) {
        onDoubleClick(row, column);
        return;
    }
    switch (column) {
        case Column::MusicFile:
            pickMusic(row, true);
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

void CellPickers::onDoubleClick(int row, int column) {
    if (column == Column::MusicFile) {
        pickMusic(row, false);
    } else if (column == Column::Weekdays) {
        pickWeekdays(row, column);
    }
}

bool CellPickers::onKeyActivate(int row, int column) {
    switch (column) {
        case Column::MusicFile:
            pickMusic(row, false);
            return true;
        case Column::Weekdays:
            pickWeekdays(row, column);
            return true;
        case Column::Zones:
            if (!m_zones) return false;
            pickZones(row, column);
            return true;
        default:
            return false;
    }
}

void CellPickers::pickMusic(int row, bool resetZones) {
    const std::optional<QString> path = m_dialogs.chooseFile(m_dialogParent, m_fileDialog);
    if (!path) return;
    m_table.SetCell(row, Column::MusicFile, *path);
    m_table.SetCell(row, Column::PlayCount, 1);
    if (resetZones) m_table.SetCell(row, Column::Zones, CellText::zonesText({true, true}));
    if (m_musicChosen) m_musicChosen(*path);
}

void CellPickers::pickWeekdays(int row, int column) {
    const std::optional<QString> text =
        m_dialogs.pickWeekdays(m_dialogParent, m_table.CellText(row, column));
    if (text) m_table.SetCell(row, column, *text);
}

void CellPickers::pickZones(int row, int column) {
    const std::optional<QString> text =
        m_dialogs.pickZones(m_dialogParent, m_table.CellText(row, column));
    if (text) m_table.SetCell(row, column, *text);
}
