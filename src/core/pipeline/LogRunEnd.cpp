/*
 * Turns a run's status record into the sentences shown to the user: the disk check's figures, the
 * cause of a write error and the count of clipped samples. Sizes the program measured are shown in
 * binary units, and sizes the user chose in decimal units. causeOf maps errno values to a few
 * plain phrases and falls back to the system's own message.
 */
#include "core/pipeline/LogRunEnd.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

QString mebibytes(qint64 llBytes)
{
    // Whole MiB when the size is an exact multiple of 1 MiB or at least 10 MiB, one decimal
    // otherwise: 50331648 gives "48 MiB" and 1572864 gives "1.5 MiB".
    const bool fWhole = llBytes % (1024 * 1024) == 0 || llBytes >= 10 << 20;
    return LogRunEnd::tr("%1 MiB").arg(double(llBytes) / (1024.0 * 1024.0), 0, 'f', fWhole ? 0 : 1);
}

// Sizes the user chose count in powers of 1000, as the stop conditions do.
QString megabytes(qint64 llBytes)
{
    // One decimal below 10 MB, none from there up: 2500000 gives "2.5 MB" and 200000000 gives "200
    // MB".
    return LogRunEnd::tr("%1 MB").arg(double(llBytes) / 1e6, 0, 'f', llBytes < 10000000 ? 1 : 0);
}

QString causeOf(int iErrno)
{
    // Errno 0 gives an empty string, which callers read as an unknown cause.
    switch (iErrno) {
    case 0:
        return QString();
    case ENOSPC:
#ifdef EDQUOT
    // The quota error is grouped with a full disk only where the platform defines it.
    case EDQUOT:
#endif
        return LogRunEnd::tr("the disk is full");
    case ENOENT:
        return LogRunEnd::tr("the folder is gone (deleted, or its disk unplugged or unmounted)");
    case EIO:
    case ENODEV:
    case ENXIO:
#ifdef ESTALE
    case ESTALE:
#endif
        return LogRunEnd::tr("the device is gone (unplugged or unmounted)");
    case EACCES:
    case EPERM:
    case EROFS:
        return LogRunEnd::tr("permission denied (the folder or the disk is read-only)");
    default:
        // Any other errno gets the C library's message, decoded from the local 8-bit encoding.
        return QString::fromLocal8Bit(std::strerror(iErrno));
    }
}

} // namespace

QString LogRunEnd::diskText(const LOG_STATUS &status, bool fRefused)
{
    // The folder is taken from the run's base name, made absolute.
    const QString strDir = QDir::toNativeSeparators(QFileInfo(status.strBaseName).absolutePath());
    const qint64 llFree = status.llDiskFree.load();
    // An unknown free space (-1) leaves just the folder, so no "-1 MiB free" is printed.
    const QString strFree = llFree >= 0 ? tr("%1 free on %2").arg(mebibytes(llFree), strDir) : strDir;
    // A needed figure of 0 or less means there was nothing to ask for beyond the reserve.
    if (fRefused && status.llDiskNeeded.load() <= 0)
        return tr("needs a %1 reserve; %2").arg(mebibytes(status.llDiskReserve.load()), strFree);
    if (fRefused)
        return tr("needs %1 plus a %2 reserve; %3")
            .arg(megabytes(status.llDiskNeeded.load()), mebibytes(status.llDiskReserve.load()), strFree);
    // The run was not refused, so the check ended it while it was running.
    return tr("%1, %2 kept in reserve").arg(strFree, mebibytes(status.llDiskReserve.load()));
}

QString LogRunEnd::clippedText(qint64 llClipped)
{
    // Zero or a negative count gives an empty string, so front ends can leave the line out.
    if (llClipped <= 0)
        return QString();
    return tr("%1 samples were outside their channel's range and were clipped").arg(llClipped);
}

QString LogRunEnd::writeErrorText(const LOG_STATUS &status)
{
    const int iErrno = status.iWriteErrno.load();
    const QString strKept = status.strKeptTemporary.value();
    // A kept temporary name takes precedence over the bare cause, and an unknown errno is then
    // shown as a refused rename.
    if (!strKept.isEmpty())
        return tr("the folder no longer takes new names (%1): the log was finalised where it was: %2")
            .arg(causeOf(iErrno).isEmpty() ? tr("the rename was refused") : causeOf(iErrno),
                QDir::toNativeSeparators(strKept));
    // Empty when the errno is 0.
    return causeOf(iErrno);
}
