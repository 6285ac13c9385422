#include "scheduletableview.h"

#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <functional>
#include <utility>

#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"
#include "ui/tablelayout.h"

using namespace Qt::Literals::StringLiterals;

namespace {

/// The rows whose music plays now: a light green under the text, a triangle by the number.
const QColor kPlayingBackground(0xd8, 0xf0, 0xd0);
/// A text read aloud rather than music: its path in blue after a speech bubble.
const QColor kSpokenText(0x1a, 0x4f, 0xa0);

/// The speech bubble before a text read aloud, drawn here rather than taken from a theme, so
/// that it looks the same on every desktop.
QIcon speechBubble() {
    static const QIcon icon = [] {
        QPixmap picture(32, 32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kSpokenText);
        painter.drawRoundedRect(QRectF(2, 4, 28, 18), 6, 6);
        const QPointF tail[] = {{8, 20}, {16, 20}, {7, 29}};
        painter.drawPolygon(tail, 3);
        painter.setBrush(Qt::white);
        for (const qreal x : {9.0, 16.0, 23.0}) painter.drawEllipse(QPointF(x, 13), 2.2, 2.2);
        return QIcon(picture);
    }();
    return icon;
}

/// Shows path cells elided at the front, so that the file name stays readable, a text read
/// aloud after a speech bubble and in blue, and cells that can never play (a time that never
/// matches, a file that is missing or not audio) or play other than they seem to say (weekdays
/// read by their digits alone, empty zones) in red. The
/// cell that typing goes into is framed: the current cell while the table has focus, and the
/// editor, so that the operator sees where a typed character lands.
class CellFormatDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kFrameWidth = 2;
    /// The frame's colour: the selection's, as strong as the palette has it.
    static QColor frameColour(const QPalette &palette) {
        return palette.color(QPalette::Active, QPalette::Highlight);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        if (!(option.state & QStyle::State_HasFocus)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // Framed instead of filled, as a spreadsheet's cursor is: the text stays readable, and
        // the style's own focus mark (drawn by some styles only after a key press) is not needed.
        QStyleOptionViewItem plain = option;
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        // The view filled the selected cell's row panel before asking the delegate.
        painter->fillRect(option.rect, option.palette.brush(QPalette::Base));
        QStyledItemDelegate::paint(painter, plain, index);
        painter->save();
        QPen pen(frameColour(option.palette), kFrameWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        const qreal inset = kFrameWidth / 2.0;
        painter->drawRect(QRectF(option.rect).adjusted(inset, inset, -inset, -inset));
        painter->restore();
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Qt's line editor in a cell has no frame of its own.
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setStyleSheet(
                u"QLineEdit { border: %1px solid %2; padding: 0px; }"_s.arg(kFrameWidth)
                    .arg(frameColour(option.palette).name()));
        }
        return editor;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(ScheduleTable::FormatRole).toInt() == ScheduleTable::PathFormat) {
            option->textElideMode = Qt::ElideLeft;
        }
        if (index.data(ScheduleTable::SpokenRole).toBool()) {
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->icon = speechBubble();
            const int side = option->fontMetrics.height();
            option->decorationSize = QSize(side, side);
            option->palette.setColor(QPalette::Text, kSpokenText);
        }
        if (index.data(ScheduleTable::NeverPlaysRole).toBool() ||
            index.data(ScheduleTable::PlaysOtherwiseRole).toBool()) {
            option->palette.setColor(QPalette::Text, Qt::red);
        }
        if (index.data(ScheduleTable::PlayingRole).toBool()) {
            option->backgroundBrush = kPlayingBackground;
        }
    }
};

/// Row numbers, those of rows whose last scheduled start failed in red (the reason is their
/// tooltip), those of rows that play now after a triangle.
class RowNumberHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        if (model()->headerData(logicalIndex, orientation(), ScheduleTable::PlayingRole).toBool()) {
            option->text = u"▶ "_s + option->text;
        }
        if (!model()
                 ->headerData(logicalIndex, orientation(), ScheduleTable::RowFailureRole)
                 .toString()
                 .isEmpty()) {
            option->palette.setColor(QPalette::ButtonText, Qt::red);
        }
    }
};

/// Column headers that tell the operator's resizing (a drag of a section's edge, a double click
/// on it) from the view's own, and report each section the operator resized once the mouse
/// button is released.
class ColumnHeader : public QHeaderView {
public:
    explicit ColumnHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {
        connect(this, &QHeaderView::sectionResized, this, [this](int section) {
            if (m_mouseDown && !m_resized.contains(section)) m_resized.append(section);
        });
    }

