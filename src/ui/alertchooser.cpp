/*
 * Shows each alert offer as one list row and keeps the offer's name in a data role, so the choice
 * is read back by name, not by the row text, which also carries the reason and the description.
 * Rows that cannot sound are disabled. The start button follows whether the current row is
 * enabled, and the first enabled row starts out current. Start, a double click and the edit button
 * all accept the dialog; choice() then reads the result and the edit flag to tell them apart.
 */
#include "alertchooser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Holds the offer's bare name, apart from the displayed text.
constexpr int kNameRole = Qt::UserRole;

}  // namespace

AlertChooser::AlertChooser(const QList<AlertOffer> &offers, QWidget *parent)
    : QDialog(parent), m_list(new QListWidget(this)) {
    setObjectName(u"紧急广播选择"_s);
    setWindowTitle(u"紧急广播"_s);

    auto *lead = new QLabel(u"选择要广播的内容："_s, this);
    m_list->setObjectName(u"警报列表"_s);
    m_list->setAlternatingRowColors(true);
    // Cut at the end rather than scrolled sideways: the whole text is the item's tooltip.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    for (const AlertOffer &offer : offers) {
        // The reason a kind cannot sound comes right after its name, so a long description
        // never hides it.
        QString text = offer.name;
        // A row reads as name（reason）  —  description when the kind cannot sound, and as name  —
        // description otherwise.
        if (!offer.unavailable.isEmpty()) text += u"（%1）"_s.arg(offer.unavailable);
        text += u"  —  "_s + offer.described;
        auto *item = new QListWidgetItem(text, m_list);
        item->setData(kNameRole, offer.name);
        item->setToolTip(text);
        if (!offer.unavailable.isEmpty()) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }

    auto *buttons = new QDialogButtonBox(this);
    m_start = buttons->addButton(u"开始广播"_s, QDialogButtonBox::AcceptRole);
    m_start->setObjectName(u"开始广播按钮"_s);
    QPushButton *cancel = buttons->addButton(u"取消"_s, QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"取消按钮"_s);
    QPushButton *edit = buttons->addButton(u"编辑紧急广播(&E)…"_s, QDialogButtonBox::ResetRole);
    edit->setObjectName(u"编辑紧急广播按钮"_s);
    edit->setAutoDefault(false);
    m_start->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(edit, &QPushButton::clicked, this, [this] {
        // Edit also accepts the dialog, so this flag is what lets choice() tell it from a start.
        m_editKinds = true;
        accept();
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        if (item->flags() & Qt::ItemIsEnabled) accept();
    });
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        m_start->setEnabled(item && (item->flags() & Qt::ItemIsEnabled));
    });
    // Disabled before the scan: when no row is enabled it stays disabled, and setCurrentRow on an
    // enabled row emits currentItemChanged, which enables it.
    m_start->setEnabled(false);
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->flags() & Qt::ItemIsEnabled) {
            m_list->setCurrentRow(row);
            break;
        }
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lead);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(560, 300);
    m_list->setFocus();
}

AlertChoice AlertChooser::choice() const {
    // Cancel, the window's close, or Escape give the default choice.
    if (result() != QDialog::Accepted) return {};
    // The edit flag is checked before the list, so the current row does not matter once edit was
    // pressed.
    if (m_editKinds) return {.action = AlertChoice::Action::EditKinds, .name = {}};
    const QListWidgetItem *item = m_list->currentItem();
    // With no current row, or a disabled one, an accepted dialog still yields the default choice.
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) return {};
    return {.action = AlertChoice::Action::Start, .name = item->data(kNameRole).toString()};
}
