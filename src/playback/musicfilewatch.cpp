#include "musicfilewatch.h"

#include <QDateTime>
#include <QSet>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "audio/spokentext.h"
#include "playback/clock.h"
#include "schedule/celltexts.h"
#include "schedule/scheduletable.h"

using namespace Qt::Literals::StringLiterals;

// What the checking thread shares with the watch. The thread holds it too, so one stuck in a
// check of a dead share finds it still there when the check returns, and then ends.
struct MusicFileWatch::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QString> queue;        // the front is being checked
    QSet<QString> waiting;            // those behind it
    MusicFileWatch *owner = nullptr;  // null once the watch is gone; posted to under the mutex
    bool quit = false;
    Check check;

    void run() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return quit || !queue.empty(); });
            if (quit) return;
            const QString path = queue.front();
            waiting.remove(path);
            lock.unlock();
            const std::optional<FileProblem> problem = check(path);
            // A text that plays is read aloud: its first line names it in the table.
            const QString firstLine =
                !problem && CellText::isTextFile(path) ? SpokenText::firstLine(path) : QString();
            lock.lock();
            queue.pop_front();
            if (owner) {
                QMetaObject::invokeMethod(
                    owner,
                    [watch = owner, path, text = problem ? problem->text : QString(), firstLine] {
                        Q_EMIT watch->fileChecked(path, text);
                        if (CellText::isTextFile(path)) Q_EMIT watch->textRead(path, firstLine);
                    },
                    Qt::QueuedConnection);
            }
        }
    }
};

MusicFileWatch::MusicFileWatch(ScheduleTable &table, const Clock &clock, Check check,
                               QObject *parent)
    : QObject(parent),
      m_table(table),
      m_clock(clock),
      m_shared(std::make_shared<Shared>()),
      m_minuteTimer(this) {
    m_shared->owner = this;
    m_shared->check = std::move(check);
    std::thread([shared = m_shared] { shared->run(); }).detach();

    connect(this, &MusicFileWatch::fileChecked, &m_table, &ScheduleTable::setFileProblem);
    connect(this, &MusicFileWatch::textRead, &m_table, &ScheduleTable::setSpokenLine);
    connect(&m_table, &QAbstractItemModel::modelReset, this,
            [this] { checkRows(1, m_table.RowCount() - 1); });
    connect(&m_table, &QAbstractItemModel::dataChanged, this, &MusicFileWatch::onDataChanged);
    m_minuteTimer.setInterval(60'000);
    m_minuteTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_minuteTimer, &QTimer::timeout, this, &MusicFileWatch::checkDueSoon);
}

MusicFileWatch::~MusicFileWatch() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = nullptr;
    m_shared->quit = true;
    m_shared->wake.notify_one();
}

void MusicFileWatch::start() { m_minuteTimer.start(); }

void MusicFileWatch::checkFiles(const QStringList &paths) {
    std::lock_guard lock(m_shared->mutex);
    bool queued = false;
    for (const QString &path : paths) {
        // A file asked for again while its check waits is checked once.
        if (path.isEmpty() || m_shared->waiting.contains(path)) continue;
        m_shared->queue.push_back(path);
        m_shared->waiting.insert(path);
        queued = true;
    }
    if (queued) m_shared->wake.notify_one();
}

void MusicFileWatch::checkRows(int firstRow, int lastRow) {
    // Handed over at once: a schedule read whole asks for every row's file.
    QStringList paths;
    for (int row = firstRow; row <= lastRow; ++row) {
        paths.append(m_table.CellText(row, Column::MusicFile));
    }
    checkFiles(paths);
}

void MusicFileWatch::onDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                   const QList<int> &roles) {
    // The watch's own marks change only the warning and the tooltip.
    if (!ScheduleTable::changesTexts(roles)) return;
    const int musicColumn = Column::MusicFile - 1;  // in the model's columns
    if (topLeft.column() > musicColumn || bottomRight.column() < musicColumn) return;
    checkRows(topLeft.row() + 1, bottomRight.row() + 1);
}

void MusicFileWatch::checkDueSoon() {
    const QTime now = QDateTime::fromMSecsSinceEpoch(m_clock.currentMSecsSinceEpoch()).time();
    const int from = now.msecsSinceStartOfDay() / 1000;
    constexpr int kDay = 24 * 3600;
    QStringList paths;
    for (const ScheduleRow *row : m_table.rows().starts()) {
        if ((row->start - from + kDay) % kDay <= 3600) paths.append(row->path());
    }
    checkFiles(paths);
}
