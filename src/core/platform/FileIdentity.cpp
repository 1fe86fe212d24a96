/*
 * Builds a FILE_IDENTITY snapshot of a regular file: on Unix from stat(), elsewhere from QFileInfo
 * with a hash of the absolute path in place of an inode. Any failure returns the default object,
 * whose size of -1 makes it invalid.
 */
#include "core/platform/FileIdentity.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#if defined(__unix__)
#include <sys/stat.h>
#endif

FILE_IDENTITY FILE_IDENTITY::of(const QString &strPath)
{
    FILE_IDENTITY id;
#if defined(__unix__)
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(strPath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return id;
    id.uDevice = quint64(st.st_dev);
    id.uInode = quint64(st.st_ino);
    id.iSize = qint64(st.st_size);
    // Seconds and nanoseconds are folded into one count: 2 s and 5 ns give 2000000005.
    id.iModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
#else
    const QFileInfo fi(strPath);
    if (!fi.isFile())
        return id;
    // Without an inode the path stands for the file.
    id.uInode = qHash(fi.absoluteFilePath());
    id.iSize = fi.size();
    // Only millisecond precision is available here, so 1500 ms becomes 1500000000 ns.
    id.iModifiedNs = fi.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return id;
}
