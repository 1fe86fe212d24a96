/*
 * Writes waveform files in two ways: from a loaded record with saveWaveformFile, or from a log
 * file whose sample bytes are copied in pieces with saveWaveformFromLog. Both paths write the same
 * leading items through writeItems. Each path then patches the size field at offset 8 once the
 * length is known. The AtomicFile is committed only after every step has succeeded.
 */
#include "core/logfile/VexFileHandler.h"

#include "core/export/WaveformFile.h"
#include "core/platform/AtomicFile.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QtEndian>

#include <vector>

namespace {

bool writeItems(QIODevice &file, const HEADER_VWF &header, const CONFIG_VWF &config, const WAVE_DATA &w,
    bool fData = true)
{
    QDataStream ds(&file);
    // The quint64 0 reserves bytes 8 to 15 for the file size, which patchFileSize fills in
    // afterwards.
    ds << quint32(VWF_HEADER_FORMAT) << quint32(VWF_FILE_KIND) << quint64(0);
    ds << qint32(header.iVersion) << qint32(header.iDeviceCount);
    for (int i = 0; i < header.iDeviceCount; ++i) {
        // A missing serial is written as N/A, so each of the iDeviceCount entries always has both
        // fields.
        ds << header.strSerialList.value(i, QStringLiteral("N/A"));
        // A header without a value for this instrument stores 0.
        ds << header.listDeviceValue.value(i, 0);
    }
    ds << qint32(1);
    ds << config.WriteStream();
    ds << QByteArray();
    ds << qint32(0);
    ds << false << true;
    // saveWaveformFromLog passes fData false and appends the sample bytes itself after these
    // items.
    const bool fWaveOk = writeWaveData(w, ds, true, fData);
    // The stream status also catches a failed write of any earlier item, not just the wave data.
    return fWaveOk && ds.status() == QDataStream::Ok;
}

// The size field reads like that of a log file: 8 raw little-endian bytes at 8.
bool patchFileSize(QFile &file)
{
    // Flushing first makes size() include the buffered bytes; without it the patched size could
    // come out short.
    if (!file.flush())
        return false;
    const qint64 iSize = qToLittleEndian(file.size());
    // The second flush pushes the patched bytes out before the caller commits.
    return file.seek(8) && file.write(reinterpret_cast<const char *>(&iSize), 8) == 8 && file.flush();
}

bool cancelled(const FILE_CANCEL_FLAG *pCancel)
{
    // A null flag means the job cannot be cancelled.
    return pCancel && pCancel->load(std::memory_order_relaxed);
}

// Copies iLen bytes from the log's position to the output in pieces.
bool copyBytes(QFile &from, QFile &to, qint64 iLen, std::vector<char> &piece, qint64 *pDone, qint64 iTotal,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel)
{
    // A cancel ends the loop but still returns true; the caller checks the flag again to tell a
    // cancel from a success.
    while (iLen > 0 && !cancelled(pCancel)) {
        const qint64 n = qMin<qint64>(iLen, qint64(piece.size()));
        // A short read counts as a failure, just as a failed write does.
        if (from.read(piece.data(), n) != n || !AtomicFile::writeAll(to, piece.data(), n))
            return false;
        iLen -= n;
        *pDone += n;
        // Progress is the share of iTotal copied so far: 2 MiB of 8 MiB gives 25.
        if (pProgress && iTotal > 0)
            pProgress->dbPercent.store(100.0 * double(*pDone) / double(iTotal), std::memory_order_relaxed);
    }
    return true;
}

} // namespace

bool VexFileHandler::saveWaveformFile(
    const QString &strPath, const HEADER_VWF &header, const CONFIG_VWF &config, const WAVE_DATA &w)
{
    AtomicFile out(strPath);
    // Each step runs only if the step before it succeeded, so the size is patched after all the
    // items are in place.
    return out.open(nullptr) && writeItems(out.file(), header, config, w) && patchFileSize(out.file())
        && out.commit(nullptr);
}

