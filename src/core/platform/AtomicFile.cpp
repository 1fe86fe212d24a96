/*
 * Writes an output to a hidden, uniquely named temporary file beside the target, then renames it
 * over the target only after flushing and syncing it, and syncs the folder. open checks the target
 * and creates the temporary file exclusively; callers write through file() or open tempPath()
 * themselves; commit publishes the file; discard, which open and the destructor also call, removes
 * it. Each temporary path is also kept in a fixed table of slots. The handler installed by
 * removeOnSignals scans that table to unlink leftover temporaries before the process dies.
 */
#include "core/platform/AtomicFile.h"

#include "core/platform/DiskIo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Temporary files a signal handler may have to remove. Fixed storage: the
// handler must not follow a pointer that another thread frees meanwhile.
constexpr int SLOT_COUNT = 32;
constexpr int SLOT_PATH = 4096;
// A slot goes FREE to BUSY to ACTIVE when claimed and ACTIVE to BUSY to FREE when released; the
// handler unlinks only ACTIVE slots, so it never reads a path while it is being copied in or
// cleared.
enum : int
{
    SLOT_FREE = 0,
    SLOT_BUSY = 1, // being filled or emptied
    SLOT_ACTIVE = 2,
};
struct TEMP_SLOT
{
    std::atomic<int> iState { SLOT_FREE };
    char szPath[SLOT_PATH];
};
// The handler reads the state: only a lock-free atomic may be touched there.
static_assert(std::atomic<int>::is_always_lock_free, "slot state must be lock-free for the signal handler");
TEMP_SLOT g_slots[SLOT_COUNT];

// Returns the claimed index, or -1 when the path does not fit or all 32 slots are taken; the file
// then stays unregistered, and a signal leaves it behind.
int claimSlot(const QByteArray &path)
{
    // The copy below also takes the terminating NUL, so a 4095-byte path needs all 4096 bytes.
    if (path.size() >= SLOT_PATH)
        return -1;
    for (int i = 0; i < SLOT_COUNT; ++i) {
        int iFree = SLOT_FREE;
        // The compare-exchange lets only one thread take a given free slot.
        if (g_slots[i].iState.compare_exchange_strong(iFree, SLOT_BUSY)) {
            std::memcpy(g_slots[i].szPath, path.constData(), size_t(path.size()) + 1);
            g_slots[i].iState.store(SLOT_ACTIVE);
            return i;
        }
    }
    return -1;
}

// Accepts -1 as a no-op, so callers may release a slot they never got.
void releaseSlot(int i)
{
    if (i < 0)
        return;
    g_slots[i].iState.store(SLOT_BUSY);
    g_slots[i].szPath[0] = '\0';
    g_slots[i].iState.store(SLOT_FREE);
}

QString tr(const char *pText)
{
    return QCoreApplication::translate("AtomicFile", pText);
}

#ifdef Q_OS_UNIX
// Unlinks every registered temporary, then restores the default action and raises the signal
// again, so the process ends as the signal would have ended it.
void onSignal(int iSignal)
{
    for (TEMP_SLOT &slot : g_slots) {
        if (slot.iState.load() == SLOT_ACTIVE)
            ::unlink(slot.szPath);
    }
    ::signal(iSignal, SIG_DFL);
    ::raise(iSignal);
}
#endif

} // namespace

AtomicFile::AtomicFile(const QString &strTarget)
    : m_strTarget(strTarget)
{
}

AtomicFile::~AtomicFile()
{
    discard();
}

QString AtomicFile::errorText(int iErrno)
{
    return QString::fromLocal8Bit(std::strerror(iErrno));
}

bool AtomicFile::writeAll(QFile &file, const char *pData, qint64 n)
{
    // Taken before writing so that the write-back started below covers exactly the bytes of this
    // call.
    const qint64 iStart = file.pos();
    const qint64 iLength = n;
    while (n > 0) {
        const qint64 iWritten = file.write(pData, n);
        // Zero or less ends the loop with false instead of retrying a write that makes no
        // progress.
        if (iWritten <= 0)
            return false;
        pData += iWritten;
        n -= iWritten;
    }
    // Written back while the export goes on, so that the sync before the
    // rename finds little left to write.
    DiskIo::startWriteBack(int(file.handle()), iStart, iLength);
    return true;
}

bool AtomicFile::checkTarget(const QString &strTarget, QString *pError)
{
    auto refuse = [&](const QString &strWhy) {
        if (pError)
            *pError = strWhy;
        return false;
    };
    if (strTarget.isEmpty())
        return refuse(tr("no output file named"));
#ifdef Q_OS_UNIX
    struct stat st;
    // lstat does not follow a symbolic link, so a link is accepted as a link, whatever it points
    // to; a missing target (ENOENT) is accepted, and any other error is refused with its reason.
    if (::lstat(QFile::encodeName(strTarget).constData(), &st) != 0)
        return errno == ENOENT || refuse(errorText(errno));
    if (S_ISDIR(st.st_mode))
        return refuse(tr("it is a folder"));
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return refuse(tr("it is not a regular file (a device, FIFO or socket)"));
#else
    const QFileInfo info(strTarget);
    if (info.isDir())
        return refuse(tr("it is a folder"));
    if (info.exists() && !info.isFile())
        return refuse(tr("it is not a regular file"));
#endif
    return true;
}

