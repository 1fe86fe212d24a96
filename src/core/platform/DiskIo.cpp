/*
 * Wraps the POSIX calls that the writers need for durability, advisory locks, file identity,
 * direct I/O and free space. Interrupted calls are retried, and failure is reported by return
 * value with errno left set. Without Unix, fallbacks keep the same interface: syncs and locks
 * report success, positioned I/O fails, and file identity comes from a hash of the canonical path.
 * Total size, boot id and aligned buffers are shared by both.
 */
#include "core/platform/DiskIo.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cstdlib>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace DiskIo {

#ifdef Q_OS_UNIX

namespace {
// Retries a call interrupted by a signal.
template <typename F> int retryEintr(F f)
{
    int iRet;
    do {
        iRet = f();
    } while (iRet < 0 && errno == EINTR);
    return iRet;
}

FileId idOf(const struct stat &st)
{
    FileId id;
    id.iDevice = quint64(st.st_dev);
    id.iInode = quint64(st.st_ino);
    id.fValid = true;
    return id;
}
} // namespace

bool syncFileData(int fd)
{
    if (fd < 0)
        return false;
#if defined(Q_OS_LINUX)
    // fdatasync skips metadata such as timestamps that is not needed to read the data back;
    // elsewhere the full fsync is used.
    const int iRc = retryEintr([fd] { return ::fdatasync(fd); });
#else
    const int iRc = retryEintr([fd] { return ::fsync(fd); });
#endif
    // A file system that cannot sync (some special ones) has nothing to report.
    return iRc == 0 || errno == EINVAL || errno == ENOTSUP;
}

// On Linux this only starts writing the range to the device and returns without waiting; elsewhere
// it does nothing.
void startWriteBack(int fd, qint64 iOffset, qint64 iLength)
{
    if (fd < 0 || iOffset < 0 || iLength <= 0)
        return;
#if defined(Q_OS_LINUX)
    ::sync_file_range(fd, off64_t(iOffset), off64_t(iLength), SYNC_FILE_RANGE_WRITE);
#endif
}

