#pragma once

#include <QDataStream>
#include <QList>
#include <QtGlobal>

// Per-channel conversion record: volts = ((code - a) * c + b) * e; d is unused.
struct CHANNEL_CAL
{
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    double d = 0.0;
    double e = 0.0;
};
static_assert(sizeof(CHANNEL_CAL) == 40, "CHANNEL_CAL is a 40-byte raw record");

// Uninterpreted 32-byte record carried in listAuxRecord.
struct WAVE_AUX_RECORD
{
    quint8 bytes[32] = {};
};
static_assert(sizeof(WAVE_AUX_RECORD) == 32, "WAVE_AUX_RECORD is a 32-byte raw record");

enum : quint32
{
    WAVE_FLAG_ROLL = 0x100,
    WAVE_FLAG_STREAM_FORM = 0x8000,
};

enum : quint32
{
    WAVE_FORMAT_DATE = 0x20230831
};

// One block of acquired samples. The field order and widths are the layout the
// instrument library fills; do not reorder.
struct WAVE_DATA
{
    quint32 uFlags = WAVE_FLAG_ROLL;
    qint64 iRecordLength = 0;
    qint64 iAuxLength = 0;
    qint64 iSampleRate = 0;
    qint64 iAuxRate = 0;
    qint64 iRecordSpan = 0;
    qint64 iTimeOffset = 0;
    qint32 iSpare1 = 0;
    quint8 block1[64] = {};
    quint8 block2[64] = {};
    qint32 iSpare2[2] = { 0, 0 };
    quint8 block3[8] = {};
    qint64 iSpare3 = 0;
    qint64 iStartIndex[64] = {};
    qint64 iDeviceArray2[64] = {};
    qint64 iDeviceTimeOffset = 0;
    qint64 iSpare4[4] = { 0, 0, 0, 0 };
    qint32 iSpare5 = 0;
    quint8 block4[256] = {};
    QList<WAVE_AUX_RECORD> listAuxRecord;
    qint32 iChannelsPerDevice = 0;
    QList<quint8 *> listDataPtr;
    QList<qint64> listDataLen;
    QList<CHANNEL_CAL> listChannelCal;
    QList<qint32> listChannelType;
    QList<qint32> listChannelAux;
    qint64 iScratch = 0;
    qint64 iSpare6[2] = { 0, 0 };
    bool fSpare1 = false;
    bool fSpare2 = true;

    WAVE_DATA() = default;
    // Copies every field and list; listDataPtr copies pointers only, never buffers.
    WAVE_DATA(const WAVE_DATA &) = default;
    WAVE_DATA &operator=(const WAVE_DATA &) = default;

    // Buffers allocated by readWaveData (array new); the caller decides when to
    // release them, since copies share the pointers. Never call it on a record
    // whose pointers belong to the instrument library.
    void releaseBuffers();

    // Buffer i, or nullptr when it is missing or empty; *pLen gets its length
    // (0 with nullptr). Use it instead of indexing the two lists directly.
    const quint8 *buffer(int i, qint64 *pLen) const;

    // Device of channel c and its index inside that device. A record without a
    // usable iChannelsPerDevice counts as one device holding every channel.
    int channelDevice(int iChannel) const;
    int channelInDevice(int iChannel) const;
};

// Codes of readWaveData.
enum WaveReadCode : int
{
    WAVE_READ_OK = 0,
    WAVE_READ_SHORT = 1, // the stream ends before the descriptor or a buffer does
    WAVE_READ_BAD = 2, // a negative length, or more buffers than lengths
    WAVE_READ_NO_MEMORY = 3, // a buffer that fits the stream could not be allocated
};

// Appends the descriptor part and/or the data part of w to the stream. The
// buffer count stored is that of listDataPtr, capped at listDataLen's size.
// Returns false when the stream reports a failure.
bool writeWaveData(const WAVE_DATA &w, QDataStream &ds, bool fDescriptor, bool fData);

// Bytes that writeWaveData takes for the descriptor part of w.
qint64 waveDescriptorSize(const WAVE_DATA &w);

// Reads a descriptor and its data into w, releasing the buffers w held before.
// listDataPtr gets one entry per stored buffer, nullptr for a buffer of length
// 0, so that entry i always names buffer i. Nothing is allocated beyond the
// bytes the stream still holds. Returns a WaveReadCode; on failure w holds no
// buffers.
int readWaveData(WAVE_DATA &w, QDataStream &ds);

// The data part alone, after readWaveDescriptor: uCount buffers of the
// lengths in w.listDataLen. Releases w's buffers first; same codes and rules
// as readWaveData.
int readWaveBuffers(WAVE_DATA &w, quint32 uCount, QDataStream &ds);

// The descriptor part alone, up to and including the buffer count; w's buffers
// are left alone. Same codes; w is unchanged on failure.
int readWaveDescriptor(WAVE_DATA &w, QDataStream &ds, quint32 *pBufferCount);
