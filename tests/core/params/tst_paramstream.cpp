/*
 * Checks CtrlPanelParam's block format against hand-written hex fixtures, its own writer and
 * damaged input. Judging by splitItems and item(), a block is a run of items, each a big-endian
 * 32-bit tag, a big-endian 32-bit payload length and the payload, and payload values here are
 * little-endian. The tests round-trip a record in which every streamed field is changed from its
 * default, and check which fields a failed read keeps and which finishing steps still run. On
 * glibc builds without sanitizers the C allocator is wrapped, so readMeasured can report the
 * largest single request made during ReadStream, and tests bound it by the block size plus
 * READ_OVERHEAD.
 */
#include "core/params/CtrlPanelParam.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

// Largest single heap request while a read runs: the reader must not trust a
// length field for an allocation. Counted by wrapping the C allocator, which
// both operator new and the toolkit's containers end in.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VEX_NO_ALLOC_PROBE
#endif
#endif
#else
#define VEX_NO_ALLOC_PROBE
#endif

namespace {
// Set only by readMeasured, and only around ReadStream, so allocations made while building blocks
// or checking results are not counted.
std::atomic<bool> g_fTrack { false };
// Largest single request in bytes seen while tracking is on; readMeasured resets it to 0 before
// each read.
std::atomic<size_t> g_largest { 0 };

// Raises g_largest to n when tracking is on. It is called from inside malloc, so it uses only
// atomics and never allocates.
void noteAllocation(size_t n)
{
    if (!g_fTrack.load(std::memory_order_relaxed))
        return;
    size_t cur = g_largest.load(std::memory_order_relaxed);
    // compare_exchange_weak reloads cur when it fails, so the loop ends once cur is already at
    // least n or n was stored. Example: cur 100 and n 300 stores 300, and a later n of 50 leaves
    // 300.
    while (n > cur && !g_largest.compare_exchange_weak(cur, n)) { }
}
} // namespace

#ifndef VEX_NO_ALLOC_PROBE
extern "C" {
// glibc's own allocator entry points; the wrappers below forward to them rather than to malloc, so
// they never call back into themselves.
void *__libc_malloc(size_t);
void *__libc_realloc(void *, size_t);
void *__libc_calloc(size_t, size_t);
void __libc_free(void *);

// Replaces the C malloc for the whole test binary, so operator new and Qt container growth that
// end in malloc are measured too.
void *malloc(size_t n)
{
    noteAllocation(n);
    return __libc_malloc(n);
}
void *realloc(void *p, size_t n)
{
    // For realloc only the new size is recorded, not the growth, so a buffer that is grown step by
    // step is measured by its final request.
    noteAllocation(n);
    return __libc_realloc(p, n);
}
void *calloc(size_t count, size_t size)
{
    // The recorded size is the product count * size, which is the byte count the call asks for.
    noteAllocation(count * size);
    return __libc_calloc(count, size);
}
// Passes frees straight to glibc so the whole malloc family goes to the same underlying allocator.
void free(void *p)
{
    __libc_free(p);
}
}
#endif

