/*
 * Writes segment summaries to cache entries, one per file, and reads them back. encode writes an
 * 8-byte tag and the file identity through Writer. For each channel it then writes the sample
 * count and levels 0 and 1, each array at the narrowest width that widthOf or sumWidth finds.
 * decode reads the same layout through Reader, which fails on any read past the end. It checks
 * that the counts agree, then rebuilds level 1's min and max and the upper levels. store writes an
 * entry through AtomicFile only while the file's identity still matches; load decodes the entry
 * and accepts it only when the stored identity equals the current one and each requested channel
 * is present.
 */
#include "core/summary/SummaryCache.h"

#include "core/platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// decode refuses any bytes that do not begin with these 8.
const char MAGIC[8] = { 'V', 'X', 'O', 'V', 'W', '0', '0', '1' };

class Writer
{
public:
    QByteArray bytes;

    // Fixed-size little-endian values, whatever the host byte order.
    template <class T> void put(T v)
    {
        char b[sizeof(T)];
        qToLittleEndian<T>(v, b);
        bytes.append(b, int(sizeof(T)));
    }
    // Values at iWidth bytes each (1, 2, 4 or 8), as unsigned or two's complement.
    template <class T> void putAll(const std::vector<T> &v, int iWidth)
    {
        // The width comes first, so getAll knows how to read the values.
        put<qint32>(iWidth);
        switch (iWidth) {
        case 1:
            putAs<quint8>(v);
            break;
        case 2:
            putAs<quint16>(v);
            break;
        case 4:
            putAs<quint32>(v);
            break;
        // Any width other than 1, 2 or 4 is written as 8 bytes.
        default:
            putAs<quint64>(v);
        }
    }

private:
    // One loop per width, which the compiler keeps tight.
    template <class W, class T> void putAs(const std::vector<T> &v)
    {
        const int iAt = bytes.size();
        bytes.resize(iAt + int(v.size() * sizeof(W)));
        uchar *q = reinterpret_cast<uchar *>(bytes.data()) + iAt;
        // W(v[i]) keeps only the low bytes: -5 at width 1 is written as 0xFB and read back as -5
        // through qint8.
        for (size_t i = 0; i < v.size(); ++i)
            qToLittleEndian<W>(W(v[i]), q + i * sizeof(W));
    }
};

class Reader
{
public:
    // The bytes must outlive the reader.
    Reader(const uchar *pBytes, qint64 iSize)
        : p(pBytes)
        , iLeft(iSize)
    {
    }
    template <class T> bool get(T &v)
    {
        // A short read fails without moving p, so every caller returns false.
        if (iLeft < qint64(sizeof(T)))
            return false;
        v = qFromLittleEndian<T>(p);
        p += sizeof(T);
        iLeft -= qint64(sizeof(T));
        return true;
    }
    // n values written by putAll; fSigned extends narrow values' signs.
    template <class T> bool getAll(std::vector<T> &v, qint64 n, bool fSigned)
    {
        qint32 iWidth = 0;
        // The count is checked against the bytes left before anything is reserved: 100 bytes at
        // width 4 allow at most 25 values.
        if (!get(iWidth) || (iWidth != 1 && iWidth != 2 && iWidth != 4 && iWidth != 8) || n < 0
            || n > iLeft / iWidth)
            return false;
        // Filled as it grows: no pass that clears it first.
        v.clear();
        v.reserve(size_t(n));
        // One loop per width, which the compiler keeps tight.
        switch (iWidth * 2 + (fSigned ? 1 : 0)) {
        case 2:
            readAs<quint8>(v, n);
            break;
        case 3:
            readAs<qint8>(v, n);
            break;
        case 4:
            readAs<quint16>(v, n);
            break;
        case 5:
            readAs<qint16>(v, n);
            break;
        case 8:
            readAs<quint32>(v, n);
            break;
        case 9:
            readAs<qint32>(v, n);
            break;
        default:
            readAs<qint64>(v, n);
        }
        // readAs does not move p, so the position advances here by the bytes read.
        p += n * iWidth;
        iLeft -= n * iWidth;
        return true;
    }
    bool atEnd() const { return iLeft == 0; }

private:
    template <class W, class T> void readAs(std::vector<T> &v, qint64 n) const
    {
        for (qint64 i = 0; i < n; ++i)
            v.push_back(T(qFromLittleEndian<W>(p + i * qint64(sizeof(W)))));
    }

public:
private:
    const uchar *p;
    qint64 iLeft;
};

