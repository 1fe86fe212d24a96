/*
 * Serialises WAVE_DATA to a QDataStream and reads it back. writeWaveData emits the descriptor
 * (fixed fields, then count-prefixed lists, then the buffer count) and/or the sample buffers.
 * readDescriptor, readDescriptorTail and readBuffers parse the same order into a scratch copy
 * through BoundedReader, which checks every count against the bytes left on the device before
 * allocating. The public readers commit the copy to w only on success, so a failed read never
 * leaves half-parsed fields. Scalars and counts use the stream's own encoding, while raw records
 * and arrays are fixed little-endian bytes.
 */
#include "core/logfile/WAVE_DATA.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>
#include <new>

namespace {

// Largest piece handed to one writeRawData or readRawData call, which take an int length; a 3 MiB
// buffer moves as three 0x100000 pieces.
constexpr int WAVE_CHUNK = 0x100000;
// readDescriptor divides this by 8 to size the device arrays of a stream without the stream-form
// date.
constexpr int WAVE_OLD_ARRAY_BYTES = 32;
// Replacements readDescriptor puts in when a stored rate lies outside 1..WAVE_MAX_RATE or a stored
// span is not positive.
constexpr qint64 WAVE_DEFAULT_RATE = 10000000;
constexpr qint64 WAVE_MAX_RATE = 10000000000LL;
constexpr qint64 WAVE_DEFAULT_SPAN = 1000;

// Raw items are stored as the instrument library lays them out in memory:
// little-endian whatever the host.
void putRawArray64(QDataStream &ds, const qint64 *p, int n)
{
    for (int i = 0; i < n; ++i) {
        const qint64 v = qToLittleEndian(p[i]);
        ds.writeRawData(reinterpret_cast<const char *>(&v), 8);
    }
}

void putRawDouble(QDataStream &ds, double db)
{
    quint64 u;
    // The double's bit pattern goes through an integer, so the 8 stored bytes are those bits in
    // little-endian order without a type-punning cast.
    std::memcpy(&u, &db, 8);
    u = qToLittleEndian(u);
    ds.writeRawData(reinterpret_cast<const char *>(&u), 8);
}

// Inverse of putRawDouble; p must point at 8 readable bytes.
double rawDouble(const char *p)
{
    const quint64 u = qFromLittleEndian<quint64>(p);
    double db;
    std::memcpy(&db, &u, 8);
    return db;
}

bool putBuffer(QDataStream &ds, const quint8 *p, qint64 iLen)
{
    // A length of 0 writes nothing and succeeds, which lets a nullptr entry of length 0 pass; a
    // null pointer with bytes to write fails.
    if (iLen < 0 || (iLen > 0 && !p))
        return false;
    for (qint64 iDone = 0; iDone < iLen;) {
        const int iChunk = int(qMin<qint64>(WAVE_CHUNK, iLen - iDone));
        if (ds.writeRawData(reinterpret_cast<const char *>(p + iDone), iChunk) != iChunk)
            return false;
        iDone += iChunk;
    }
    return true;
}

// Reads from a data stream without ever trusting a count: every block is
// checked against the bytes the device still holds before it is allocated.
class BoundedReader
{
public:
    explicit BoundedReader(QDataStream &ds)
        : m_ds(ds)
    {
    }

    // Checked after each run of >> reads, since a short read only shows in the stream status.
    bool ok() const { return m_ds.status() == QDataStream::Ok; }
    // Without a device nothing fits, so every block is refused.
    qint64 left() const { return m_ds.device() ? m_ds.device()->bytesAvailable() : 0; }
    bool fits(qint64 iBytes) const { return iBytes >= 0 && iBytes <= left(); }

    // iCount items of iSize raw bytes, preceded by nothing (the count was read).
    bool rawBlock(QByteArray &ba, quint32 uCount, int iSize)
    {
        // The product is formed in 64 bits so a huge count cannot wrap; e.g. 0xFFFFFFFF records of
        // 40 bytes are refused before any resize, and blocks past QByteArray's int range are never
        // allocated.
        const qint64 iBytes = qint64(uCount) * iSize;
        if (iBytes > 0x7FFFFFFF || !fits(iBytes))
            return false;
        ba.resize(int(iBytes));
        return m_ds.readRawData(ba.data(), int(iBytes)) == iBytes;
    }

    bool raw(void *p, int n) { return m_ds.readRawData(static_cast<char *>(p), n) == n; }

