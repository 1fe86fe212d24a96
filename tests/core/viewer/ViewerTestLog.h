#pragma once

// Small hand-made logs for the viewer tests: a record with the given channel
// types over a byte pattern, written as the logging pipeline writes it.

#include "core/export/WaveFactory.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include <memory>
#include <vector>

struct TEST_LOG
{
    WAVE_DATA wave; // descriptor; its buffer, when set, points into bytes
    QByteArray bytes;
    CONFIG_LOG config;

    TEST_LOG(bool fRoll, const QList<int> &types, qint64 iBytes, quint32 uSeed = 1)
    {
        wave.uFlags = fRoll ? quint32(WAVE_FLAG_ROLL) : 0u;
        wave.iChannelsPerDevice = types.size();
        wave.iSampleRate = 1000000;
        wave.iRecordLength = 0;
        for (int i = 0; i < types.size(); ++i) {
            wave.listChannelType << types.at(i);
            CHANNEL_CAL cal;
            cal.a = 128.0 + i;
            cal.b = 0.01 * i;
            cal.c = 0.00390625 * (i + 1);
            cal.e = 1.0;
            wave.listChannelCal << cal;
            wave.listChannelAux << 0;
        }
        bytes.resize(int(iBytes));
        QRandomGenerator rng(uSeed);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(rng.bounded(256));
        config.SetChannelCount(1, types.size());
    }

    // The record with its buffer in memory, as the export reads a loaded log.
    WAVE_DATA loaded() const
    {
        WAVE_DATA w = wave;
        w.listDataPtr = { reinterpret_cast<quint8 *>(const_cast<char *>(bytes.constData())) };
        w.listDataLen = { qint64(bytes.size()) };
        return w;
    }

    // Every code of channel c through the export's channel object.
    std::vector<qint32> codes(int c) const
    {
        const WAVE_DATA w = loaded();
        std::unique_ptr<WaveBase> p(createWave(&w, c));
        std::vector<qint32> out;
        for (qint64 i = 0; i < p->sampleCount(); ++i)
            out.push_back(p->sampleCode(i));
        return out;
    }

    // Writes the log; a finalised one is stamped roll mode as every log is,
    // an unfinished one keeps the descriptor it was created with.
    bool write(const QString &strPath, bool fFinalise) const
    {
        HEADER_LOG header;
        header.iVersion = packVersion(QStringLiteral("1.1.1"));
        header.iDeviceCount = 1;
        header.strSerialList << QStringLiteral("AB12345678");
        header.listDeviceValue << 0;
        VexFileHandler fh;
        WAVE_DATA w = loaded();
        if (!fh.createLogSegment(strPath, header, config, w))
            return false;
        QFile f(strPath);
        if (!f.open(QIODevice::Append) || f.write(bytes) != bytes.size())
            return false;
        f.close();
        if (!fFinalise)
            return true;
        w.listDataLen = { qint64(bytes.size()) };
        return fh.finalizeLogSegment(strPath, header, config, w);
    }
};
