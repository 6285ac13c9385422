#include "playlog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "files/safefile.h"
#include "records/escapedtext.h"

using namespace Qt::Literals::StringLiterals;

Q_LOGGING_CATEGORY(lcPlayLog, "quillmere.records.playlog")

namespace {

// Lines held while the disk refuses them: at a few lines a minute, days of a school's bells.
// Beyond that the oldest go, so a long outage cannot exhaust memory.
constexpr std::size_t kMaxQueued = 10000;

// How long closing waits for the writer before leaving it behind.
constexpr auto kCloseWait = std::chrono::milliseconds(1000);

constexpr int kFieldCount = 6;

const QString kNone = u"-"_s;

// Tabs, line breaks and backslashes in a field are escaped: every tab then separates two
// fields and every line is one event.
QString escaped(const QString &text) {
    return EscapedText::escaped(text, EscapedText::Escapes::LineBreaks);
}

// An empty field is written "-"; a field that is just "-" is written "\-" so it reads back.
QString optionalField(const QString &text) {
    if (text.isEmpty()) return kNone;
    if (text == kNone) return u"\\-"_s;
    return escaped(text);
}

QString optionalValue(QStringView field) {
    if (field == kNone) return {};
    if (field == u"\\-") return kNone;
    return EscapedText::unescaped(field);
}

// Reads "yyyy-MM-dd HH:mm:ss.zzz" digit by digit: strict, and quick over a large file.
QDateTime parseTime(QStringView text) {
    static constexpr QStringView kShape = u"0000-00-00 00:00:00.000";
    if (text.size() != kShape.size()) return {};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (kShape[i] == u'0' ? text[i] < u'0' || text[i] > u'9' : text[i] != kShape[i]) {
            return {};
        }
    }
    const auto number = [text](qsizetype from, qsizetype length) {
        int value = 0;
        for (qsizetype i = from; i < from + length; ++i) value = value * 10 + text[i].digitValue();
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2), number(20, 3));
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time);
}

// Not a regular file in the log's place: a pipe or a device, refused rather than waited on.
constexpr int kNotRegularFile = ENODEV;

QString reasonFor(const QByteArray &path, int error) {
    if (error == kNotRegularFile || error == ENXIO) return u"不是普通文件（管道或设备）"_s;
    return SafeFile::writeFailureReason(QFile::decodeName(path), error, qt_error_string(error));
}

// Writes the whole of bytes; returns 0 or the errno, with how much went out before it.
int writeAll(int fd, const QByteArray &bytes, qsizetype *done) {
    *done = 0;
    while (*done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + *done, bytes.size() - *done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        *done += n;
    }
    return 0;
}

/// The file side of the writer: appends lines to `plays.log` and rotates it. Used by the
/// writer thread only.
class LogFile {
public:
    LogFile(const QString &folder, const PlayLog::Options &options)
        : m_path(QFile::encodeName(QDir(folder).filePath(PlayLog::fileName()))),
          m_options(options) {}

