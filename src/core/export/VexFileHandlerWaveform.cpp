#include "core/logfile/VexFileHandler.h"

#include "core/export/WaveformFile.h"

#include <QDataStream>
#include <QFile>
#include <QtEndian>

namespace {

bool writeItems(QFile &file, const HEADER_VWF &header, const CONFIG_VWF &config, const WAVE_DATA &w)
{
    QDataStream ds(&file);
    ds << quint32(VWF_HEADER_FORMAT) << quint32(VWF_FILE_KIND) << quint64(0);
    ds << qint32(header.iVersion) << qint32(header.iDeviceCount);
    for (int i = 0; i < header.iDeviceCount; ++i) {
        ds << header.strSerialList.value(i, QStringLiteral("N/A"));
        // A header without a value for this instrument stores 0.
        ds << header.listDeviceValue.value(i, 0);
    }
    ds << qint32(1);
    ds << config.WriteStream();
    ds << QByteArray();
    ds << qint32(0);
    ds << false << true;
    const bool fWaveOk = writeWaveData(w, ds, true, true);
    return fWaveOk && ds.status() == QDataStream::Ok;
}

// The size field reads like that of a log file: 8 raw little-endian bytes at 8.
bool patchFileSize(const QString &strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 iSize = qToLittleEndian(file.size());
    bool fOk = file.seek(8) && file.write(reinterpret_cast<const char *>(&iSize), 8) == 8;
    fOk = file.flush() && fOk;
    file.close();
    return fOk && file.error() == QFileDevice::NoError;
}

} // namespace

bool VexFileHandler::saveWaveformFile(
    const QString &strPath, const HEADER_VWF &header, const CONFIG_VWF &config, const WAVE_DATA &w)
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    bool fOk = writeItems(file, header, config, w);
    fOk = file.flush() && fOk;
    file.close();
    if (!fOk || file.error() != QFileDevice::NoError)
        return false;
    return patchFileSize(strPath);
}