    bool operatorResizing() const { return m_mouseDown; }
    std::function<void(int section, int size)> operatorResized;

protected:
    void mousePressEvent(QMouseEvent *event) override {
        m_mouseDown = true;
        QHeaderView::mousePressEvent(event);
    }
    // Qt resizes to the contents here, between the second press and its release.
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        m_mouseDown = true;
        QHeaderView::mouseDoubleClickEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        QHeaderView::mouseReleaseEvent(event);
        m_mouseDown = false;
        const QList<int> resized = std::exchange(m_resized, {});
        for (const int section : resized) {
            if (operatorResized) operatorResized(section, sectionSize(section));
        }
    }

private:
    bool m_mouseDown = false;
    QList<int> m_resized;
};

// The digit drawn widest in the font, so that any time or count fits where its digits do.
QChar widestDigit(const QFontMetrics &metrics) {
    QChar widest = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) {
            widest = QChar(digit);
        }
    }
    return widest;
}

}  // namespace

ScheduleTableView::ScheduleTableView(ScheduleTable *table, QWidget *parent)
    : QTableView(parent), m_table(table) {
    setObjectName(u"高级表格1"_s);
    setModel(table);
    setItemDelegate(new CellFormatDelegate(this));
    auto *rowNumbers = new RowNumberHeader(Qt::Vertical, this);
    rowNumbers->setSectionsClickable(true);  // as the view's own header is
    setVerticalHeader(rowNumbers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Double clicks on picker columns open pickers instead of the editor (onDoubleClicked).
    setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
    setWordWrap(false);
    // Tab leaves the table for the next control; the arrows move inside it.
    setTabKeyNavigation(false);
    auto *columnHeader = new ColumnHeader(this);
    columnHeader->setSectionsClickable(true);  // as the view's own header is
    setHorizontalHeader(columnHeader);
    // Held during the drag, so that the column never shows its texts cut short.
    connect(columnHeader, &QHeaderView::sectionResized, this,
            [this, columnHeader](int section, int, int size) {
                const int minimum = minimumColumnWidth(section + 1);
                if (columnHeader->operatorResizing() && size < minimum) {
                    columnHeader->resizeSection(section, minimum);
                }
            });
    columnHeader->operatorResized = [this](int section, int size) {
        const int column = section + 1;
        if (m_columnWidths.size() <= column) m_columnWidths.resize(column + 1, -1);
        m_columnWidths[column] = size;  // a load keeps it
        Q_EMIT columnResized(column, size);
    };
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    verticalHeader()->setHighlightSections(false);

    m_reclickTimer.setSingleShot(true);
    connect(&m_reclickTimer, &QTimer::timeout, this, [this] {
        if (m_reclickedCell.isValid() && m_reclickedCell == currentIndex()) {
            Q_EMIT cellClicked(m_reclickedCell.row() + 1, m_reclickedCell.column() + 1);
        }
    });
    connect(this, &QAbstractItemView::clicked, this, &ScheduleTableView::onClicked);
    connect(this, &QAbstractItemView::doubleClicked, this, &ScheduleTableView::onDoubleClicked);
    // A model reset (a loaded schedule) gives the header default widths; keep the layout's.
    connect(table, &QAbstractItemModel::modelReset, this, &ScheduleTableView::applyColumnWidths);
}

int ScheduleTableView::CursorRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() + 1 : -1;
}

int ScheduleTableView::CursorColumn() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.column() + 1 : -1;
}

void ScheduleTableView::setCurrentCell(int row, int column) {
    setCurrentIndex(m_table->index(row - 1, column - 1));
}

void ScheduleTableView::SetColumnWidth(int column, int width) {
    if (column < 0) return;
    if (m_columnWidths.size() <= column) m_columnWidths.resize(column + 1, -1);
    m_columnWidths[column] = qMax(width, minimumColumnWidth(column));
    applyColumnWidths();
}

int ScheduleTableView::laidOutWidth() const {
    int width = 2 * frameWidth() +
                style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    for (const int columnWidth : m_laidOutWidths) width += columnWidth;
    return width;
}

// The width a cell needs to show the text whole, as the view's delegate lays it out: the text,
// its margins and the grid line.
int ScheduleTableView::cellWidthFor(const QString &text) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = text;
    const QSize size = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
    return size.width() + (showGrid() ? 1 : 0);
}