    /// Writes lines from the front, removing each once it is in the file. Returns 0, or the
    /// errno that stopped it with the lines not written still in `lines`.
    int write(std::deque<QByteArray> &lines) {
        m_rotationRefused = false;
        int fd = -1;
        qint64 size = 0;
        bool needsBreak = false;
        if (const int error = open(&fd, &size, &needsBreak)) return error;
        while (!lines.empty()) {
            const QByteArray &line = lines.front();
            if (size > 0 && size + line.size() > m_options.rotateAtBytes && !m_rotationRefused) {
                ::close(fd);
                rotate();
                if (const int error = open(&fd, &size, &needsBreak)) return error;
                continue;
            }
            // A line cut short earlier (a crash, a full disk) must not swallow the next one.
            const QByteArray bytes = needsBreak ? '\n' + line : line;
            qsizetype done = 0;
            if (const int error = writeAll(fd, bytes, &done)) {
                // The bytes of the line that went out are taken back, so no half line remains
                // (should that fail too, the next open starts on a fresh line).
                if (done > 0 && ::ftruncate(fd, size) != 0) {
                    qCWarning(lcPlayLog, "Cannot take back a line cut short: %s",
                              qPrintable(qt_error_string(errno)));
                }
                ::close(fd);
                return error;
            }
            size += bytes.size();
            needsBreak = false;
            lines.pop_front();
        }
        ::close(fd);
        return 0;
    }

private:
    int open(int *fd, qint64 *size, bool *needsBreak) const {
        // Without waiting: a pipe in the log's place has no reader, or one that may never read.
        *fd = ::open(m_path.constData(), O_APPEND | O_CREAT | O_WRONLY | O_CLOEXEC | O_NONBLOCK,
                     0644);
        if (*fd < 0) return errno;
        struct stat info {};
        if (::fstat(*fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            const int error = S_ISREG(info.st_mode) ? errno : kNotRegularFile;
            ::close(*fd);
            return error;
        }
        *size = info.st_size;
        // The file is write-only here; its last byte is looked at through a second handle.
        *needsBreak = false;
        if (*size > 0) {
            const int reader = ::open(m_path.constData(), O_RDONLY | O_CLOEXEC);
            char last = '\n';
            if (reader >= 0) {
                if (::pread(reader, &last, 1, *size - 1) == 1) *needsBreak = last != '\n';
                ::close(reader);
            }
        }
        return 0;
    }

    QByteArray rotated(int number) const { return m_path + '.' + QByteArray::number(number); }

    // plays.log.4 -> .5, ..., plays.log -> .1; renaming onto the oldest drops it. A rotation
    // that fails leaves the lines going to the long file, which is better than losing them.
    void rotate() {
        for (int number = m_options.keptFiles - 1; number >= 1; --number) {
            if (::rename(rotated(number).constData(), rotated(number + 1).constData()) != 0 &&
                errno != ENOENT) {
                qCWarning(lcPlayLog, "Cannot rotate %s: %s", rotated(number).constData(),
                          qPrintable(qt_error_string(errno)));
            }
        }
        const int result = m_options.keptFiles > 0
                               ? ::rename(m_path.constData(), rotated(1).constData())
                               : ::unlink(m_path.constData());
        if (result != 0) {
            m_rotationRefused = true;
            qCWarning(lcPlayLog, "Cannot rotate %s: %s", m_path.constData(),
                      qPrintable(qt_error_string(errno)));
        }
    }

    const QByteArray m_path;

public:
    const QByteArray &path() const { return m_path; }

private:
    const PlayLog::Options m_options;
    bool m_rotationRefused = false;  // for the batch: a refused rename is not retried each line
};

void nameThread(const char *name) { pthread_setname_np(pthread_self(), name); }

/// What the log and its writer thread share. The thread holds it too, so a writer stuck on a
/// dead disk can be left behind with it when the log closes.
struct PlayLogShared {
    PlayLogShared(const QString &folder, const PlayLog::Options &options, PlayLog *log)
        : file(folder, options), retry(std::max(options.retryMs, 1)), owner(log) {}

    void run();
    void noteDropped();
    /// Posts a call to the log's thread. Called with the mutex held, so the log still lives.
    template <typename Signal>
    void notifyOwner(Signal signal);

    LogFile file;  // the writer's only
    const std::chrono::milliseconds retry;