    bool rawArray64(qint64 *p, int n)
    {
        char buf[512];
        // 512 bytes hold the 64 entries of a full device array; a larger n is refused rather than
        // overrunning buf.
        if (n * 8 > int(sizeof buf) || !raw(buf, n * 8))
            return false;
        for (int i = 0; i < n; ++i)
            p[i] = qFromLittleEndian<qint64>(buf + 8 * i);
        return true;
    }

private:
    QDataStream &m_ds;
};

qint64 saneRate(qint64 iRate)
{
    // e.g. a stored rate of 0 or -5 becomes 10000000, while 10000000000 itself is kept.
    return (iRate < 1 || iRate > WAVE_MAX_RATE) ? WAVE_DEFAULT_RATE : iRate;
}

} // namespace

void WAVE_DATA::releaseBuffers()
{
    for (quint8 *p : qAsConst(listDataPtr))
        delete[] p;
    listDataPtr.clear();
}

const quint8 *WAVE_DATA::buffer(int i, qint64 *pLen) const
{
    *pLen = 0;
    // Both lists are checked because they are filled separately and can differ in length.
    if (i < 0 || i >= listDataPtr.size() || i >= listDataLen.size())
        return nullptr;
    if (!listDataPtr.at(i) || listDataLen.at(i) <= 0)
        return nullptr;
    *pLen = listDataLen.at(i);
    return listDataPtr.at(i);
}

int WAVE_DATA::channelDevice(int iChannel) const
{
    if (iChannel < 0)
        return -1;
    // e.g. with 4 channels per device, channel 9 is on device 2 at index 1.
    return iChannelsPerDevice > 0 ? iChannel / iChannelsPerDevice : 0;
}

int WAVE_DATA::channelInDevice(int iChannel) const
{
    if (iChannel < 0)
        return -1;
    return iChannelsPerDevice > 0 ? iChannel % iChannelsPerDevice : iChannel;
}

static int storedBufferCount(const WAVE_DATA &w)
{
    // The smaller list size, so the write loop never indexes either list past its end.
    return qMin(w.listDataPtr.size(), w.listDataLen.size());
}

qint64 waveDescriptorSize(const WAVE_DATA &w)
{
    // The fixed part adds up to 1582: 8 for flags and date, 48 for six lengths and rates, 1276 for
    // the spares, blocks and 64-entry arrays, 24 for the channels-per-device field and five list
    // counts, 16 for iSpare6, 2 for the two bools and 4 for the buffer count.
    return 1582 + 32 * qint64(w.listAuxRecord.size()) + 8 * qint64(w.listDataLen.size())
        + 40 * qint64(w.listChannelCal.size()) + 4 * qint64(w.listChannelType.size())
        + 4 * qint64(w.listChannelAux.size());
}

bool writeWaveData(const WAVE_DATA &w, QDataStream &ds, bool fDescriptor, bool fData)
{
    const int iBuffers = storedBufferCount(w);
    if (fDescriptor) {
        // The stream-form bit is always set on write, so readDescriptor takes the path that reads
        // the date word and full 64-entry arrays.
        ds << quint32(w.uFlags | WAVE_FLAG_STREAM_FORM) << quint32(WAVE_FORMAT_DATE);
        ds << w.iRecordLength << w.iAuxLength << w.iSampleRate << w.iAuxRate << w.iRecordSpan
           << w.iTimeOffset;
        ds << w.iSpare1;
        ds.writeRawData(reinterpret_cast<const char *>(w.block1), sizeof w.block1);
        ds.writeRawData(reinterpret_cast<const char *>(w.block2), sizeof w.block2);
        ds << w.iSpare2[0] << w.iSpare2[1];
        ds.writeRawData(reinterpret_cast<const char *>(w.block3), sizeof w.block3);
        ds << w.iSpare3;
        putRawArray64(ds, w.iStartIndex, 64);
        putRawArray64(ds, w.iDeviceArray2, 64);
        ds << w.iDeviceTimeOffset;
        for (qint64 v : w.iSpare4)
            ds << v;
        ds << w.iSpare5;
        ds.writeRawData(reinterpret_cast<const char *>(w.block4), sizeof w.block4);

        ds << quint32(w.listAuxRecord.size());
        for (const WAVE_AUX_RECORD &r : w.listAuxRecord)
            ds.writeRawData(reinterpret_cast<const char *>(r.bytes), sizeof r.bytes);
        ds << w.iChannelsPerDevice;
        ds << quint32(w.listDataLen.size());
        for (qint64 iLen : w.listDataLen)
            putRawArray64(ds, &iLen, 1);
        ds << quint32(w.listChannelCal.size());
        for (const CHANNEL_CAL &c : w.listChannelCal) {
            putRawDouble(ds, c.a);
            putRawDouble(ds, c.b);
            putRawDouble(ds, c.c);
            putRawDouble(ds, c.d);
            putRawDouble(ds, c.e);
        }
        for (const QList<qint32> *pList : { &w.listChannelType, &w.listChannelAux }) {
            ds << quint32(pList->size());
            for (qint32 v : *pList) {
                const qint32 le = qToLittleEndian(v);
                ds.writeRawData(reinterpret_cast<const char *>(&le), 4);
            }
        }
        ds << w.iSpare6[0] << w.iSpare6[1] << w.fSpare1 << w.fSpare2;
        // The buffer count closes the descriptor, so readWaveDescriptor can stop here without
        // touching samples.
        ds << quint32(iBuffers);
    }
    if (fData) {
        // Buffers follow back to back with no length of their own; a reader takes their sizes from
        // listDataLen.
        for (int i = 0; i < iBuffers; ++i) {
            if (!putBuffer(ds, w.listDataPtr.at(i), w.listDataLen.at(i)))
                return false;
        }
    }
    // The << writes above are not checked one by one; a failure in any of them shows in this final
    // status.
    return ds.status() == QDataStream::Ok;
}