bool syncDirectory(const QString &strDir)
{
    // An empty folder name means the current directory.
    const QByteArray path = QFile::encodeName(strDir.isEmpty() ? QStringLiteral(".") : strDir);
    const int fd = retryEintr([&] { return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return false;
    // Syncing the folder makes entries created or renamed in it durable.
    const bool fOk = retryEintr([fd] { return ::fsync(fd); }) == 0;
    ::close(fd);
    return fOk;
}

qint64 freeBytes(const QString &strPath)
{
    struct statvfs st;
    if (::statvfs(QFile::encodeName(strPath).constData(), &st) != 0)
        return -1;
    // Counts the blocks free to unprivileged users; for example, 1000 blocks of 4096 bytes give
    // 4096000.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

qint64 readAt(int fd, qint64 iOffset, char *pData, qint64 iLen)
{
    if (fd < 0 || iOffset < 0 || iLen < 0)
        return -1;
    ssize_t n;
    do {
        n = ::pread(fd, pData, size_t(iLen), off_t(iOffset));
    } while (n < 0 && errno == EINTR);
    // The byte count read, 0 at end of file, or -1 on error.
    return qint64(n);
}

RenameResult renameNoReplace(const QString &strFrom, const QString &strTo)
{
    const QByteArray from = QFile::encodeName(strFrom), to = QFile::encodeName(strTo);
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    // The kernel refuses an existing target atomically; EINVAL or ENOSYS means the file system or
    // kernel lacks the flag, so the link path below is tried.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return RenameOk;
    if (errno == EEXIST)
        return RenameExists;
    if (errno != EINVAL && errno != ENOSYS)
        return RenameFailed;
#endif
    // A hard link fails on an existing name as atomically as the rename does.
    if (::link(from.constData(), to.constData()) != 0)
        return errno == EEXIST ? RenameExists : RenameFailed;
    ::unlink(from.constData());
    return RenameOk;
}

bool lockExclusive(int fd)
{
    if (fd < 0)
        return false;
    // Non-blocking: fails at once when another open file holds a lock.
    return retryEintr([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

void unlock(int fd)
{
    if (fd >= 0)
        ::flock(fd, LOCK_UN);
}

bool isLockedByOther(const QString &strPath)
{
    const QByteArray path = QFile::encodeName(strPath);
    const int fd = retryEintr([&] { return ::open(path.constData(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return false;
    // flock locks belong to the open file, so this probe conflicts with a
    // writer in this process as well as in another one.
    const bool fLocked
        = retryEintr([fd] { return ::flock(fd, LOCK_SH | LOCK_NB); }) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return fLocked;
}

FileId fileId(const QString &strPath)
{
    struct stat st;
    if (::stat(QFile::encodeName(strPath).constData(), &st) != 0)
        return {};
    return idOf(st);
}

FileId fileId(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return {};
    return idOf(st);
}

int openDirect(const QString &strPath)
{
#if defined(O_DIRECT)
    const QByteArray path = QFile::encodeName(strPath);
    // With O_DIRECT, writes must use buffers, offsets and lengths aligned as the file system
    // requires; see allocAligned.
    return retryEintr([&] { return ::open(path.constData(), O_WRONLY | O_DIRECT | O_CLOEXEC); });
#else
    Q_UNUSED(strPath);
    errno = EINVAL;
    return -1;
#endif
}

void closeFd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool writeAt(int fd, qint64 iOffset, const char *pData, qint64 iLen)
{
    if (fd < 0 || iOffset < 0 || iLen < 0)
        return false;
    while (iLen > 0) {
        const ssize_t n = ::pwrite(fd, pData, size_t(iLen), off_t(iOffset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A zero-byte write sets no errno, so ENOSPC is supplied to give the caller a reason.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        pData += n;
        iOffset += n;
        iLen -= n;
    }
    return true;
}

#else // portable fallbacks: no durability hints, no locks, identity by canonical path

bool syncFileData(int)
{
    return true;
}
void startWriteBack(int, qint64, qint64) { }
bool syncDirectory(const QString &)
{
    return true;
}

qint64 freeBytes(const QString &strPath)
{
    QStorageInfo info(strPath);
    return info.isValid() ? info.bytesAvailable() : -1;
}

RenameResult renameNoReplace(const QString &strFrom, const QString &strTo)
{
    if (QFileInfo::exists(strTo))
        return RenameExists;
    return QFile::rename(strFrom, strTo) ? RenameOk : RenameFailed;
}

qint64 readAt(int, qint64, char *, qint64)
{
    return -1;
}

bool lockExclusive(int)
{
    return true;
}
void unlock(int) { }
bool isLockedByOther(const QString &)
{
    return false;
}

FileId fileId(const QString &strPath)
{
    const QString strCanonical = QFileInfo(strPath).canonicalFilePath();
    if (strCanonical.isEmpty())
        return {};
    FileId id;
    // No device number exists here; the hash of the canonical path stands in the inode field.
    id.iInode = qHash(strCanonical);
    id.fValid = true;
    return id;
}

FileId fileId(int)
{
    return {};
}

int openDirect(const QString &)
{
    return -1;
}
void closeFd(int) { }
bool writeAt(int, qint64, const char *, qint64)
{
    return false;
}

#endif

qint64 totalBytes(const QString &strPath)
{
    QStorageInfo info(strPath);
    return info.isValid() ? info.bytesTotal() : -1;
}

QByteArray bootId()
{
#ifdef Q_OS_LINUX
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    // trimmed drops the trailing newline; anywhere else, or when the file cannot be read, the id
    // is empty.
    if (f.open(QIODevice::ReadOnly))
        return f.readAll().trimmed();
#endif
    return QByteArray();
}

void *allocAligned(qint64 iBytes)
{
    // aligned_alloc wants a size that is a multiple of the alignment.
    const qint64 iRounded = (iBytes + DIRECT_ALIGN - 1) / DIRECT_ALIGN * DIRECT_ALIGN;
    return iBytes < 0 ? nullptr : std::aligned_alloc(size_t(DIRECT_ALIGN), size_t(iRounded));
}

void freeAligned(void *p)
{
    std::free(p);
}

bool isSameFile(const QString &strA, const QString &strB)
{
    return fileId(strA) == fileId(strB);
}

} // namespace DiskIo
