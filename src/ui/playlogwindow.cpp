/*
 * Builds a read-only dialog that lists one day's play events from PlayLog::readDay in a six-column
 * table. The constructor connects the date editor's dateChanged signal and the 刷新 button to
 * reload(), then loads today once. setDate() moves the editor with its signals blocked and reloads
 * the day itself. Each reload clears the table, sizes it to the day's events, fills every cell
 * with a new item, colours a failed event's whole row red and scrolls to the last row.
 */
#include "playlogwindow.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "records/playlog.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// The order here must match the header labels set in the constructor. kColumnCount sizes both the
// table and each row's text array.
enum Column { kTime, kEvent, kRow, kZones, kFile, kDetail, kColumnCount };

// Maps a logged event word to the label the table shows. For example, "halt" shows as 停止于结束时间.
QString eventText(const QString &word) {
    static const QHash<QString, QString> kNames = {
        {u"start"_s, u"开始"_s},
        {u"repeat"_s, u"重播"_s},
        {u"end"_s, u"结束"_s},
        {u"halt"_s, u"停止于结束时间"_s},
        {u"stop"_s, u"手动停止"_s},
        {u"preview"_s, u"试听"_s},
        {u"missing"_s, u"找不到文件"_s},
        {u"unplayable"_s, u"无法播放"_s},
        {u"missed"_s, u"未播放"_s},
        {u"speech"_s, u"朗读"_s},
        {u"output"_s, u"声音输出"_s},
        {u"replaced"_s, u"被取代"_s},
        {u"overruled"_s, u"被取代，未播放"_s},
        {u"clock"_s, u"时钟"_s},
        {u"day"_s, u"校历"_s},
        {u"unheard"_s, u"未听到"_s},
    };
    // A word from a newer program is still worth showing as it stands.
    return kNames.value(word, word);
}

}  // namespace

PlayLogWindow::PlayLogWindow(const QString &folder, QWidget *parent)
    : QDialog(parent),
      m_folder(folder),
      m_date(new QDateEdit(QDate::currentDate(), this)),
      m_table(new QTableWidget(0, kColumnCount, this)) {
    setWindowTitle(u"播放记录"_s);
    resize(760, 420);

    m_date->setObjectName(u"日期选择"_s);
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(u"yyyy-MM-dd"_s);
    auto *refresh = new QPushButton(u"刷新"_s, this);
    refresh->setObjectName(u"刷新按钮"_s);
    refresh->setAutoDefault(false);

    m_table->setObjectName(u"记录表格"_s);
    m_table->setHorizontalHeaderLabels(
        {u"时间"_s, u"事件"_s, u"行"_s, u"分区"_s, u"文件"_s, u"说明"_s});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Only the file column takes the spare width, and the other columns fit their contents. A long
    // path is therefore what gets cut short, and its full text is in the tooltip.
    header->setSectionResizeMode(kFile, QHeaderView::Stretch);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(u"日期"_s, this));
    top->addWidget(m_date);
    top->addStretch();
    top->addWidget(refresh);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_table);

    connect(m_date, &QDateEdit::dateChanged, this, &PlayLogWindow::reload);
    connect(refresh, &QPushButton::clicked, this, &PlayLogWindow::reload);
    reload();
}

void PlayLogWindow::setDate(QDate day) {
    // The signal is blocked so that one setDate() reloads once instead of twice. setDate() still
    // reloads when the day is the one already shown, because it does not rely on dateChanged.
    const QSignalBlocker blocker(m_date);
    m_date->setDate(day);
    reload();
}

QDate PlayLogWindow::date() const { return m_date->date(); }

void PlayLogWindow::reload() {
    const QList<PlayEvent> events = PlayLog::readDay(m_folder, m_date->date());
    m_table->clearContents();
    // clearContents() keeps the row count, so this line trims or grows the table to the day's
    // events. For example, 12 rows shown and 5 events leave 5 rows.
    m_table->setRowCount(events.size());
    for (qsizetype i = 0; i < events.size(); ++i) {
        const PlayEvent &event = events[i];
        // A row number of 0 shows an empty cell rather than "0".
        const QString texts[kColumnCount] = {
            event.time.toString(u"HH:mm:ss.zzz"_s),
            eventText(event.event),
            event.row == 0 ? QString() : QString::number(event.row),
            event.zones,
            event.path,
            event.detail,
        };
        for (int column = 0; column < kColumnCount; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            if (column == kFile || column == kDetail) item->setToolTip(texts[column]);
            // A failure colours every cell of its row, not only one column.
            if (event.isFailure()) item->setForeground(Qt::red);
            m_table->setItem(static_cast<int>(i), column, item);
        }
    }
    // The latest event is the one the operator looks for.
    m_table->scrollToBottom();
}