namespace {

// Fixed-size work of a read (label table, rate lists) that does not depend on the block.
constexpr size_t READ_OVERHEAD = 4096;

// One item as the test's own parser sees it: the tag and the payload bytes, without the 8-byte
// header.
struct StreamItem
{
    qint32 tag;
    QByteArray payload;
};

// The test's own item parser, independent of the reader under test.
QList<StreamItem> splitItems(const QByteArray &block)
{
    // Stops at the first header that does not fit, so trailing bytes are silently dropped;
    // tagOrderAndLengths compares the summed item sizes with the block size to catch that.
    QList<StreamItem> items;
    int iPos = 0;
    // A header needs 8 bytes. Example: a 12-byte block holding one 4-byte item passes at iPos 0,
    // then stops at iPos 12.
    while (iPos + 8 <= block.size()) {
        const qint32 tag = qFromBigEndian<qint32>(block.constData() + iPos);
        const qint32 len = qFromBigEndian<qint32>(block.constData() + iPos + 4);
        // A negative length, or one larger than the bytes left after this header, ends parsing
        // rather than reading past the block.
        if (len < 0 || len > block.size() - iPos - 8)
            break;
        items.append({ tag, block.mid(iPos + 8, len) });
        iPos += 8 + len;
    }
    return items;
}

// Returns the whole item, header included, of the iOccurrence-th item with this tag, or an empty
// array when there is none. iPos is tracked separately because splitItems keeps only payloads.
QByteArray findItem(const QByteArray &block, qint32 tag, int iOccurrence = 0)
{
    int i = 0;
    int iPos = 0;
    for (const StreamItem &item : splitItems(block)) {
        // i++ runs only when the tag matches, thanks to the short-circuit &&, so i counts
        // occurrences of this tag alone.
        if (item.tag == tag && i++ == iOccurrence)
            return block.mid(iPos, 8 + item.payload.size());
        iPos += 8 + item.payload.size();
    }
    return QByteArray();
}

// Big-endian, as used for item tags and lengths.
QByteArray be32(qint32 v)
{
    QByteArray ba(4, '\0');
    qToBigEndian(v, ba.data());
    return ba;
}

// Little-endian, as used for 32-bit values inside payloads.
QByteArray le32(qint32 v)
{
    QByteArray ba(4, '\0');
    qToLittleEndian(v, ba.data());
    return ba;
}

QByteArray le64(qint64 v)
{
    QByteArray ba(8, '\0');
    qToLittleEndian(v, ba.data());
    return ba;
}

// Builds a well-formed item whose length field is the payload's real size; rows that need a wrong
// length assemble the header from be32 by hand.
QByteArray item(qint32 tag, const QByteArray &payload)
{
    return be32(tag) + be32(payload.size()) + payload;
}

// Hex fixture: hex runs separated by blanks, "XX*N" for N copies of a byte, "#" comments.
QByteArray loadHex(const QString &name)
{
    // VEX_TEST_DATA_DIR comes from the build. A file that cannot be opened yields an empty array,
    // which makes the callers' size checks fail instead of reading nothing quietly.
    QFile file(QStringLiteral(VEX_TEST_DATA_DIR "/params/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray out;
    for (QByteArray line : file.readAll().split('\n')) {
        // Drops everything from the first '#' on each line.
        line = line.left(line.indexOf('#') < 0 ? line.size() : line.indexOf('#'));
        // simplified() collapses runs of blanks, and the empty token left by a blank line is
        // skipped below.
        for (const QByteArray &token : line.simplified().split(' ')) {
            if (token.isEmpty())
                continue;
            const int iStar = token.indexOf('*');
            // "XX*N" needs at least one character before '*'. Example: "ff*3" adds three 0xff
            // bytes; a token starting with '*' is passed to fromHex instead.
            if (iStar > 0)
                out += QByteArray(token.mid(iStar + 1).toInt(), char(token.left(iStar).toUInt(nullptr, 16)));
            else
                out += QByteArray::fromHex(token);
        }
    }
    return out;
}

// Every field depends on k so entries in a list differ; the name has non-ASCII characters and
// llAuxA exceeds 32 bits, so a lost character or a narrowed value would show up in compareItemA.
AUX_ITEM_A itemA(int k)
{
    AUX_ITEM_A a;
    a.strName = QStringLiteral("Mäß %1").arg(k);
    a.iAuxA = 10 + k;
    a.iAuxB = 20 + k;
    a.iAuxC = -30 - k;
    a.fAux = true;
    a.iAuxD = 40 + k;
    a.llAuxA = 0x100000000LL + k;
    a.dbAux = 0.125 * k;
    a.llAuxB = -k;
    a.llAuxC = 7 * k;
    return a;
}

AUX_ITEM_B itemB(int k)
{
    AUX_ITEM_B b;
    // k of 0 gives a null name, which roundTrip expects to come back null and compareItemB checks
    // apart from equality.
    b.strName = k ? QStringLiteral("B%1").arg(k) : QString();
    b.iAuxA = k;
    b.iAuxB = k + 1;
    b.iAuxC = k + 2;
    b.fAuxA = true;
    b.llAuxA = 100 + k;
    b.llAuxB = 200 + k;
    for (int i = 0; i < 4; ++i) {
        b.llPairA[i] = 1000 * k + i;
        b.llPairB[i] = -1000 * k - i;
    }
    b.llAuxC = 300 + k;
    b.llAuxD = 400 + k;
    b.llAuxE = 500 + k;
    b.llAuxF = 600 + k;
    b.llAuxG = 700 + k;
    b.fAuxB = true;
    b.iAuxD = 8 + k;
    b.iAuxE = 9 + k;
    return b;
}

// Fills both rows of dbLevel and iLevel, including the third column that is not streamed;
// compareItemC expects 0.5 and 0 there after a read. Example: with k 1, dbLevel[1][2] is 0.25 * 6
// = 1.5 here but reads back as 0.5.
AUX_ITEM_C itemC(int k)
{
    AUX_ITEM_C c;
    c.strName = QStringLiteral("C%1").arg(k);
    c.fAuxA = true;
    c.llAuxA = 11 + k;
    c.llAuxB = 12 + k;
    c.fAuxB = true;
    c.llAuxC = 13 + k;
    c.iAuxA = 14 + k;
    c.iAuxB = 15 + k;
    c.fAuxC = true;
    c.iAuxC = 16 + k;
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 3; ++i) {
            c.dbLevel[r][i] = 0.25 * (r * 3 + i + k);
            c.iLevel[r][i] = 100 * r + i + k;
        }
    }
    c.iAuxD = 21 + k;
    c.iAuxE = 22 + k;
    c.iAuxF = 23 + k;
    c.iAuxG = 24 + k;
    c.iAuxH = 25 + k;
    c.iAuxI = 26 + k;
    c.iAuxJ = 27 + k;
    return c;
}

// A record whose every streamed field differs from the constructed default.
CtrlPanelParam distinctive()
{
    CtrlPanelParam p;
    p.iChannelNum = 8;
    p.iDeviceNum = 2;
    p.llMemorySize = 0x123456789ALL;
    p.lstAcqMode = { ACQ_MODE { 1000000, 1000000, 12, 2, 0, 0 } };
    p.lstTimebase = { 5, 6 };
    p.llMaxDispSampleRate = 12345;
    p.llWindowStart = -5;
    p.llWindowEnd = 77;
    p.iSpare1 = 91;
    p.iDisplayLayout = 5;
    p.iAux1016 = 1016;
    p.iAux1017 = 1017;
    p.iCurrentChannel = 7;
    p.iLengthMode = 0;
    p.iAux1020 = 1020;
    p.iAux1078 = 1078;
    p.iAux1021 = 1021;
    p.uModeFlags = 0x36;
    p.uAux1077 = 0x80001077u;
    p.llSampleRate = 2500000;
    p.llTimeDiv = 987654321;
    p.llRecordLength = 123456;
    p.llAux1026 = -1026;
    p.fAux1027 = 1;
    p.iAux1028 = 1028;
    p.lstAux1029 = { 1, -2, 3 };
    p.lstAuxB = { 9 };
    p.iAux1031 = 1031;
    p.llAux1032 = 0x7000000000001032LL;
    p.iAux1033 = 1033;
    p.iAux1073 = 1073;
    p.iAux1074 = 1074;
    p.iAux1075 = 1075;
    p.iAdcBits = 12;
    p.SetChannelLabel(0, QStringLiteral("Pressure"));
    p.SetChannelLabel(1, QStringLiteral("Temp °C"));
    // Channel 255 gets 63 characters, filling its slot up to the terminator that labels() checks
    // in the last byte.
    p.SetChannelLabel(255, QString(63, QLatin1Char('L')));
    for (int i = 0; i < PARAM_MAX_CHANNELS; ++i) {
        p.llChVoltDiv[i] = 1000 + 7 * i;
        p.dbChOffset[i] = 0.25 * i - 3.0;
        // Mixes the two named flags, low bits from i % 4 and bits from 40 upward, so both the flag
        // logic and the full 64-bit width are covered.
        p.ullChFlags[i] = (i % 3 ? 0 : CH_FLAG_OFF) | (i % 2 ? CH_FLAG_AC : 0) | (i % 4) | (quint64(i) << 40);
        p.iChProbeType[i] = i % 2;
        p.dbChProbe[i] = 1.0 + i;
        // The top bit is set so an unsigned value that went through a signed type would differ.
        p.uChPane[i] = 0x80000000u | quint32(i);
    }
    p.fExtraChange = 1;
    p.lstChAux[3].llAuxC = 3;
    for (int k = 0; k < 4; ++k) {
        p.wSlotAux[k] = quint16(0xA000 + k);
        p.bySlotAuxA[k] = quint8(5 + k);
        p.bySlotAuxB[k] = quint8(9 + k);
        p.fltSlotLow[k] = -1.5f - k;
        p.fltSlotHigh[k] = 1.5f + k;
        p.llSlotLow[k] = -10 - k;
        p.llSlotHigh[k] = 10 + k;
    }
    p.bySlotVersion = 2;
    p.iSlotAux = 42;
    p.iAux1046 = 1046;
    p.dbAux1047 = 1.25;
    p.iAux1047 = -1047;
    p.llDispSampleRate = 123456;
    p.fAux1049 = 1;
    p.fHalfMemory = 1;
    p.fAux1063 = 1;
    p.dbAux1051 = 10.51;
    p.dbAux1052 = 10.52;
    p.llAux1053[0] = 1053;
    p.llAux1053[1] = -1053;
    p.lstDigitalCh.clear();
    for (int k = 0; k < 3; ++k) {
        DIGITAL_CH d = DIGITAL_CH::Default(k + 20);
        d.byRed = quint8(200 + k);
        d.byAux = 0xFE;
        d.byFlag = 0;
        d.byBits[31] = quint8(k + 1);
        p.lstDigitalCh.append(d);
    }
    p.fAux1055 = 1;
    p.dbAux1056 = 10.56;
    p.dbAux1057 = -10.57;
    AUX_BLOCK block;
    // i * 31 is cut to 8 bits, so bytes vary across the block. Example: i 9 gives 279, stored as
    // 23.
    for (int i = 0; i < int(sizeof(block.data)); ++i)
        block.data[i] = quint8(i * 31);
    p.lstAuxBlock = { block, AUX_BLOCK() };
    p.lstAuxItemA = { itemA(1), itemA(2) };
    p.iAuxItemA = 70;
    p.lstAuxItemB = { itemB(0), itemB(1) };
    p.iAuxItemB = 71;
    p.auxSet.lstItems = { itemC(1), itemC(2) };
    // Written as given but read back as { 1, 1 } in roundTrip.
    p.auxSet.lstState = { 2, 2 };
    p.auxSet.fAux1064 = 1;
    p.auxSet.llAux1065 = 1065;
    p.auxSet.llAux1066 = -1066;
    // The writer emits 3 for this version whatever the record holds, so the 7 set here must not
    // survive a round trip.
    p.iAuxItemCVersion = 7;
    return p;
}

// Expects the record read as r and the source as p in scope.
#define SAME(field) QCOMPARE(r.field, p.field)
// Compares C arrays byte for byte, which QCOMPARE cannot do directly, and reports the field name
// on failure.
#define SAME_BYTES(field) QVERIFY2(std::memcmp(&r.field, &p.field, sizeof(p.field)) == 0, #field)

void compareItemA(const AUX_ITEM_A &r, const AUX_ITEM_A &p)
{
    SAME(strName);
    SAME(iAuxA);
    SAME(iAuxB);
    SAME(iAuxC);
    SAME(fAux);
    SAME(iAuxD);
    SAME(llAuxA);
    SAME(dbAux);
    SAME(llAuxB);
    SAME(llAuxC);
}

void compareItemB(const AUX_ITEM_B &r, const AUX_ITEM_B &p)
{
    SAME(strName);
    // QString equality treats null and empty as equal, so nullness is checked on its own.
    QCOMPARE(r.strName.isNull(), p.strName.isNull());
    SAME(iAuxA);
    SAME(iAuxB);
    SAME(iAuxC);
    SAME(fAuxA);
    SAME(llAuxA);
    SAME(llAuxB);
    SAME_BYTES(llPairA);
    SAME_BYTES(llPairB);
    SAME(llAuxC);
    SAME(llAuxD);
    SAME(llAuxE);
    SAME(llAuxF);
    SAME(llAuxG);
    SAME(fAuxB);
    SAME(iAuxD);
    SAME(iAuxE);
}

// Every streamed field of AUX_ITEM_C; the third level of each row is not in the stream.
void compareItemC(const AUX_ITEM_C &r, const AUX_ITEM_C &p)
{
    SAME(strName);
    SAME(fAuxA);
    SAME(llAuxA);
    SAME(llAuxB);
    SAME(fAuxB);
    SAME(llAuxC);
    SAME(iAuxA);
    SAME(iAuxB);
    SAME(fAuxC);
    SAME(iAuxC);
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(r.dbLevel[row][0], p.dbLevel[row][0]);
        QCOMPARE(r.dbLevel[row][1], p.dbLevel[row][1]);
        // The unstreamed third column reads back as these fixed values whatever the source held.
        QCOMPARE(r.dbLevel[row][2], 0.5);
        QCOMPARE(r.iLevel[row][0], p.iLevel[row][0]);
        QCOMPARE(r.iLevel[row][1], p.iLevel[row][1]);
        QCOMPARE(r.iLevel[row][2], 0);
    }
    SAME(iAuxD);
    SAME(iAuxE);
    SAME(iAuxF);
    SAME(iAuxG);
    SAME(iAuxH);
    SAME(iAuxI);
    SAME(iAuxJ);
}

