#include "scheduletable.h"

#include <malloc.h>

#include <algorithm>

#include "celltexts.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kNeverMatchesReason =
    u"此时间不会被播放：时间须写成 HH:MM:SS（24 小时制，两位数字补 0），例如 08:00:00"_s;

// What a cell of a weekday list, a count or zones says to the operator beyond its text: what
// its row really does, and whether that is never to play or to play other than it seems.
struct CellNote {
    enum class Kind { None, Words, NeverPlays, PlaysOtherwise };
    Kind kind = Kind::None;
    QString text;
};

CellNote weekdaysNote(const QString &text) {
    if (text.trimmed().isEmpty()) return {};
    if (CellText::isPlainWeekdays(text)) return {CellNote::Kind::Words, {}};
    const CellText::WeekdaySet days = CellText::weekdaysFromText(text);
    if (std::find(days.begin(), days.end(), true) == days.end()) {
        return {CellNote::Kind::NeverPlays, u"没有写出任何星期（1 至 7）：这一行从不播放"_s};
    }
    // The clock reads the digits alone: "1-5" is Monday and Friday.
    return {CellNote::Kind::PlaysOtherwise,
            u"只认其中的数字："_s + CellText::weekdaysInWords(CellText::weekdaysText(days))};
}

// A row without music plays nothing, whatever its zones say; an unclear text is marked anyway.
CellNote zonesNote(const QString &text, const QString &musicFile) {
    if ((text.isEmpty() && musicFile.isEmpty()) || CellText::isPlainZones(text)) return {};
    const CellText::ZoneMarks zones = CellText::playedZones(text);
    const QString where = zones.left && zones.right
                              ? u"在两侧播放"_s
                              : u"只在%1播放"_s.arg(CellText::zonesInWords(zones));
    return {CellNote::Kind::PlaysOtherwise, text.trimmed().isEmpty()
                                                ? u"没有选择分区："_s + where
                                                : u"只认其中的“左”“右”："_s + where};
}

CellNote countNote(const QString &text, const QString &endTime, bool zones) {
    if (!CellText::isLoopCount(text)) return {};
    if (CellText::isTimeText(endTime)) {
        return {CellNote::Kind::Words, u"循环播放，直到 %1 或按“停止播放”"_s.arg(endTime)};
    }
    return {CellNote::Kind::Words,
            zones ? u"循环播放，没有结束时间：一直播放到按“停止播放”，或同一分区另一行开始或结束"_s
                  : u"循环播放，没有结束时间：一直播放到按“停止播放”，或另一行开始或结束"_s};
}

}  // namespace

ScheduleTable::ScheduleTable(int rows, int columns, QObject *parent)
    : QAbstractTableModel(parent),
      m_cells(qMax(rows, 1), QStringList(qMax(columns, 1))),
      m_columnCount(qMax(columns, 1)),
      m_savedCells(m_cells) {}

int ScheduleTable::RowCount() const { return int(m_cells.size()); }

int ScheduleTable::ColumnCount() const { return m_columnCount; }

bool ScheduleTable::contains(int row, int column) const {
    return row >= 0 && row < RowCount() && column >= 0 && column < m_columnCount;
}

QString ScheduleTable::CellText(int row, int column) const {
    return contains(row, column) ? m_cells[row][column] : QString();
}

void ScheduleTable::SetCell(int row, int column, const QString &text) {
    if (!contains(row, column) || m_cells[row][column] == text) return;
    m_rows.reset();  // first: then the cells it shared are not copied
    m_cells[row][column] = text;
    updateModified();
    if (row == 0 && column > 0) {
        Q_EMIT headerDataChanged(Qt::Horizontal, column - 1, column - 1);
    } else if (column == 0 && row > 0) {
        Q_EMIT headerDataChanged(Qt::Vertical, row - 1, row - 1);
    } else if (row > 0) {
        const QModelIndex changed = index(row - 1, column - 1);
        Q_EMIT dataChanged(changed, changed);
        // Whether empty zones are marked depends on the music.
        if (column == Column::MusicFile && m_columnCount > Column::Zones) {
            const QModelIndex zones = index(row - 1, Column::Zones - 1);
            Q_EMIT dataChanged(zones, zones, {PlaysOtherwiseRole, Qt::ToolTipRole});
        }
    }
}

void ScheduleTable::SetCell(int row, int column, int number) {
    SetCell(row, column, QString::number(number));
}

bool ScheduleTable::InsertRow(int index) {
    if (index < 1 || index > RowCount()) return false;
    beginInsertRows({}, index - 1, index - 1);
    m_rows.reset();
    m_cells.insert(index, QStringList(m_columnCount));
    if (index < m_rowFailures.size()) m_rowFailures.insert(index, QString());
    endInsertRows();
    updateModified();
    return true;
}

bool ScheduleTable::DeleteRow(int index) {
    if (index < 1 || index >= RowCount()) return false;
    beginRemoveRows({}, index - 1, index - 1);
    m_rows.reset();
    m_cells.removeAt(index);
    if (index < m_rowFailures.size()) m_rowFailures.removeAt(index);
    endRemoveRows();
    updateModified();
    return true;
}

