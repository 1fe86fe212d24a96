#include "core/logfile/LogSummary.h"

#include "core/export/KR9WaveRoll.h"
#include "core/logfile/VexFileHandler.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

double LOG_SUMMARY::durationSeconds() const
{
    return llSampleRate > 0 ? double(llSamples) / double(llSampleRate) : 0.0;
}

LOG_SUMMARY readLogSummary(const QString &strPath)
{
    QFile f(strPath);
    if (!f.open(QIODevice::ReadOnly)) {
        LOG_SUMMARY s;
        s.llFileSize = QFileInfo(strPath).size();
        return s;
    }
    return readLogSummary(f);
}

LOG_SUMMARY readLogSummary(QIODevice &dev)
{
    LOG_SUMMARY s;
    s.llFileSize = dev.size();

    HEADER_LOG header;
    // The parameter record is large; keep it off the caller's stack.
    auto pConfig = std::make_unique<CONFIG_LOG>();
    WAVE_DATA w;
    quint32 uBuffers = 0;
    s.iCode = VexFileHandler().readLogLayout(dev, header, *pConfig, w, &uBuffers);
    if (s.iCode != LOG_LOAD_OK)
        return s;

    s.fFinalised = header.iFileSize > 0;
    s.slSerials = header.strSerialList;
    s.llSampleRate = w.iSampleRate > 0 ? w.iSampleRate : pConfig->llSampleRate;
    s.iAdcBits = pConfig->iAdcBits;
    s.iChannelSlots = w.listChannelType.size();

    // A segment still being written (or cut short) holds what its size says;
    // a finalised one no more than its descriptor states.
    s.llSampleBytes = qMax<qint64>(0, s.llFileSize - dev.pos());
    if (s.fFinalised && uBuffers > 0 && !w.listDataLen.isEmpty() && w.listDataLen.first() >= 0)
        s.llSampleBytes = qMin(s.llSampleBytes, w.listDataLen.first());

    int iFrameBits = 0;
    for (int c = 0; c < w.listChannelType.size(); ++c) {
        int iBits = 0, iChannels = 0, iBitsPerFrame = 0;
        const qint32 iType = w.listChannelType.at(c);
        if (iType == 0)
            continue;
        s.lstChannels << c;
        if (KR9WaveRoll::layout(iType, iBits, iChannels, iBitsPerFrame) && iFrameBits == 0) {
            s.iAdcBits = iBits;
            iFrameBits = iBitsPerFrame;
        }
    }
    // Frames hold every channel of the buffer, so one frame is one sample each.
    if (iFrameBits > 0)
        s.llSamples = s.llSampleBytes * 8 / iFrameBits;
    return s;
}