// Fields 16 to 26 and 28 to 29 after the device arrays; the lists replace w's.
static int readDescriptorTail(WAVE_DATA &w, BoundedReader &rd, QDataStream &ds)
{
    ds >> w.iDeviceTimeOffset;
    for (qint64 &v : w.iSpare4)
        ds >> v;
    ds >> w.iSpare5;
    if (!rd.raw(w.block4, sizeof w.block4))
        return WAVE_READ_SHORT;

    quint32 uCount = 0;
    QByteArray ba;
    ds >> uCount;
    // The count is used only if the stream is still Ok; rawBlock then refuses it unless all its
    // bytes are on the device.
    if (!rd.ok() || !rd.rawBlock(ba, uCount, 32))
        return WAVE_READ_SHORT;
    // The list is replaced only after its whole block was read.
    w.listAuxRecord.clear();
    w.listAuxRecord.reserve(int(uCount));
    for (quint32 i = 0; i < uCount; ++i) {
        WAVE_AUX_RECORD r;
        std::memcpy(r.bytes, ba.constData() + 32 * i, 32);
        w.listAuxRecord.append(r);
    }

    ds >> w.iChannelsPerDevice >> uCount;
    if (!rd.ok() || !rd.rawBlock(ba, uCount, 8))
        return WAVE_READ_SHORT;
    w.listDataLen.clear();
    w.listDataLen.reserve(int(uCount));
    for (quint32 i = 0; i < uCount; ++i)
        w.listDataLen.append(qFromLittleEndian<qint64>(ba.constData() + 8 * i));

    ds >> uCount;
    if (!rd.ok() || !rd.rawBlock(ba, uCount, 40))
        return WAVE_READ_SHORT;
    w.listChannelCal.clear();
    w.listChannelCal.reserve(int(uCount));
    for (quint32 i = 0; i < uCount; ++i) {
        const char *p = ba.constData() + 40 * i;
        w.listChannelCal.append(CHANNEL_CAL {
            rawDouble(p), rawDouble(p + 8), rawDouble(p + 16), rawDouble(p + 24), rawDouble(p + 32) });
    }

    // Type and aux lists share one format: a count, then 4-byte little-endian entries.
    for (QList<qint32> *pList : { &w.listChannelType, &w.listChannelAux }) {
        ds >> uCount;
        if (!rd.ok() || !rd.rawBlock(ba, uCount, 4))
            return WAVE_READ_SHORT;
        pList->clear();
        pList->reserve(int(uCount));
        for (quint32 i = 0; i < uCount; ++i)
            pList->append(qFromLittleEndian<qint32>(ba.constData() + 4 * i));
    }

    ds >> w.iSpare6[0] >> w.iSpare6[1] >> w.fSpare1 >> w.fSpare2;
    return rd.ok() ? WAVE_READ_OK : WAVE_READ_SHORT;
}

static int readBuffers(WAVE_DATA &w, quint32 uCount, BoundedReader &rd)
{
    // More buffers than stored lengths is malformed; fewer is accepted and leaves the later
    // lengths without a buffer.
    if (uCount > quint32(w.listDataLen.size()))
        return WAVE_READ_BAD;
    for (quint32 i = 0; i < uCount; ++i) {
        const qint64 iLen = w.listDataLen.at(int(i));
        if (iLen < 0)
            return WAVE_READ_BAD;
        if (iLen == 0) {
            // A nullptr entry keeps index i of listDataPtr aligned with listDataLen.
            w.listDataPtr.append(nullptr);
            continue;
        }
        // Checked before new, so a length claiming more than the device holds costs no allocation.
        if (!rd.fits(iLen))
            return WAVE_READ_SHORT;
        quint8 *p = new (std::nothrow) quint8[size_t(iLen)];
        if (!p)
            return WAVE_READ_NO_MEMORY;
        // Appended before filling, so a short read below still leaves p where the caller's
        // releaseBuffers frees it.
        w.listDataPtr.append(p);
        for (qint64 iDone = 0; iDone < iLen;) {
            const int iChunk = int(qMin<qint64>(WAVE_CHUNK, iLen - iDone));
            if (!rd.raw(p + iDone, iChunk))
                return WAVE_READ_SHORT;
            iDone += iChunk;
        }
    }
    return WAVE_READ_OK;
}