// Narrowest width that holds every value, and whether they need a sign.
template <class T> int widthOf(const std::vector<T> &a, const std::vector<T> &b, bool *pSigned)
{
    // lo and hi start at 0, so an all-positive array counts as unsigned; values from -3 to 200 are
    // signed and need 2 bytes.
    qint64 lo = 0, hi = 0;
    for (const std::vector<T> *v : { &a, &b }) {
        for (T x : *v) {
            lo = std::min(lo, qint64(x));
            hi = std::max(hi, qint64(x));
        }
    }
    *pSigned = lo < 0;
    if (lo >= 0)
        return hi <= 0xFF ? 1 : hi <= 0xFFFF ? 2 : hi <= 0xFFFFFFFFLL ? 4 : 8;
    return lo >= -0x80 && hi <= 0x7F              ? 1
        : lo >= -0x8000 && hi <= 0x7FFF           ? 2
        : lo >= -0x80000000LL && hi <= 0x7FFFFFFF ? 4
                                                  : 8;
}

int sumWidth(const SUMMARY_LEVEL &l, bool *pSigned)
{
    bool fSumSigned = false;
    // widthOf takes two arrays; the sums are passed twice.
    const int iSum = widthOf(l.vSum, l.vSum, &fSumSigned);
    quint64 uMax = 0;
    for (quint64 q : l.vSumSq)
        uMax = std::max(uMax, q);
    *pSigned = fSumSigned;
    // Sums and squares share one width of at least 4: sums that fit 2 bytes with a largest square
    // of 70000 still take 4.
    return std::max(iSum, uMax <= 0xFFFFFFFFULL ? 4 : 8);
}

} // namespace

QString SummaryCache::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/VexLogger/overview");
}

QString SummaryCache::entryPath(const FILE_IDENTITY &id)
{
    // Device and inode in hex: device 0x803 and inode 0x1a2b name the entry 803-1a2b.ovw.
    return folder() + QLatin1Char('/') + QString::number(id.uDevice, 16) + QLatin1Char('-')
        + QString::number(id.uInode, 16) + QStringLiteral(".ovw");
}

QByteArray SummaryCache::encode(const FILE_IDENTITY &id, const SegmentSummary &s)
{
    Writer w;
    w.bytes.append(MAGIC, int(sizeof(MAGIC)));
    w.put<quint64>(id.uDevice);
    w.put<quint64>(id.uInode);
    w.put<qint64>(id.iSize);
    w.put<qint64>(id.iModifiedNs);
    w.put<qint32>(s.channels.size());
    for (const CHANNEL_SUMMARY &ch : s.channels) {
        // A channel with fewer than two levels is written as a bare 0 flag.
        const bool fHas = ch.levels.size() >= 2;
        w.put<qint32>(fHas ? 1 : 0);
        if (!fHas)
            continue;
        const SUMMARY_LEVEL &l0 = ch.levels.at(0), &l1 = ch.levels.at(1);
        w.put<qint64>(ch.iCount);
        w.put<qint64>(l0.size());
        bool fSigned = false;
        // Min and max share one width and one sign flag.
        const int iWidth = widthOf(l0.vMin, l0.vMax, &fSigned);
        w.put<qint32>(fSigned ? 1 : 0);
        w.putAll(l0.vMin, iWidth);
        w.putAll(l0.vMax, iWidth);
        // Level 1's min and max are not stored, since decode rebuilds them from level 0.
        w.put<qint64>(qint64(l1.vSum.size()));
        const int iSumWidth = sumWidth(l1, &fSigned);
        w.put<qint32>(fSigned ? 1 : 0);
        w.putAll(l1.vSum, iSumWidth);
        w.putAll(l1.vSumSq, iSumWidth);
    }
    return w.bytes;
}

bool SummaryCache::decode(const QByteArray &bytes, FILE_IDENTITY &id, SegmentSummary &out)
{
    return decode(reinterpret_cast<const uchar *>(bytes.constData()), bytes.size(), id, out);
}

