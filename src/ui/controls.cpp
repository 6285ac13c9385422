/*
 * Builds the fixed-place controls of the program's windows and wires the editing keys of a
 * schedule window. Each add helper creates its widget as a child of `parent`, which owns it, and
 * sets its object name and pixel geometry. Anchors records controls with the window edges they
 * follow. settle() must run once the window has its laid-out size; after that, apply() moves or
 * stretches each control by how far the window now differs from that size. connectEditingKeys
 * routes the view's key activation, the save, undo and redo shortcuts and the table's modified
 * flag to their handlers.
 */
#include "controls.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include "clocklabel.h"
#include "editing/cellpickers.h"
#include "editing/edithistory.h"
#include "schedule/scheduletable.h"
#include "schedule/templatestore.h"
#include "ui/scheduletableview.h"

using namespace Qt::Literals::StringLiterals;

namespace Controls {

QPushButton *addButton(QWidget *parent, const QString &name, const QString &caption,
                       const QRect &geometry) {
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

QLabel *addLabel(QWidget *parent, const QString &name, const QString &caption,
                 const QRect &geometry) {
    auto *label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    return label;
}

QLabel *addClockLabel(QWidget *parent, const QRect &geometry) {
    auto *clock = new ClockLabel(u"00:00:00"_s, parent);
    clock->setObjectName(u"标签1"_s);
    clock->setGeometry(geometry);
    // Of fixed size, so that its new text each second does not ask the window to lay out.
    clock->setFixedSize(geometry.size());
    clock->setAlignment(Qt::AlignCenter);
    QFont font;
    // Segoe UI where installed; otherwise a sans font that also has the CJK glyphs.
    font.setFamilies({u"Segoe UI"_s, u"Noto Sans CJK SC"_s, u"DejaVu Sans"_s});
    font.setPixelSize(37);
    clock->setFont(font);
    QPalette palette = clock->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    clock->setPalette(palette);
    // Opaque: its repaint each second leaves the window behind it alone.
    clock->setAutoFillBackground(true);
    return clock;
}

QButtonGroup *addTemplateButtons(QWidget *parent, const QList<int> &lefts, int top,
                                 const QSize &size) {
    auto *group = new QButtonGroup(parent);
    // Slots run from 1 to TemplateStore::kLastSlot, and each slot is also the button's group id,
    // so the group's checked id is the slot. A `lefts` list shorter than the slots places the
    // missing buttons at x 0, which is QList::value's default.
    for (int slot = 1; slot <= TemplateStore::kLastSlot; ++slot) {
        auto *button = new QRadioButton(TemplateStore::templateName(slot), parent);
        button->setObjectName(u"模板单选框%1"_s.arg(slot));
        button->setGeometry(QRect(QPoint(lefts.value(slot - 1), top), size));
        group->addButton(button, slot);
    }
    group->button(1)->setChecked(true);
    return group;
}

// The place recorded here is provisional: settle() overwrites it with the place at the laid-out
// size.
void Anchors::add(QWidget *control, Qt::Edges edges) {
    m_anchors.append({control, edges, control->geometry()});
}

void Anchors::settle(const QSize &size) {
    m_settled = size;
    for (Anchor &anchor : m_anchors) {
        // A control deleted since add() is skipped here and in apply(); its entry stays in the
        // list.
        if (anchor.control) anchor.settled = anchor.control->geometry();
    }
}

void Anchors::apply(const QSize &size) const {
    if (!m_settled.isValid()) return;  // laid out yet
    // Example: settled at 800×600 and now 900×650, wider is 100 and taller 50. A control anchored
    // to the right edge only moves 100 to the right, and one anchored to both left and right grows
    // 100 wider; heights work the same way. A window smaller than the settled size gives negative
    // amounts, so controls move or shrink back.
    const int wider = size.width() - m_settled.width();
    const int taller = size.height() - m_settled.height();
    for (const Anchor &anchor : m_anchors) {
        if (!anchor.control) continue;
        QRect place = anchor.settled;
        if (anchor.edges & Qt::RightEdge) {
            if (anchor.edges & Qt::LeftEdge) {
                place.setWidth(place.width() + wider);
            } else {
                place.translate(wider, 0);
            }
        }
        if (anchor.edges & Qt::BottomEdge) {
            if (anchor.edges & Qt::TopEdge) {
                place.setHeight(place.height() + taller);
            } else {
                place.translate(0, taller);
            }
        }
        anchor.control->setGeometry(place);
    }
}

}  // namespace Controls

void Controls::connectEditingKeys(QWidget *window, ScheduleTableView &view, CellPickers &pickers,
                                  EditHistory &history, const std::function<void()> &save) {
    QObject::connect(&view, &ScheduleTableView::cellKeyActivated, window,
                     [&view, &pickers](int row, int column) {
                         // The signal's row and column are one higher than the model's indexes,
                         // hence the minus one. A cell the pickers do not take is opened for
                         // typing instead.
                         if (!pickers.onKeyActivate(row, column)) {
                             view.edit(view.model()->index(row - 1, column - 1));
                         }
                     });
    // A QShortcut with a window parent has window context, so these fire wherever the focus is
    // inside `window`.
    QObject::connect(new QShortcut(QKeySequence::Save, window), &QShortcut::activated, window,
                     save);
    QObject::connect(new QShortcut(QKeySequence::Undo, window), &QShortcut::activated, &history,
                     &EditHistory::undo);
    // One shortcut for every redo key: two shortcuts on one key make it ambiguous, and then
    // neither fires. The platform's keys differ (xcb has Ctrl+Shift+Z alone, others Ctrl+Y
    // first), so both usual keys are added to them.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}) {
        if (!redoKeys.contains(keys)) redoKeys.append(keys);
    }
    auto *redo = new QShortcut(window);
    redo->setKeys(redoKeys);
    QObject::connect(redo, &QShortcut::activated, &history, &EditHistory::redo);
    // setWindowModified shows its mark only where the window title holds Qt's "[*]" placeholder.
    QObject::connect(view.table(), &ScheduleTable::modifiedChanged, window,
                     &QWidget::setWindowModified);
}
