#include "core/pipeline/LogPipeline.h"

#include <cstring>

qint64 ringCopyIn(char *pRing, qint64 llRingSize, qint64 llWritePos, const char *pSrc, qint64 llLen)
{
    if (llWritePos + llLen >= llRingSize) {
        const qint64 llFirst = llRingSize - llWritePos;
        const qint64 llRest = llLen - llFirst;
        std::memcpy(pRing + llWritePos, pSrc, size_t(llFirst));
        if (llRest > 0)
            std::memcpy(pRing, pSrc + llFirst, size_t(llRest));
        return llRest;
    }
    std::memcpy(pRing + llWritePos, pSrc, size_t(llLen));
    return llWritePos + llLen;
}

qint64 ringDrain(
    const char *pRing, qint64 llRingSize, qint64 llReadPos, qint64 llLen, const RingWriteFn &fnWrite)
{
    if (llReadPos + llLen >= llRingSize) {
        const qint64 llFirst = llRingSize - llReadPos;
        const qint64 llRest = llLen - llFirst;
        if (llFirst > 0 && !fnWrite(pRing + llReadPos, llFirst))
            return -1;
        if (llRest > 0 && !fnWrite(pRing, llRest))
            return -1;
        return llRest;
    }
    if (llLen > 0 && !fnWrite(pRing + llReadPos, llLen))
        return -1;
    return llReadPos + llLen;
}

double hostBufferPercent(qint64 llPending)
{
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