// Lists only the fields that appear in the block; tables, the display cap and untagged fields are
// checked separately by roundTrip.
void compareStreamed(const CtrlPanelParam &r, const CtrlPanelParam &p)
{
    SAME(iChannelNum);
    SAME(iDeviceNum);
    SAME(llMemorySize);
    SAME(llWindowStart);
    SAME(llWindowEnd);
    SAME(iDisplayLayout);
    SAME(iAux1016);
    SAME(iAux1017);
    SAME(iCurrentChannel);
    SAME(iLengthMode);
    SAME(iAux1020);
    SAME(iAux1078);
    SAME(iAux1021);
    SAME(uModeFlags);
    SAME(uAux1077);
    SAME(llSampleRate);
    SAME(llTimeDiv);
    SAME(llRecordLength);
    SAME(llAux1026);
    SAME(fAux1027);
    SAME(iAux1028);
    SAME(lstAux1029);
    SAME(iAux1031);
    SAME(llAux1032);
    SAME(iAux1033);
    SAME(iAux1073);
    SAME(iAux1074);
    SAME(iAux1075);
    SAME(iAdcBits);
    SAME_BYTES(szChLabel);
    SAME_BYTES(llChVoltDiv);
    SAME_BYTES(dbChOffset);
    SAME_BYTES(ullChFlags);
    SAME_BYTES(iChProbeType);
    SAME_BYTES(dbChProbe);
    SAME_BYTES(uChPane);
    SAME(bySlotVersion);
    SAME_BYTES(wSlotAux);
    SAME_BYTES(bySlotAuxA);
    SAME_BYTES(bySlotAuxB);
    SAME_BYTES(fltSlotLow);
    SAME_BYTES(fltSlotHigh);
    SAME_BYTES(llSlotLow);
    SAME_BYTES(llSlotHigh);
    SAME(iSlotAux);
    SAME(iAux1046);
    SAME(dbAux1047);
    SAME(iAux1047);
    SAME(llDispSampleRate);
    SAME(fAux1049);
    SAME(fHalfMemory);
    SAME(fAux1063);
    SAME(dbAux1051);
    SAME(dbAux1052);
    SAME_BYTES(llAux1053);
    QCOMPARE(r.lstDigitalCh.size(), p.lstDigitalCh.size());
    for (int k = 0; k < p.lstDigitalCh.size(); ++k)
        QVERIFY(std::memcmp(&r.lstDigitalCh[k], &p.lstDigitalCh[k], sizeof(DIGITAL_CH)) == 0);
    SAME(fAux1055);
    SAME(dbAux1056);
    SAME(dbAux1057);
    QCOMPARE(r.lstAuxBlock.size(), p.lstAuxBlock.size());
    for (int k = 0; k < p.lstAuxBlock.size(); ++k)
        QVERIFY(std::memcmp(r.lstAuxBlock[k].data, p.lstAuxBlock[k].data, sizeof(AUX_BLOCK)) == 0);
    SAME(auxSet.fAux1064);
    SAME(auxSet.llAux1065);
    SAME(auxSet.llAux1066);
    QCOMPARE(r.auxSet.lstItems.size(), p.auxSet.lstItems.size());
    for (int k = 0; k < p.auxSet.lstItems.size(); ++k)
        compareItemC(r.auxSet.lstItems[k], p.auxSet.lstItems[k]);
    QCOMPARE(r.lstAuxItemA.size(), p.lstAuxItemA.size());
    for (int k = 0; k < p.lstAuxItemA.size(); ++k)
        compareItemA(r.lstAuxItemA[k], p.lstAuxItemA[k]);
    QCOMPARE(r.lstAuxItemB.size(), p.lstAuxItemB.size());
    for (int k = 0; k < p.lstAuxItemB.size(); ++k)
        compareItemB(r.lstAuxItemB[k], p.lstAuxItemB[k]);
}

#undef SAME
#undef SAME_BYTES

// Reads a block into a fresh record and returns the largest single allocation made.
size_t readMeasured(CtrlPanelParam &p, const QByteArray &block, bool *pOk)
{
    // Reset before tracking starts so a value from an earlier read cannot carry over.
    g_largest = 0;
    g_fTrack = true;
    *pOk = p.ReadStream(block);
    g_fTrack = false;
    return g_largest;
}

} // namespace

// Each private slot is a QtTest case; a slot ending in _data supplies the rows for the slot of the
// same name without that suffix.
class TestParamStream : public QObject
{
    Q_OBJECT

private slots:
    void writeHead_matchesFixture();
    void writeItems_matchFixture();
    void readFixtureItems();
    void tagOrderAndLengths();
    void roundTrip();
    void readKeepsTablesAndRebuildsRates();
    void emptyBlock();
    void hostile_data();
    void hostile();
    void failureKeepsEarlierFields();
    void partialArrays_data();
    void partialArrays();
    void slotGroup_data();
    void slotGroup();
    void labels_data();
    void labels();
    void modePairEarlierForm();
    void itemCVersions_data();
    void itemCVersions();
    void shortEntries();
    void mutatedBlocks();
};