    std::mutex mutex;
    std::condition_variable wake;     // the writer: lines queued, or closing
    std::condition_variable changed;  // waitForWritten and closing: written, failed or ended
    std::deque<QByteArray> queue;
    bool busy = false;     // the writer holds lines out of the queue
    bool failing = false;  // the last write failed, writeFailed was sent
    int failedWrites = 0;
    bool quit = false;
    bool exited = false;
    qint64 dropped = 0;  // lines given up while the queue was full
    PlayLog *owner;      // nullptr once the log is gone
};

template <typename Signal>
void PlayLogShared::notifyOwner(Signal signal) {
    if (owner == nullptr) return;
    // Queued to the log, so receivers get the signal on the log's thread; if the log is
    // deleted first, Qt discards the call with it.
    QMetaObject::invokeMethod(
        owner, [log = owner, signal] { signal(log); }, Qt::QueuedConnection);
}

void PlayLogShared::noteDropped() {
    // One note for the whole outage rather than one a line.
    if (dropped == 0) return;
    qCWarning(lcPlayLog, "Play log lines dropped while the queue was full: %lld",
              static_cast<long long>(dropped));
    dropped = 0;
}

void PlayLogShared::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return quit || !queue.empty(); });
        if (queue.empty()) break;  // closing, and everything is written

        std::deque<QByteArray> batch;
        batch.swap(queue);
        busy = true;
        lock.unlock();
        const int error = file.write(batch);
        lock.lock();
        busy = false;

        if (error == 0) {
            if (failing) {
                failing = false;
                notifyOwner([](PlayLog *log) { Q_EMIT log->writeRecovered(); });
            }
            noteDropped();
            changed.notify_all();
            continue;
        }

        // The lines not written go back in front of those queued meanwhile, in order.
        batch.insert(batch.end(), std::make_move_iterator(queue.begin()),
                     std::make_move_iterator(queue.end()));
        queue.swap(batch);
        if (queue.size() > kMaxQueued) {
            const std::size_t excess = queue.size() - kMaxQueued;
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(excess));
            dropped += static_cast<qint64>(excess);
        }
        if (!failing) {
            failing = true;
            qCWarning(lcPlayLog, "Cannot write the play log: %s",
                      qPrintable(qt_error_string(error)));
            notifyOwner([reason = reasonFor(file.path(), error)](PlayLog *log) {
                Q_EMIT log->writeFailed(reason);
            });
        }
        ++failedWrites;
        changed.notify_all();
        if (quit) break;  // that was the last try
        // Lines queued meanwhile wait for the retry: trying at each append would only hammer
        // a dead disk.
        wake.wait_for(lock, retry, [this] { return quit; });
    }
    noteDropped();
    if (!queue.empty()) {
        qCWarning(lcPlayLog, "Play log lines not written before closing: %zu", queue.size());
    }
    exited = true;
    changed.notify_all();
}

}  // namespace

struct PlayLog::Private {
    QString folder;
    std::shared_ptr<PlayLogShared> shared;
    std::thread writer;
};

bool PlayEvent::isFailure() const {
    return event == u"missing"_s || event == u"unplayable"_s || event == u"missed"_s;
}

QString PlayLog::fileName() { return u"plays.log"_s; }

PlayLog::PlayLog(const QString &folder, const Options &options, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>()) {
    d->folder = folder;
    d->shared = std::make_shared<PlayLogShared>(folder, options, this);
    // The thread holds the shared state itself, so that state outlives the log if need be.
    d->writer = std::thread([shared = d->shared] {
        nameThread("quill-playlog");
        shared->run();
    });
}

PlayLog::PlayLog(const QString &folder, QObject *parent) : PlayLog(folder, Options(), parent) {}

PlayLog::~PlayLog() {
    PlayLogShared &shared = *d->shared;
    std::unique_lock lock(shared.mutex);
    shared.quit = true;
    shared.owner = nullptr;
    shared.wake.notify_all();
    const bool ended =
        shared.changed.wait_for(lock, kCloseWait, [&shared] { return shared.exited; });
    lock.unlock();
    if (ended) {
        d->writer.join();
    } else {
        qCWarning(lcPlayLog, "The play log's disk does not answer; closing without waiting");
        d->writer.detach();
    }
}

