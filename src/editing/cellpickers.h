#pragma once

#include <functional>

#include "editing/operatordialogs.h"
#include "schedule/edition.h"

class QWidget;
class ScheduleTable;

/// Fills the cells that are chosen rather than typed: MusicFile through the file dialog,
/// Weekdays through the weekday dialog and, where the edition has zones, Zones through the
/// zone dialog. However a music file is chosen, the row is left ready to play it: a count that
/// is no plain count becomes 1, and zones that choose none become both (a typed count and
/// zones chosen before stay). Only a click opens the zone dialog; without zones a click does
/// what a double click does.
class CellPickers {
public:
    CellPickers(const Edition &edition, ScheduleTable &table, OperatorDialogs &dialogs,
                QWidget *dialogParent);

    /// The music file dialog's title and first folder; its filter is the edition's.
    void setFileDialog(const QString &title, const QString &initialFolder) {
        m_fileDialog.title = title;
        m_fileDialog.initialFolder = initialFolder;
    }
    /// Called with the path of each chosen music file, after it is written into the table.
    void setMusicChosenHandler(std::function<void(const QString &)> handler) {
        m_musicChosen = std::move(handler);
    }

    void onCellClick(int row, int column);
    void onDoubleClick(int row, int column);
    /// Enter or F2 on a cell: opens its picker and returns true, or returns false for a cell
    /// that is typed.
    bool onKeyActivate(int row, int column);

private:
    void pickMusic(int row);
    void pickWeekdays(int row, int column);
    void pickZones(int row, int column);

    const bool m_zones;
    const bool m_loopsUntilStopped;
    ScheduleTable &m_table;
    OperatorDialogs &m_dialogs;
    QWidget *m_dialogParent;
    FileDialogSettings m_fileDialog;
    std::function<void(const QString &)> m_musicChosen;
};