void TestParamStream::writeHead_matchesFixture()
{
    const QByteArray head = loadHex(QStringLiteral("stream_head.hex"));
    // Five item headers (3 * 8 + 2 * 8 bytes) with payloads of 4, 4, 8, 24 and 16 bytes: the two
    // counts, the memory size, one 24-byte mode entry and two 8-byte timebase entries.
    QCOMPARE(head.size(), 3 * 8 + 4 + 4 + 8 + 24 + 16 + 2 * 8);

    CtrlPanelParam p;
    p.SetChannelCount(1, 4);
    p.llMemorySize = 0x0102030405060708LL;
    p.lstAcqMode = { ACQ_MODE { 200000000, 2000000000, 8, 4, 1, 0 } };
    p.lstTimebase = { 1000, 0x1122334455667788LL };
    // Hex with spaces gives a readable byte diff when the prefix differs from the fixture.
    QCOMPARE(p.WriteStream().left(head.size()).toHex(' '), head.toHex(' '));

    CtrlPanelParam r;
    // The head alone is a valid block. Counts and memory size are read, but the mode and timebase
    // items are not taken into the record, so both lists stay empty.
    QVERIFY(r.ReadStream(head));
    QCOMPARE(r.iChannelNum, 4);
    QCOMPARE(r.iDeviceNum, 1);
    QCOMPARE(r.llMemorySize, 0x0102030405060708LL);
    QVERIFY(r.lstAcqMode.isEmpty());
    QVERIFY(r.lstTimebase.isEmpty());
}

void TestParamStream::writeItems_matchFixture()
{
    // The fixture must hold exactly four whole items; splitItems drops anything after a malformed
    // header, so a damaged file changes this count.
    const QList<StreamItem> expected = splitItems(loadHex(QStringLiteral("stream_items.hex")));
    QCOMPARE(expected.size(), 4);

    CtrlPanelParam p;
    p.dbAux1047 = 1.5;
    p.iAux1047 = -2;
    p.SetChannelLabel(1, QString::fromUtf8("\xC3\xA9") + QLatin1Char('1'));
    AUX_ITEM_A a;
    a.strName = QStringLiteral("Ab");
    a.iAuxA = 1;
    a.iAuxB = 2;
    a.iAuxC = 3;
    a.iAuxD = 4;
    a.llAuxA = 5;
    a.dbAux = 0.5;
    a.llAuxB = 6;
    a.llAuxC = 7;
    a.fAux = true;
    p.lstAuxItemA = { a };
    const QByteArray block = p.WriteStream();

    const QByteArray fixture = loadHex(QStringLiteral("stream_items.hex"));
    int iPos = 0;
    // Each expected item is sliced from the fixture at the running offset and looked up by tag in
    // the written block, so the checks do not depend on where the items sit in the block.
    for (const StreamItem &e : expected) {
        const QByteArray want = fixture.mid(iPos, 8 + e.payload.size());
        iPos += want.size();
        // A label item is written for every channel in turn, so the label set on channel 1 is the
        // second item with this tag.
        const int iOccurrence = e.tag == 1062 ? 1 : 0; // the label of channel 1
        QCOMPARE(findItem(block, e.tag, iOccurrence).toHex(' '), want.toHex(' '));
    }
}

void TestParamStream::readFixtureItems()
{
    CtrlPanelParam r;
    // Read into a fresh record, so anything not in the fixture shows its default or finishing-step
    // value.
    QVERIFY(r.ReadStream(loadHex(QStringLiteral("stream_items.hex"))));
    QCOMPARE(r.dbAux1047, 1.5);
    QCOMPARE(r.iAux1047, -2);
    // Labels fill channels in the order they come, whatever channel wrote them.
    QCOMPARE(r.ChannelLabel(0), QString::fromUtf8("\xC3\xA9") + QLatin1Char('1'));
    QCOMPARE(r.ChannelLabel(1), QString());
    QCOMPARE(r.lstDigitalCh.size(), 1);
    QCOMPARE(QByteArray(r.lstDigitalCh[0].szName), QByteArray("D0"));
    QCOMPARE(int(r.lstDigitalCh[0].byGreen), 255);
    QCOMPARE(int(r.lstDigitalCh[0].byFlag), 1);
    QCOMPARE(r.lstAuxItemA.size(), 1);
    QCOMPARE(r.lstAuxItemA[0].strName, QStringLiteral("Ab"));
    QCOMPARE(r.lstAuxItemA[0].iAuxD, 4);
    QCOMPARE(r.lstAuxItemA[0].dbAux, 0.5);
    QCOMPARE(r.lstAuxItemA[0].llAuxC, 7);
    QCOMPARE(r.lstAuxItemA[0].fAux, true);
    // One B entry is present even if the fixture holds none, matching the finishing step in
    // emptyBlock that leaves one default entry in each of the A and B lists.
    QCOMPARE(r.lstAuxItemB.size(), 1);
}

void TestParamStream::tagOrderAndLengths()
{
    CtrlPanelParam p;
    p.lstAcqMode = { ACQ_MODE { 1, 2, 8, 4, 0, 0 }, ACQ_MODE { 3, 4, 12, 4, 0, 0 } };
    p.lstTimebase = { 1, 2, 3 };
    p.lstRecordLength = { 1 };
    p.lstVoltDiv = { 1, 2 };
    p.lstOffsetMax = { 1, 2 };
    p.lstOffsetMin = { 1, 2 };
    p.lstOffsetAux = { 1, 2 };
    p.lstSampleRate = { 1, 2, 3, 4 };
    p.lstDispSampleRate = { 1, 2, 3, 4, 5 };
    p.lstAux1029 = { 1, 2, 3 };
    p.lstAuxBlock = { AUX_BLOCK() };
    p.auxSet.lstItems = { AUX_ITEM_C(), AUX_ITEM_C() };
    p.lstAuxItemB.append(AUX_ITEM_B());

    // Lengths follow list sizes: 1003 is 2 modes × 24, 1004 is 3 timebases × 8, 1010 is 4 rates ×
    // 8, 1011 is 5 × 8 and 1029 is 3 × 4. List entries are written as one item each, so repeated
    // tags track list sizes.
    QList<QPair<qint32, int>> expected = { { 1001, 4 }, { 1002, 4 }, { 1059, 8 }, { 1003, 48 }, { 1004, 24 },
        { 1005, 8 }, { 1006, 16 }, { 1007, 16 }, { 1008, 16 }, { 1009, 16 }, { 1010, 32 }, { 1011, 40 },
        { 1012, 8 }, { 1013, 8 }, { 1014, 8 }, { 1015, 4 }, { 1016, 4 }, { 1017, 4 }, { 1018, 4 },
        { 1078, 4 }, { 1019, 4 }, { 1020, 4 }, { 1021, 4 }, { 1076, 4 }, { 1077, 4 }, { 1023, 8 },
        { 1024, 8 }, { 1025, 8 }, { 1026, 8 }, { 1027, 1 }, { 1028, 4 }, { 1029, 12 }, { 1031, 4 },
        { 1032, 8 }, { 1033, 4 }, { 1073, 4 }, { 1074, 4 }, { 1075, 4 }, { 1034, 4 } };
    // One 64-byte label item per channel, 256 in all, empty labels included.
    for (int ch = 0; ch < 256; ++ch)
        expected.append({ 1062, 64 });
    expected += { { 1035, 2048 }, { 1036, 2048 }, { 1037, 2048 }, { 1038, 1024 }, { 1039, 2048 },
        { 1040, 1024 }, { 1041, 8 }, { 1060, 4 }, { 1061, 4 }, { 1042, 16 }, { 1043, 16 }, { 1044, 32 },
        { 1045, 32 }, { 1079, 1 }, { 1080, 4 }, { 1046, 4 }, { 1047, 12 }, { 1048, 8 }, { 1049, 1 },
        { 1050, 1 }, { 1063, 1 }, { 1051, 8 }, { 1052, 8 }, { 1053, 16 } };
    for (int k = 0; k < 8; ++k)
        expected.append({ 1054, 69 });
    expected += { { 1055, 1 }, { 1056, 8 }, { 1057, 8 }, { 1058, 1336 }, { 1064, 1 }, { 1065, 8 },
        { 1066, 8 }, { 1072, 4 }, { 1070, 4 }, { 1071, 4 }, { 1067, 119 }, { 1067, 119 }, { 1068, 53 },
        { 1069, 146 }, { 1069, 146 } };

    const QByteArray block = p.WriteStream();
    QList<QPair<qint32, int>> actual;
    int iBytes = 0;
    for (const StreamItem &item : splitItems(block)) {
        actual.append({ item.tag, item.payload.size() });
        iBytes += 8 + item.payload.size();
    }
    // Summed sizes equal the block size only if splitItems walked the whole block and no trailing
    // bytes were left over.
    QCOMPARE(iBytes, block.size());
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(actual[i] == expected[i],
            qPrintable(QStringLiteral("item %1: tag %2 length %3")
                           .arg(i)
                           .arg(actual[i].first)
                           .arg(actual[i].second)));

    // The three constant items carry 3, 0 and 0 whatever the record holds.
    p.iAuxItemCVersion = 9;
    p.iAuxItemA = 9;
    p.iAuxItemB = 9;
    const QByteArray again = p.WriteStream();
    // findItem returns the header as well, so this checks the length field and the little-endian
    // value together.
    QCOMPARE(findItem(again, 1072), item(1072, le32(3)));
    QCOMPARE(findItem(again, 1070), item(1070, le32(0)));
    QCOMPARE(findItem(again, 1071), item(1071, le32(0)));
}

