/*
 * Converts CtrlPanelParam to and from a tagged block of items. One table, kItems, drives both
 * directions. WriteStream walks it in order and frames each field as a big-endian tag and length,
 * followed by the field's little-endian image or, for lists, one item per entry. ReadStream walks
 * the block's items and looks each tag up in the same table: raw fields are stored at once, label
 * slots are gathered and entry items are only counted. finishRead then walks the handled prefix
 * again to build the entry lists, rewrites the label slots, fills slot defaults when tag 1079 is
 * absent and calls RebuildRateLists.
 */
#include "core/params/CtrlPanelParam.h"

#include <QDataStream>
#include <QtEndian>

#include <cstring>

// The tagged stream form: big-endian tag and length, then a payload that is
// either the field's little-endian memory image or an entry block written
// with a default data stream.

namespace {

// What an item's payload holds and what readItem does with it; writeItem and readItem both switch
// on it.
enum class Kind
{
    Raw, // the field's memory image
    Constant, // raw 4 bytes, written as a fixed value, read like Raw
    AcqModes, // 24 bytes per entry; not read back
    Int64List, // 8 bytes per entry; not read back
    Int32List, // 4 bytes per entry; replaces the list
    AuxBlocks, // 1336 bytes per entry; replaces the list
    Labels, // one 64-byte slot per channel
    Pair1047, // the double and int32 as 12 contiguous bytes
    DigitalEntries,
    ItemCEntries,
    ItemAEntries,
    ItemBEntries,
};

// How a Raw or Constant payload's length is checked on read. Exact needs the field's full size.
// AtMost accepts that size or less and zero-fills the rest, so a 4-byte field given 2 bytes gets
// only its low two bytes. Ignored skips the item, though it is still written.
enum class Rule
{
    Exact,
    AtMost,
    Ignored
};

// A tag outside this range ends the read in nextItem. A tag inside it with no kItems row, other
// than 1022, is skipped.
constexpr qint32 TAG_FIRST = 1000;
constexpr qint32 TAG_LAST = 1081;
constexpr qint32 TAG_MODE_PAIR = 1022; // earlier form of 1076 and 1077 together
constexpr int PAIR_1047_SIZE = 12;
// Written as tag 1072's payload whatever the field holds. readItemCEntry reads iAuxH only from
// version 1, and iAuxI and iAuxJ only from version 3.
constexpr int AUX_ITEM_C_VERSION = 3;

// One row of kItems. elemSize and count matter only for Raw and Constant rows, where elemSize ×
// count is the size readRaw checks; list rows leave them 0. constant is the value a Constant row
// writes in place of the field.
struct Item
{
    qint32 tag;
    Kind kind;
    size_t offset; // of the field in CtrlPanelParam
    int elemSize; // bytes of one element, for byte-order conversion
    int count;
    Rule rule;
    qint32 constant;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define AT(f) offsetof(CtrlPanelParam, f)
// The whole field is one element, so an 8-byte field is byte-swapped as one 64-bit value.
#define RAW(tag, f, rule)                                                                                    \
    {                                                                                                        \
        tag, Kind::Raw, AT(f), int(sizeof(CtrlPanelParam::f)), 1, Rule::rule, 0                              \
    }
// Element size and count come from the C array, so llChVoltDiv gives 8 × 256 = 2048 bytes. Arrays
// are always AtMost, so a shorter payload fills only the leading elements.
#define ARRAY(tag, f)                                                                                        \
    {                                                                                                        \
        tag, Kind::Raw, AT(f), int(sizeof(CtrlPanelParam::f[0])),                                            \
            int(sizeof(CtrlPanelParam::f) / sizeof(CtrlPanelParam::f[0])), Rule::AtMost, 0                   \
    }
// List and entry rows carry no size; the code for their kind handles them.
#define LIST(tag, kind, f)                                                                                   \
    {                                                                                                        \
        tag, Kind::kind, AT(f), 0, 0, Rule::Ignored, 0                                                       \
    }

// Every item in the order the writer emits it.
const Item kItems[] = {
    RAW(1001, iChannelNum, Exact),
    RAW(1002, iDeviceNum, Exact),
    RAW(1059, llMemorySize, Exact),
    LIST(1003, AcqModes, lstAcqMode),
    LIST(1004, Int64List, lstTimebase),
    LIST(1005, Int64List, lstRecordLength),
    LIST(1006, Int64List, lstVoltDiv),
    LIST(1007, Int64List, lstOffsetMax),
    LIST(1008, Int64List, lstOffsetMin),
    LIST(1009, Int64List, lstOffsetAux),
    LIST(1010, Int64List, lstSampleRate),
    LIST(1011, Int64List, lstDispSampleRate),
    RAW(1012, llMaxDispSampleRate, Ignored),
    RAW(1013, llWindowStart, Exact),
    RAW(1014, llWindowEnd, Exact),
    RAW(1015, iDisplayLayout, Exact),
    RAW(1016, iAux1016, Exact),
    RAW(1017, iAux1017, Exact),
    RAW(1018, iCurrentChannel, Exact),
    RAW(1078, iAux1078, Exact),
    RAW(1019, iLengthMode, Exact),
    RAW(1020, iAux1020, Exact),
    RAW(1021, iAux1021, Exact),
    RAW(1076, uModeFlags, Exact),
    RAW(1077, uAux1077, Exact),
    RAW(1023, llSampleRate, Exact),
    RAW(1024, llTimeDiv, Exact),
    RAW(1025, llRecordLength, Exact),
    RAW(1026, llAux1026, Exact),
    RAW(1027, fAux1027, Exact),
    RAW(1028, iAux1028, Exact),
    LIST(1029, Int32List, lstAux1029),
    RAW(1031, iAux1031, Exact),
    RAW(1032, llAux1032, Exact),
    RAW(1033, iAux1033, Exact),
    RAW(1073, iAux1073, Exact),
    RAW(1074, iAux1074, Exact),
    RAW(1075, iAux1075, Exact),
    RAW(1034, iAdcBits, Exact),
    LIST(1062, Labels, szChLabel),
    ARRAY(1035, llChVoltDiv),
    ARRAY(1036, dbChOffset),
    ARRAY(1037, ullChFlags),
    ARRAY(1038, iChProbeType),
    ARRAY(1039, dbChProbe),
    ARRAY(1040, uChPane),
    ARRAY(1041, wSlotAux),
    ARRAY(1060, bySlotAuxA),
    ARRAY(1061, bySlotAuxB),
    ARRAY(1042, fltSlotLow),
    ARRAY(1043, fltSlotHigh),
    ARRAY(1044, llSlotLow),
    ARRAY(1045, llSlotHigh),
    RAW(1079, bySlotVersion, Exact),
    RAW(1080, iSlotAux, AtMost),
    RAW(1046, iAux1046, Exact),
    LIST(1047, Pair1047, dbAux1047),
    RAW(1048, llDispSampleRate, Exact),
    RAW(1049, fAux1049, Exact),
    RAW(1050, fHalfMemory, Exact),
    RAW(1063, fAux1063, Exact),
    RAW(1051, dbAux1051, Exact),
    RAW(1052, dbAux1052, Exact),
    ARRAY(1053, llAux1053),
    LIST(1054, DigitalEntries, lstDigitalCh),
    RAW(1055, fAux1055, Exact),
    RAW(1056, dbAux1056, Exact),
    RAW(1057, dbAux1057, Exact),
    LIST(1058, AuxBlocks, lstAuxBlock),
    { 1064, Kind::Raw, AT(auxSet.fAux1064), 1, 1, Rule::Exact, 0 },
    { 1065, Kind::Raw, AT(auxSet.llAux1065), 8, 1, Rule::Exact, 0 },
    { 1066, Kind::Raw, AT(auxSet.llAux1066), 8, 1, Rule::Exact, 0 },
    { 1072, Kind::Constant, AT(iAuxItemCVersion), 4, 1, Rule::Exact, AUX_ITEM_C_VERSION },
    { 1070, Kind::Constant, AT(iAuxItemA), 4, 1, Rule::Exact, 0 },
    { 1071, Kind::Constant, AT(iAuxItemB), 4, 1, Rule::Exact, 0 },
    LIST(1067, ItemCEntries, auxSet.lstItems),
    LIST(1068, ItemAEntries, lstAuxItemA),
    LIST(1069, ItemBEntries, lstAuxItemB),
};

#undef LIST
#undef ARRAY
#undef RAW
#undef AT
#pragma GCC diagnostic pop

// Linear search that returns the first row with the tag, or nullptr. Tag 1022 and any unlisted tag
// give nullptr.
const Item *findItem(qint32 tag)
{
    for (const Item &item : kItems) {
        if (item.tag == tag)
            return &item;
    }
    return nullptr;
}

// Views the field at a kItems offset as T. T must be the field's real type, or char for byte
// access to Raw rows.
template <typename T> T &member(CtrlPanelParam &p, size_t offset)
{
    return *reinterpret_cast<T *>(reinterpret_cast<char *>(&p) + offset);
}

template <typename T> const T &member(const CtrlPanelParam &p, size_t offset)
{
    return *reinterpret_cast<const T *>(reinterpret_cast<const char *>(&p) + offset);
}

// One element of elemSize bytes from host order to little-endian bytes, and back.
void elementToLE(const void *pSrc, int elemSize, uchar *pDst)
{
    // Sizes 2, 4 and 8 are byte-swapped as integers, which also carries float and double bits
    // unchanged. Any other size, such as a 1-byte flag, is copied as is.
    switch (elemSize) {
    case 2: {
        quint16 v;
        std::memcpy(&v, pSrc, 2);
        qToLittleEndian(v, pDst);
        break;
    }
    case 4: {
        quint32 v;
        std::memcpy(&v, pSrc, 4);
        qToLittleEndian(v, pDst);
        break;
    }
    case 8: {
        quint64 v;
        std::memcpy(&v, pSrc, 8);
        qToLittleEndian(v, pDst);
        break;
    }
    default:
        std::memcpy(pDst, pSrc, size_t(elemSize));
        break;
    }
}

void elementFromLE(const uchar *pSrc, int elemSize, void *pDst)
{
    switch (elemSize) {
    case 2: {
        const quint16 v = qFromLittleEndian<quint16>(pSrc);
        std::memcpy(pDst, &v, 2);
        break;
    }
    case 4: {
        const quint32 v = qFromLittleEndian<quint32>(pSrc);
        std::memcpy(pDst, &v, 4);
        break;
    }
    case 8: {
        const quint64 v = qFromLittleEndian<quint64>(pSrc);
        std::memcpy(pDst, &v, 8);
        break;
    }
    default:
        std::memcpy(pDst, pSrc, size_t(elemSize));
        break;
    }
}

// ba is sized up front, so element i lands at byte i × elemSize.
QByteArray arrayToLE(const void *pField, int elemSize, int count)
{
    QByteArray ba(elemSize * count, '\0');
    const char *pSrc = static_cast<const char *>(pField);
    uchar *pDst = reinterpret_cast<uchar *>(ba.data());
    for (int i = 0; i < count; ++i)
        elementToLE(pSrc + i * elemSize, elemSize, pDst + i * elemSize);
    return ba;
}

// Zeroes the field, then fills it from the first len bytes of its
// little-endian image; a partial last element takes the bytes given.
constexpr int LARGEST_RAW_FIELD = 2048;

// The payload is copied into a zeroed scratch image first, so conversion never reads past len.
// Example: 12 bytes for an array of 8-byte elements give element 0 from bytes 0–7, element 1 from
// bytes 8–11 plus four zero bytes, and zero for every later element. 2048 is the largest ARRAY
// row, 256 eight-byte values.
void arrayFromLE(void *pField, int elemSize, int count, const char *pData, int len)
{
    Q_ASSERT(elemSize * count <= LARGEST_RAW_FIELD && len <= elemSize * count);
    uchar image[LARGEST_RAW_FIELD] = {};
    std::memcpy(image, pData, size_t(len));
    char *pDst = static_cast<char *>(pField);
    for (int i = 0; i < count; ++i)
        elementFromLE(image + i * elemSize, elemSize, pDst + i * elemSize);
}

// The double and the int32 go back to back without the four padding bytes that follow them in
// memory, 12 bytes in all.
QByteArray pair1047ToLE(const CtrlPanelParam &p)
{
    QByteArray ba = arrayToLE(&p.dbAux1047, 8, 1);
    ba += arrayToLE(&p.iAux1047, 4, 1);
    return ba;
}

// A shorter payload leaves the missing tail bytes zero; readItem has already rejected anything
// over 12.
void pair1047FromLE(CtrlPanelParam &p, const char *pData, int len)
{
    uchar image[PAIR_1047_SIZE] = {};
    std::memcpy(image, pData, size_t(len));
    elementFromLE(image, 8, &p.dbAux1047);
    elementFromLE(image + 8, 4, &p.iAux1047);
}

// Each field is converted at its own width and the two single bytes are appended, giving the
// 24-byte record in little-endian whatever the host order.
QByteArray acqModeToLE(const ACQ_MODE &mode)
{
    QByteArray ba = arrayToLE(&mode.llMaxRate, 8, 1);
    ba += arrayToLE(&mode.llMaxDispRate, 8, 1);
    ba += arrayToLE(&mode.iBits, 4, 1);
    ba += arrayToLE(&mode.sMaxChannels, 2, 1);
    ba += char(mode.byFlags);
    ba += char(mode.byPad);
    return ba;
}

// Entry payloads: each entry is a small block of its own.
QByteArray digitalEntry(const DIGITAL_CH &ch)
{
    // The name and bit bytes go out as raw blocks and the five colour and flag bytes as single
    // bytes. The entry is therefore the 69 bytes in struct order, and byte order does not matter.
    QByteArray ba;
    QDataStream out(&ba, QIODevice::WriteOnly);
    out.writeRawData(ch.szName, sizeof(ch.szName));
    out << qint8(ch.byRed) << qint8(ch.byGreen) << qint8(ch.byBlue) << qint8(ch.byAux) << qint8(ch.byFlag);
    out.writeRawData(reinterpret_cast<const char *>(ch.byBits), sizeof(ch.byBits));
    return ba;
}

// The field order here differs from the struct, with fAux last, and must match readItemAEntry
// exactly. QDataStream writes the string as a byte count plus UTF-16 and the numbers big-endian.
QByteArray itemAEntry(const AUX_ITEM_A &item)
{
    QByteArray ba;
    QDataStream out(&ba, QIODevice::WriteOnly);
    out << item.strName << item.iAuxA << item.iAuxB << item.iAuxC << item.iAuxD << item.llAuxA << item.dbAux
        << item.llAuxB << item.llAuxC << item.fAux;
    return ba;
}

QByteArray itemBEntry(const AUX_ITEM_B &item)
{
    QByteArray ba;
    QDataStream out(&ba, QIODevice::WriteOnly);
    out << item.strName << item.iAuxA << item.iAuxB << item.iAuxC << item.llAuxA << item.llAuxB << item.llAuxC
        << item.llAuxD << item.llAuxE << item.llAuxF << item.fAuxA << item.fAuxB << item.iAuxD << item.iAuxE
        << item.llAuxG;
    for (int k = 0; k < 4; ++k)
        out << item.llPairA[k] << item.llPairB[k];
    return ba;
}

QByteArray itemCEntry(const AUX_ITEM_C &item)
{
    QByteArray ba;
    QDataStream out(&ba, QIODevice::WriteOnly);
    out << item.strName << item.fAuxA << item.llAuxA << item.llAuxB << item.fAuxB << item.llAuxC << item.iAuxA
        << item.iAuxB << item.fAuxC << item.iAuxC;
    // Only the first two columns of each level row are written. Column 2 of dbLevel and iLevel is
    // not carried, so after a read it keeps its default of 0.5 or 0.
    out << item.dbLevel[0][0] << item.dbLevel[0][1] << item.dbLevel[1][0] << item.dbLevel[1][1];
    out << item.iLevel[0][0] << item.iLevel[0][1] << item.iLevel[1][0] << item.iLevel[1][1];
    // iAuxH, iAuxI and iAuxJ are always written; the reader takes them only when the block's
    // version allows.
    out << item.iAuxD << item.iAuxE << item.iAuxF << item.iAuxG << item.iAuxH << item.iAuxI << item.iAuxJ;
    return ba;
}

// Big-endian reader over an entry payload. A value is assigned only when all
// its bytes are there; after the first short read nothing more is read, so
// the remaining fields keep their defaults.
class EntryReader
{
public:
    EntryReader(const char *pData, int len)
        : m_pData(pData)
        , m_iLeft(len)
    {
    }