void PlayLog::append(const PlayEvent &event) {
    PlayEvent stamped = event;
    if (!stamped.time.isValid()) stamped.time = QDateTime::currentDateTime();
    QByteArray line = formatLine(stamped).toUtf8();
    line += '\n';
    PlayLogShared &shared = *d->shared;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.queue.size() >= kMaxQueued) {
            shared.queue.pop_front();
            ++shared.dropped;
        }
        shared.queue.push_back(std::move(line));
    }
    shared.wake.notify_one();
    Q_EMIT appended(stamped);
}

bool PlayLog::waitForWritten(int timeoutMs) {
    PlayLogShared &shared = *d->shared;
    std::unique_lock lock(shared.mutex);
    const auto done = [&shared] {
        return shared.failing || (shared.queue.empty() && !shared.busy);
    };
    shared.changed.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), done);
    return !shared.failing && shared.queue.empty() && !shared.busy;
}

int PlayLog::failedWrites() const {
    std::lock_guard lock(d->shared->mutex);
    return d->shared->failedWrites;
}

QString PlayLog::folder() const { return d->folder; }

QString PlayLog::formatLine(const PlayEvent &event) {
    const QString time = event.time.isValid()
                             ? event.time.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s)
                             : kNone;
    return time + u'\t' + optionalField(event.event) + u'\t' +
           (event.row == 0 ? kNone : QString::number(event.row)) + u'\t' +
           optionalField(event.zones) + u'\t' + optionalField(event.path) + u'\t' +
           escaped(event.detail);
}

std::optional<PlayEvent> PlayLog::parseLine(QStringView line) {
    // Tabs inside fields are escaped, so every tab separates two fields.
    QStringView fields[kFieldCount];
    int count = 0;
    for (const QStringView field : line.tokenize(u'\t')) {
        if (count == kFieldCount) return std::nullopt;
        fields[count++] = field;
    }
    if (count != kFieldCount) return std::nullopt;

    PlayEvent event;
    event.time = parseTime(fields[0]);
    if (!event.time.isValid()) return std::nullopt;
    event.event = optionalValue(fields[1]);
    if (fields[2] != kNone) {
        bool ok = false;
        event.row = fields[2].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    event.zones = optionalValue(fields[3]);
    event.path = optionalValue(fields[4]);
    event.detail = EscapedText::unescaped(fields[5]);
    return event;
}

QList<PlayEvent> PlayLog::readDay(const QString &folder, const QDate &day) {
    // The rotated files, highest number (oldest) first, then the log itself.
    const QDir dir(folder);
    const QString base = fileName() + u'.';
    QList<int> numbers;
    for (const QString &name : dir.entryList({QString(base + u'*')}, QDir::Files)) {
        bool ok = false;
        const int number = QStringView(name).sliced(base.size()).toInt(&ok);
        if (ok && number > 0) numbers.append(number);
    }
    std::sort(numbers.begin(), numbers.end(), std::greater<>());
    QStringList paths;
    for (const int number : numbers) paths.append(dir.filePath(base + QString::number(number)));
    paths.append(dir.filePath(fileName()));

    const QByteArray prefix = day.toString(u"yyyy-MM-dd"_s).toLatin1() + ' ';
    QList<PlayEvent> events;
    for (const QString &path : paths) {
        // A pipe or a device in a log's place is passed over.
        SafeFile::ReadResult::Status status;
        QString reason;
        const int fd = SafeFile::openRegular(path, &status, &reason);
        if (fd < 0) continue;
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            continue;
        }
        // Line by line: a log of many megabytes is never held whole.
        while (!file.atEnd()) {
            QByteArray line = file.readLine();
            if (line.endsWith('\n')) line.chop(1);
            if (!line.startsWith(prefix)) continue;
            if (line.endsWith('\r')) line.chop(1);
            if (std::optional<PlayEvent> event = parseLine(QString::fromUtf8(line))) {
                events.append(std::move(*event));
            }
        }
    }
    return events;
}