int VexFileHandler::saveWaveformFromLog(const QString &strPath, const QString &strLog,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel, int *pLoadCode, QString *pMessage)
{
    QString strReason;
    // Every return goes through this lambda, so *pMessage matches the code; open and write
    // failures add strReason.
    auto result = [&](int iResult) {
        if (pMessage)
            *pMessage = iResult == EXPORT_WRITE_FAILED ? writeFailedText(strReason)
                : iResult == EXPORT_OPEN_FAILED        ? openFailedText(strReason)
                                                       : exportResultText(iResult);
        return iResult;
    };
    // pLoadCode becomes something other than OK only when the log itself cannot be opened or
    // parsed; an output failure leaves it OK.
    if (pLoadCode)
        *pLoadCode = LOG_LOAD_OK;
    QFile log(strLog);
    if (!log.open(QIODevice::ReadOnly)) {
        if (pLoadCode)
            *pLoadCode = LOG_LOAD_OPEN_FAILED;
        return result(EXPORT_READ_FAILED);
    }
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA w;
    quint32 uBuffers = 0;
    LOG_SALVAGE salvage;
    int iLoad = readLogLayout(log, header, config, w, &uBuffers, &salvage);
    // After readLogLayout, the position is the first byte of the first buffer's samples.
    const qint64 iDataOffset = log.pos();
    if (iLoad == LOG_LOAD_OK)
        iLoad = checkLogSamples(log, w, uBuffers);
    qint64 iStored = 0;
    QList<qint64> lengths;
    // The stored lengths are saved before listDataLen is changed below; their sum iStored is the
    // 100 % mark for progress.
    for (quint32 i = 0; iLoad == LOG_LOAD_OK && i < uBuffers; ++i) {
        lengths << w.listDataLen.at(int(i));
        iStored += w.listDataLen.at(int(i));
    }
    if (iLoad != LOG_LOAD_OK) {
        if (pLoadCode)
            *pLoadCode = iLoad;
        return result(EXPORT_READ_FAILED);
    }

    // The descriptor names every stored buffer, as a loaded record would; the
    // first loses its tail as Save As has always done.
    static quint8 placeholder = 0;
    w.listDataPtr.clear();
    for (qint64 iLen : lengths)
        w.listDataPtr << (iLen > 0 ? &placeholder : nullptr);
    if (!w.listDataLen.isEmpty())
        w.listDataLen[0] = qMax<qint64>(0, w.listDataLen[0] - VWF_DROPPED_TAIL_BYTES);

    AtomicFile out(strPath);
    if (!out.open(&strReason))
        return result(EXPORT_OPEN_FAILED);
    QFile &file = out.file();
    // The items before the samples are small: built in memory and written in
    // one piece, so that a failed write keeps the system's reason.
    QBuffer items;
    items.open(QIODevice::WriteOnly);
    bool fOk = writeItems(items, HEADER_VWF(header), CONFIG_VWF(config), w, false)
        && AtomicFile::writeAll(file, items.data().constData(), items.data().size());
    std::vector<char> piece(4 << 20);
    qint64 iDone = 0;
    qint64 iOffset = iDataOffset;
    // iOffset advances by each buffer's full stored length, but only the smaller of the stored and
    // described lengths is copied, so the dropped tail of the first buffer is skipped.
    for (int i = 0; fOk && i < lengths.size(); ++i) {
        fOk = log.seek(iOffset)
            && copyBytes(log, file, qMin(lengths.at(i), w.listDataLen.at(i)), piece, &iDone, iStored,
                pProgress, pCancel);
        iOffset += lengths.at(i);
    }
    if (pProgress)
        pProgress->iFileIndex.store(1, std::memory_order_relaxed);
    // A cancel is reported only when copying did not fail, and the output is left uncommitted.
    if (fOk && cancelled(pCancel))
        return result(EXPORT_CANCELLED);
    // A failure together with a log error is blamed on reading; any other failure is blamed on the
    // output.
    if (!fOk && log.error() != QFileDevice::NoError)
        return result(EXPORT_READ_FAILED);
    if (!fOk || !patchFileSize(file)) {
        strReason = file.errorString();
        return result(EXPORT_WRITE_FAILED);
    }
    return result(out.commit(&strReason) ? EXPORT_OK : EXPORT_WRITE_FAILED);
}