    // Integer fields of any width. A quint8 reads one byte, so the signed bytes digitalEntry wrote
    // come back unchanged.
    template <typename T> EntryReader &operator>>(T &value)
    {
        uchar buf[sizeof(T)];
        if (take(buf, sizeof(T))) {
            T v;
            std::memcpy(&v, buf, sizeof(T));
            value = qFromBigEndian(v);
        }
        return *this;
    }

    // One byte, nonzero meaning true, as QDataStream writes a bool.
    EntryReader &operator>>(bool &value)
    {
        uchar by;
        if (take(&by, 1))
            value = by != 0;
        return *this;
    }

    // Eight big-endian bytes taken as the double's bit pattern.
    EntryReader &operator>>(double &value)
    {
        quint64 bits = 0;
        uchar buf[8];
        if (take(buf, 8)) {
            bits = qFromBigEndian<quint64>(buf);
            std::memcpy(&value, &bits, 8);
        }
        return *this;
    }

    // 32-bit byte count, then UTF-16 big-endian; 0xFFFFFFFF is a null string.
    EntryReader &operator>>(QString &value)
    {
        uchar buf[4];
        if (!take(buf, 4))
            return *this;
        const quint32 uBytes = qFromBigEndian<quint32>(buf);
        if (uBytes == 0xFFFFFFFFu) {
            value = QString();
            return *this;
        }
        // An odd or overlong count makes every later read fail, and value keeps what it held.
        if ((uBytes & 1) || uBytes > quint32(m_iLeft)) {
            m_iLeft = 0;
            return *this;
        }
        QString str(int(uBytes / 2), Qt::Uninitialized);
        const uchar *pSrc = reinterpret_cast<const uchar *>(m_pData);
        for (int i = 0; i < str.size(); ++i)
            str[i] = QChar(qFromBigEndian<quint16>(pSrc + 2 * i));
        m_pData += uBytes;
        m_iLeft -= int(uBytes);
        // A zero count gives an empty but non-null string, matching the structs' defaults.
        value = uBytes == 0 ? QString(QLatin1String("")) : str;
        return *this;
    }

