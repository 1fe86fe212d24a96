#pragma once

// Log files as a run of the simulated instrument writes them, for tests that
// need real logs without running the pipeline.

#include "LogSegmentFile.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Settings of the four-channel demo instrument with the channels lstOn (0-based) on.
inline CONFIG_LOG simLogConfig(int iBits, const QList<int> &lstOn, qint64 llRate)
{
    CONFIG_LOG c;
    c.iChannelNum = 4;
    c.iAdcBits = iBits;
    c.llSampleRate = llRate;
    for (int i = 0; i < c.iChannelNum; ++i) {
        if (!lstOn.contains(i))
            c.ullChFlags[i] |= CH_FLAG_OFF;
    }
    return c;
}

// One segment of llSamples samples from sample 0 on, with the settings of
// config, for the instrument strSerial. Unfinalised, it is left as the writer
// leaves a segment it is still appending to.
inline bool writeSimLog(const QString &strPath, const CONFIG_LOG &config, qint64 llSamples,
    const QString &strSerial = QStringLiteral("Demo 1"), bool fFinalise = true)
{
    const QList<int> lstRecorded = VexHwSim::recordedChannels(config);
    const int iType = VexHwSim::typeCode(config.iAdcBits, lstRecorded.size());
    QByteArray baSamples = VexHwSim::expectedBytes(config, 0, llSamples);

    WAVE_DATA w;
    w.iSampleRate = config.llSampleRate;
    w.iAuxRate = config.llSampleRate;
    w.iRecordLength = VexHwSim::samplesPerBlock(config.llSampleRate);
    w.iChannelsPerDevice = config.iChannelNum;
    for (int c = 0; c < config.iChannelNum; ++c) {
        w.listChannelCal.append(VexHwSim::channelCal(config, c));
        w.listChannelType.append(lstRecorded.contains(c) ? iType : 0);
        w.listChannelAux.append(0);
    }
    w.listDataPtr = { reinterpret_cast<quint8 *>(baSamples.data()) };
    w.listDataLen = { baSamples.size() };

    HEADER_LOG header;
    header.iVersion = packVersion(QStringLiteral("1.1.1"));
    header.iDeviceCount = 1;
    header.strSerialList = QStringList { strSerial };
    header.listDeviceValue = { 0 };

    return writeLogSegment(strPath, header, config, w, baSamples, fFinalise);
}