bool AtomicFile::open(QString *pError)
{
    discard();
    if (!checkTarget(m_strTarget, pError))
        return false;
    const QFileInfo info(m_strTarget);
    // Hidden beside the target, so that a listing of the folder never shows a half-written output.
    const QString strStem = info.dir().filePath(QLatin1Char('.') + info.fileName());
#ifdef Q_OS_UNIX
    mode_t mode = 0666; // less the umask, as any new file
    struct stat st;
    // Permissions are copied only from an existing regular file; a link or a missing target leaves
    // the new file at 0666 less the umask.
    const bool fReplaces
        = ::lstat(QFile::encodeName(m_strTarget).constData(), &st) == 0 && S_ISREG(st.st_mode);
    int fd = -1;
    // Up to 100 random names are tried, but only a name clash (EEXIST) earns another try; any
    // other error stops the loop at once.
    for (int iTry = 0; iTry < 100 && fd < 0; ++iTry) {
        m_strTemp = strStem
            + QStringLiteral(".%1.part")
                  .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
        // Known to the signal handler before it exists: a signal between
        // creating and registering it would leave it behind.
        releaseSlot(m_iSlot);
        // The previous name's slot is released first, so retries after clashes do not pile up
        // claimed slots.
        m_iSlot = claimSlot(QFile::encodeName(m_strTemp));
        fd = ::open(QFile::encodeName(m_strTemp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int iErr = errno;
        releaseSlot(m_iSlot);
        m_iSlot = -1;
        m_strTemp.clear();
        if (pError)
            *pError = errorText(iErr);
        return false;
    }
    if (fReplaces)
        ::fchmod(fd, st.st_mode & 07777);
    if (!m_file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        discard();
        if (pError)
            *pError = m_file.errorString();
        return false;
    }
#else
    // Here the name is fixed, and NewOnly makes open fail when a leftover temporary from an
    // earlier run is still there.
    m_strTemp = strStem + QStringLiteral(".part");
    m_file.setFileName(m_strTemp);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (pError)
            *pError = m_file.errorString();
        m_strTemp.clear();
        return false;
    }
#endif
    m_fOpen = true;
    return true;
}

bool AtomicFile::commit(QString *pError)
{
    auto fail = [&](const QString &strWhy) {
        discard();
        if (pError)
            *pError = strWhy;
        return false;
    };
    if (!m_fOpen)
        return fail(tr("the output was not opened"));
    // Writers that opened the file by name wrote through their own handle;
    // syncing this one syncs the same file.
    if (!m_file.flush())
        return fail(m_file.errorString());
    // Data reaches the disk before the rename, so the target's name never points at bytes that a
    // crash could still lose.
    if (!DiskIo::syncFileData(int(m_file.handle())))
        return fail(errorText(errno));
    m_file.close();
    if (m_file.error() != QFileDevice::NoError)
        return fail(m_file.errorString());
#ifdef Q_OS_UNIX
    // rename replaces the target in one step: readers see either the old file or the complete new
    // one.
    if (::rename(QFile::encodeName(m_strTemp).constData(), QFile::encodeName(m_strTarget).constData()) != 0)
        return fail(errorText(errno));
#else
    // QFile::rename does not overwrite an existing file, so the target is removed first here.
    QFile::remove(m_strTarget);
    if (!QFile::rename(m_strTemp, m_strTarget))
        return fail(tr("the output could not be renamed into place"));
#endif
    // The slot is released only after the rename, because until then a signal must still be able
    // to remove the temporary.
    releaseSlot(m_iSlot);
    m_iSlot = -1;
    m_fOpen = false;
    m_strTemp.clear();
    // Syncing the folder makes the rename itself durable; its result does not change the return
    // value.
    DiskIo::syncDirectory(QFileInfo(m_strTarget).absolutePath());
    return true;
}

// A second call does nothing more, because the path is cleared and the slot set to -1; open and
// the destructor rely on that.
void AtomicFile::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_strTemp.isEmpty())
        QFile::remove(m_strTemp);
    releaseSlot(m_iSlot);
    m_iSlot = -1;
    m_strTemp.clear();
    m_fOpen = false;
}

// Replaces any earlier handler for these three signals in the whole process.
void AtomicFile::removeOnSignals()
{
#ifdef Q_OS_UNIX
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int iSignal : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction(iSignal, &sa, nullptr);
#endif
}