// Everything up to and including the buffer count; w.listDataPtr is left alone.
static int readDescriptor(WAVE_DATA &r, QDataStream &ds, quint32 *pBufferCount)
{
    BoundedReader rd(ds);
    quint32 uMode = 0;
    quint32 uDate = 0;
    ds >> uMode;
    // The stream-form bit marks the format rather than the data, so it is kept out of uFlags;
    // without it no date word follows and uDate stays 0.
    r.uFlags = uMode & ~quint32(WAVE_FLAG_STREAM_FORM);
    if (uMode & WAVE_FLAG_STREAM_FORM)
        ds >> uDate;
    ds >> r.iRecordLength >> r.iAuxLength >> r.iSampleRate >> r.iAuxRate >> r.iRecordSpan >> r.iTimeOffset;
    ds >> r.iSpare1;
    if (!rd.raw(r.block1, sizeof r.block1) || !rd.raw(r.block2, sizeof r.block2))
        return WAVE_READ_SHORT;
    ds >> r.iSpare2[0] >> r.iSpare2[1];
    if (!rd.raw(r.block3, sizeof r.block3))
        return WAVE_READ_SHORT;
    ds >> r.iSpare3;
    // Files of the old form carry only the first four entries of each array.
    const int iArray = uDate >= WAVE_FORMAT_DATE ? 64 : WAVE_OLD_ARRAY_BYTES / 8;
    if (!rd.ok() || !rd.rawArray64(r.iStartIndex, iArray) || !rd.rawArray64(r.iDeviceArray2, iArray))
        return WAVE_READ_SHORT;
    const int iCode = readDescriptorTail(r, rd, ds);
    if (iCode != WAVE_READ_OK)
        return iCode;
    ds >> *pBufferCount;
    if (!rd.ok())
        return WAVE_READ_SHORT;

    // Stored rates and span are repaired only after the whole descriptor parsed.
    r.iSampleRate = saneRate(r.iSampleRate);
    r.iAuxRate = saneRate(r.iAuxRate);
    if (r.iRecordSpan <= 0)
        r.iRecordSpan = WAVE_DEFAULT_SPAN;
    return WAVE_READ_OK;
}

int readWaveDescriptor(WAVE_DATA &w, QDataStream &ds, quint32 *pBufferCount)
{
    // Parsing into a copy leaves w, its lists and its buffer pointers untouched on failure.
    WAVE_DATA r = w;
    quint32 uCount = 0;
    const int iCode = readDescriptor(r, ds, &uCount);
    if (iCode != WAVE_READ_OK)
        return iCode;
    w = r;
    if (pBufferCount)
        *pBufferCount = uCount;
    return WAVE_READ_OK;
}

int readWaveBuffers(WAVE_DATA &w, quint32 uCount, QDataStream &ds)
{
    // Freed before copying so that r starts with an empty listDataPtr and readBuffers' appends
    // begin at index 0.
    w.releaseBuffers();
    WAVE_DATA r = w;
    BoundedReader rd(ds);
    const int iCode = readBuffers(r, uCount, rd);
    if (iCode != WAVE_READ_OK) {
        // Frees whatever readBuffers allocated before it stopped; nullptr entries are harmless to
        // delete[].
        r.releaseBuffers();
        return iCode;
    }
    w = r;
    return WAVE_READ_OK;
}

int readWaveData(WAVE_DATA &w, QDataStream &ds)
{
    w.releaseBuffers();
    // Read into a copy so that a rejected stream leaves w as it was; the old
    // form keeps the tails of the device arrays, and the scratch value is
    // never stored.
    WAVE_DATA r = w;
    quint32 uCount = 0;
    int iCode = readDescriptor(r, ds, &uCount);
    if (iCode == WAVE_READ_OK) {
        BoundedReader rd(ds);
        iCode = readBuffers(r, uCount, rd);
    }
    if (iCode != WAVE_READ_OK) {
        r.releaseBuffers();
        return iCode;
    }
    w = r;
    return WAVE_READ_OK;
}