void TestParamStream::roundTrip()
{
    const CtrlPanelParam p = distinctive();
    CtrlPanelParam r;
    QVERIFY(r.ReadStream(p.WriteStream()));
    compareStreamed(r, p);
    // Later checks assume the streamed fields matched; going on would only add follow-on failures.
    if (QTest::currentTestFailed())
        return;

    // The version and the two counts read back as the constant values the writer emitted, not as
    // 7, 70 and 71 from the source.
    QCOMPARE(r.iAuxItemCVersion, 3);
    QCOMPARE(r.iAuxItemA, 0);
    QCOMPARE(r.iAuxItemB, 0);
    // The state list is rebuilt with one entry per C item, not taken from the source's { 2, 2 }.
    QCOMPARE(r.auxSet.lstState, QList<qint32>({ 1, 1 }));
    QVERIFY(r.lstAuxItemB[0].strName.isNull());
    // Never taken from a block: tables, display cap, fields without a tag.
    QVERIFY(r.lstAcqMode.isEmpty() && r.lstTimebase.isEmpty() && r.lstAuxB.isEmpty());
    QCOMPARE(r.llMaxDispSampleRate, 2000000000);
    QCOMPARE(r.iSpare1, 0);
    QCOMPARE(r.fExtraChange, quint8(0));
    QCOMPARE(r.lstChAux[3].llAuxC, 0);
    QCOMPARE(r.llSnapSampleRate, 10000000);
    // Rates rebuilt from the record's own (empty) mode table.
    QCOMPARE(r.lstSampleRate, QList<qint64>({ 200000000 }));

    // Reading is stable: the record read writes the block it was read from.
    CtrlPanelParam r2;
    QVERIFY(r2.ReadStream(r.WriteStream()));
    // A second write and read changes nothing, so no field drifts on each pass.
    QCOMPARE(r2.WriteStream(), r.WriteStream());
}

void TestParamStream::readKeepsTablesAndRebuildsRates()
{
    CtrlPanelParam source;
    // The source has no tables, so the block carries no mode or timebase entries for target to
    // take.
    source.SetChannelCount(1, 4);
    source.uModeFlags = PARAM_MODE_ROLL;
    source.llSampleRate = 500000;

    CtrlPanelParam target;
    target.lstAcqMode = { ACQ_MODE { 200000000, 2000000000, 8, 4, 0, 0 } };
    target.lstTimebase = { 1, 2 };
    target.llMaxDispSampleRate = 400000000;
    target.lstAuxB = { 5 };
    target.SetChannelCount(1, 4);
    // Before the read, the rate list built from target's own table ends at 200000000.
    QCOMPARE(target.lstSampleRate.last(), 200000000);

    // Target's own tables, display cap and lstAuxB survive the read because the block never
    // replaces them.
    QVERIFY(target.ReadStream(source.WriteStream()));
    QCOMPARE(target.lstAcqMode.size(), 1);
    QCOMPARE(target.lstTimebase, QList<qint64>({ 1, 2 }));
    QCOMPARE(target.llMaxDispSampleRate, 400000000);
    QCOMPARE(target.lstAuxB, QList<qint64>({ 5 }));
    QCOMPARE(target.llSampleRate, 500000);
    QCOMPARE(target.lstSampleRate.last(), 1000000); // roll mode read from the block
}

void TestParamStream::emptyBlock()
{
    // The A and B lists are cleared first so the finishing step that refills them can be seen.
    CtrlPanelParam p = distinctive();
    p.lstAuxItemA.clear();
    p.lstAuxItemB.clear();
    // An empty block fails, yet fields with no item in it keep their old values.
    QVERIFY(!p.ReadStream(QByteArray()));
    QCOMPARE(p.iChannelNum, 8);
    QCOMPARE(p.llSampleRate, 2500000);
    QCOMPARE(p.iAuxItemCVersion, 7);
    // The finishing steps ran.
    QVERIFY(p.lstDigitalCh.isEmpty());
    QVERIFY(p.auxSet.lstItems.isEmpty() && p.auxSet.lstState.isEmpty());
    QCOMPARE(p.lstAuxItemA.size(), 1);
    QCOMPARE(p.lstAuxItemA[0].llAuxA, 1000000);
    QCOMPARE(p.lstAuxItemB.size(), 1);
    QCOMPARE(p.lstAuxItemB[0].iAuxD, 5);
    QCOMPARE(p.ChannelLabel(0), QString());
    QCOMPARE(p.bySlotVersion, quint8(0));
    QCOMPARE(p.iSlotAux, -1);
    // Slot 0 keeps its value while slots 1 to 3 go back to defaults, as slotGroup shows for a
    // block without 1079.
    QCOMPARE(p.wSlotAux[0], quint16(0xA000));
    QCOMPARE(p.wSlotAux[1], quint16(0));
    QCOMPARE(p.llSlotLow[3], -50000000);
    // Lists with no item in the block are kept as they were; only the lists the finishing steps
    // handle are reset.
    QCOMPARE(p.lstAux1029, QList<qint32>({ 1, -2, 3 }));
    QCOMPARE(p.lstAuxBlock.size(), 2);
}