    // A byte block takes what the payload still has.
    void raw(void *pDst, int len)
    {
        // Unlike take, a short block is not refused. The bytes present are copied and the rest of
        // pDst keeps its contents; for example, a 37-byte digital entry fills the name and five
        // bytes and leaves byBits zero.
        const int iTake = qMin(len, m_iLeft);
        std::memcpy(pDst, m_pData, size_t(iTake));
        m_pData += iTake;
        m_iLeft -= iTake;
    }

private:
    bool take(void *pDst, size_t len)
    {
        // A failed take empties the reader, which is what makes every later read fail as well.
        if (len > size_t(m_iLeft)) {
            m_iLeft = 0;
            return false;
        }
        std::memcpy(pDst, m_pData, len);
        m_pData += len;
        m_iLeft -= int(len);
        return true;
    }

    const char *m_pData;
    int m_iLeft;
};

DIGITAL_CH readDigitalEntry(const QByteArray &ba)
{
    DIGITAL_CH ch; // all-zero name, colour and bits, byFlag 1
    EntryReader in(ba.constData(), ba.size());
    in.raw(ch.szName, sizeof(ch.szName));
    in >> ch.byRed >> ch.byGreen >> ch.byBlue >> ch.byAux >> ch.byFlag;
    in.raw(ch.byBits, sizeof(ch.byBits));
    return ch;
}

AUX_ITEM_A readItemAEntry(const QByteArray &ba)
{
    AUX_ITEM_A item;
    EntryReader in(ba.constData(), ba.size());
    in >> item.strName >> item.iAuxA >> item.iAuxB >> item.iAuxC >> item.iAuxD >> item.llAuxA >> item.dbAux
        >> item.llAuxB >> item.llAuxC >> item.fAux;
    return item;
}

AUX_ITEM_B readItemBEntry(const QByteArray &ba)
{
    AUX_ITEM_B item;
    EntryReader in(ba.constData(), ba.size());
    in >> item.strName >> item.iAuxA >> item.iAuxB >> item.iAuxC >> item.llAuxA >> item.llAuxB >> item.llAuxC
        >> item.llAuxD >> item.llAuxE >> item.llAuxF >> item.fAuxA >> item.fAuxB >> item.iAuxD >> item.iAuxE
        >> item.llAuxG;
    for (int k = 0; k < 4; ++k)
        in >> item.llPairA[k] >> item.llPairB[k];
    return item;
}

// iVersion is the low byte of iAuxItemCVersion as stored from tag 1072. With version 0 the reader
// stops after iAuxG, and iAuxH, iAuxI and iAuxJ keep 0, 0 and 2. Read as version 1, a version-3
// entry leaves its last eight bytes unread.
AUX_ITEM_C readItemCEntry(const QByteArray &ba, int iVersion)
{
    AUX_ITEM_C item;
    EntryReader in(ba.constData(), ba.size());
    in >> item.strName >> item.fAuxA >> item.llAuxA >> item.llAuxB >> item.fAuxB >> item.llAuxC >> item.iAuxA
        >> item.iAuxB >> item.fAuxC >> item.iAuxC;
    in >> item.dbLevel[0][0] >> item.dbLevel[0][1] >> item.dbLevel[1][0] >> item.dbLevel[1][1];
    in >> item.iLevel[0][0] >> item.iLevel[0][1] >> item.iLevel[1][0] >> item.iLevel[1][1];
    in >> item.iAuxD >> item.iAuxE >> item.iAuxF >> item.iAuxG;
    if (iVersion >= 1)
        in >> item.iAuxH;
    if (iVersion >= 3)
        in >> item.iAuxI >> item.iAuxJ;
    return item;
}

// Items are framed with a default QDataStream, so the tag and length are 4-byte big-endian values
// and the payload follows as raw bytes.
class BlockWriter
{
public:
    BlockWriter()
        : m_out(&m_ba, QIODevice::WriteOnly)
    {
    }