void ScheduleTable::FormatBlock(int firstRow, int firstColumn, int lastRow, int lastColumn,
                                int code) {
    m_formatBlocks.append({firstRow, firstColumn, lastRow, lastColumn, code});
    if (rowCount() > 0 && columnCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                           {Qt::TextAlignmentRole, FormatRole});
    }
}

int ScheduleTable::cellFormat(int row, int column) const {
    for (auto block = m_formatBlocks.crbegin(); block != m_formatBlocks.crend(); ++block) {
        if (row >= block->firstRow && row <= block->lastRow && column >= block->firstColumn &&
            column <= block->lastColumn) {
            return block->code;
        }
    }
    return DefaultFormat;
}

std::shared_ptr<const ScheduleRows> ScheduleTable::sharedRows() const {
    if (!m_rows) m_rows = std::make_shared<const ScheduleRows>(m_cells);
    return m_rows;
}

namespace {

// A schedule of this many rows or more takes tens of megabytes.
constexpr qsizetype kManyRows = 10'000;

}  // namespace

void ScheduleTable::replaceCells(CellGrid cells) {
    Q_ASSERT(!cells.isEmpty() && !cells.constFirst().isEmpty());
    beginResetModel();
    m_columnCount = int(cells.constFirst().size());
    const bool large = std::max(cells.size(), m_cells.size()) >= kManyRows;
    m_rows.reset();
    m_cells = std::move(cells);
    m_rowFailures.clear();
    endResetModel();
    updateModified();
    // Reading a schedule this large (its file parsed, the rows before it dropped) leaves tens
    // of megabytes free in the allocator, which keeps them for good unless told to give them
    // back.
    if (large) malloc_trim(0);
}

ScheduleFile::WriteResult ScheduleTable::SaveToFile(const QString &path, int templateSlot) {
    ScheduleFile::WriteResult result = ScheduleFile::write(path, m_cells, templateSlot);
    if (result.ok) markSaved();
    return result;
}

void ScheduleTable::markSaved() {
    m_savedCells = m_cells;
    updateModified();
}

// Compared with what was saved rather than flagged at each change, so that an edit taken back
// leaves nothing unsaved. Shared strings compare by pointer first, so it stays cheap.
void ScheduleTable::updateModified() {
    const bool modified = m_cells != m_savedCells;
    if (modified == m_modified) return;
    m_modified = modified;
    Q_EMIT modifiedChanged(modified);
}

void ScheduleTable::setSpokenLine(const QString &path, const QString &firstLine) {
    if (path.isEmpty() || m_spokenLines.value(path) == firstLine) return;
    if (firstLine.isEmpty()) {
        m_spokenLines.remove(path);
    } else {
        m_spokenLines.insert(path, firstLine);
    }
    if (RowCount() < 2 || m_columnCount <= Column::MusicFile) return;
    Q_EMIT dataChanged(index(0, Column::MusicFile - 1),
                       index(RowCount() - 2, Column::MusicFile - 1), {Qt::ToolTipRole});
}

void ScheduleTable::setFileProblem(const QString &path, const QString &problem) {
    if (path.isEmpty() || m_fileProblems.value(path) == problem) return;
    if (problem.isEmpty()) {
        m_fileProblems.remove(path);
    } else {
        m_fileProblems.insert(path, problem);
    }
    // One signal for the whole column: a view repaints what it shows, and a schedule of many
    // rows is not searched for the file's each time one of its files is checked.
    if (RowCount() < 2 || m_columnCount <= Column::MusicFile) return;
    Q_EMIT dataChanged(index(0, Column::MusicFile - 1),
                       index(RowCount() - 2, Column::MusicFile - 1),
                       {NeverPlaysRole, Qt::ToolTipRole});
}

void ScheduleTable::setRowFailure(int row, const QString &reason) {
    if (row < 1 || row >= RowCount()) return;
    if (m_rowFailures.size() < RowCount()) m_rowFailures.resize(RowCount());
    if (m_rowFailures[row] == reason) return;
    m_rowFailures[row] = reason;
    Q_EMIT headerDataChanged(Qt::Vertical, row - 1, row - 1);
}

void ScheduleTable::setPlayingRows(QList<int> rows) {
    rows.removeIf([this](int row) { return row < 1 || row >= RowCount(); });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows == m_playingRows) return;
    const QList<int> before = std::exchange(m_playingRows, rows);
    for (const QList<int> *changed :
         std::initializer_list<const QList<int> *>{&before, &m_playingRows}) {
        for (const int row : *changed) {
            if (row >= RowCount()) continue;
            Q_EMIT dataChanged(index(row - 1, 0), index(row - 1, m_columnCount - 2), {PlayingRole});
            Q_EMIT headerDataChanged(Qt::Vertical, row - 1, row - 1);
        }
    }
}

ScheduleFile::ReadResult ScheduleTable::LoadFromFile(const QString &path) {
    ScheduleFile::ReadResult result = ScheduleFile::read(path);
    applyRead(result);
    return result;
}

void ScheduleTable::applyRead(const ScheduleFile::ReadResult &result) {
    if (result.status != ScheduleFile::ReadResult::Status::Loaded) return;
    replaceCells(result.rows);
    markSaved();
}