void TestParamStream::hostile_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("ok");

    // goodToo is an 8-byte item used to show that reading goes on past an item in the middle.
    const QByteArray good = item(1001, le32(4));
    const QByteArray goodToo = item(1023, le64(1000000));

    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("one field") << good << true;
    // Five bytes: not even a whole 8-byte header.
    QTest::newRow("header cut short") << good.left(5) << false;
    QTest::newRow("field, then a cut header") << good + be32(1002) + QByteArray(2, '\0') << false;
    QTest::newRow("field, then tag only") << good + be32(1002) << false;
    // The header promises 4 payload bytes but only 2 follow.
    QTest::newRow("payload cut") << good.left(10) << false;
    QTest::newRow("negative length") << be32(1001) + be32(-1) + le32(4) << false;
    QTest::newRow("length INT_MIN") << be32(1029) + be32(std::numeric_limits<qint32>::min()) + le32(4)
                                    << false;
    // The length asks for almost 2 GiB over 16 real bytes; hostile() also checks that no buffer of
    // that size is requested.
    QTest::newRow("huge list length") << be32(1029) + be32(0x7FFFFFFF) + QByteArray(16, 'x') << false;
    QTest::newRow("huge aux-block length")
        << good + be32(1058) + be32(0x7FFFFFF8) + QByteArray(1336, 'x') << false;
    QTest::newRow("huge entry length") << good + be32(1068) + be32(0x40000000) + QByteArray(8, 'x') << false;
    QTest::newRow("length one past the end") << be32(1001) + be32(5) + le32(4) << false;
    // Exact-size items fail on any other size: 1001 takes 4 bytes, 1023 takes 8.
    QTest::newRow("exact size too small") << item(1001, QByteArray(3, '\1')) << false;
    QTest::newRow("exact size too large") << good + item(1023, QByteArray(9, '\1')) << false;
    // 1027 takes exactly one byte, as tagOrderAndLengths shows.
    QTest::newRow("one-byte field given 4") << item(1027, le32(1)) << false;
    QTest::newRow("1079 given 0 bytes") << item(1079, QByteArray()) << false;
    // Some tags take up to a bound: 1035 up to 2048 bytes, 1047 up to 12 and 1080 up to 4, and an
    // empty payload meets the bound.
    QTest::newRow("bound exceeded") << item(1035, QByteArray(2049, '\1')) << false;
    QTest::newRow("1047 bound exceeded") << item(1047, QByteArray(13, '\1')) << false;
    QTest::newRow("1080 bound exceeded") << item(1080, QByteArray(5, '\1')) << false;
    QTest::newRow("bound met") << item(1035, QByteArray(2048, '\1')) << true;
    QTest::newRow("bound, empty") << item(1053, QByteArray()) << true;
    // A list item must be a whole number of entries: 6 bytes is not a multiple of 1029's 4-byte
    // entries, nor 1335 of 1058's 1336.
    QTest::newRow("list not a multiple") << item(1029, QByteArray(6, '\1')) << false;
    QTest::newRow("aux blocks not a multiple") << good + item(1058, QByteArray(1335, '\1')) << false;
    QTest::newRow("empty lists") << item(1029, QByteArray()) + item(1058, QByteArray()) << true;
    // 1022 takes two 32-bit values, as modePairEarlierForm shows, so 4 bytes fail.
    QTest::newRow("1022 wrong size") << item(1022, le32(6)) << false;
    // A block whose first item is ignored, unknown, out of range, 1030 or a list entry fails even
    // when a good item follows; a label as the first item is accepted.
    QTest::newRow("ignored first") << item(1004, le64(1)) + good << false;
    QTest::newRow("ignored 1012 first") << item(1012, le64(1)) + good << false;
    QTest::newRow("unknown 1000 first") << item(1000, QByteArray()) + good << false;
    QTest::newRow("unknown 1081 first") << item(1081, QByteArray(3, 'x')) + good << false;
    QTest::newRow("1030 first") << item(1030, le32(1)) + good << false;
    QTest::newRow("entry first") << item(1054, QByteArray(69, '\0')) + good << false;
    QTest::newRow("label first") << item(1062, QByteArray("abc")) << true;
    QTest::newRow("tag 999 first") << item(999, le32(1)) + good << false;
    // The three trailing bytes would fail as a cut header on their own, as in the cut-header row,
    // so the accepted result means reading stops at the out-of-range tag after a field.
    QTest::newRow("field, then tag 999") << good + item(999, le32(1)) + QByteArray(3, 'x') << true;
    QTest::newRow("field, then tag 2000") << good + item(2000, QByteArray()) << true;
    // The out-of-range tag still needs a whole header, so 4 bytes with no length fail.
    QTest::newRow("field, then a lone tag 2000") << good + be32(2000) << false;
    QTest::newRow("field, then negative tag") << good + item(-5, QByteArray()) << true;
    QTest::newRow("ignored between fields") << good + item(1004, le64(1)) + goodToo << true;
    // An unknown tag between fields is skipped by its length and reading continues with the next
    // item.
    QTest::newRow("unknown between fields") << good + item(1081, QByteArray(100, 'x')) + goodToo << true;
    QTest::newRow("entries after a field")
        << good + item(1068, QByteArray()) + item(1069, QByteArray(3, 'x')) << true;
    // One wrongly sized item fails the whole read even though a good item follows.
    QTest::newRow("field, then a bad size") << good + item(1002, QByteArray(2, '\1')) + goodToo << false;
    // 25000 empty entries and, below, 3000 labels, far more than there are channels, must both be
    // accepted without error.
    QTest::newRow("many empty entries") << good + QByteArray(item(1054, QByteArray())).repeated(20000)
            + item(1067, QByteArray()).repeated(5000)
                                        << true;
    QTest::newRow("many labels") << QByteArray(item(1062, QByteArray(64, 'q'))).repeated(3000) << true;
    QTest::newRow("random bytes") << QByteArray::fromHex("8f3a00ff12e47710cc09aa5b3e1d0f22907e") << false;
}

void TestParamStream::hostile()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, ok);

    CtrlPanelParam p;
    p.lstAcqMode = { ACQ_MODE { 200000000, 2000000000, 8, 4, 0, 0 } };
    // Starts at the opposite of the expected result so a read that never set the flag cannot pass.
    bool fOk = !ok;
    const size_t largest = readMeasured(p, block, &fOk);
    QCOMPARE(fOk, ok);
    // These hold after any read, failed or not: both lists non-empty, a slot version other than
    // 255, and one state per C item.
    QVERIFY(!p.lstAuxItemA.isEmpty() && !p.lstAuxItemB.isEmpty());
    QVERIFY(p.bySlotVersion != 255);
    QCOMPARE(p.auxSet.lstState.size(), p.auxSet.lstItems.size());
#ifndef VEX_NO_ALLOC_PROBE
    // Any request beyond the block size plus the fixed overhead means a length field from the
    // block was used to size an allocation.
    QVERIFY2(largest <= size_t(block.size()) + READ_OVERHEAD,
        qPrintable(QStringLiteral("largest allocation %1 for a block of %2").arg(largest).arg(block.size())));
#else
    Q_UNUSED(largest);
#endif
}

void TestParamStream::failureKeepsEarlierFields()
{
    CtrlPanelParam p;
    // The 3-byte 1002 item is invalid; items before it take effect, and 1025 and the second
    // digital entry after it do not.
    const QByteArray block = item(1001, le32(4)) + item(1062, QByteArray("first"))
        + item(1054, QByteArray("DX")) + item(1023, le64(5000000)) + item(1002, QByteArray(3, '\1'))
        + item(1025, le64(77)) + item(1054, QByteArray("DY"));
    QVERIFY(!p.ReadStream(block));
    QCOMPARE(p.iChannelNum, 4);
    QCOMPARE(p.llSampleRate, 5000000);
    // 1002 stopped the read, so the device count stays 0 and the record length keeps its default
    // of 10000.
    QCOMPARE(p.iDeviceNum, 0);
    QCOMPARE(p.llRecordLength, 10000);
    // What came before the bad item is finished as usual.
    QCOMPARE(p.ChannelLabel(0), QStringLiteral("first"));
    QCOMPARE(p.lstDigitalCh.size(), 1);
    QCOMPARE(QByteArray(p.lstDigitalCh[0].szName), QByteArray("DX"));
}

