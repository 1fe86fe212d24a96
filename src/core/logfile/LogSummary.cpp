#include "core/logfile/LogSummary.h"

#include "core/logfile/FrameFormat.h"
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

    for (int c = 0; c < w.listChannelType.size(); ++c) {
        if (w.listChannelType.at(c) != 0)
            s.lstChannels << c;
    }
    // Frames hold every channel of the buffer, so one frame is one sample each.
    const ROLL_LAYOUT layout = FrameFormat::firstRollLayout(w.listChannelType);
    if (layout.isValid()) {
        s.iAdcBits = layout.iBits;
        s.llSamples = s.llSampleBytes * 8 / layout.iFrameBits;
    }
    return s;
}