    void item(qint32 tag, const QByteArray &payload)
    {
        m_out << tag << qint32(payload.size());
        m_out.writeRawData(payload.constData(), payload.size());
    }

    QByteArray result() const { return m_ba; }

private:
    // Declared before m_out, so the byte array is constructed before the stream is bound to it.
    QByteArray m_ba;
    QDataStream m_out;
};

// Each element in little-endian form; for example, three qint64 values become 24 bytes.
template <typename T> QByteArray listToLE(const QList<T> &lst)
{
    QByteArray ba;
    ba.reserve(lst.size() * int(sizeof(T)));
    for (const T &v : lst)
        ba += arrayToLE(&v, sizeof(T), 1);
    return ba;
}

void writeItem(BlockWriter &w, const CtrlPanelParam &p, const Item &item)
{
    switch (item.kind) {
    case Kind::Raw:
        w.item(item.tag, arrayToLE(&member<char>(p, item.offset), item.elemSize, item.count));
        break;
    case Kind::Constant:
        w.item(item.tag, arrayToLE(&item.constant, 4, 1));
        break;
    case Kind::AcqModes: {
        QByteArray ba;
        for (const ACQ_MODE &mode : p.lstAcqMode)
            ba += acqModeToLE(mode);
        w.item(item.tag, ba);
        break;
    }
    case Kind::Int64List:
        w.item(item.tag, listToLE(member<QList<qint64>>(p, item.offset)));
        break;
    case Kind::Int32List:
        w.item(item.tag, listToLE(member<QList<qint32>>(p, item.offset)));
        break;
    case Kind::AuxBlocks: {
        QByteArray ba;
        for (const AUX_BLOCK &block : p.lstAuxBlock)
            ba.append(reinterpret_cast<const char *>(block.data), int(sizeof(block.data)));
        w.item(item.tag, ba);
        break;
    }
    // Writes 256 items of tag 1062, one per slot, each a full 64 bytes including anything after
    // the NUL. The reader takes them in this order as channels 0, 1, 2 and so on.
    case Kind::Labels:
        for (int ch = 0; ch < PARAM_MAX_CHANNELS; ++ch)
            w.item(item.tag, QByteArray(p.szChLabel[ch], PARAM_LABEL_SIZE));
        break;
    case Kind::Pair1047:
        w.item(item.tag, pair1047ToLE(p));
        break;
    // Entry kinds emit one item per list entry and nothing for an empty list.
    case Kind::DigitalEntries:
        for (const DIGITAL_CH &ch : p.lstDigitalCh)
            w.item(item.tag, digitalEntry(ch));
        break;
    case Kind::ItemCEntries:
        for (const AUX_ITEM_C &entry : p.auxSet.lstItems)
            w.item(item.tag, itemCEntry(entry));
        break;
    case Kind::ItemAEntries:
        for (const AUX_ITEM_A &entry : p.lstAuxItemA)
            w.item(item.tag, itemAEntry(entry));
        break;
    case Kind::ItemBEntries:
        for (const AUX_ITEM_B &entry : p.lstAuxItemB)
            w.item(item.tag, itemBEntry(entry));
        break;
    }
}

// One item of a block: its tag and where its payload lies.
struct ItemView
{
    qint32 tag = 0;
    const char *pData = nullptr;
    int len = 0;
};

enum class Next
{
    Item,
    End,
    OutOfRange,
    Truncated
};

// Reads the item header at iPos; checks the length against the bytes left.
Next nextItem(const QByteArray &block, int &iPos, ItemView &item)
{
    const int iLeft = block.size() - iPos;
    if (iLeft == 0)
        return Next::End;
    if (iLeft < 8)
        return Next::Truncated;
    const char *pHead = block.constData() + iPos;
    item.tag = qFromBigEndian<qint32>(pHead);
    item.len = qFromBigEndian<qint32>(pHead + 4);
    // The header has been read but iPos is not advanced, so an out-of-range tag ends the walk
    // where it stands.
    if (item.tag < TAG_FIRST || item.tag > TAG_LAST)
        return Next::OutOfRange;
    // Example: with 20 bytes left and a length of 12, the payload is bytes 8–19 and iPos moves on
    // by 20. A length of 13 would be Truncated.
    if (item.len < 0 || item.len > iLeft - 8)
        return Next::Truncated;
    item.pData = pHead + 8;
    iPos += 8 + item.len;
    return Next::Item;
}

// Labels are gathered while reading; entry payloads are only counted, then
// read in a second walk so that each list is allocated once at its size.
struct Collected
{
    // Payload views into the block being read. They stay valid because finishRead runs before
    // ReadStream returns.
    QList<QByteArray> lstLabels;
    int iDigital = 0;
    int iItemC = 0;
    int iItemA = 0;
    int iItemB = 0;
};

// Collected means counted for the second walk, Skipped leaves p untouched, and Bad ends ReadStream
// with false.
enum class Outcome
{
    Stored,
    Collected,
    Skipped,
    Bad
};

Outcome readRaw(CtrlPanelParam &p, const Item &item, const char *pData, int len)
{
    const int iSize = item.elemSize * item.count;
    if (item.rule == Rule::Ignored)
        return Outcome::Skipped;
    // Constant rows also pass through here, so tag 1072 stores whatever version the block carries.
    if (item.rule == Rule::Exact ? len != iSize : len > iSize)
        return Outcome::Bad;
    arrayFromLE(&member<char>(p, item.offset), item.elemSize, item.count, pData, len);
    return Outcome::Stored;
}

// A length that is not a whole number of elements is Bad and leaves the list as it was. Otherwise
// the list is replaced: 12 bytes become three qint32 entries, and 0 bytes an empty list.
template <typename T> Outcome readList(QList<T> &lst, const char *pData, int len)
{
    if (len % int(sizeof(T)) != 0)
        return Outcome::Bad;
    lst.clear();
    const int iCount = len / int(sizeof(T));
    lst.reserve(iCount);
    for (int i = 0; i < iCount; ++i) {
        T v;
        elementFromLE(reinterpret_cast<const uchar *>(pData) + i * sizeof(T), sizeof(T), &v);
        lst.append(v);
    }
    return Outcome::Stored;
}

Outcome readAuxBlocks(QList<AUX_BLOCK> &lst, const char *pData, int len)
{
    const int iSize = int(sizeof(AUX_BLOCK));
    if (len % iSize != 0)
        return Outcome::Bad;
    lst.clear();
    lst.reserve(len / iSize);
    for (int i = 0; i < len / iSize; ++i) {
        AUX_BLOCK block;
        std::memcpy(block.data, pData + i * iSize, size_t(iSize));
        lst.append(block);
    }
    return Outcome::Stored;
}

// Tag 1022 has no kItems row and is never written. An 8-byte payload sets uModeFlags and uAux1077
// as tags 1076 and 1077 would, and whichever comes later in the block wins.
Outcome readModePair(CtrlPanelParam &p, const char *pData, int len)
{
    if (len != 8)
        return Outcome::Bad;
    const uchar *pBytes = reinterpret_cast<const uchar *>(pData);
    p.uModeFlags = qFromLittleEndian<quint32>(pBytes);
    p.uAux1077 = qFromLittleEndian<quint32>(pBytes + 4);
    return Outcome::Stored;
}

Outcome readItem(CtrlPanelParam &p, Collected &c, const ItemView &v)
{
    if (v.tag == TAG_MODE_PAIR)
        return readModePair(p, v.pData, v.len);
    const Item *pItem = findItem(v.tag);
    if (!pItem)
        return Outcome::Skipped;
    switch (pItem->kind) {
    case Kind::Raw:
    case Kind::Constant:
        return readRaw(p, *pItem, v.pData, v.len);
    // These lists are written but not taken from the stream; the read leaves them as they were.
    case Kind::AcqModes:
    case Kind::Int64List:
        return Outcome::Skipped;
    case Kind::Int32List:
        return readList(member<QList<qint32>>(p, pItem->offset), v.pData, v.len);
    case Kind::AuxBlocks:
        return readAuxBlocks(p.lstAuxBlock, v.pData, v.len);
    case Kind::Labels:
        // Text up to the first NUL within one slot; only 256 can be stored.
        if (c.lstLabels.size() < PARAM_MAX_CHANNELS) {
            // A payload shorter than 64 bytes is scanned only up to its length. Slots past 256 are
            // dropped but still count as Stored.
            const int iSlot = qMin(v.len, PARAM_LABEL_SIZE);
            c.lstLabels.append(QByteArray::fromRawData(v.pData, int(qstrnlen(v.pData, uint(iSlot)))));
        }
        return Outcome::Stored;
    case Kind::Pair1047:
        if (v.len > PAIR_1047_SIZE)
            return Outcome::Bad;
        pair1047FromLE(p, v.pData, v.len);
        return Outcome::Stored;
    // Entry payloads are only counted here. readEntries parses them after the whole block has been
    // walked, when the item C version from tag 1072 is known wherever it appears.
    case Kind::DigitalEntries:
        ++c.iDigital;
        return Outcome::Collected;
    case Kind::ItemCEntries:
        ++c.iItemC;
        return Outcome::Collected;
    case Kind::ItemAEntries:
        ++c.iItemA;
        return Outcome::Collected;
    case Kind::ItemBEntries:
        ++c.iItemB;
        return Outcome::Collected;
    }
    return Outcome::Skipped;
}

// Entry payloads of the items before iEnd, in block order.
void readEntries(CtrlPanelParam &p, const Collected &c, const QByteArray &block, int iEnd)
{
    // Every entry list is cleared even when the block has none of its items, so such a list ends
    // up empty. Lists A and B reserve at least one slot because a default entry is added below.
    p.lstDigitalCh.clear();
    p.lstDigitalCh.reserve(c.iDigital);
    p.auxSet.lstItems.clear();
    p.auxSet.lstItems.reserve(c.iItemC);
    p.auxSet.lstState.clear();
    p.auxSet.lstState.reserve(c.iItemC);
    p.lstAuxItemA.clear();
    p.lstAuxItemA.reserve(qMax(1, c.iItemA));
    p.lstAuxItemB.clear();
    p.lstAuxItemB.reserve(qMax(1, c.iItemB));

    // Taken after the first walk, so tag 1072 applies even when it comes after the 1067 items.
    const int iVersion = p.iAuxItemCVersion & 0xFF;
    // Walks only up to iEnd, the end of the last item ReadStream handled, so entries after the
    // stopping point are not read.
    const QByteArray head = QByteArray::fromRawData(block.constData(), iEnd);
    int iPos = 0;
    ItemView v;
    while (nextItem(head, iPos, v) == Next::Item) {
        const Item *pItem = findItem(v.tag);
        const QByteArray payload = QByteArray::fromRawData(v.pData, v.len);
        // Rows of other kinds, and tags with no row such as 1022, map to Raw and are passed over.
        switch (pItem ? pItem->kind : Kind::Raw) {
        case Kind::DigitalEntries:
            p.lstDigitalCh.append(readDigitalEntry(payload));
            break;
        case Kind::ItemCEntries:
            p.auxSet.lstItems.append(readItemCEntry(payload, iVersion));
            // lstState is kept one-to-one with lstItems, and each new entry gets state 1.
            p.auxSet.lstState.append(1);
            break;
        case Kind::ItemAEntries:
            p.lstAuxItemA.append(readItemAEntry(payload));
            break;
        case Kind::ItemBEntries:
            p.lstAuxItemB.append(readItemBEntry(payload));
            break;
        default:
            break;
        }
    }
    // After a read, lists A and B always hold at least one entry.
    if (p.lstAuxItemA.isEmpty())
        p.lstAuxItemA.append(AUX_ITEM_A());
    if (p.lstAuxItemB.isEmpty())
        p.lstAuxItemB.append(AUX_ITEM_B());
}

void finishRead(CtrlPanelParam &p, const Collected &c, const QByteArray &block, int iEnd)
{
    readEntries(p, c, block, iEnd);

    // All 256 slots are zeroed, then only as many as the block gave are refilled, channel k from
    // the k-th 1062 item. No slot keeps stale text.
    std::memset(p.szChLabel, 0, sizeof(p.szChLabel));
    for (int ch = 0; ch < c.lstLabels.size(); ++ch)
        p.SetChannelLabel(ch, QString::fromUtf8(c.lstLabels.at(ch)));

    // ReadStream set 255 before the walk, so a value above 254 means either there was no 1079 item
    // or it carried 255.
    if (p.bySlotVersion > 254) {
        // Block from before the slot group: slot 0 keeps what it gave.
        p.bySlotVersion = 0;
        p.iSlotAux = -1;
        for (int k = 1; k < 4; ++k) {
            p.wSlotAux[k] = 0;
            p.bySlotAuxA[k] = 0;
            p.bySlotAuxB[k] = 0;
            p.fltSlotLow[k] = -0.5f;
            p.fltSlotHigh[k] = 0.5f;
            p.llSlotLow[k] = -50000000;
            p.llSlotHigh[k] = 50000000;
        }
    }

    // Runs last, so it sees every value the read stored.
    p.RebuildRateLists();
}

} // namespace

// Emits the items in kItems order. The block therefore opens with 1001, a stored item, which
// ReadStream needs in order to continue.
QByteArray CtrlPanelParam::WriteStream() const
{
    BlockWriter w;
    for (const Item &item : kItems)
        writeItem(w, *this, item);
    return w.result();
}

// The object is not reset: fields whose tags are missing keep their previous values. finishRead
// runs even when the result is false, so a failed read still applies everything stored before the
// stop.
bool CtrlPanelParam::ReadStream(const QByteArray &block)
{
    // Marker for finishRead: the value stays 255 unless a 1079 item stores another.
    bySlotVersion = 255;
    bool fOk = false;
    Collected collected;
    collected.lstLabels.reserve(PARAM_MAX_CHANNELS);

    int iPos = 0;
    int iEnd = 0; // end of the last item handled
    for (;;) {
        ItemView item;
        const Next next = nextItem(block, iPos, item);
        // A truncated header or payload fails the read even after earlier items were stored.
        if (next == Next::Truncated)
            fOk = false;
        // End or an out-of-range tag stops the walk with fOk as it stands, true once anything was
        // stored. An empty block returns false.
        if (next != Next::Item)
            break;
        // Set before readItem, so even the item that stops the walk counts as handled for
        // readEntries.
        iEnd = iPos;
        const Outcome outcome = readItem(*this, collected, item);
        if (outcome == Outcome::Bad) {
            fOk = false;
            break;
        }
        if (outcome == Outcome::Stored)
            fOk = true;
        // Until some item is stored, a skipped or collected item ends the walk with false. The
        // block must therefore open with a stored item, such as 1001.
        if (!fOk)
            break;
    }

    finishRead(*this, collected, block, iEnd);
    return fOk;
}