bool SummaryCache::decode(const uchar *pBytes, qint64 iSize, FILE_IDENTITY &id, SegmentSummary &out)
{
    if (iSize < qint64(sizeof(MAGIC)) || std::memcmp(pBytes, MAGIC, sizeof(MAGIC)) != 0)
        return false;
    Reader r(pBytes + sizeof(MAGIC), iSize - qint64(sizeof(MAGIC)));
    qint32 iChannels = 0;
    if (!r.get(id.uDevice) || !r.get(id.uInode) || !r.get(id.iSize) || !r.get(id.iModifiedNs)
        || !r.get(iChannels) || iChannels < 0 || iChannels > iSize)
        return false;
    out.channels = QVector<CHANNEL_SUMMARY>(iChannels);
    for (CHANNEL_SUMMARY &ch : out.channels) {
        qint32 iHas = 0;
        if (!r.get(iHas))
            return false;
        if (iHas == 0)
            continue;
        qint64 n0 = 0, n1 = 0;
        qint32 iSigned = 0, iSumSigned = 0;
        ch.levels.resize(2);
        SUMMARY_LEVEL &l0 = ch.levels[0], &l1 = ch.levels[1];
        l0.iBucket = SegmentSummary::BASE_BUCKET;
        l1.iBucket = SegmentSummary::BASE_BUCKET * SegmentSummary::LEVEL_FACTOR;
        // Any short read or bad width rejects the whole entry.
        if (!r.get(ch.iCount) || !r.get(n0) || !r.get(iSigned) || !r.getAll(l0.vMin, n0, iSigned != 0)
            || !r.getAll(l0.vMax, n0, iSigned != 0) || !r.get(n1) || !r.get(iSumSigned)
            || !r.getAll(l1.vSum, n1, iSumSigned != 0) || !r.getAll(l1.vSumSq, n1, false))
            return false;
        // The counts must agree with each other, or the levels would not line up.
        const qint64 B0 = SegmentSummary::BASE_BUCKET, F = SegmentSummary::LEVEL_FACTOR;
        // 1,000,000 samples need 3907 level 0 and 245 level 1 buckets; any other counts are
        // refused.
        if (ch.iCount <= 0 || n0 != (ch.iCount + B0 - 1) / B0 || n1 != (n0 + F - 1) / F)
            return false;
        // Level 1's min and max come from level 0, then the coarser levels come from both.
        SegmentSummary::joinMinMax(l0, l1);
        SegmentSummary::addUpperLevels(ch);
    }
    // Bytes left over also make the entry invalid.
    return r.atEnd();
}

bool SummaryCache::store(
    const QString &strLog, const FILE_IDENTITY &id, const SegmentSummary &s, QString *pError)
{
    // A file that changed while it was summarised gets no entry.
    if (!id.isValid() || FILE_IDENTITY::of(strLog) != id)
        return false;
    // QDir's mkpath creates the missing parent folders as well.
    if (!QDir().mkpath(folder())) {
        if (pError)
            *pError = QStringLiteral("cannot create %1").arg(folder());
        return false;
    }
    AtomicFile file(entryPath(id));
    if (!file.open(pError))
        return false;
    const QByteArray bytes = encode(id, s);
    if (!AtomicFile::writeAll(file.file(), bytes.constData(), bytes.size())) {
        if (pError)
            *pError = file.file().errorString();
        return false;
    }
    // The entry takes its place only if commit succeeds.
    return file.commit(pError);
}

bool SummaryCache::load(const QString &strLog, const QVector<int> &listChannels, SegmentSummary &out)
{
    // The current identity picks the entry and is compared with the one stored in it.
    const FILE_IDENTITY now = FILE_IDENTITY::of(strLog);
    if (!now.isValid())
        return false;
    QFile f(entryPath(now));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Decoded where the file lies in memory: a copy of ten megabytes would
    // cost more than the decoding.
    FILE_IDENTITY stored;
    SegmentSummary s;
    const qint64 iSize = f.size();
    // Mapping needs a non-empty file; otherwise the bytes are read into memory.
    const uchar *pMapped = iSize > 0 ? f.map(0, iSize) : nullptr;
    bool fOk = false;
    if (pMapped)
        fOk = decode(pMapped, iSize, stored, s);
    else
        fOk = decode(f.readAll(), stored, s);
    // An entry from the same inode whose stored identity differs, for example in size or
    // modification time, is refused.
    if (!fOk || stored != now)
        return false;
    // An empty list accepts any entry; otherwise each listed channel must have levels.
    for (int c : listChannels) {
        if (!s.hasChannel(c))
            return false;
    }
    // out changes only on success.
    out = std::move(s);
    return true;
}
