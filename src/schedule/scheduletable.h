#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <memory>

#include "schedulefile.h"
#include "schedulerow.h"

/// The schedule itself: a grid of text cells whose row 0 holds the header texts and whose
/// column 0 holds the row numbers. Every reader and writer addresses cells by these grid
/// indexes. Item views see the data cells; the header row and the number column are their
/// headers, so both stay in view when the table scrolls.
class ScheduleTable : public QAbstractTableModel {
    Q_OBJECT

public:
    /// Display formats of cells, set by the layout and shown by the view.
    enum FormatCode { DefaultFormat = 0, CentredFormat = 2, PathFormat = 3 };
    /// Item data role holding a cell's FormatCode.
    static constexpr int FormatRole = Qt::UserRole + 1;
    /// Item data role: true for a cell whose row can never play by it: a time the clock never
    /// matches, a music file that cannot be played (setFileProblem()), weekdays that name no
    /// day. Views show such cells as a warning, in red.
    static constexpr int NeverPlaysRole = Qt::UserRole + 2;
    /// Vertical header data role: why the row's last scheduled start failed, empty when it
    /// did not. Views mark such row numbers.
    static constexpr int RowFailureRole = Qt::UserRole + 3;
    /// Item and vertical header data role: true for the cells and the number of a row whose
    /// music plays now. Views mark them.
    static constexpr int PlayingRole = Qt::UserRole + 4;
    /// Item data role: true for a cell whose row plays other than its text seems to say:
    /// weekdays of which the clock reads only the digits ("1-5": Monday and Friday), zones
    /// left empty or unclear in a row with music (the right side only). Views show such cells
    /// as they show those that never play; the tooltip says what the row does.
    static constexpr int PlaysOtherwiseRole = Qt::UserRole + 5;
    /// Item data role: true for a music cell naming a text file that the player reads aloud
    /// (CellText::isTextFile, in a table with zones: the full player's). Views show it apart
    /// from music; its tooltip begins with the text's first line once it is known
    /// (setSpokenLine()).
    static constexpr int SpokenRole = Qt::UserRole + 6;
    /// Whether a dataChanged of these roles may have changed cell texts, rather than only the
    /// marks of cells (a file that cannot be played).
    static bool changesTexts(const QList<int> &roles) {
        return roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole);
    }

    /// An empty grid of the given size, header row and number column included.
    ScheduleTable(int rows, int columns, QObject *parent = nullptr);

    /// Rows including the header row: the data rows are 1 to RowCount() - 1.
    int RowCount() const;
    int ColumnCount() const;

    /// The cell's text; the empty text for a cell outside the grid.
    QString CellText(int row, int column) const;
    /// Writes a cell inside the grid; a cell outside it is left alone.
    void SetCell(int row, int column, const QString &text);
    /// Writes a number as its decimal text.
    void SetCell(int row, int column, int number);

    /// Inserts an empty row so that it gets this index (1 to RowCount()); the header row
    /// cannot be displaced. Returns false when the index is out of range.
    bool InsertRow(int index);
    /// Removes the data row at this index (1 to RowCount() - 1).
    bool DeleteRow(int index);

    /// Every cell of the block takes the format code; a later block overrides an earlier one.
    void FormatBlock(int firstRow, int firstColumn, int lastRow, int lastColumn, int code);
    int cellFormat(int row, int column) const;

    const CellGrid &cells() const { return m_cells; }
    /// The data rows as the player reads them: read again only after the cells changed, and
    /// before any signal of the change is emitted.
    const ScheduleRows &rows() const { return *sharedRows(); }
    /// The same, kept alive for as long as a reader holds them.
    std::shared_ptr<const ScheduleRows> sharedRows() const;
    /// Replaces every cell; the rows must all be as long as the first.
    void replaceCells(CellGrid cells);

    /// Writes the whole table to a schedule file, atomically; once written, the table counts
    /// as saved.
    ScheduleFile::WriteResult SaveToFile(const QString &path, int templateSlot = 0);
    /// Replaces the whole table by the file's content. A missing or rejected file leaves
    /// the table exactly as it was.
    ScheduleFile::ReadResult LoadFromFile(const QString &path);
    /// The same with a file read already: a Loaded result replaces the table, others leave it.
    void applyRead(const ScheduleFile::ReadResult &result);

    /// True while the cells differ from those last loaded, saved or marked as saved.
    bool isModified() const { return m_modified; }
    /// The cells as they are count as saved (a fresh table, a table just laid out).
    void markSaved();

    /// Why the music file at `path` cannot be played ("找不到文件"), or the empty text when it
    /// can. Music cells naming it never play: views show them as a warning, with the reason.
    void setFileProblem(const QString &path, const QString &problem);
    QString fileProblem(const QString &path) const { return m_fileProblems.value(path); }
    /// The first line of the text file at `path`, read aloud by rows naming it, for their
    /// tooltips; the empty text when it cannot be read.
    void setSpokenLine(const QString &path, const QString &firstLine);
    /// Marks a data row whose scheduled start failed, with the reason; the empty text clears
    /// it. The mark moves with its row and a load clears it.
    void setRowFailure(int row, const QString &reason);
    /// The data rows whose music plays now; those outside the table are left out.
    void setPlayingRows(QList<int> rows);
    const QList<int> &playingRows() const { return m_playingRows; }

    // QAbstractTableModel: model row r and column c show grid cell (r + 1, c + 1). The
    // display role shows weekday lists in words, the count -1 as "循环" and an empty zone cell
    // of a row with music as "未选分区"; the edit role every cell as stored; the tooltip holds
    // the whole stored text, after what a marked cell does. setData() stores a time typed the
    // usual way ("8:00") in its HH:MM:SS form and weekdays typed as a list or a range ("1-5")
    // as the dialog writes them; SetCell() stores any text as given.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    /// A block of cells sharing one format code, rows and columns inclusive.
    struct FormatBlockSpan {
        int firstRow, firstColumn, lastRow, lastColumn, code;
    };

Q_SIGNALS:
    void modifiedChanged(bool modified);

private:
    bool contains(int row, int column) const;
    void updateModified();

    CellGrid m_cells;
    mutable std::shared_ptr<const ScheduleRows> m_rows;  // read on demand
    int m_columnCount;
    QList<FormatBlockSpan> m_formatBlocks;
    CellGrid m_savedCells;
    bool m_modified = false;
    QHash<QString, QString> m_fileProblems;
    QHash<QString, QString> m_spokenLines;  // by path
    QList<QString> m_rowFailures;           // by grid row; empty for none
    QList<int> m_playingRows;               // sorted
};
