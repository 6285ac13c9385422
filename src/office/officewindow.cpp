/*
 * Builds the campus window over a CampusOffice: a players table and a command log, each shown
 * through a colouring proxy, plus rows of command buttons, alert controls and a publishing group.
 * Each action gathers its targets or bytes from the widgets and checks them. Where the step
 * warrants it, the action then asks the operator through OperatorDialogs, and only after that
 * hands the work to the office. The office's connection and player-update signals drive the labels
 * and the site list, which are also filled once at construction. open() reads the folder's campus
 * file, builds link, office and window, and makes the window own the other two.
 */
#include "officewindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "campus/campusconfig.h"
#include "campus/campusoffice.h"
#include "campus/mqttlink.h"
#include "editing/operatordialogs.h"
#include "files/safefile.h"
#include "schedule/alertkinds.h"
#include "schedule/schedulefile.h"
#include "schedule/schoolcalendar.h"
#include "schedule/templatestore.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// Title of the window and of every error and confirmation dialog it raises.
const QString kTitle = u"校园"_s;

/// The tables' marks as colours: an offline player greyed, what is worth a look in red.
class MarkColours : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Only the foreground role is changed; every other role passes through, so KeyRole and the
    // text reach the view unchanged. Rows of the players model are coloured by their Mark. Any
    // other model, in practice the command log, is red when FailedRole is true. A mark value
    // outside the three cases falls through to that same FailedRole test.
    QVariant data(const QModelIndex &index, int role) const override {
        if (role != Qt::ForegroundRole) return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (auto *players = qobject_cast<const SeenPlayers *>(source.model())) {
            switch (SeenPlayers::Mark(players->data(source, SeenPlayers::MarkRole).toInt())) {
                case SeenPlayers::Mark::Offline:
                    return QColor(0x80, 0x80, 0x80);
                case SeenPlayers::Mark::Warning:
                    return QColor(0xc0, 0x00, 0x00);
                case SeenPlayers::Mark::None:
                    return {};
            }
        }
        if (source.data(CommandLog::FailedRole).toBool()) return QColor(0xc0, 0x00, 0x00);
        return {};
    }
};

// Both tables are built here, each with its own MarkColours proxy parented to the view, so the
// proxy goes with the view. The view's indexes are proxy indexes, which is why selectedKeys reads
// KeyRole through them.
QTableView *tableView(const QString &name, QAbstractItemModel *model, QWidget *parent) {
    auto *view = new QTableView(parent);
    view->setObjectName(name);
    auto *colours = new MarkColours(view);
    colours->setSourceModel(model);
    view->setModel(colours);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setWordWrap(false);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    // Rows of one height and columns of set widths: a view measures nothing when a thousand
    // rows change.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One fixed height for every row: the font's line height plus 8 pixels of padding.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setHighlightSections(false);
    return view;
}