int ScheduleTable::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : RowCount() - 1;
}

int ScheduleTable::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_columnCount - 1;
}

QVariant ScheduleTable::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
    const int row = index.row() + 1;
    const int column = index.column() + 1;
    const QString &text = m_cells[row][column];
    const bool isTime = column == Column::PlayTime || column == Column::EndTime;
    // Matching stays exact; the colour only warns that a typed time will never match.
    const bool neverMatches = isTime && !text.isEmpty() && !CellText::isTimeText(text);
    const QString fileProblem =
        column == Column::MusicFile && !text.isEmpty() ? m_fileProblems.value(text) : QString();
    // Only the full player's table has zones, and only it reads texts aloud.
    const bool spoken =
        column == Column::MusicFile && m_columnCount > Column::Zones && CellText::isTextFile(text);
    CellNote note;
    if (column == Column::Weekdays) {
        note = weekdaysNote(text);
    } else if (column == Column::Zones) {
        note = zonesNote(text, m_cells[row].value(Column::MusicFile));
    } else if (column == Column::PlayCount) {
        note = countNote(text, m_cells[row].value(Column::EndTime), m_columnCount > Column::Zones);
    }

    switch (role) {
        case Qt::DisplayRole:
            // Matching and the editor keep the stored digits; the operator reads words.
            if (column == Column::Weekdays) return CellText::weekdaysInWords(text);
            if (column == Column::PlayCount && CellText::isLoopCount(text)) return u"循环"_s;
            if (column == Column::Zones && text.trimmed().isEmpty() &&
                note.kind == CellNote::Kind::PlaysOtherwise) {
                return u"未选分区"_s;
            }
            return text;
        case Qt::EditRole:
            return text;
        case Qt::TextAlignmentRole:
            return cellFormat(row, column) == CentredFormat
                       ? QVariant(Qt::AlignCenter)
                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case FormatRole:
            return cellFormat(row, column);
        case NeverPlaysRole:
            return neverMatches || !fileProblem.isEmpty() ||
                   note.kind == CellNote::Kind::NeverPlays;
        case PlaysOtherwiseRole:
            return note.kind == CellNote::Kind::PlaysOtherwise;
        case PlayingRole:
            return std::binary_search(m_playingRows.begin(), m_playingRows.end(), row);
        case SpokenRole:
            return spoken;
        case Qt::ToolTipRole: {
            // The whole stored text, which a narrow column may cut short; why a red cell never
            // plays, or what it does instead, comes first.
            if (text.isEmpty()) return note.text.isEmpty() ? QVariant() : QVariant(note.text);
            if (neverMatches) {
                return QString(kNeverMatchesReason + u'\n' + text);
            }
            if (!fileProblem.isEmpty()) return QString(fileProblem + u"：\n"_s + text);
            if (spoken) {
                // Enough of it to tell the notice; the file holds the rest.
                constexpr int kShownCharacters = 60;
                QString line = m_spokenLines.value(text);
                if (line.size() > kShownCharacters) line = line.left(kShownCharacters) + u'…';
                return line.isEmpty() ? QString(u"朗读文本文件：\n"_s + text)
                                      : QString(u"朗读：“"_s + line + u"”\n"_s + text);
            }
            if (!note.text.isEmpty()) return QString(note.text + u'\n' + text);
            const QString words =
                column == Column::Weekdays ? CellText::weekdaysInWords(text) : text;
            return words == text ? text : QString(words + u'\n' + text);
        }
        default:
            return {};
    }
}

bool ScheduleTable::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return false;
    const int column = index.column() + 1;
    QString text = value.toString();
    // A time typed the usual way is stored as the clock matches it; one that cannot be read
    // for sure stays as typed, and shows red.
    if (column == Column::PlayTime || column == Column::EndTime) {
        if (std::optional<QString> canonical = CellText::canonicalTime(text)) {
            text = std::move(*canonical);
        }
    }
    // So are days typed as a list or a range ("1-5"): the clock reads a stored text by its
    // digits alone, so a range is read only here, as it is typed and shown at once in words.
    if (column == Column::Weekdays) {
        if (std::optional<QString> canonical = CellText::canonicalWeekdays(text)) {
            text = std::move(*canonical);
        }
    }
    SetCell(index.row() + 1, column, text);
    return true;
}

QVariant ScheduleTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
    if (orientation == Qt::Vertical && role == PlayingRole) {
        return std::binary_search(m_playingRows.begin(), m_playingRows.end(), section + 1);
    }
    if (orientation == Qt::Vertical && (role == RowFailureRole || role == Qt::ToolTipRole)) {
        const int row = section + 1;
        const QString reason = row < m_rowFailures.size() ? m_rowFailures[row] : QString();
        if (role == RowFailureRole) return reason;
        return reason.isEmpty() ? QVariant() : QVariant(u"上次未能播放："_s + reason);
    }
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return CellText(0, section + 1);
    return CellText(section + 1, Column::RowNumber);
}

Qt::ItemFlags ScheduleTable::flags(const QModelIndex &index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}
