/*
 * Edits a working copy of the alert kinds, with a list on the left and one form on the right for
 * the current kind. showKind copies a kind into the fields while m_showing is set. Each field
 * change calls takeFields, which writes every field back into the current kind, renames its list
 * row, and checks the whole list again. Save is enabled only while AlertKinds::problemOf finds
 * nothing, and the press is checked once more before accepting. The zones row is hidden unless
 * zones is true, and a non-empty file problem is shown above everything.
 */
#include "alertkindsdialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

QLabel *warningLabel(const QString &name, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Plain text, so names or paths holding markup characters appear literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(u"color: #c00000;"_s);
    return label;
}

QPushButton *plainButton(const QString &name, const QString &caption, QWidget *parent) {
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Not auto-default, so Enter in a field reaches the default Save button instead of these.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

AlertKindsDialog::AlertKindsDialog(const QList<AlertKind> &kinds, const QString &fileProblem,
                                   std::function<std::optional<QString>()> chooseFile, bool zones,
                                   QWidget *parent)
    : QDialog(parent),
      m_kinds(kinds),
      m_chooseFile(std::move(chooseFile)),
      m_list(new QListWidget(this)),
      m_remove(plainButton(u"删除按钮"_s, u"删除"_s, this)),
      m_fields(new QWidget(this)),
      m_name(new QLineEdit(m_fields)),
      m_tone(new QRadioButton(u"提示音"_s, m_fields)),
      m_text(new QRadioButton(u"朗读文字"_s, m_fields)),
      m_file(new QRadioButton(u"音乐文件"_s, m_fields)),
      m_what(new QStackedWidget(m_fields)),
      m_toneChoice(new QComboBox),
      m_words(new QPlainTextEdit),
      m_path(new QLineEdit),
      m_zones(new QComboBox(m_fields)),
      m_untilEnded(new QRadioButton(u"直到结束广播"_s, m_fields)),
      m_counted(new QRadioButton(u"播放"_s, m_fields)),
      m_plays(new QSpinBox(m_fields)),
      m_problem(warningLabel(u"问题标签"_s, this)),
      m_save(nullptr) {
    setObjectName(u"编辑紧急广播"_s);
    setWindowTitle(u"编辑紧急广播"_s);

    m_list->setObjectName(u"警报列表"_s);
    auto *add = plainButton(u"添加按钮"_s, u"添加"_s, this);
    auto *listButtons = new QHBoxLayout;
    listButtons->addWidget(add);
    listButtons->addWidget(m_remove);
    listButtons->addStretch();
    auto *listSide = new QVBoxLayout;
    listSide->addWidget(m_list);
    listSide->addLayout(listButtons);

    m_name->setObjectName(u"名称"_s);
    m_name->setMaxLength(40);
    m_tone->setObjectName(u"提示音"_s);
    m_text->setObjectName(u"朗读文字"_s);
    m_file->setObjectName(u"音乐文件"_s);
    auto *sounds = new QButtonGroup(m_fields);
    auto *soundRow = new QHBoxLayout;
    for (QRadioButton *sound : {m_tone, m_text, m_file}) {
        sounds->addButton(sound);
        soundRow->addWidget(sound);
    }
    soundRow->addStretch();

    // What sounds: one page for each kind of sound.
    m_toneChoice->setObjectName(u"提示音选择"_s);
    // Each item's data is the tone's identifier, which is what a kind stores and what findData
    // maps back to an item.
    m_toneChoice->addItem(u"警报"_s, AlertKind::alarmTone());
    m_toneChoice->addItem(u"解除"_s, AlertKind::chimeTone());
    // The pages as tall as the text's: the tone and the file keep to the top of theirs.
    auto *tonePage = new QWidget;
    auto *toneLayout = new QGridLayout(tonePage);
    toneLayout->setContentsMargins(0, 0, 0, 0);
    toneLayout->addWidget(m_toneChoice, 0, 0);
    toneLayout->setColumnStretch(1, 1);
    toneLayout->setRowStretch(1, 1);
    m_words->setObjectName(u"朗读内容"_s);
    m_words->setPlaceholderText(u"要朗读的文字"_s);
    m_words->setTabChangesFocus(true);
    // Five lines: room for a message, and the form stays compact for a tone or a file.
    m_words->setFixedHeight(5 * m_words->fontMetrics().lineSpacing() + 2 * m_words->frameWidth() +
                            2 * int(m_words->document()->documentMargin()));
    m_path->setObjectName(u"音乐文件路径"_s);
    m_path->setPlaceholderText(u"音乐文件的完整路径"_s);
    auto *choose = plainButton(u"选择文件按钮"_s, u"选择…"_s, this);
    auto *filePage = new QWidget;
    auto *fileLayout = new QGridLayout(filePage);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->addWidget(m_path, 0, 0);
    fileLayout->addWidget(choose, 0, 1);
    fileLayout->setRowStretch(1, 1);
    m_what->addWidget(tonePage);
    // In a page of its own: a layout holds the text box to its fixed height, where the stack
    // alone would ask for the box's unbounded size hint.
    auto *wordsPage = new QWidget;
    auto *wordsLayout = new QVBoxLayout(wordsPage);
    wordsLayout->setContentsMargins(0, 0, 0, 0);
    wordsLayout->addWidget(m_words);
    m_what->addWidget(wordsPage);
    m_what->addWidget(filePage);

    m_zones->setObjectName(u"分区"_s);
    // The item data is the exact string stored in a kind, comma-terminated; a kind whose zones
    // string matches none of the three falls back to the first item.
    m_zones->addItem(u"左右"_s, u"左,右,"_s);
    m_zones->addItem(u"左"_s, u"左,"_s);
    m_zones->addItem(u"右"_s, u"右,"_s);
    m_untilEnded->setObjectName(u"直到结束"_s);
    m_counted->setObjectName(u"按次数"_s);
    m_plays->setObjectName(u"次数"_s);
    // A count from 1 to 99; the until-ended kind stores its own marker, not a count.
    m_plays->setRange(1, 99);
    m_plays->setSuffix(u" 次"_s);
    auto *playsGroup = new QButtonGroup(m_fields);
    playsGroup->addButton(m_untilEnded);
    playsGroup->addButton(m_counted);
    auto *playsRow = new QHBoxLayout;
    playsRow->addWidget(m_untilEnded);
    playsRow->addSpacing(12);
    playsRow->addWidget(m_counted);
    playsRow->addWidget(m_plays);
    playsRow->addStretch();

    auto *form = new QFormLayout(m_fields);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(u"名称"_s, m_name);
    form->addRow(u"声音"_s, soundRow);
    form->addRow(u"内容"_s, m_what);
    auto *zonesRow = new QHBoxLayout;
    zonesRow->addWidget(m_zones);
    zonesRow->addStretch();
    form->addRow(u"分区"_s, zonesRow);
    form->addRow(u"播放"_s, playsRow);
    // Only the visibility changes, so a kind's zones value is still shown and kept when the row is
    // hidden.
    form->setRowVisible(zonesRow, zones);

    auto *sides = new QHBoxLayout;
    sides->addLayout(listSide, 2);
    // The fields as tall as they need, at the top; the list takes the height.
    sides->addWidget(m_fields, 3, Qt::AlignTop);

    auto *buttons = new QDialogButtonBox(this);
    m_save = buttons->addButton(u"保存"_s, QDialogButtonBox::AcceptRole);
    m_save->setObjectName(u"保存按钮"_s);
    m_save->setDefault(true);
    buttons->addButton(u"取消"_s, QDialogButtonBox::RejectRole)->setObjectName(u"取消按钮"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Save accepts only while no problem is found; otherwise the dialog stays open with the
        // problem shown.
        if (problem().isEmpty()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    if (!fileProblem.isEmpty()) {
        QLabel *fileLabel = warningLabel(u"文件问题标签"_s, this);
        fileLabel->setText(fileProblem);
        layout->addWidget(fileLabel);
    }
    layout->addLayout(sides);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    resize(640, 360);

    // List rows are added in the same order as m_kinds, and every method uses one row number for
    // both.
    for (const AlertKind &kind : std::as_const(m_kinds)) m_list->addItem(itemText(kind));
    connect(m_list, &QListWidget::currentRowChanged, this, &AlertKindsDialog::showKind);
    connect(add, &QPushButton::clicked, this, &AlertKindsDialog::addKind);
    connect(m_remove, &QPushButton::clicked, this, &AlertKindsDialog::removeKind);
    connect(choose, &QPushButton::clicked, this, [this] {
        // An empty chooser function, or a chooser that returns no path, leaves the typed path
        // unchanged.
        if (const std::optional<QString> path = m_chooseFile ? m_chooseFile() : std::nullopt) {
            m_path->setText(*path);
        }
    });
    connect(m_name, &QLineEdit::textChanged, this, &AlertKindsDialog::takeFields);
    // A switch between radio buttons toggles one off and one on; only the on toggle is handled, so
    // takeFields runs once per switch.
    connect(sounds, &QButtonGroup::buttonToggled, this, [this](QAbstractButton *, bool on) {
        if (on) takeFields();
    });
    connect(m_toneChoice, &QComboBox::currentIndexChanged, this, &AlertKindsDialog::takeFields);
    connect(m_words, &QPlainTextEdit::textChanged, this, &AlertKindsDialog::takeFields);
    connect(m_path, &QLineEdit::textChanged, this, &AlertKindsDialog::takeFields);
    connect(m_zones, &QComboBox::currentIndexChanged, this, &AlertKindsDialog::takeFields);
    connect(playsGroup, &QButtonGroup::buttonToggled, this, [this](QAbstractButton *, bool on) {
        if (on) takeFields();
    });
    connect(m_plays, &QSpinBox::valueChanged, this, &AlertKindsDialog::takeFields);

    m_list->setCurrentRow(m_kinds.isEmpty() ? -1 : 0);
    // Called directly because an empty list never emits currentRowChanged, and the fields must
    // still be disabled.
    showKind(m_list->currentRow());
}

QString AlertKindsDialog::itemText(const AlertKind &kind) {
    // A blank or whitespace-only name still gets visible row text.
    return kind.name.trimmed().isEmpty() ? u"（没有名称）"_s : kind.name;
}

QString AlertKindsDialog::problem() const { return AlertKinds::problemOf(m_kinds); }

void AlertKindsDialog::showKind(int row) {
    // Each setter below emits a change signal; without this guard, takeFields would write half-set
    // fields back into the kind, such as the new name with the previous kind's sound.
    m_showing = true;
    const bool shown = row >= 0 && row < m_kinds.size();
    m_fields->setEnabled(shown);
    m_remove->setEnabled(shown);
    // Out of range (-1 after the last kind goes), the fields show a default kind and stay
    // disabled.
    const AlertKind kind = shown ? m_kinds.at(row) : AlertKind{};
    m_name->setText(kind.name);
    // Each page holds this kind's own sound; the others start empty.
    m_toneChoice->setCurrentIndex(
        kind.sound == AlertKind::Sound::Tone ? std::max(0, m_toneChoice->findData(kind.what)) : 0);
    m_words->setPlainText(kind.sound == AlertKind::Sound::Text ? kind.what : QString());
    m_path->setText(kind.sound == AlertKind::Sound::File ? kind.what : QString());
    switch (kind.sound) {
        case AlertKind::Sound::Tone:
            m_tone->setChecked(true);
            break;
        case AlertKind::Sound::Text:
            m_text->setChecked(true);
            break;
        case AlertKind::Sound::File:
            m_file->setChecked(true);
            break;
    }
    // The pages were added tone, text, file, and the sound's integer value picks among them.
    m_what->setCurrentIndex(int(kind.sound));
    m_zones->setCurrentIndex(std::max(0, m_zones->findData(kind.zones)));
    m_untilEnded->setChecked(kind.untilEnded());
    m_counted->setChecked(!kind.untilEnded());
    // Until-ended kinds show 1 in the disabled count box, so choosing a count starts from 1.
    m_plays->setValue(kind.untilEnded() ? 1 : kind.plays);
    m_plays->setEnabled(!kind.untilEnded());
    m_showing = false;
    showProblem();
}

void AlertKindsDialog::takeFields() {
    if (m_showing) return;
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_kinds.size()) return;
    AlertKind &kind = m_kinds[row];
    kind.name = m_name->text();
    // When neither text nor file is checked, the kind counts as a tone.
    kind.sound = m_text->isChecked()   ? AlertKind::Sound::Text
                 : m_file->isChecked() ? AlertKind::Sound::File
                                       : AlertKind::Sound::Tone;
    switch (kind.sound) {
        case AlertKind::Sound::Tone:
            kind.what = m_toneChoice->currentData().toString();
            break;
        case AlertKind::Sound::Text:
            kind.what = m_words->toPlainText();
            break;
        case AlertKind::Sound::File:
            // The path is trimmed, but the spoken words are kept exactly as typed.
            kind.what = m_path->text().trimmed();
            break;
    }
    m_what->setCurrentIndex(int(kind.sound));
    kind.zones = m_zones->currentData().toString();
    // The count box's value is ignored while until-ended is checked.
    kind.plays = m_untilEnded->isChecked() ? AlertKind::kUntilEnded : m_plays->value();
    m_plays->setEnabled(!kind.untilEnded());
    m_list->item(row)->setText(itemText(kind));
    showProblem();
}

void AlertKindsDialog::addKind() {
    // A name not yet in the list, for the operator to type over.
    QString name = u"新的紧急广播"_s;
    // Tries the bare name first, then numbered names from 2 up, so it stops at the first unused
    // one; if the bare name and 2 are taken, it takes 3.
    for (int n = 2; std::any_of(m_kinds.begin(), m_kinds.end(),
                                [&name](const AlertKind &kind) { return kind.name == name; });
         ++n) {
        name = u"新的紧急广播 %1"_s.arg(n);
    }
    AlertKind kind;
    kind.name = name;
    kind.sound = AlertKind::Sound::Tone;
    kind.what = AlertKind::alarmTone();
    kind.zones = u"左,右,"_s;
    kind.plays = AlertKind::kUntilEnded;
    m_kinds.append(kind);
    m_list->addItem(itemText(kind));
    // Selecting the new row emits currentRowChanged, which shows the kind before the name gets
    // focus.
    m_list->setCurrentRow(int(m_kinds.size()) - 1);
    m_name->setFocus();
    m_name->selectAll();
}

void AlertKindsDialog::removeKind() {
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_kinds.size()) return;
    // The kind leaves m_kinds first, because takeItem moves the current row and showKind must then
    // index a list that already matches the rows.
    m_kinds.removeAt(row);
    // The list's own selection moves on as the item goes, and shows the kind it lands on.
    delete m_list->takeItem(row);
    // Shown again directly, as the current row number can stay the same after removal and then no
    // change signal comes.
    showKind(m_list->currentRow());
}

void AlertKindsDialog::showProblem() {
    const QString text = problem();
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
    // m_save stays null until the button box is built, so this check covers any call made before
    // that.
    if (m_save) m_save->setEnabled(text.isEmpty());
}