// What each column needs at the view's font: its header text, and for times, counts, weekdays
// and zones the widest text of their kind.
QList<int> ScheduleTableView::neededWidths() const {
    QList<int> needed(m_table->ColumnCount(), 0);
    for (int column = 1; column < needed.size(); ++column) {
        needed[column] = horizontalHeader()->sectionSizeHint(column - 1);
    }
    const auto atLeast = [&needed](int column, int width) {
        if (column < needed.size()) needed[column] = qMax(needed[column], width);
    };
    const QString digit(widestDigit(fontMetrics()));
    const int time =
        cellWidthFor(digit.repeated(2) + u':' + digit.repeated(2) + u':' + digit.repeated(2));
    atLeast(Column::PlayTime, time);
    atLeast(Column::EndTime, time);
    atLeast(Column::PlayCount, cellWidthFor(digit.repeated(3)));
    atLeast(Column::PlayCount, cellWidthFor(u"循环"_s));  // how -1 shows
    atLeast(Column::Zones, cellWidthFor(u"未选分区"_s));  // empty in a row with music
    // Every set of days, in the words the column shows.
    for (int mask = 1; mask < (1 << 7); ++mask) {
        CellText::WeekdaySet days;
        for (int day = 0; day < 7; ++day) days[day] = mask & (1 << day);
        atLeast(Column::Weekdays,
                cellWidthFor(CellText::weekdaysInWords(CellText::weekdaysText(days))));
    }
    return needed;
}

void ScheduleTableView::applyColumnWidths() {
    for (int column = 0; column < m_columnWidths.size(); ++column) {
        const int width = m_columnWidths[column];
        if (width < 0) continue;
        if (column == Column::RowNumber) {
            verticalHeader()->setFixedWidth(width);
        } else if (column - 1 < horizontalHeader()->count()) {
            horizontalHeader()->resizeSection(column - 1, width);
        }
    }
}

void ScheduleTableView::LayOut(const TableLayout &layout) {
    for (const ScheduleTable::FormatBlockSpan &block : layout.formatBlocks) {
        m_table->FormatBlock(block.firstRow, block.firstColumn, block.lastRow, block.lastColumn,
                             block.code);
    }
    for (int column = 1; column <= layout.headerTexts.size(); ++column) {
        m_table->SetCell(0, column, layout.headerTexts[column - 1]);
    }
    for (int row = 1; row <= layout.numberedRows; ++row) {
        m_table->SetCell(row, Column::RowNumber, row);
    }
    // Measured once the header texts are in.
    m_minimumWidths = neededWidths();
    m_laidOutWidths = layout.fittedWidths(m_minimumWidths);
    for (int column = 0; column < m_laidOutWidths.size(); ++column) {
        SetColumnWidth(column, m_laidOutWidths[column]);
    }
}

void ScheduleTableView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex current = currentIndex();
    if (state() != EditingState && current.isValid()) {
        switch (event->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_F2:
                Q_EMIT cellKeyActivated(current.row() + 1, current.column() + 1);
                return;
            case Qt::Key_Delete:
                model()->setData(current, QString());
                return;
            default:
                break;
        }
    }
    QTableView::keyPressEvent(event);
}

void ScheduleTableView::mousePressEvent(QMouseEvent *event) {
    const QModelIndex target = indexAt(event->position().toPoint());
    m_pressedCurrentCell = target.isValid() && target == currentIndex();
    QTableView::mousePressEvent(event);
}

void ScheduleTableView::focusInEvent(QFocusEvent *event) {
    // Qt makes the first cell current when focus arrives; the cursor stays where the operator
    // puts it, so that the row commands know when no row was chosen.
    const bool hadCurrentCell = currentIndex().isValid();
    QTableView::focusInEvent(event);
    if (!hadCurrentCell) selectionModel()->clearCurrentIndex();
}

void ScheduleTableView::onClicked(const QModelIndex &index) {
    if (index != currentIndex()) return;
    if (!m_pressedCurrentCell) {
        m_madeCurrentCell = index;
        m_sinceMadeCurrent.start();
        Q_EMIT cellClicked(index.row() + 1, index.column() + 1);
        return;
    }
    // The cell was current already: this may be the first half of a double click, which
    // must open only what a double click opens.
    m_reclickedCell = index;
    m_reclickTimer.start(QApplication::doubleClickInterval());
}

void ScheduleTableView::onDoubleClicked(const QModelIndex &index) {
    m_reclickTimer.stop();
    const int column = index.column() + 1;
    if (column == Column::PlayTime || column == Column::EndTime || column == Column::PlayCount) {
        edit(index);
    }
    // When the first click made the cell current it was reported as a click already, and
    // may have opened a picker: one double click opens one picker.
    const bool firstClickReported =
        index == m_madeCurrentCell && m_sinceMadeCurrent.isValid() &&
        m_sinceMadeCurrent.elapsed() <= QApplication::doubleClickInterval();
    if (!firstClickReported) Q_EMIT cellDoubleClicked(index.row() + 1, column);
}
