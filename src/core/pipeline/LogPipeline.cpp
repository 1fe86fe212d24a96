/*
 * Free helpers for the log writer and its status. They cover how many bytes to write at once and
 * how many samples a segment or a run may hold for the streams' frame bits. They also give buffer
 * fill percentages, the free space to reserve on disk, and the name of the reason a run ended
 * together with whether it counts as a good end.
 */
#include "core/pipeline/LogPipeline.h"

#include "core/pipeline/LogStatus.h"

#include <QByteArray>

#include <limits>

qint64 writeAmount(qint64 llPending, qint64 llRemaining, bool fFinal)
{
    if (llPending <= 0 || llRemaining <= 0)
        return 0;
    // All of the segment's rest is pending and fits in one write, so the write ends the segment
    // exactly.
    if (llPending >= llRemaining && llRemaining <= LOG_WRITE_MAX)
        return llRemaining;
    const qint64 llMax = qMin(llRemaining, LOG_WRITE_MAX);
    if (fFinal)
        return qMin(llPending, llMax);
    // Otherwise writeChunkBytes' amount, capped at the largest whole number of chunks within
    // llMax.
    return qMin(writeChunkBytes(llPending), llMax / LOG_WRITE_CHUNK * LOG_WRITE_CHUNK);
}

qint64 segmentSamples(qint64 llLimit, const QList<int> &lstFrameBits)
{
    qint64 llSamples = std::numeric_limits<qint64>::max();
    for (int iBits : lstFrameBits) {
        const qint64 llBits = iBits > 0 ? iBits : 8;
        // Computed as q*8 + r*8/bits so llLimit*8 cannot overflow; e.g. 1000 bytes at 12 bits
        // gives 83*8 + 32/12 = 666. Bits of 0 or less count as 8.
        llSamples = qMin(llSamples, llLimit / llBits * 8 + llLimit % llBits * 8 / llBits);
    }
    if (lstFrameBits.isEmpty())
        llSamples = llLimit;
    // Rounded down to an even count, at least 2.
    return qMax<qint64>(2, llSamples & ~qint64(1));
}

qint64 samplesToKeep(
    qint64 llBlock, qint64 llDone, qint64 llMaxSamples, qint64 llMaxBytes, const QList<int> &lstFrameBits)
{
    qint64 llKeep = llBlock;
    if (llMaxSamples > 0)
        llKeep = qMin(llKeep, qMax<qint64>(0, llMaxSamples - llDone));
    if (llMaxBytes > 0) {
        auto bytesOf = [&lstFrameBits](qint64 llSamples) {
            qint64 llBytes = 0;
            for (int iBits : lstFrameBits)
                llBytes += segmentBytes(llSamples, iBits);
            return lstFrameBits.isEmpty() ? llSamples : llBytes;
        };
        qint64 llBits = 0;
        for (int iBits : lstFrameBits)
            llBits += iBits > 0 ? iBits : 8;
        // From the estimate down to the last whole count within the limit.
        const qint64 llDiv = qMax<qint64>(1, llBits);
        // The estimate fits the streams' total bits into the limit; the loop then steps down while
        // segmentBytes, with its rounding, still exceeds it.
        qint64 llTotal
            = lstFrameBits.isEmpty() ? llMaxBytes : llMaxBytes / llDiv * 8 + llMaxBytes % llDiv * 8 / llDiv;
        while (llTotal > 0 && bytesOf(llTotal) > llMaxBytes)
            --llTotal;
        llKeep = qMin(llKeep, qMax<qint64>(0, llTotal - llDone));
    }
    // A cut block keeps an even count when any stream's frames are not whole bytes.
    if (llKeep < llBlock) {
        for (int iBits : lstFrameBits) {
            if (iBits % 8 != 0)
                llKeep &= ~qint64(1);
        }
    }
    return llKeep;
}

double hostBufferPercent(qint64 llPending)
{
    // Pending bytes in KiB, as a percent of half of LOG_WRITE_CHUNK.
    return double(llPending) * 100.0 * (1.0 / 1024.0) * 2.0 / double(LOG_WRITE_CHUNK);
}

double deviceBufferPercent(qint64 llBlocks)
{
    return double(llBlocks) * 100.0 / double(LOG_DEVICE_BLOCKS);
}

double percentOf(qint64 llValue, qint64 llLimit)
{
    return llLimit > 0 ? double(llValue) * 100.0 / double(llLimit) : 0.0;
}

double bytesPerMs(qint64 llBytes, qint64 llMs)
{
    return llMs > 0 ? double(llBytes) / double(llMs) : 0.0;
}

qint64 diskReserve(qint64 llVolumeBytes)
{
    constexpr qint64 MIN_RESERVE = 8LL * 1024 * 1024;
    if (llVolumeBytes < 0)
        return LOG_DISK_MARGIN;
    // 2% of the volume, held between 8 MiB and LOG_DISK_MARGIN; a negative (unknown) size gives
    // the margin.
    return qBound(MIN_RESERVE, llVolumeBytes / 50, LOG_DISK_MARGIN);
}

const char *logEndReason(quint32 uState)
{
    // The order sets priority: e.g. a disk-full flag wins over a stop request. With no flag set,
    // the result is "stop".
    if (uState & LOG_FLAG_DISK_FULL)
        return "disk-full";
    if (uState & (LOG_FLAG_WRITE_ERROR | LOG_FLAG_FILE_LOST))
        return "write-error";
    if (uState & LOG_FLAG_STOP_REQUESTED)
        return "stop";
    if (uState & LOG_FLAG_TIME_LIMIT)
        return "time";
    if (uState & LOG_FLAG_SIZE_LIMIT)
        return "size";
    if (uState & LOG_FLAG_ALARM_STOP)
        return "alarm";
    if (uState & (LOG_FLAG_DEVICE_STOP | LOG_FLAG_START_FAILED))
        return "instrument";
    return "stop";
}

bool logEndedWell(quint32 uState)
{
    const QByteArray reason(logEndReason(uState));
    // Only a stop, a time or size limit, or an alarm stop counts as a good end.
    return reason == "stop" || reason == "time" || reason == "size" || reason == "alarm";
}
