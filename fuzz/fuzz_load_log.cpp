// Feeds arbitrary bytes to the reading steps of VexFileHandler::loadLogFile.
// Whatever reads as a log must survive its own stream form: the descriptor and
// samples written again read back to the same bytes, and every buffer the
// record names can be reached through its accessors.
#include "core/logfile/VexFileHandler.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

static QByteArray waveBytes(const WAVE_DATA &w)
{
    QByteArray ba;
    QDataStream ds(&ba, QIODevice::WriteOnly);
    if (!writeWaveData(w, ds, true, true))
        abort();
    return ba;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer dev(&input);
    dev.open(QIODevice::ReadOnly);

    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA w;
    VexFileHandler fh;
    const int iCode = fh.readLogFile(dev, header, config, w);
    if (iCode != LOG_LOAD_OK) {
        if (!w.listDataPtr.isEmpty())
            abort(); // a rejected file must not leave buffers behind
        return 0;
    }
    if (header.strSerialList.size() != qMax(header.iDeviceCount, 0)
        || w.listDataPtr.size() > w.listDataLen.size())
        abort();

    // Touch every byte of every buffer and every channel's device.
    unsigned uSum = 0;
    for (int i = 0; i < w.listDataPtr.size(); ++i) {
        qint64 iLen = 0;
        const quint8 *p = w.buffer(i, &iLen);
        for (qint64 k = 0; p && k < iLen; ++k)
            uSum += p[k];
    }
    for (int c = 0; c < w.listChannelType.size(); ++c)
        uSum += unsigned(w.channelDevice(c) + w.channelInDevice(c));

    const QByteArray once = waveBytes(w);
    WAVE_DATA again;
    QDataStream ds(once);
    if (readWaveData(again, ds) != WAVE_READ_OK || waveBytes(again) != once)
        abort();
    again.releaseBuffers();
    w.releaseBuffers();
    return int(uSum & 0);
}
