#include "safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace SafeFile {

WriteResult replace(const QString &path, const QByteArray &bytes) {
    // QSaveFile keeps the system's error number to itself, so it is read right after the call
    // that failed, before anything else can change it; cleared first, so that a failure found
    // by QSaveFile's own checks does not carry an old one.
    const auto failed = [&path](int error, const QString &systemText) {
        return WriteResult{false, error, writeFailureReason(path, error, systemText)};
    };
    QSaveFile file(path);
    errno = 0;
    // Unbuffered: a buffered write only fills Qt's buffer, and the disk's refusal would come
    // in the flush inside commit(), which does not report it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(errno, file.errorString());
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const int error = errno;
        const QString systemText = file.errorString();
        file.cancelWriting();
        return failed(error, systemText);
    }
    // Written is not yet on the disk: a disk that fills up as it stores the blocks says so here.
    if (::fsync(file.handle()) != 0) {
        const int error = errno;
        file.cancelWriting();
        return failed(error, QString::fromLocal8Bit(strerror(error)));
    }
    errno = 0;
    if (!file.commit()) return failed(errno, file.errorString());
    return {true, 0, {}};
}

KeptCopy keepCopy(const QString &path, const QDateTime &stamp) {
    const QString base = path + u".damaged-"_s + stamp.toString(u"yyyyMMdd-HHmmss"_s);
    const QByteArray from = QFile::encodeName(path);
    int error = 0;
    for (int number = 1; number <= 100; ++number) {
        const QString kept = number == 1 ? base : base + u'-' + QString::number(number);
        const QByteArray to = QFile::encodeName(kept);
        // A second name for the same file: nothing is read, and the bytes stay as they were.
        if (::link(from.constData(), to.constData()) == 0) return {kept, {}};
        error = errno;
        if (error == EEXIST) continue;
        // A folder that takes no links (some shares): a copy. QFile::copy never overwrites.
        if (QFile::exists(kept)) continue;
        QFile source(path);
        if (source.copy(kept)) return {kept, {}};
        return {{}, writeFailureReason(kept, error, source.errorString())};
    }
    return {{}, writeFailureReason(base, error, {})};
}

QString writeFailureReason(const QString &path, int error, const QString &systemText) {
    const QString kInTheWay = u"同名的文件夹挡住了"_s;
    const QString kNoFolder = u"文件夹不存在"_s;
    const QString kNoPermission = u"没有写入权限"_s;
    // What is on disk now decides first: it holds whatever QSaveFile checked before any call.
    const QFileInfo target(path);
    if (target.isDir()) return kInTheWay;
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir()) return kNoFolder;
    // Writability is asked of the system (access()), which also says no on a read-only disk.
    if (!folder.isWritable() || (target.exists() && !target.isWritable())) return kNoPermission;
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return kNoPermission;
        case ENOSPC:
        case EDQUOT:
            return u"磁盘已满"_s;
        case EFBIG:
            return u"文件超出了系统允许的大小"_s;
        case EIO:
            return u"磁盘读写出错"_s;
        case ENOENT:
        case ENOTDIR:
            return kNoFolder;
        case EISDIR:
            return kInTheWay;
        default:
            return systemText;
    }
}

namespace {

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return u"这是一个文件夹，不是文件"_s;
    if (S_ISFIFO(mode)) return u"这是一个管道，不是普通文件"_s;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return u"这是一个设备，不是普通文件"_s;
    if (S_ISSOCK(mode)) return u"这是一个套接字，不是普通文件"_s;
    return u"不是普通文件"_s;
}

QString openFailure(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return u"无法打开：没有读取权限"_s;
        default:
            return u"无法打开：%1"_s.arg(QString::fromLocal8Bit(strerror(error)));
    }
}

}  // namespace

int openRegular(const QString &path, ReadResult::Status *status, QString *reason) {
    using Status = ReadResult::Status;
    const auto refuse = [status, reason](Status why, const QString &text) {
        *status = why;
        *reason = text;
        return -1;
    };
    const QByteArray name = QFile::encodeName(path);
    // The kind is known before opening: opening a pipe, even without waiting, takes its place
    // as a reader, and a device may do something when opened.
    struct stat before {};
    if (::stat(name.constData(), &before) != 0) {
        const int error = errno;
        return refuse(error == ENOENT ? Status::Missing : Status::Unreadable,
                      error == ENOENT ? QString() : openFailure(error));
    }
    if (!S_ISREG(before.st_mode)) return refuse(Status::Refused, kindOf(before.st_mode));
    // Without waiting, in case the path was replaced by a pipe since.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return refuse(error == ENOENT ? Status::Missing : Status::Unreadable,
                      error == ENOENT ? QString() : openFailure(error));
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return refuse(Status::Refused, kindOf(opened.st_mode));
    }
    *status = Status::Loaded;
    return fd;
}

ReadResult read(const QString &path, qint64 limit) {
    using Status = ReadResult::Status;
    ReadResult result;
    const int fd = openRegular(path, &result.status, &result.reason);
    if (fd < 0) return result;
    QByteArray bytes;
    char chunk[64 * 1024];
    while (bytes.size() <= limit) {
        const qint64 want = qMin<qint64>(sizeof chunk, limit + 1 - bytes.size());
        const ssize_t got = ::read(fd, chunk, size_t(want));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return {Status::Unreadable,
                    {},
                    u"读取出错：%1"_s.arg(QString::fromLocal8Bit(strerror(error)))};
        }
        if (got == 0) break;
        bytes.append(chunk, got);
    }
    ::close(fd);
    if (bytes.size() > limit)
        return {Status::TooLarge, {}, u"文件大于 %1 字节，不可能是本程序的文件"_s.arg(limit)};
    return {Status::Loaded, bytes, {}};
}

KeptWrite replaceKeepingUnreadable(const QString &path, const QByteArray &bytes, qint64 limit,
                                   const std::function<bool(const QByteArray &)> &readable,
                                   const QString &kind) {
    KeptWrite result;
    const ReadResult before = read(path, limit);
    if (before.status == ReadResult::Status::TooLarge ||
        (before.status == ReadResult::Status::Loaded && !readable(before.bytes))) {
        const KeptCopy copy = keepCopy(path, QDateTime::currentDateTime());
        if (copy.path.isEmpty()) {
            result.error = u"原来的%1文件无法读取，也无法保留一份（%2），所以没有覆盖它"_s.arg(
                kind, copy.reason);
            return result;
        }
        result.keptDamaged = copy.path;
    }
    result.error = replace(path, bytes).reason;
    return result;
}

}  // namespace SafeFile