QPushButton *button(const QString &name, const QString &caption, QWidget *parent) {
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// m_name reads m_sources.defaultName, so m_sources must stay declared before m_name in the class.
// Members are initialised in declaration order, not in the order written here.
OfficeWindow::OfficeWindow(CampusOffice &office, PublishSources sources, OperatorDialogs &dialogs,
                           QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_office(office),
      m_sources(std::move(sources)),
      m_dialogs(dialogs),
      m_connection(new QLabel(this)),
      m_summary(new QLabel(this)),
      m_players(tableView(u"播放器表格"_s, &office.players(), this)),
      m_toSelected(new QRadioButton(u"选中的播放器"_s, this)),
      m_toAll(new QRadioButton(u"全部在线播放器"_s, this)),
      m_alertName(new QComboBox(this)),
      m_source(new QComboBox(this)),
      m_name(new QLineEdit(m_sources.defaultName, this)),
      m_sites(new QComboBox(this)),
      m_withCalendar(new QCheckBox(u"连同校历"_s, this)),
      m_published(new QLabel(this)),
      m_answers(tableView(u"回答列表"_s, &office.commands(), this)) {
    setObjectName(u"校园窗口"_s);
    setWindowTitle(kTitle);
    resize(1180, 680);

    m_connection->setObjectName(u"连接状态"_s);
    m_connection->setTextFormat(Qt::PlainText);
    m_summary->setObjectName(u"播放器统计"_s);
    m_summary->setTextFormat(Qt::PlainText);
    auto *top = new QHBoxLayout;
    top->addWidget(m_connection);
    top->addStretch();
    top->addWidget(m_summary);

    m_players->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Width of one Chinese character in this window's font, the unit for every column width below.
    const int em = fontMetrics().horizontalAdvance(u'中');
    // In widths of a Chinese character: room for the longest usual text of each column.
    const int widths[] = {12, 8, 11, 12, 12, 11, 10};
    for (int column = 0; column < int(std::size(widths)); ++column) {
        m_players->setColumnWidth(column, widths[column] * em);
    }

    // Commands: to the players selected, or to all that are online.
    m_toSelected->setObjectName(u"发给选中"_s);
    m_toAll->setObjectName(u"发给全部"_s);
    // Selected players are the default target. Reaching every online player needs the other
    // button, and send then always asks first.
    m_toSelected->setChecked(true);
    auto *commands = new QHBoxLayout;
    commands->addWidget(new QLabel(u"发给："_s, this));
    commands->addWidget(m_toSelected);
    commands->addWidget(m_toAll);
    commands->addSpacing(2 * em);
    using Kind = CampusCommand::Kind;
    // Each entry becomes one button. Its kind is captured by value in the lambda, so a click sends
    // that kind with no consequence text and is asked about only when sending to all.
    const struct {
        QString name, caption;
        Kind kind;
    } actions[] = {
        {u"停止按钮"_s, u"停止播放"_s, Kind::Stop},
        {u"今日停铃按钮"_s, u"今日停铃"_s, Kind::RestToday},
        {u"恢复响铃按钮"_s, u"恢复今日响铃"_s, Kind::RingToday},
    };
    for (const auto &action : actions) {
        QPushButton *control = button(action.name, action.caption, this);
        connect(control, &QPushButton::clicked, this,
                [this, kind = action.kind] { sendCommand(kind); });
        commands->addWidget(control);
    }
    commands->addStretch();

    // The emergency broadcast: a kind the players know by name. The office cannot know each
    // player's kinds, so the built-in names are offered and any other may be typed.
    m_alertName->setObjectName(u"紧急广播名称"_s);
    m_alertName->setEditable(true);
    // Typed names are not added to the list; startAlert reads currentText, so a typed name is
    // still used.
    m_alertName->setInsertPolicy(QComboBox::NoInsert);
    for (const AlertKind &kind : AlertKinds::builtIn()) m_alertName->addItem(kind.name);
    m_alertName->lineEdit()->setMaxLength(40);
    m_alertName->setMinimumContentsLength(10);
    m_alertName->setToolTip(u"播放器的紧急广播名称（在播放器的“编辑紧急广播”里设置）"_s);
    QPushButton *startAlertButton = button(u"紧急广播按钮"_s, u"紧急广播…"_s, this);
    QPushButton *stopAlertButton = button(u"结束紧急广播按钮"_s, u"结束紧急广播…"_s, this);
    for (QPushButton *control : {startAlertButton, stopAlertButton}) {
        control->setStyleSheet(u"QPushButton { color: #b71c1c; font-weight: bold; }"_s);
    }
    connect(startAlertButton, &QPushButton::clicked, this, &OfficeWindow::startAlert);
    connect(stopAlertButton, &QPushButton::clicked, this, &OfficeWindow::stopAlert);
    auto *alerts = new QHBoxLayout;
    alerts->addWidget(new QLabel(u"紧急广播："_s, this));
    alerts->addWidget(m_alertName);
    alerts->addWidget(startAlertButton);
    alerts->addWidget(stopAlertButton);
    alerts->addStretch();

    // Publishing: what, under which name, to which sites.
    m_source->setObjectName(u"日程来源"_s);
    // Item data is the slot: 0 stands for the table on screen and 1 to kLastSlot for the
    // templates. chosenSchedule reads it back to decide where the bytes come from.
    m_source->addItem(u"当前表格"_s, 0);
    for (int slot = 1; slot <= TemplateStore::kLastSlot; ++slot) {
        m_source->addItem(TemplateStore::templateName(slot), slot);
    }
    m_name->setObjectName(u"日程名称"_s);
    m_name->setPlaceholderText(u"字母、数字、-、_"_s);
    // Caps typing at 64 characters, the same limit publish names when CampusTopics::isName rejects
    // a name.
    m_name->setMaxLength(64);
    m_sites->setObjectName(u"发布站点"_s);
    m_withCalendar->setObjectName(u"连同校历"_s);
    m_withCalendar->setToolTip(u"把本文件夹的校历（calendar.json）一起发布"_s);
    m_published->setObjectName(u"发布结果"_s);
    m_published->setTextFormat(Qt::PlainText);
    QPushButton *publishButton = button(u"发布按钮"_s, u"发布…"_s, this);
    connect(publishButton, &QPushButton::clicked, this, &OfficeWindow::publish);
    auto *publishing = new QGroupBox(u"发布日程"_s, this);
    auto *publishRow = new QHBoxLayout(publishing);
    publishRow->addWidget(new QLabel(u"内容"_s, publishing));
    publishRow->addWidget(m_source);
    publishRow->addWidget(new QLabel(u"名称"_s, publishing));
    publishRow->addWidget(m_name);
    publishRow->addWidget(new QLabel(u"发到"_s, publishing));
    publishRow->addWidget(m_sites);
    publishRow->addWidget(m_withCalendar);
    publishRow->addWidget(publishButton);
    // The result label takes the row's spare width.
    publishRow->addWidget(m_published, 1);

    auto *upper = new QWidget(this);
    auto *upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->addWidget(m_players);
    upperLayout->addLayout(commands);
    upperLayout->addLayout(alerts);
    upperLayout->addWidget(publishing);

    auto *lower = new QWidget(this);
    auto *lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(new QLabel(u"命令与回答"_s, lower));
    lowerLayout->addWidget(m_answers);
    // Only the first three answer columns get widths; the last one stretches.
    m_answers->setColumnWidth(CommandLog::kSent, 6 * em);
    m_answers->setColumnWidth(CommandLog::kPlayer, 12 * em);
    m_answers->setColumnWidth(CommandLog::kCommand, 8 * em);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(upper);
    splitter->addWidget(lower);
    // The players half gets twice the spare height of the answers half. Neither half can be
    // dragged down to nothing.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter);

    connect(&office, &CampusOffice::connectionChanged, this, &OfficeWindow::showConnection);
    // Each player update refreshes both the counts and the site list, since sites are learned only
    // from the players seen.
    connect(&office.players(), &SeenPlayers::updated, this, [this] {
        showSummary();
        showSites();
    });
    // Filled once now, because the signals fire only on later changes.
    showConnection();
    showSummary();
    showSites();
}

OfficeWindow::~OfficeWindow() = default;

// Any failure is shown to the operator and yields null, with nothing created. A Missing campus
// file and an unusable one get different messages, and a config whose link options are refused
// gets a third.
OfficeWindow *OfficeWindow::open(const QString &folder, PublishSources sources,
                                 OperatorDialogs &dialogs, QWidget *parent) {
    const CampusConfig::ReadResult read = CampusConfig::read(folder);
    if (read.status != CampusConfig::ReadResult::Status::Loaded) {
        dialogs.reportError(
            parent, kTitle,
            read.status == CampusConfig::ReadResult::Status::Missing
                ? u"文件夹里没有校园设置文件（%1）"_s.arg(CampusConfig::fileName())
                : u"校园设置文件（%1）不能用：%2"_s.arg(CampusConfig::fileName(), read.detail));
        return nullptr;
    }
    QString problem;
    std::optional<MqttLink::Options> options = CampusOffice::linkOptions(read.config, &problem);
    if (!options) {
        dialogs.reportError(parent, kTitle, u"无法连接校园服务器：%1"_s.arg(problem));
        return nullptr;
    }
    // An empty default name falls back to the name the campus file's own player follows.
    if (sources.defaultName.isEmpty()) sources.defaultName = read.config.follow;
    auto *link = new MqttLink(std::move(*options));
    auto *office = new CampusOffice(*link);
    auto *window = new OfficeWindow(*office, std::move(sources), dialogs, parent);
    // Children of the window made after its widgets, so they go after them: the views let go
    // of the office's tables first, and the link closes last.
    office->setParent(window);
    link->setParent(window);
    // The link is opened only after the window has connected to connectionChanged, so the first
    // change of state reaches the label.
    link->open();
    return window;
}

// selectedRows gives one index per fully selected row, column 0, and each row's key is read from
// it.
QStringList OfficeWindow::selectedKeys() const {
    QStringList keys;
    for (const QModelIndex &row : m_players->selectionModel()->selectedRows()) {
        keys.append(row.data(SeenPlayers::KeyRole).toString());
    }
    // In the table's order, however they were picked.
    QStringList ordered;
    // Example: rows 3 then 1 picked give their keys in table order, row 1 first. A key the table
    // no longer holds is dropped.
    for (const QString &key : m_office.players().keys()) {
        if (keys.contains(key)) ordered.append(key);
    }
    return ordered;
}

void OfficeWindow::sendCommand(CampusCommand::Kind kind) {
    CampusCommand command;
    command.kind = kind;
    send(command, u"“%1”"_s.arg(CommandLog::commandName(command)), {});
}

void OfficeWindow::startAlert() {
    // Surrounding spaces are trimmed; a name that is empty or only spaces is refused before
    // anything is sent.
    const QString name = m_alertName->currentText().trimmed();
    if (name.isEmpty()) {
        m_dialogs.reportError(this, kTitle, u"请选择或填写要广播的紧急广播名称"_s);
        return;
    }
    CampusCommand command;
    command.kind = CampusCommand::Kind::AlertStart;
    command.alert = name;
    // The consequence text is given, so this command is confirmed even when sent only to the
    // selected players.
    send(command, u"紧急广播“%1”"_s.arg(name),
         u"播放器会停止正在播放的铃声，并暂停日程，直到结束广播。"
         u"没有这个名称的播放器会回答未执行。"_s);
}

void OfficeWindow::stopAlert() {
    CampusCommand command;
    command.kind = CampusCommand::Kind::AlertStop;
    send(command, u"“结束紧急广播”"_s, u"播放器的日程从下一秒起照常响铃。"_s);
}

// The targets are either every online key (keys(true)) or the selection. An empty set is reported
// and nothing is sent. Example: a Stop to 3 selected players goes out with no question. The same
// Stop with "all" checked and 12 online asks about "全部 12 台在线播放器" first.
void OfficeWindow::send(const CampusCommand &command, const QString &what,
                        const QString &consequence) {
    QStringList keys;
    QString whom;
    if (m_toAll->isChecked()) {
        keys = m_office.players().keys(true);
        if (keys.isEmpty()) {
            m_dialogs.reportError(this, kTitle, u"没有在线的播放器"_s);
            return;
        }
        whom = u"全部 %1 台在线播放器"_s.arg(keys.size());
    } else {
        keys = selectedKeys();
        if (keys.isEmpty()) {
            m_dialogs.reportError(this, kTitle, u"请先在表格里选中要发给的播放器"_s);
            return;
        }
        // A single target is named by its key; two or more by their count.
        whom = keys.size() == 1 ? u"播放器 %1 "_s.arg(keys.front())
                                : u"选中的 %1 台播放器"_s.arg(keys.size());
    }
    // The question is shown when sending to all or when a consequence is given; cancelling sends
    // nothing.
    if (m_toAll->isChecked() || !consequence.isEmpty()) {
        QString question = u"向%1发送%2？"_s.arg(whom, what);
        if (!consequence.isEmpty()) question += u'\n' + consequence;
        if (!m_dialogs.confirm(this, kTitle, question)) return;
    }
    m_office.sendCommand(command, keys);
}

// Slot 0 calls the table callback and cannot fail here. A template is read from the schedule
// folder, capped at the schedule file's byte limit. Missing means the template was never saved,
// and other failures pass on SafeFile's reason.
std::optional<QByteArray> OfficeWindow::chosenSchedule() {
    const int slot = m_source->currentData().toInt();
    if (slot == 0) return m_sources.table();
    const QString path =
        TemplateStore([folder = m_sources.folder] { return folder; }).TemplatePath(slot);
    const SafeFile::ReadResult read = SafeFile::read(path, ScheduleFile::kMaxFileBytes);
    if (read.status == SafeFile::ReadResult::Status::Loaded) return read.bytes;
    m_dialogs.reportError(
        this, kTitle,
        read.status == SafeFile::ReadResult::Status::Missing
            ? u"%1还没有保存过，没有可发布的内容"_s.arg(TemplateStore::templateName(slot))
            : u"%1无法读取：%2"_s.arg(TemplateStore::templateName(slot), read.reason));
    return std::nullopt;
}

// The checks run in order: name, sites, schedule bytes, calendar, then the office's own check of
// the whole publication. Only after all of them pass is the operator asked, so no confirmation is
// shown for something that cannot go out.
void OfficeWindow::publish() {
    const QString name = m_name->text().trimmed();
    if (!CampusTopics::isName(name)) {
        m_dialogs.reportError(
            this, kTitle,
            name.isEmpty()
                ? u"请填写日程名称：播放器按这个名称跟随发布的日程"_s
                : u"日程名称“%1”不能用：只能由字母、数字、“-”和“_”组成，最多 64 个"_s.arg(name));
        return;
    }
    // Index 0 ("全部站点") or -1 (empty box) means every site seen so far; any other item means just
    // its site.
    const QStringList sites = m_sites->currentIndex() <= 0
                                  ? m_office.players().sites()
                                  : QStringList{m_sites->currentData().toString()};
    if (sites.isEmpty()) {
        m_dialogs.reportError(this, kTitle, u"还没有看到任何站点的播放器，不知道发布到哪里"_s);
        return;
    }
    const std::optional<QByteArray> schedule = chosenSchedule();
    if (!schedule) return;
    std::optional<QByteArray> calendar;
    // The calendar is read from the schedule folder only when the box is ticked. If it is missing
    // or unreadable, the publication stops here.
    if (m_withCalendar->isChecked()) {
        const QString path = QDir(m_sources.folder).filePath(SchoolCalendar::fileName());
        const SafeFile::ReadResult read = SafeFile::read(path, SchoolCalendar::kMaxFileBytes);
        if (read.status != SafeFile::ReadResult::Status::Loaded) {
            m_dialogs.reportError(this, kTitle,
                                  read.status == SafeFile::ReadResult::Status::Missing
                                      ? u"文件夹里没有校历（%1），请取消“连同校历”再发布"_s.arg(
                                            SchoolCalendar::fileName())
                                      : u"校历无法读取：%1"_s.arg(read.reason));
            return;
        }
        calendar = read.bytes;
    }
    // Checks name, schedule and calendar together before the question, using the same inputs
    // publishSchedule gets.
    if (const QString problem = CampusOffice::publicationProblem(name, *schedule, calendar);
        !problem.isEmpty()) {
        m_dialogs.reportError(this, kTitle, problem);
        return;
    }
    // One site is named; several are counted, e.g. "全部 4 个站点".
    const QString where =
        sites.size() == 1 ? u"站点 %1"_s.arg(sites.front()) : u"全部 %1 个站点"_s.arg(sites.size());
    if (!m_dialogs.confirm(
            this, kTitle,
            u"把“%1”%2作为日程“%3”发布到%4？\n跟随“%3”的播放器都会换用它。"_s.arg(
                m_source->currentText(), calendar ? u"和校历"_s : QString(), name, where))) {
        return;
    }
    // An empty string means success. On failure the result label says nothing was published, so it
    // no longer shows an earlier success.
    const QString problem = m_office.publishSchedule(name, *schedule, calendar, sites);
    if (!problem.isEmpty()) {
        m_published->setText(u"没有发布"_s);
        m_dialogs.reportError(this, kTitle, problem);
        return;
    }
    // Stamped with the local time of day as HH:mm:ss.
    m_published->setText(u"%1 已发布“%2”到%3"_s.arg(
        QDateTime::currentDateTime().toString(u"HH:mm:ss"_s), name, where));
}

// When disconnected, the label turns red and gives the office's reason. The tables keep their last
// contents.
void OfficeWindow::showConnection() {
    if (m_office.isConnected()) {
        m_connection->setText(u"已连接到校园服务器"_s);
        m_connection->setStyleSheet(QString());
    } else {
        m_connection->setText(u"没有连接到校园服务器：%1（表中是连接中断前的情况）"_s.arg(
            m_office.connectionProblem()));
        m_connection->setStyleSheet(u"color: #c00000;"_s);
    }
}

// The counts of off-version schedules and clock warnings are appended only when above zero.
void OfficeWindow::showSummary() {
    const SeenPlayers::Summary summary = m_office.players().summary();
    QString text = u"共 %1 台播放器，%2 台在线"_s.arg(summary.players).arg(summary.online);
    if (summary.notPublishedVersion > 0) {
        text += u"，%1 台的日程不是发布版本"_s.arg(summary.notPublishedVersion);
    }
    if (summary.clockWarnings > 0) text += u"，%1 台时钟有问题"_s.arg(summary.clockWarnings);
    m_summary->setText(text);
}

// Item 0 is "全部站点" with no data, so items 1 onward are compared with the sites now seen. When the
// list is already built and equal, nothing is rebuilt and the choice is left alone. The count test
// makes the first call always build it.
void OfficeWindow::showSites() {
    const QStringList sites = m_office.players().sites();
    QStringList shown;
    for (int i = 1; i < m_sites->count(); ++i) shown.append(m_sites->itemData(i).toString());
    if (m_sites->count() > 0 && shown == sites) return;
    const QString chosen =
        m_sites->currentIndex() > 0 ? m_sites->currentData().toString() : QString();
    m_sites->clear();
    m_sites->addItem(u"全部站点"_s);
    for (const QString &site : sites) m_sites->addItem(site, site);
    // The chosen site is restored when still listed. A site that has vanished, or a choice of all
    // sites, gives -1 or 0 from findData, which max turns into index 0.
    m_sites->setCurrentIndex(std::max(0, m_sites->findData(chosen)));
}