void TestParamStream::partialArrays_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("filled"); // whole channels given
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("first half") << 1024 << 128;
    // 12 bytes is one whole 8-byte element plus 4 bytes of the next.
    QTest::newRow("one and a half") << 12 << 1;
    QTest::newRow("all") << 2048 << 256;
}

void TestParamStream::partialArrays()
{
    QFETCH(int, bytes);
    QFETCH(int, filled);

    QByteArray payload;
    for (int i = 0; i < 256; ++i)
        payload += le64(0x0101010101010101LL * (i % 100 + 1));
    CtrlPanelParam p;
    QVERIFY(p.ReadStream(item(1035, payload.left(bytes))));
    for (int i = 0; i < 256; ++i) {
        const qint64 want = i < filled ? 0x0101010101010101LL * (i % 100 + 1) : 0;
        if (i == filled && bytes % 8) {
            // A partial element keeps the low bytes it was given.
            QCOMPARE(p.llChVoltDiv[i], qint64(0x02020202));
            continue;
        }
        QCOMPARE(p.llChVoltDiv[i], want);
    }
    // 10.0 is the constructed value, which the 1035 item must not touch.
    QCOMPARE(p.dbChProbe[0], 10.0); // other arrays untouched
}

void TestParamStream::slotGroup_data()
{
    QTest::addColumn<bool>("withVersion");
    QTest::newRow("without 1079") << false;
    QTest::newRow("with 1079") << true;
}

void TestParamStream::slotGroup()
{
    QFETCH(bool, withVersion);

    const CtrlPanelParam source = distinctive();
    QByteArray block;
    for (const StreamItem &it : splitItems(source.WriteStream())) {
        // The block is rebuilt item by item from distinctive()'s block, leaving out the 1079 item
        // when withVersion is false.
        if (withVersion || it.tag != 1079)
            block += item(it.tag, it.payload);
    }
    CtrlPanelParam p;
    QVERIFY(p.ReadStream(block));
    // Without 1079 the version reads 0 and iSlotAux -1, slot 0 still comes from the block, and
    // slots 1 to 3 fall back to 0, ±0.5 and ±50000000.
    QCOMPARE(p.bySlotVersion, quint8(withVersion ? 2 : 0));
    QCOMPARE(p.iSlotAux, withVersion ? 42 : -1);
    QCOMPARE(p.wSlotAux[0], quint16(0xA000));
    QCOMPARE(p.fltSlotLow[0], -1.5f);
    QCOMPARE(p.llSlotHigh[0], 10);
    for (int k = 1; k < 4; ++k) {
        QCOMPARE(p.wSlotAux[k], withVersion ? source.wSlotAux[k] : quint16(0));
        QCOMPARE(p.bySlotAuxA[k], withVersion ? source.bySlotAuxA[k] : quint8(0));
        QCOMPARE(p.bySlotAuxB[k], withVersion ? source.bySlotAuxB[k] : quint8(0));
        QCOMPARE(p.fltSlotLow[k], withVersion ? source.fltSlotLow[k] : -0.5f);
        QCOMPARE(p.fltSlotHigh[k], withVersion ? source.fltSlotHigh[k] : 0.5f);
        QCOMPARE(p.llSlotLow[k], withVersion ? source.llSlotLow[k] : -50000000);
        QCOMPARE(p.llSlotHigh[k], withVersion ? source.llSlotHigh[k] : 50000000);
    }
}

void TestParamStream::labels_data()
{
    QTest::addColumn<QList<QByteArray>>("payloads");
    QTest::addColumn<QStringList>("expected"); // channels 0, 1, ... ; the rest empty

    // The first label fills a whole 64-byte slot with NUL padding after "Flow".
    const QByteArray slot = QByteArray("Flow") + QByteArray(60, '\0');
    QTest::newRow("none") << QList<QByteArray>() << QStringList();
    // A label ends at its first NUL, so "junk" is dropped, and an empty payload gives an empty
    // label.
    QTest::newRow("in order") << QList<QByteArray> { slot, QByteArray("Two\0junk", 8), QByteArray() }
                              << QStringList { QStringLiteral("Flow"), QStringLiteral("Two"), QString() };
    // A label keeps at most 63 bytes, one less than its slot, so 100 'x' become 63.
    QTest::newRow("longer than a slot")
        << QList<QByteArray> { QByteArray(100, 'x') } << QStringList { QString(63, QLatin1Char('x')) };
    // 62 ASCII bytes plus a two-byte character is 64 bytes; the 63-byte cut would split that
    // character, so it is dropped whole, leaving 62 'a'.
    QTest::newRow("multi-byte cut") << QList<QByteArray> { QByteArray(62, 'a') + "\xC3\xA9" }
                                    << QStringList { QString(62, QLatin1Char('a')) };
    // An invalid byte becomes U+FFFD instead of failing the read.
    QTest::newRow("invalid UTF-8") << QList<QByteArray> { QByteArray("a\xFF"
                                                                     "b") }
                                   << QStringList { QStringLiteral("a\uFFFDb") };
    QList<QByteArray> many;
    QStringList first256;
    for (int i = 0; i < 300; ++i) {
        many.append(QByteArray::number(i));
        if (i < 256)
            first256.append(QString::number(i));
    }
    // Labels after the 256th are dropped and the read is still accepted.
    QTest::newRow("more than 256") << many << first256;
}

void TestParamStream::labels()
{
    QFETCH(QList<QByteArray>, payloads);
    QFETCH(QStringList, expected);

    CtrlPanelParam p;
    // Every channel starts as "old" so a channel that got no label shows whether the read cleared
    // it.
    for (int ch = 0; ch < 256; ++ch)
        p.SetChannelLabel(ch, QStringLiteral("old"));
    QByteArray block = item(1001, le32(4));
    for (const QByteArray &payload : payloads)
        block += item(1062, payload);
    QVERIFY(p.ReadStream(block));
    for (int ch = 0; ch < 256; ++ch) {
        QCOMPARE(p.ChannelLabel(ch), ch < expected.size() ? expected[ch] : QString());
        // The last byte of each slot stays NUL whatever the payload length.
        QCOMPARE(p.szChLabel[ch][PARAM_LABEL_SIZE - 1], '\0');
    }
}

void TestParamStream::modePairEarlierForm()
{
    CtrlPanelParam p;
    // The 8-byte form 1022 sets both values at once.
    QVERIFY(p.ReadStream(item(1022, le32(0x36) + le32(0x1234))));
    QCOMPARE(p.uModeFlags, 0x36u);
    QCOMPARE(p.uAux1077, 0x1234u);
    // Later items of the newer form win.
    QVERIFY(p.ReadStream(item(1022, le32(0x36) + le32(0x1234)) + item(1076, le32(0))));
    QCOMPARE(p.uModeFlags, 0u);
    QCOMPARE(p.uAux1077, 0x1234u);
}

void TestParamStream::itemCVersions_data()
{
    QTest::addColumn<qint32>("version");
    QTest::addColumn<bool>("readH");
    QTest::addColumn<bool>("readIJ");
    // -1 means no 1072 item is written; the version decides which trailing fields of a 1067 entry
    // are read: 1 or 2 add iAuxH, 3 adds iAuxI and iAuxJ.
    QTest::newRow("absent") << -1 << false << false;
    QTest::newRow("0") << 0 << false << false;
    QTest::newRow("1") << 1 << true << false;
    QTest::newRow("2") << 2 << true << false;
    QTest::newRow("3") << 3 << true << true;
    // 0x7F01 reads like 1, so only the low byte picks the fields.
    QTest::newRow("low byte counts") << 0x7F01 << true << false;
}

