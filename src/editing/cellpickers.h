#pragma once

#include <functional>

#include "editing/operatordialogs.h"

class QWidget;
class ScheduleTable;

/// Fills the cells that are chosen rather than typed: MusicFile through the file dialog,
/// Weekdays through the weekday dialog and, in the full player, Zones through the zone dialog.
class CellPickers {
public:
    enum class Variant {
        /// Seven columns. A click on a music cell also resets the row's zones to both;
        /// only a click opens the zone dialog.
        Full,
        /// Six columns, no zones: a click does what a double click does.
        Compact,
    };

    CellPickers(Variant variant, ScheduleTable &table, OperatorDialogs &dialogs,
                QWidget *dialogParent);

    void setFileDialog(const FileDialogSettings &settings) { m_fileDialog = settings; }
    /// Called with the path of each chosen music file, after it is written into the table.
    void setMusicChosenHandler(std::function<void(const QString &)> handler) {
        m_musicChosen = std::move(handler);
    }

    void onCellClick(int row, int column);
    void onDoubleClick(int row, int column);
    /// Enter or F2 on a cell: opens its picker (the music file keeps the row's zones) and
    /// returns true, or returns false for a cell that is typed.
    bool onKeyActivate(int row, int column);

private:
    void pickMusic(int row, bool resetZones);
    void pickWeekdays(int row, int column);
    void pickZones(int row, int column);

    Variant m_variant;
    ScheduleTable &m_table;
    OperatorDialogs &m_dialogs;
    QWidget *m_dialogParent;
    FileDialogSettings m_fileDialog;
    std::function<void(const QString &)> m_musicChosen;
};
