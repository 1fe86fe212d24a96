#include "core/logfile/LogRecovery.h"

#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/logfile/WAVE_DATA.h"
#include "core/params/ValueFormat.h"
#include "core/platform/DiskIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr int MAX_FREE_NAME_TRIES = 10000;
} // namespace

QStringList LogRecovery::findAbandonedSegments(const QString &strDir)
{
    QStringList slFound;
    const QDir dir(strDir);
    if (strDir.isEmpty() || !dir.exists())
        return slFound;
    const QFileInfoList infos
        = dir.entryInfoList({ QStringLiteral("*.tmp") }, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &info : infos) {
        if (isAbandonedSegment(info.filePath()))
            slFound.append(info.filePath());
    }
    return slFound;
}

bool LogRecovery::isAbandonedSegment(const QString &strPath)
{
    QFile f(strPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QDataStream ds(&f);
    quint32 uFormat = 0, uKind = 0;
    ds >> uFormat >> uKind;
    if (ds.status() != QDataStream::Ok || uKind != LOG_FILE_KIND || uFormat > LOG_HEADER_FORMAT)
        return false;
    return !DiskIo::isLockedByOther(strPath);
}

QString LogRecovery::freeName(const QString &strPreferred)
{
    if (!QFileInfo::exists(strPreferred) && !QFileInfo(strPreferred).isSymLink())
        return strPreferred;
    const QFileInfo info(strPreferred);
    const QString strSuffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString strStem = strPreferred.left(strPreferred.size() - strSuffix.size());
    for (int i = 1; i < MAX_FREE_NAME_TRIES; ++i) {
        const QString strName = QStringLiteral("%1-%2%3").arg(strStem).arg(i).arg(strSuffix);
        if (!QFileInfo::exists(strName) && !QFileInfo(strName).isSymLink())
            return strName;
    }
    return QString();
}

LogRecovery::RESULT LogRecovery::recoverSegment(const QString &strTmpPath)
{
    RESULT r;
    const QString strName = QDir::toNativeSeparators(strTmpPath);
    if (DiskIo::isLockedByOther(strTmpPath)) {
        r.strError = tr("%1 is still being written by a running logger").arg(strName);
        return r;
    }
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA w;
    LOG_SALVAGE salvage;
    VexFileHandler handler;
    const int iCode = handler.probeLogFile(strTmpPath, header, config, w, &salvage);
    if (iCode != LOG_LOAD_OK) {
        r.strError = tr("%1: %2").arg(strName, VexFileHandler::loadResultText(iCode));
        return r;
    }
    // finalizeLogSegment states the sample length given in w and the file's size.
    if (!handler.finalizeLogSegment(strTmpPath, header, config, w)) {
        r.strError = tr("%1 cannot be finalised (the file cannot be written)").arg(strName);
        return r;
    }
    {
        QFile f(strTmpPath);
        if (!f.open(QIODevice::ReadOnly) || !DiskIo::syncFileData(f.handle())) {
            r.strError = tr("%1 cannot be written to the disk").arg(strName);
            return r;
        }
    }

    QString strTarget = PathChangeSuffix(strTmpPath, QStringLiteral(".LOG"));
    DiskIo::RenameResult rename = DiskIo::RenameExists;
    for (int i = 0; i < MAX_FREE_NAME_TRIES && rename == DiskIo::RenameExists; ++i) {
        strTarget = freeName(strTarget);
        rename = strTarget.isEmpty() ? DiskIo::RenameFailed : DiskIo::renameNoReplace(strTmpPath, strTarget);
    }
    if (rename != DiskIo::RenameOk) {
        r.strError = tr("%1 was finalised but cannot be renamed to .LOG").arg(strName);
        return r;
    }
    DiskIo::syncDirectory(QFileInfo(strTarget).absolutePath());

    r.fOk = true;
    r.strLogPath = strTarget;
    r.iSampleBytes = w.listDataLen.value(0);
    r.iSamples = VexFileHandler::sampleFrames(w, r.iSampleBytes);
    r.dbSeconds = w.iSampleRate > 0 ? double(r.iSamples) / double(w.iSampleRate) : 0.0;
    return r;
}