void TestParamStream::itemCVersions()
{
    QFETCH(qint32, version);
    QFETCH(bool, readH);
    QFETCH(bool, readIJ);

    CtrlPanelParam source;
    source.auxSet.lstItems = { itemC(1) };
    // The entry is taken whole from the writer's output for itemC(1), where iAuxG to iAuxJ are 25
    // to 28.
    const QByteArray entry = findItem(source.WriteStream(), 1067);
    QVERIFY(!entry.isEmpty());
    QByteArray block = item(1001, le32(1));
    if (version >= 0)
        block += item(1072, le32(version));
    block += entry;

    CtrlPanelParam p;
    QVERIFY(p.ReadStream(block));
    QCOMPARE(p.auxSet.lstItems.size(), 1);
    const AUX_ITEM_C &c = p.auxSet.lstItems[0];
    // A default-constructed entry gives the values expected for fields the version does not cover.
    const AUX_ITEM_C d;
    QCOMPARE(c.strName, QStringLiteral("C1"));
    QCOMPARE(c.iAuxG, 25);
    QCOMPARE(c.iAuxH, readH ? 26 : d.iAuxH);
    QCOMPARE(c.iAuxI, readIJ ? 27 : d.iAuxI);
    QCOMPARE(c.iAuxJ, readIJ ? 28 : d.iAuxJ);
}

// A short entry payload stops that entry; the rest keeps its defaults.
void TestParamStream::shortEntries()
{
    QByteArray aEntry;
    {
        QDataStream out(&aEntry, QIODevice::WriteOnly);
        // QDataStream writes big-endian by default and a QString as a 32-bit byte count plus
        // UTF-16. Only 2 of iAuxC's 4 bytes follow, so iAuxC reads 0 and later fields keep their
        // defaults.
        out << QStringLiteral("Xy") << qint32(5) << qint32(6) << qint16(7); // cut inside iAuxC
    }
    QByteArray bEntry;
    {
        QDataStream out(&bEntry, QIODevice::WriteOnly);
        // The name claims more bytes than the payload holds; the name ends up empty but not null,
        // and the rest keep defaults.
        out << quint32(0x7FFFFFFE) << qint32(1); // name longer than the payload
    }
    QByteArray oddName;
    {
        QDataStream out(&oddName, QIODevice::WriteOnly);
        // A byte count of 3 is not a whole number of UTF-16 units; this entry too gives an empty,
        // non-null name and defaults.
        out << quint32(3) << qint32(1) << qint32(2);
    }
    // "AB" is a short digital entry; 36 'n' bytes fill the 32-byte name and byAux, and the
    // remaining fields keep defaults. The 1067 entry has a single byte.
    const QByteArray block = item(1001, le32(1)) + item(1054, QByteArray("AB"))
        + item(1054, QByteArray(36, 'n')) + item(1068, aEntry) + item(1069, bEntry) + item(1069, oddName)
        + item(1067, QByteArray(1, '\1'));
    CtrlPanelParam p;
    QVERIFY(p.ReadStream(block));

    QCOMPARE(p.lstDigitalCh.size(), 2);
    QCOMPARE(QByteArray(p.lstDigitalCh[0].szName), QByteArray("AB"));
    QCOMPARE(int(p.lstDigitalCh[0].byFlag), 1);
    QCOMPARE(QByteArray(p.lstDigitalCh[1].szName, 32), QByteArray(32, 'n'));
    QCOMPARE(int(p.lstDigitalCh[1].byAux), int('n'));
    QCOMPARE(int(p.lstDigitalCh[1].byFlag), 1);
    QCOMPARE(int(p.lstDigitalCh[1].byBits[0]), 0);

    // value(0) returns a default entry instead of indexing an empty list.
    const AUX_ITEM_A a = p.lstAuxItemA.value(0);
    QCOMPARE(a.strName, QStringLiteral("Xy"));
    QCOMPARE(a.iAuxA, 5);
    QCOMPARE(a.iAuxB, 6);
    QCOMPARE(a.iAuxC, 0);
    QCOMPARE(a.iAuxD, 1);
    QCOMPARE(a.llAuxA, 1000000);

    QCOMPARE(p.lstAuxItemB.size(), 2);
    for (const AUX_ITEM_B &b : qAsConst(p.lstAuxItemB)) {
        QCOMPARE(b.strName, QString());
        QVERIFY(!b.strName.isNull());
        QCOMPARE(b.iAuxA, -1);
        QCOMPARE(b.llAuxD, 500000000);
    }
    QCOMPARE(p.auxSet.lstItems.size(), 1);
    // The one-byte 1067 entry leaves fAuxA false and iAuxJ at 2; with no 1072 item, iAuxJ is not
    // read in any case.
    QCOMPARE(p.auxSet.lstItems[0].fAuxA, false);
    QCOMPARE(p.auxSet.lstItems[0].iAuxJ, 2);
}

// Mutations of a real block: flipped bytes, rewritten lengths, cuts and
// inserted noise. None may crash or allocate by a hostile length; fixed seed.
void TestParamStream::mutatedBlocks()
{
    const QByteArray original = distinctive().WriteStream();
    const QList<StreamItem> items = splitItems(original);
    QVector<int> lengthAt;
    int iPos = 0;
    for (const StreamItem &it : items) {
        // Offset of each item's length field, 4 bytes after its tag, so case 1 can overwrite a
        // length and nothing else.
        lengthAt.append(iPos + 4);
        iPos += 8 + it.payload.size();
    }

    // A fixed seed makes every run apply the same 400 mutations, so a failure repeats.
    QRandomGenerator rng(20240611);
    size_t worst = 0;
    int iAccepted = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray block = original;
        // Rounds cycle through four mutations: 1 to 8 random byte overwrites, one rewritten
        // length, a cut at a random point, and 1 to 63 noise bytes inserted.
        switch (round % 4) {
        case 0:
            for (int k = rng.bounded(1, 9); k > 0; --k)
                block[rng.bounded(block.size())] = char(rng.generate());
            break;
        case 1:
            qToBigEndian(qint32(rng.generate()), block.data() + lengthAt[rng.bounded(lengthAt.size())]);
            break;
        case 2:
            block.truncate(rng.bounded(block.size()));
            break;
        case 3: {
            QByteArray noise(rng.bounded(1, 64), '\0');
            for (char &c : noise)
                c = char(rng.generate());
            block.insert(rng.bounded(block.size()), noise);
            break;
        }
        }
        CtrlPanelParam p;
        bool fOk = false;
        const size_t largest = readMeasured(p, block, &fOk);
        // Keeps only the excess over the block size; the guard stops the unsigned subtraction from
        // wrapping when the largest request was smaller.
        worst = qMax(worst, largest > size_t(block.size()) ? largest - size_t(block.size()) : 0);
        iAccepted += fOk;
        QVERIFY(!p.lstAuxItemA.isEmpty() && !p.lstAuxItemB.isEmpty());
        QCOMPARE(p.auxSet.lstState.size(), p.auxSet.lstItems.size());
    }
    // At least one block accepted and one rejected shows the mutations reach both outcomes and do
    // not all fail early.
    QVERIFY(iAccepted > 0 && iAccepted < 400);
#ifndef VEX_NO_ALLOC_PROBE
    // The overhead bound uses the worst excess over all 400 rounds.
    QVERIFY2(worst <= READ_OVERHEAD, qPrintable(QString::number(worst)));
#endif
}

// Generates a main() that runs the test slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestParamStream)
#include "tst_paramstream.moc"
