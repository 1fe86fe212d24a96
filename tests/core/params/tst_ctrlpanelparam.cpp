/*
 * Checks CtrlPanelParam with QtTest: most slots build a parameter set, usually through filled(),
 * call one setter or rebuild method, then compare the returned change mask and every field that
 * call should touch. Each data-driven slot takes its rows from the matching _data slot, so one
 * body runs once per row. Many expected values follow rules shared across tests, above all timeDiv
 * × sampleRate = recordLength × 1e11 and rate lists derived from the acquisition-mode table, so
 * changing one rule in CtrlPanelParam usually moves rows in several tests. Helpers build modes,
 * fill the tables and set channel-on flags, and WriteStream images serve as whole-object snapshots
 * where a test must prove nothing changed.
 */
#include "core/params/CtrlPanelParam.h"

#include <QtTest>

#include <algorithm>
#include <cstring>
#include <limits>

namespace QTest {
// QtTest calls this specialisation to print both lists when a QCOMPARE of QList<qint64> fails.
// qstrdup allocates the buffer with new[], and QTest deletes it after printing.
template <> char *toString(const QList<qint64> &lst)
{
    QByteArray ba = "(";
    // The separator goes only before the second and later items, so three items print as "(10, 25,
    // 50)".
    for (int i = 0; i < lst.size(); ++i)
        ba += (i ? ", " : "") + QByteArray::number(lst.at(i));
    return qstrdup(ba + ")");
}
} // namespace QTest

namespace {

// Short alias so mask columns read as APPLY | 0x3. Rows that expect the apply bit OR it in; rows
// run with uModeFlags 0x10, 0x20 or 0x30 leave it out.
constexpr int APPLY = PARAM_CHANGE_APPLY;

// Builds one acquisition-mode row. iMaxCh and iFlags are narrowed to qint16 and quint8, so values
// outside those ranges wrap. filled() and rebuildRateLists use it to turn numbers into modes.
ACQ_MODE mode(qint64 llRate, qint64 llDisp, int iBits, int iMaxCh, int iFlags)
{
    ACQ_MODE m;
    m.llMaxRate = llRate;
    m.llMaxDispRate = llDisp;
    m.iBits = iBits;
    m.sMaxChannels = qint16(iMaxCh);
    m.byFlags = quint8(iFlags);
    return m;
}

// The non-roll list that filled() produces: 1-2.5-5 steps from 10 up to 1e8, then the 8-bit mode's
// top of 2e8 instead of the next step, 2.5e8.
const QList<qint64> kRates200M = { 10, 25, 50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000,
    250000, 500000, 1000000, 2500000, 5000000, 10000000, 25000000, 50000000, 100000000, 200000000 };
// The roll list: the same steps, but ending at 1,000,000, the roll ceiling that the roll rows of
// several tests expect.
const QList<qint64> kRatesRoll
    = { 10, 25, 50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000 };

// One device with four channels and tables like a small 8/12/16-bit instrument.
CtrlPanelParam filled(int iDevices = 1, int iChannels = 4)
{
    CtrlPanelParam p;
    // Three modes for 8, 12 and 16 bits with tops of 2e8, 1e8 and 5e7. setAdcBits expects each top
    // as the last lstSampleRate entry after switching bits.
    p.lstAcqMode = { mode(200000000, 2000000000, 8, 4, 0), mode(100000000, 1000000000, 12, 4, 0),
        mode(50000000, 500000000, 16, 4, 0) };
    p.lstTimebase = { 1000, 2000, 5000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000,
        100000000000 };
    p.lstRecordLength = { 1000, 10000, 100000, 1000000, 10000000, 100000000, 200000000 };
    p.lstVoltDiv = { 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000 };
    // Offset limits are ±5 times each scale. With the offset held in divisions, every scale
    // therefore allows ±5 divisions, which the volt-div and offset rows rely on.
    for (qint64 v : qAsConst(p.lstVoltDiv)) {
        p.lstOffsetMax.append(v * 5);
        p.lstOffsetMin.append(-v * 5);
        p.lstOffsetAux.append(0);
    }
    // With 8-bit samples, 1.6e9 gives 2e8 points for one channel. That equals the last
    // lstRecordLength entry.
    p.llMemorySize = 1600000000;
    // Called last so the rate lists are built from the tables above. setChannelCount and
    // resetDefault_keepsIdentity expect kRates200M as the result.
    p.SetChannelCount(iDevices, iChannels);
    return p;
}

// Writes all PARAM_MAX_CHANNELS flag words. Bit i of uOnMask switches channel i on by clearing
// CH_FLAG_OFF; every other channel gets CH_FLAG_OFF set.
void setChannelsOn(CtrlPanelParam &p, quint32 uOnMask)
{
    for (int i = 0; i < PARAM_MAX_CHANNELS; ++i) {
        // The i < 32 test keeps the shift inside the 32-bit mask. Channels 32 and up always end up
        // off.
        if (i < 32 && (uOnMask >> i) & 1)
            p.ullChFlags[i] &= ~CH_FLAG_OFF;
        else
            p.ullChFlags[i] |= CH_FLAG_OFF;
    }
}

} // namespace

// Each Foo_data/Foo pair is a QtTest data-driven test: the _data slot declares columns and rows,
// and QtTest runs Foo once per row, with QFETCH reading that row's values.
class TestCtrlPanelParam : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void resetDefault_keepsIdentity();
    void resetOffsets_data();
    void resetOffsets();
    void setChannelCount();

    void rebuildRateLists_data();
    void rebuildRateLists();
    void keepRates_data();
    void keepRates();
    void rebuildRateLists_unusualCounts_data();
    void rebuildRateLists_unusualCounts();
    void updateDispSampleRate_data();
    void updateDispSampleRate();
    void recordLengthList_data();
    void recordLengthList();

    void setSampleRate_data();
    void setSampleRate();
    void setTimeDiv_data();
    void setTimeDiv();
    void setRecordLength_data();
    void setRecordLength();
    void setAdcBits();
    void setChannelOn_data();
    void setChannelOn();
    void setRollMode_data();
    void setRollMode();

    void setVoltDivIndex_data();
    void setVoltDivIndex();
    void stepVoltDiv_data();
    void stepVoltDiv();
    void setOffsetDiv_data();
    void setOffsetDiv();
    void stepOffset_data();
    void stepOffset();
    void setProbe_data();
    void setProbe();
    void channelOutOfRange();

    void channelLabel_data();
    void channelLabel();
    void copiesShareNothing();
    void displayLayout_data();
    void displayLayout();
};

void TestCtrlPanelParam::construction()
{
    // A default-constructed object has no device tables, so these are the values before any
    // instrument data arrives.
    const CtrlPanelParam p;
    QCOMPARE(p.iChannelNum, 0);
    QCOMPARE(p.iDeviceNum, 0);
    QVERIFY(p.lstAcqMode.isEmpty() && p.lstTimebase.isEmpty() && p.lstSampleRate.isEmpty());
    QVERIFY(p.lstDispSampleRate.isEmpty());
    // The defaults satisfy the window rule used throughout: 1e8 time/div × 1e7 S/s = 1e15 = 10,000
    // points × 1e11.
    QCOMPARE(p.llSampleRate, 10000000);
    QCOMPARE(p.llTimeDiv, 100000000);
    QCOMPARE(p.llRecordLength, 10000);
    QCOMPARE(p.llDispSampleRate, 10000000);
    QCOMPARE(p.llMaxDispSampleRate, 2000000000);
    QCOMPARE(p.iAdcBits, 8);
    QCOMPARE(p.iLengthMode, 1);
    QCOMPARE(p.iAux1021, -1);
    QCOMPARE(p.iAux1073, 256);
    QCOMPARE(p.uModeFlags, 0u);
    QCOMPARE(p.iSlotAux, -1);
    QCOMPARE(p.bySlotVersion, quint8(0));
    QCOMPARE(p.fltSlotLow[3], -0.5f);
    QCOMPARE(p.llSlotHigh[2], 50000000);
    QCOMPARE(p.llAux1053[1], 1600000);
    QCOMPARE(p.dbAux1057, -2.0);
    QCOMPARE(p.iSpare3, 1);
    QCOMPARE(p.auxSet.llAux1065, 1);
    // lstChAux has one entry per channel slot, 256 in all, and only the last one is sampled.
    QCOMPARE(p.lstChAux.size(), 256);
    QCOMPARE(p.lstChAux.last().llAuxB, 1000000);
    QCOMPARE(p.lstAuxItemA.size(), 1);
    QCOMPARE(p.lstAuxItemA.first().llAuxA, 1000000);
    QCOMPARE(p.lstAuxItemB.size(), 1);
    QCOMPARE(p.lstAuxItemB.first().llPairB[3], 45);
    QVERIFY(p.lstAuxBlock.isEmpty() && p.auxSet.lstItems.isEmpty());

    // lstDigitalCh holds eight entries. Entry 5 is sampled: name "D5", green 255, the other colour
    // bytes 0, flag 1, and byBits[0] equal to its index.
    QCOMPARE(p.lstDigitalCh.size(), 8);
    const DIGITAL_CH &d5 = p.lstDigitalCh.at(5);
    QCOMPARE(QByteArray(d5.szName), QByteArray("D5"));
    QCOMPARE(int(d5.byGreen), 255);
    QCOMPARE(int(d5.byRed) + d5.byBlue + d5.byAux, 0);
    QCOMPARE(int(d5.byFlag), 1);
    QCOMPARE(int(d5.byBits[0]), 5);

    // Checks the first and the last of the 256 channel slots.
    for (int i : { 0, 255 }) {
        QCOMPARE(p.llChVoltDiv[i], 1000000);
        QCOMPARE(p.ullChFlags[i], quint64(0x1000));
        QCOMPARE(p.dbChProbe[i], 10.0);
        QCOMPARE(p.uChPane[i], 0xFFFFFFFFu);
        QCOMPARE(p.szChLabel[i][0], '\0');
    }
    // The snapshot fields start equal to the live rate and bits.
    QCOMPARE(p.llSnapSampleRate, p.llSampleRate);
    QCOMPARE(p.iSnapAdcBits, 8);
}

void TestCtrlPanelParam::resetDefault_keepsIdentity()
{
    // Sets two kinds of state: identity (device and channel counts, memory, tables, labels,
    // window, iSlotAux, aux items) that ResetDefault must keep, and settings that must return to
    // their construction values.
    CtrlPanelParam p = filled(2, 8);
    p.SetChannelLabel(3, QStringLiteral("Pump"));
    p.SetWindow(5, 6);
    p.llSampleRate = 5;
    p.iAdcBits = 12;
    p.uModeFlags = 0x36;
    p.llChVoltDiv[7] = 3;
    p.iSlotAux = 9;
    p.auxSet.lstItems = { AUX_ITEM_C(), AUX_ITEM_C() };
    p.auxSet.lstState = { 1, 1 };
    p.lstAuxBlock.append(AUX_BLOCK());
    p.lstDigitalCh.clear();

    // ResetDefault reports PARAM_CHANGE_ALL instead of a mask of what actually moved.
    QCOMPARE(p.ResetDefault(), PARAM_CHANGE_ALL);
    QCOMPARE(p.ChannelLabel(3), QStringLiteral("Pump"));
    QCOMPARE(p.iDeviceNum, 2);
    QCOMPARE(p.iChannelNum, 8);
    QCOMPARE(p.llMemorySize, 1600000000);
    QCOMPARE(p.lstVoltDiv.size(), 10);
    QCOMPARE(p.llWindowStart, 5);
    QCOMPARE(p.iSlotAux, 9);
    QCOMPARE(p.auxSet.lstItems.size(), 2);
    // aux states are neither kept nor cleared: each entry becomes 2, and the list length follows
    // lstItems.
    QCOMPARE(p.auxSet.lstState, QList<qint32>({ 2, 2 }));

    QCOMPARE(p.llSampleRate, 10000000);
    QCOMPARE(p.iAdcBits, 8);
    QCOMPARE(p.uModeFlags, 0u);
    QCOMPARE(p.llChVoltDiv[7], 1000000);
    QVERIFY(p.lstAuxBlock.isEmpty());
    QCOMPARE(p.lstDigitalCh.size(), 8);
    // Rate lists follow the reset 8-bit, non-roll settings.
    QCOMPARE(p.lstSampleRate, kRates200M);
}

// Default offsets differ per channel and are not all zero. The rows sample the first bank (0 to
// 7), the second bank from channel 8, and the last slot, 255.
void TestCtrlPanelParam::resetOffsets_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("offset");
    QTest::newRow("ch0") << 0 << 1.0;
    QTest::newRow("ch1") << 1 << -2.0;
    QTest::newRow("ch6") << 6 << 0.0;
    QTest::newRow("ch7") << 7 << -4.0;
    QTest::newRow("ch8 second bank") << 8 << 1.5;
    QTest::newRow("ch14") << 14 << 0.5;
    QTest::newRow("ch255") << 255 << -3.5;
}

void TestCtrlPanelParam::resetOffsets()
{
    QFETCH(int, channel);
    QFETCH(double, offset);
    CtrlPanelParam p;
    // 42 is a value no default uses, so a pass shows that ResetDefault rewrote this slot.
    p.dbChOffset[channel] = 42.0;
    p.ResetDefault();
    QCOMPARE(p.dbChOffset[channel], offset);
}

void TestCtrlPanelParam::setChannelCount()
{
    CtrlPanelParam p = filled();
    p.SetChannelCount(2, 8);
    QCOMPARE(p.iDeviceNum, 2);
    QCOMPARE(p.iChannelNum, 8);
    // With 8 channels, pane words below the count become 0xFFFFFFFF and every slot from 8 through
    // 255 becomes 0. The rate lists are rebuilt as part of the call.
    QCOMPARE(p.uChPane[7], 0xFFFFFFFFu);
    QCOMPARE(p.uChPane[8], 0u);
    QCOMPARE(p.uChPane[255], 0u);
    QCOMPARE(p.lstSampleRate, kRates200M);
}

void TestCtrlPanelParam::rebuildRateLists_data()
{
    QTest::addColumn<QList<qint64>>("modeRows"); // rate, disp, bits, max channels, flags per mode
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("roll");
    QTest::addColumn<qint64>("maxDisp");
    QTest::addColumn<quint32>("channelsOn"); // of 4 channels on one device
    QTest::addColumn<QList<qint64>>("rates");
    QTest::addColumn<QList<qint64>>("dispRates");

    // m200 is the first mode of filled().
    const QList<qint64> m200 = { 200000000, 2000000000, 8, 4, 0 };
    // Display rates extend the top by doubling while both the mode's display cap (2e9) and
    // llMaxDispSampleRate allow it: 4e8, 8e8, 1.6e9. The next, 3.2e9, exceeds both.
    QTest::newRow("8 bit 200M") << m200 << 8 << false << qint64(2000000000) << 0xFu << kRates200M
                                << kRates200M + QList<qint64> { 400000000, 800000000, 1600000000 };
    QTest::newRow("roll") << m200 << 8 << true << qint64(2000000000) << 0xFu << kRatesRoll << kRatesRoll;
    // With maxDisp at 5e8, only 4e8 fits above the 2e8 top.
    QTest::newRow("display cap of the record") << m200 << 8 << false << qint64(500000000) << 0xFu
                                               << kRates200M << kRates200M + QList<qint64> { 400000000 };
    // When the mode's display cap equals its rate, no display rate is added above the top.
    QTest::newRow("display cap of the mode") << QList<qint64> { 200000000, 200000000, 8, 4, 0 } << 8 << false
                                             << qint64(2000000000) << 0xFu << kRates200M << kRates200M;
    // Mode flags 3 add 2× and 4× the top (4e8, 8e8) to the sample rates themselves. The display
    // list is the same as in the first row.
    QTest::newRow("twice and four times")
        << QList<qint64> { 200000000, 2000000000, 8, 4, 3 } << 8 << false << qint64(2000000000) << 0xFu
        << kRates200M + QList<qint64> { 400000000, 800000000 }
        << kRates200M + QList<qint64> { 400000000, 800000000, 1600000000 };
    // Roll ignores both the mode flags and the mode top and yields kRatesRoll.
    QTest::newRow("flags ignored in roll") << QList<qint64> { 200000000, 2000000000, 8, 4, 3 } << 8 << true
                                           << qint64(2000000000) << 0xFu << kRatesRoll << kRatesRoll;
    // With a top of 125e6, the standard steps stop at 5e6, followed by 25e6 and 62.5e6 (top/5 and
    // top/2) and the top itself. The display list adds 2 × 125e6 = 250e6, which equals maxDisp.
    QTest::newRow("top not a decade")
        << QList<qint64> { 125000000, 2000000000, 8, 4, 0 } << 8 << false << qint64(250000000) << 0xFu
        << QList<qint64> { 10, 25, 50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000,
               500000, 1000000, 2500000, 5000000, 25000000, 62500000, 125000000 }
        << QList<qint64> { 10, 25, 50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000,
               500000, 1000000, 2500000, 5000000, 25000000, 62500000, 125000000, 250000000 };
    // With no mode, or none of the requested bits, both rows expect a single 200,000,000 rate and
    // an empty display list.
    QTest::newRow("no mode") << QList<qint64> {} << 8 << false << qint64(2000000000) << 0xFu
                             << QList<qint64> { 200000000 } << QList<qint64> {};
    QTest::newRow("no mode of these bits") << m200 << 12 << false << qint64(2000000000) << 0xFu
                                           << QList<qint64> { 200000000 } << QList<qint64> {};
    // Two 8-bit modes: 1 GS/s for one channel, 500 MS/s for up to four.
    const QList<qint64> two = { 1000000000, 1000000000, 8, 1, 0, 500000000, 500000000, 8, 4, 0 };
    const QList<qint64> rates500M
        = { 10, 25, 50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000,
              2500000, 5000000, 10000000, 25000000, 50000000, 100000000, 250000000, 500000000 };
    const QList<qint64> rates1G
        = { 10, 25, 50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000, 500000, 1000000,
              2500000, 5000000, 10000000, 25000000, 50000000, 100000000, 250000000, 500000000, 1000000000 };
    // Mask 0x4 is channel 2 alone, which fits the mode limited to one channel.
    QTest::newRow("one channel picks the fast mode")
        << two << 8 << false << qint64(2000000000) << 0x4u << rates1G << rates1G;
    // Mask 0x5 is channels 0 and 2. Two channels exceed the fast mode's one-channel limit, so the
    // four-channel mode's 500M list is used.
    QTest::newRow("two channels pick the shared mode")
        << two << 8 << false << qint64(2000000000) << 0x5u << rates500M << rates500M;
    // Zero channels on is counted as one.
    QTest::newRow("no channel on counts as the fast mode")
        << two << 8 << false << qint64(2000000000) << 0x0u << rates1G << rates1G;
    // Three channels exceed both limits (1 and 2), and the row expects the first listed mode.
    QTest::newRow("too many channels fall back to the first mode")
        << QList<qint64> { 1000000000, 1000000000, 8, 1, 0, 500000000, 500000000, 8, 2, 0 } << 8 << false
        << qint64(2000000000) << 0x7u << rates1G << rates1G;
}

void TestCtrlPanelParam::rebuildRateLists()
{
    QFETCH(QList<qint64>, modeRows);
    QFETCH(int, bits);
    QFETCH(bool, roll);
    QFETCH(qint64, maxDisp);
    QFETCH(quint32, channelsOn);
    QFETCH(QList<qint64>, rates);
    QFETCH(QList<qint64>, dispRates);

    CtrlPanelParam p;
    // Reads modeRows in groups of five. The i + 4 test skips a trailing incomplete group, and an
    // empty list adds no mode.
    for (int i = 0; i + 4 < modeRows.size(); i += 5)
        p.lstAcqMode.append(mode(
            modeRows[i], modeRows[i + 1], int(modeRows[i + 2]), int(modeRows[i + 3]), int(modeRows[i + 4])));
    // Counts are set directly instead of through SetChannelCount, so the only rebuild is the
    // explicit one below, made after the bits, flags and channel mask are in place.
    p.iChannelNum = 4;
    p.iDeviceNum = 1;
    p.iAdcBits = bits;
    p.llMaxDispSampleRate = maxDisp;
    p.uModeFlags = roll ? PARAM_MODE_ROLL : 0;
    setChannelsOn(p, channelsOn);
    p.RebuildRateLists();
    QCOMPARE(p.lstSampleRate, rates);
    QCOMPARE(p.lstDispSampleRate, dispRates);
}

void TestCtrlPanelParam::keepRates_data()
{
    // offered is unsorted and contains 0 and a rate above the roll ceiling.
    QTest::addColumn<QList<qint64>>("offered"); // the instrument's own list
    QTest::addColumn<bool>("roll");
    QTest::addColumn<qint64>("rate"); // llSampleRate before
    QTest::addColumn<QList<qint64>>("rates");
    QTest::addColumn<qint64>("rateAfter");

    const QList<qint64> offered = { 100000, 20000, 1000000, 48000, 5000000, 0 };
    // In roll, 5e6 and 0 are dropped and the rest is sorted.
    QTest::newRow("roll: up to 1 MS/s, sorted")
        << offered << true << qint64(48000) << QList<qint64> { 20000, 48000, 100000, 1000000 }
        << qint64(48000);
    // Outside roll, 5e6 stays because it is below the 2e8 mode top; 0 is still dropped.
    QTest::newRow("not roll: up to the mode's top")
        << offered << false << qint64(1000000) << QList<qint64> { 20000, 48000, 100000, 1000000, 5000000 }
        << qint64(1000000);
    // 50000 is not offered, so the rate moves to 48000, the next lower entry.
    QTest::newRow("rate not offered: the next lower")
        << offered << true << qint64(50000) << QList<qint64> { 20000, 48000, 100000, 1000000 }
        << qint64(48000);
    QTest::newRow("rate below all: the lowest")
        << offered << true << qint64(10) << QList<qint64> { 20000, 48000, 100000, 1000000 } << qint64(20000);
    // The only offered rate lies above the roll ceiling, so nothing fits and the mode-derived
    // kRatesRoll list is used.
    QTest::newRow("none fits: the modes' rates")
        << QList<qint64> { 5000000 } << true << qint64(1000000) << kRatesRoll << qint64(1000000);
    QTest::newRow("no list: the modes' rates")
        << QList<qint64> {} << true << qint64(1000000) << kRatesRoll << qint64(1000000);
}

void TestCtrlPanelParam::keepRates()
{
    QFETCH(QList<qint64>, offered);
    QFETCH(bool, roll);
    QFETCH(qint64, rate);
    QFETCH(QList<qint64>, rates);
    QFETCH(qint64, rateAfter);

    CtrlPanelParam p = filled();
    p.iAdcBits = 8;
    // SetRollMode runs before llSampleRate is set, because entering roll lowers the rate (see
    // setRollMode) and would overwrite the row's value.
    p.SetRollMode(roll);
    p.llSampleRate = rate;
    const int iMask = p.KeepRates(offered);
    QCOMPARE(p.lstSampleRate, rates);
    QCOMPARE(p.llSampleRate, rateAfter);
    // The sample-rate bit is set exactly when the rate moved.
    QCOMPARE((iMask & PARAM_CHANGE_SAMPLERATE) != 0, rate != rateAfter);
    // The display list must begin with the kept rates.
    QCOMPARE(p.lstDispSampleRate.mid(0, rates.size()), rates);
    // Every listed rate can be chosen, also one off the usual steps.
    QVERIFY(p.SetSampleRate(rates.at(rates.size() / 2)) != 0);
    QCOMPARE(p.llSampleRate, rates.at(rates.size() / 2));
}

void TestCtrlPanelParam::rebuildRateLists_unusualCounts_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("rebuilt");
    // With zero devices, RebuildRateLists leaves the list as it was. Every other count, however
    // odd, rebuilds the normal 200M list.
    QTest::newRow("no device") << 0 << 4 << false;
    QTest::newRow("fewer channels than devices") << 4 << 2 << true;
    QTest::newRow("no channel") << 1 << 0 << true;
    QTest::newRow("negative channels") << 1 << -3 << true;
    QTest::newRow("negative devices") << -2 << 4 << true;
    QTest::newRow("more than 256 channels") << 1 << 100000 << true;
    QTest::newRow("more than 256 devices") << 1000 << 100000 << true;
    QTest::newRow("int extremes") << 1 << std::numeric_limits<int>::min() << true;
}

// The rate and length rules must divide by nothing and index nothing outside
// the 256 channel slots whatever counts a file or caller hands them.
void TestCtrlPanelParam::rebuildRateLists_unusualCounts()
{
    QFETCH(int, devices);
    QFETCH(int, channels);
    QFETCH(bool, rebuilt);

    CtrlPanelParam p = filled();
    // 7 appears in no built list, so its survival shows whether a rebuild ran.
    const QList<qint64> marker = { 7 };
    p.lstSampleRate = marker;
    p.iDeviceNum = devices;
    p.iChannelNum = channels;
    p.RebuildRateLists();
    QCOMPARE(p.lstSampleRate, rebuilt ? kRates200M : marker);

    // Even with nonsense counts, the length list is a non-empty selection from lstRecordLength.
    const QList<qint64> lengths = p.RecordLengthList();
    QVERIFY(!lengths.isEmpty());
    QVERIFY(lengths.size() <= p.lstRecordLength.size());
    QCOMPARE(p.SetChannelOn(0, false) & PARAM_CHANGE_CHANNEL, PARAM_CHANGE_CHANNEL);
    // This call has no check; the row passes as long as SetChannelCount returns with these counts.
    p.SetChannelCount(devices, channels);
}

void TestCtrlPanelParam::updateDispSampleRate_data()
{
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("timeDiv");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("roll");
    QTest::addColumn<qint64>("dispRate");

    // At the highest rate (200M) the display rate follows what the window needs.
    QTest::newRow("highest, needs 1e9")
        << qint64(200000000) << qint64(10000) << qint64(100) << false << qint64(800000000);
    // 16 × 1e11 / 1000 = 1.6e9, which is itself a display entry and is kept.
    QTest::newRow("highest, needs exactly 1.6e9")
        << qint64(200000000) << qint64(1000) << qint64(16) << false << qint64(1600000000);
    // 1 × 1e11 / 1e11 = 1, and the row expects 1 itself, although the list's lowest entry is 10.
    QTest::newRow("highest, needs less than any")
        << qint64(200000000) << qint64(100000000000) << qint64(1) << false << qint64(1);
    // Below the highest rate, the display rate equals the sample rate.
    QTest::newRow("not highest") << qint64(10000000) << qint64(1000) << qint64(100) << false
                                 << qint64(10000000);
    // In roll, 5e6 is capped to the 1e6 ceiling.
    QTest::newRow("roll caps") << qint64(5000000) << qint64(1000) << qint64(10000) << true << qint64(1000000);
}

void TestCtrlPanelParam::updateDispSampleRate()
{
    QFETCH(qint64, rate);
    QFETCH(qint64, timeDiv);
    QFETCH(qint64, length);
    QFETCH(bool, roll);
    QFETCH(qint64, dispRate);

    CtrlPanelParam p = filled();
    p.uModeFlags = roll ? PARAM_MODE_ROLL : 0;
    // Rebuilding first makes the lists match the roll flag. The other fields are then set
    // directly, so only UpdateDispSampleRate computes llDispSampleRate.
    p.RebuildRateLists();
    p.llSampleRate = rate;
    p.llTimeDiv = timeDiv;
    p.llRecordLength = length;
    p.UpdateDispSampleRate();
    QCOMPARE(p.llDispSampleRate, dispRate);
}

void TestCtrlPanelParam::recordLengthList_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("channels");
    QTest::addColumn<quint32>("channelsOn");
    QTest::addColumn<int>("bits");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<bool>("halfMemory");
    QTest::addColumn<bool>("roll");
    QTest::addColumn<qint64>("longest");

    // Memory 1.6e9 bits; lengths up to 200M points.
    QTest::newRow("8 bit one channel")
        << 1 << 4 << 0x1u << 8 << qint64(10000000) << false << false << qint64(200000000);
    QTest::newRow("8 bit two channels share 2")
        << 1 << 4 << 0x3u << 8 << qint64(10000000) << false << false << qint64(100000000);
    QTest::newRow("8 bit three channels share 4")
        << 1 << 4 << 0x7u << 8 << qint64(10000000) << false << false << qint64(50000000);
    // No channel on is counted like one channel.
    QTest::newRow("8 bit none on") << 1 << 4 << 0x0u << 8 << qint64(10000000) << false << false
                                   << qint64(200000000);
    QTest::newRow("12 bit slow shares 4 with one channel")
        << 1 << 4 << 0x1u << 12 << qint64(100000000) << false << false << qint64(25000000);
    QTest::newRow("12 bit fast one channel")
        << 1 << 4 << 0x1u << 12 << qint64(125000000) << false << false << qint64(100000000);
    QTest::newRow("16 bit shares 4") << 1 << 4 << 0x1u << 16 << qint64(125000000) << false << false
                                     << qint64(25000000);
    // Half memory halves the one-channel 2e8 to 1e8.
    QTest::newRow("half memory") << 1 << 4 << 0x1u << 8 << qint64(10000000) << true << false
                                 << qint64(100000000);
    QTest::newRow("roll caps at 10M")
        << 1 << 4 << 0x1u << 8 << qint64(1000000) << false << true << qint64(10000000);
    // With four channels on two devices, mask 0x5 expects the full 2e8 and mask 0x3 expects 1e8.
    QTest::newRow("two devices, one channel each")
        << 2 << 4 << 0x5u << 8 << qint64(10000000) << false << false << qint64(200000000);
    QTest::newRow("two devices, two on in one")
        << 2 << 4 << 0x3u << 8 << qint64(10000000) << false << false << qint64(100000000);
    // Zero devices and out-of-range channel counts expect 1e8 for two channels on, as with one
    // device. Negative channels with three devices expect 2e8.
    QTest::newRow("no device") << 0 << 4 << 0x3u << 8 << qint64(10000000) << false << false
                               << qint64(100000000);
    QTest::newRow("channels outside 1..256")
        << 1 << 5000 << 0x3u << 8 << qint64(10000000) << false << false << qint64(100000000);
    QTest::newRow("negative channels")
        << 3 << -1 << 0x3u << 8 << qint64(10000000) << false << false << qint64(200000000);
}

void TestCtrlPanelParam::recordLengthList()
{
    QFETCH(int, devices);
    QFETCH(int, channels);
    QFETCH(quint32, channelsOn);
    QFETCH(int, bits);
    QFETCH(qint64, rate);
    QFETCH(bool, halfMemory);
    QFETCH(bool, roll);
    QFETCH(qint64, longest);

    CtrlPanelParam p = filled();
    p.iDeviceNum = devices;
    p.iChannelNum = channels;
    setChannelsOn(p, channelsOn);
    p.iAdcBits = bits;
    p.llSampleRate = rate;
    p.fHalfMemory = halfMemory;
    p.uModeFlags = roll ? PARAM_MODE_ROLL : 0;

    // Entries above longest are dropped from the end of lstRecordLength, so longest acts as a
    // bound rather than a list entry. For example, 5e7 keeps entries up to 1e7.
    QList<qint64> expected = p.lstRecordLength;
    while (expected.last() > longest)
        expected.removeLast();
    QCOMPARE(p.RecordLengthList(), expected);
}

void TestCtrlPanelParam::setSampleRate_data()
{
    QTest::addColumn<quint32>("modeFlags");
    QTest::addColumn<qint64>("timeDiv");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<int>("mask");
    QTest::addColumn<qint64>("newRate");
    QTest::addColumn<qint64>("newTimeDiv");

    // Record length 10,000 points throughout.
    QTest::newRow("not in list") << 0u << qint64(100000000) << qint64(3000000) << 0 << qint64(10000000)
                                 << qint64(100000000);
    QTest::newRow("zero") << 0u << qint64(100000000) << qint64(0) << 0 << qint64(10000000)
                          << qint64(100000000);
    QTest::newRow("same window") << 0u << qint64(100000000) << qint64(10000000) << (APPLY | 0x2)
                                 << qint64(10000000) << qint64(100000000);
    QTest::newRow("slower widens window") << 0u << qint64(100000000) << qint64(1000000) << (APPLY | 0x3)
                                          << qint64(1000000) << qint64(1000000000);
    // With uModeFlags 0x10, the same change returns 0x3 without APPLY.
    QTest::newRow("0x30 drops the apply bit")
        << 0x10u << qint64(100000000) << qint64(1000000) << 0x3 << qint64(1000000) << qint64(1000000000);
    // At the 2e8 top, the rule gives 5e6. A shorter window of 1000 is kept, while the longer 1e8
    // shrinks to 5e6.
    QTest::newRow("highest rate keeps a shorter window")
        << 0u << qint64(1000) << qint64(200000000) << (APPLY | 0x2) << qint64(200000000) << qint64(1000);
    QTest::newRow("highest rate shortens a longer window")
        << 0u << qint64(100000000) << qint64(200000000) << (APPLY | 0x3) << qint64(200000000)
        << qint64(5000000);
    // 1e15 / 2.5e7 = 4e7, which is not in lstTimebase and is still stored.
    QTest::newRow("t need not be a timebase entry") << 0u << qint64(100000000) << qint64(25000000)
                                                    << (APPLY | 0x3) << qint64(25000000) << qint64(40000000);
}

void TestCtrlPanelParam::setSampleRate()
{
    QFETCH(quint32, modeFlags);
    QFETCH(qint64, timeDiv);
    QFETCH(qint64, rate);
    QFETCH(int, mask);
    QFETCH(qint64, newRate);
    QFETCH(qint64, newTimeDiv);

    CtrlPanelParam p = filled();
    p.uModeFlags = modeFlags;
    p.llTimeDiv = timeDiv;
    QCOMPARE(p.SetSampleRate(rate), mask);
    QCOMPARE(p.llSampleRate, newRate);
    QCOMPARE(p.llTimeDiv, newTimeDiv);
    // At 2e8, the display rate comes from the window rule tested in updateDispSampleRate. Every
    // other accepted rate must set the display rate equal to the sample rate.
    if (mask != 0) {
        const qint64 expectedDisp = rate == 200000000 ? p.llDispSampleRate : rate;
        QCOMPARE(p.llDispSampleRate, expectedDisp);
    }
}

void TestCtrlPanelParam::setTimeDiv_data()
{
    QTest::addColumn<quint32>("modeFlags");
    QTest::addColumn<qint64>("timeDiv");
    QTest::addColumn<int>("mask");
    QTest::addColumn<qint64>("newRate");
    QTest::addColumn<qint64>("newDisp");

    // timeDiv must be an lstTimebase entry: 3000 and 0 return 0 and change nothing.
    QTest::newRow("not a timebase entry") << 0u << qint64(3000) << 0 << qint64(10000000) << qint64(10000000);
    QTest::newRow("zero") << 0u << qint64(0) << 0 << qint64(10000000) << qint64(10000000);
    // 1e8 is already the current time/div, so the rate stays the same, yet the row still expects
    // mask 0x1.
    QTest::newRow("same rate") << 0u << qint64(100000000) << 0x1 << qint64(10000000) << qint64(10000000);
    // 1e15 / 1e6 = 1e9 exceeds the 2e8 top, so the rate is capped there. The display rate of 8e8
    // comes from the window rule, which needs 1e9.
    QTest::newRow("faster, capped at the highest rate")
        << 0u << qint64(1000000) << (APPLY | 0x3) << qint64(200000000) << qint64(800000000);
    // 1e15 / 1e10 = 1e5; with 0x20 set in uModeFlags, the same change drops APPLY.
    QTest::newRow("slower") << 0u << qint64(10000000000) << (APPLY | 0x3) << qint64(100000) << qint64(100000);
    QTest::newRow("0x30 drops the apply bit")
        << 0x20u << qint64(10000000000) << 0x3 << qint64(100000) << qint64(100000);
    QTest::newRow("much slower") << 0u << qint64(100000000000) << (APPLY | 0x3) << qint64(10000)
                                 << qint64(10000);
}

void TestCtrlPanelParam::setTimeDiv()
{
    QFETCH(quint32, modeFlags);
    QFETCH(qint64, timeDiv);
    QFETCH(int, mask);
    QFETCH(qint64, newRate);
    QFETCH(qint64, newDisp);

    CtrlPanelParam p = filled();
    p.uModeFlags = modeFlags;
    const qint64 oldTimeDiv = p.llTimeDiv;
    QCOMPARE(p.SetTimeDiv(timeDiv), mask);
    // The new time/div is stored whenever the mask is nonzero, including when the rate had to be
    // capped.
    QCOMPARE(p.llTimeDiv, mask ? timeDiv : oldTimeDiv);
    QCOMPARE(p.llSampleRate, newRate);
    QCOMPARE(p.llDispSampleRate, newDisp);
}

void TestCtrlPanelParam::setRecordLength_data()
{
    QTest::addColumn<int>("lengthMode");
    QTest::addColumn<quint32>("channelsOn");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("mask");
    QTest::addColumn<qint64>("newLength");
    QTest::addColumn<qint64>("newRate");
    QTest::addColumn<qint64>("newTimeDiv");

    // Every row starts from 10,000 points, rate 1e7 and time/div 1e8. lengthMode 1 keeps the
    // window and moves the rate; lengthMode 0 keeps the rate and moves the window.
    QTest::newRow("unchanged") << 1 << 0xFu << qint64(10000) << 0 << qint64(10000) << qint64(10000000)
                               << qint64(100000000);
    // 1e5 × 1e11 / 1e8 = 1e8 for the new rate; 1e3 points gives 1e6.
    QTest::newRow("keeps window, raises rate") << 1 << 0xFu << qint64(100000) << (APPLY | 0x6)
                                               << qint64(100000) << qint64(100000000) << qint64(100000000);
    QTest::newRow("keeps window, lowers rate")
        << 1 << 0xFu << qint64(1000) << (APPLY | 0x6) << qint64(1000) << qint64(1000000) << qint64(100000000);
    QTest::newRow("keeps rate, widens window") << 0 << 0xFu << qint64(100000) << (APPLY | 0x5)
                                               << qint64(100000) << qint64(10000000) << qint64(1000000000);
    // 5 lies below the first entry, so the length becomes 1000, and 1000 × 1e11 / 1e7 = 1e7 for
    // the window.
    QTest::newRow("clamped below the first")
        << 0 << 0xFu << qint64(5) << (APPLY | 0x5) << qint64(1000) << qint64(10000000) << qint64(10000000);
    // 150M is no list entry but lies within the 2e8 bound for one 8-bit channel, so it is stored
    // as given. Its window would be 1.5e12, past the last timebase entry 1e11, and the row expects
    // time/div 1e11 with rate 1e8.
    QTest::newRow("clamped to the longest allowed, no membership test")
        << 0 << 0x1u << qint64(150000000) << (APPLY | 0x7) << qint64(150000000) << qint64(100000000)
        << qint64(100000000000);
    // Four 8-bit channels bound lengths at 5e7, and the last list entry at or below that is 1e7.
    // The window is then 1e7 × 1e11 / 1e7 = 1e11.
    QTest::newRow("four channels cap the length")
        << 0 << 0xFu << qint64(150000000) << (APPLY | 0x5) << qint64(10000000) << qint64(10000000)
        << qint64(100000000000);
}

void TestCtrlPanelParam::setRecordLength()
{
    QFETCH(int, lengthMode);
    QFETCH(quint32, channelsOn);
    QFETCH(qint64, length);
    QFETCH(int, mask);
    QFETCH(qint64, newLength);
    QFETCH(qint64, newRate);
    QFETCH(qint64, newTimeDiv);

    CtrlPanelParam p = filled();
    p.iLengthMode = lengthMode;
    setChannelsOn(p, channelsOn);
    // Rebuilt after the channel flags change so the rate list matches the number of channels on.
    p.RebuildRateLists();
    QCOMPARE(p.SetRecordLength(length), mask);
    QCOMPARE(p.llRecordLength, newLength);
    QCOMPARE(p.llSampleRate, newRate);
    QCOMPARE(p.llTimeDiv, newTimeDiv);
}

void TestCtrlPanelParam::setAdcBits()
{
    CtrlPanelParam p = filled();
    // Asking for the current bits changes nothing and returns 0.
    QCOMPARE(p.SetAdcBits(8), 0);

    // At 12 bits, the list top becomes the 12-bit mode's 1e8.
    QCOMPARE(p.SetAdcBits(12), APPLY | 0x87);
    QCOMPARE(p.iAdcBits, 12);
    QCOMPARE(p.lstSampleRate.last(), 100000000);

    // 16 bits with four channels: length list capped at 1.6e9 / 16 / 4 = 25M points.
    p.llRecordLength = 100000000;
    // 0x30 in uModeFlags removes APPLY from the returned mask.
    p.uModeFlags = 0x30;
    QCOMPARE(p.SetAdcBits(16), 0x87);
    // 1e8 exceeds the 25M bound, so the length drops to 1e7, the last list entry at or below it.
    QCOMPARE(p.llRecordLength, 10000000);
    QCOMPARE(p.lstSampleRate.last(), 50000000);

    // A default-constructed object with no tables still accepts the switch.
    CtrlPanelParam empty;
    QCOMPARE(empty.SetAdcBits(12), APPLY | 0x86); // no timebase: SetTimeDiv adds nothing
}

void TestCtrlPanelParam::setChannelOn_data()
{
    QTest::addColumn<quint32>("channelsOn");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("roll");
    QTest::addColumn<bool>("extra");
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("rebuilt");

    // 0x100 is returned even when nothing changes. The rebuild and the 0x7 bits come only when the
    // number of channels on changes, with zero counted as one. Roll adds APPLY, and fExtraChange
    // adds 0x800.
    QTest::newRow("only channel off") << 0x1u << 0 << false << false << false << 0x100 << false;
    QTest::newRow("first channel on from none") << 0x0u << 2 << true << false << false << 0x100 << false;
    QTest::newRow("already on") << 0x1u << 0 << true << false << false << 0x100 << false;
    QTest::newRow("second channel on") << 0x1u << 1 << true << false << false << 0x107 << true;
    QTest::newRow("roll adds the apply bit") << 0x1u << 1 << true << true << false << (APPLY | 0x107) << true;
    QTest::newRow("extra change, same count") << 0x1u << 0 << false << false << true << 0x900 << false;
    QTest::newRow("extra change, new count") << 0x3u << 1 << false << false << true << 0x907 << true;
    // Channel 9 lies past the four channels: its flag and pane are still set, but the rate lists
    // are not rebuilt.
    QTest::newRow("channel beyond the count") << 0x1u << 9 << true << false << false << 0x100 << false;
}

void TestCtrlPanelParam::setChannelOn()
{
    QFETCH(quint32, channelsOn);
    QFETCH(int, channel);
    QFETCH(bool, on);
    QFETCH(bool, roll);
    QFETCH(bool, extra);
    QFETCH(int, mask);
    QFETCH(bool, rebuilt);

    CtrlPanelParam p = filled();
    setChannelsOn(p, channelsOn);
    // Roll is entered before the marker is placed, because entering roll rebuilds the rate list
    // itself.
    if (roll)
        p.SetRollMode(true);
    p.fExtraChange = extra;
    const QList<qint64> marker = { 7 };
    p.lstSampleRate = marker;

    QCOMPARE(p.SetChannelOn(channel, on), mask);
    QCOMPARE(p.IsChannelOn(channel), on);
    // The pane word becomes 1 or 0, replacing the 0xFFFFFFFF default.
    QCOMPARE(p.uChPane[channel], on ? 1u : 0u);
    QCOMPARE(p.lstSampleRate != marker, rebuilt);
}

void TestCtrlPanelParam::setRollMode_data()
{
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("newRate");
    QTest::addColumn<qint64>("newLength");
    QTest::addColumn<qint64>("newTimeDiv");

    // Roll lowers 2e8 to its 1e6 ceiling and 1e8 points to 1e7. The window is then 1e7 × 1e11 /
    // 1e6 = 1e12.
    QTest::newRow("fast and long are lowered") << qint64(200000000) << qint64(100000000) << qint64(1000000)
                                               << qint64(10000000) << qint64(1000000000000);
    // 1e4 × 1e11 / 1e3 = 1e12, so only the window moves.
    QTest::newRow("slow and short stay")
        << qint64(1000) << qint64(10000) << qint64(1000) << qint64(10000) << qint64(1000000000000);
    // With rate 0 the rule would divide by zero; the row expects the window to saturate at qint64
    // max instead.
    QTest::newRow("rate 0 saturates the window")
        << qint64(0) << qint64(10000) << qint64(0) << qint64(10000) << std::numeric_limits<qint64>::max();
}

void TestCtrlPanelParam::setRollMode()
{
    QFETCH(qint64, rate);
    QFETCH(qint64, length);
    QFETCH(qint64, newRate);
    QFETCH(qint64, newLength);
    QFETCH(qint64, newTimeDiv);

    CtrlPanelParam p = filled();
    p.llSampleRate = rate;
    p.llDispSampleRate = 800000000;
    p.llRecordLength = length;
    p.llAux1026 = 77;
    // Presetting 0x30 shows that entering roll adds bits (0x36) and leaving removes only those
    // (back to 0x30).
    p.uModeFlags = 0x30;
    QCOMPARE(p.SetRollMode(true), PARAM_CHANGE_ALL);
    QCOMPARE(p.uModeFlags, 0x36u);
    QCOMPARE(p.llSampleRate, newRate);
    // The display rate is forced to 1e6 whatever its starting value (8e8 here).
    QCOMPARE(p.llDispSampleRate, 1000000);
    QCOMPARE(p.llRecordLength, newLength);
    QCOMPARE(p.llAux1026, 0);
    QCOMPARE(p.llTimeDiv, newTimeDiv);
    QCOMPARE(p.lstSampleRate, kRatesRoll);

    QCOMPARE(p.SetRollMode(false), PARAM_CHANGE_ALL);
    QCOMPARE(p.uModeFlags, 0x30u);
    // Leaving roll keeps the lowered rate and rebuilds the non-roll list.
    QCOMPARE(p.llSampleRate, newRate);
    QCOMPARE(p.lstSampleRate, kRates200M);
}

void TestCtrlPanelParam::setVoltDivIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("channel");
    QTest::addColumn<quint32>("modeFlags");
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("mask");
    QTest::addColumn<qint64>("voltDiv");
    QTest::addColumn<double>("newOffset");

    // Probe 10x; lstVoltDiv[6] = 100,000 uV is the default scale; offsets within +-5 divisions of the base.
    QTest::newRow("same scale") << 6 << 0 << 0u << 1.0 << 0 << qint64(1000000) << 1.0;
    QTest::newRow("negative index") << -1 << 0 << 0u << 1.0 << 0 << qint64(1000000) << 1.0;
    QTest::newRow("index past the end") << 10 << 0 << 0u << 1.0 << 0 << qint64(1000000) << 1.0;
    // Channel 256 is rejected with mask 0; the body skips field checks because no such slot
    // exists.
    QTest::newRow("channel 256") << 5 << 256 << 0u << 1.0 << 0 << qint64(0) << 0.0;
    QTest::newRow("larger scale") << 7 << 0 << 0u << 1.0 << (APPLY | 0x10) << qint64(2000000) << 1.0;
    QTest::newRow("0x30 drops the apply bit") << 7 << 0 << 0x10u << 1.0 << 0x10 << qint64(2000000) << 1.0;
    // After the scale change, an offset of 6 divisions lies beyond ±5, so it clamps to 5 and the
    // mask gains 0x20.
    QTest::newRow("offset above the range")
        << 7 << 0 << 0u << 6.0 << (APPLY | 0x30) << qint64(2000000) << 5.0;
    QTest::newRow("offset below the range")
        << 3 << 0 << 0u << -7.5 << (APPLY | 0x30) << qint64(100000) << -5.0;
    // Channel -1 selects iCurrentChannel (2); entry 9 × 10 gives 1e7.
    QTest::newRow("current channel") << 9 << -1 << 0x30u << 0.0 << 0x10 << qint64(10000000) << 0.0;
}

void TestCtrlPanelParam::setVoltDivIndex()
{
    QFETCH(int, index);
    QFETCH(int, channel);
    QFETCH(quint32, modeFlags);
    QFETCH(double, offset);
    QFETCH(int, mask);
    QFETCH(qint64, voltDiv);
    QFETCH(double, newOffset);

    CtrlPanelParam p = filled();
    p.iCurrentChannel = 2;
    p.uModeFlags = modeFlags;
    // Resolves -1 the same way the call is expected to, so the right slot is checked.
    const int ch = channel == -1 ? 2 : channel;
    // Skips the write for channel 256, which has no slot.
    if (ch < PARAM_MAX_CHANNELS)
        p.dbChOffset[ch] = offset;
    QCOMPARE(p.SetVoltDivIndex(index, channel), mask);
    if (ch < PARAM_MAX_CHANNELS) {
        QCOMPARE(p.llChVoltDiv[ch], voltDiv);
        QCOMPARE(p.dbChOffset[ch], newOffset);
    }
}

void TestCtrlPanelParam::stepVoltDiv_data()
{
    QTest::addColumn<qint64>("voltDiv");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("mask");
    QTest::addColumn<qint64>("newVoltDiv");

    // Any positive direction moves up one list entry, and 0 or any negative moves down one. The
    // size of the number does not matter.
    QTest::newRow("up") << qint64(1000000) << 1 << (APPLY | 0x10) << qint64(2000000);
    QTest::newRow("up by any positive") << qint64(1000000) << 5 << (APPLY | 0x10) << qint64(2000000);
    QTest::newRow("down") << qint64(1000000) << 0 << (APPLY | 0x10) << qint64(500000);
    QTest::newRow("down by negative") << qint64(1000000) << -3 << (APPLY | 0x10) << qint64(500000);
    // The top is the last entry × 10 = 1e7 and the bottom the first × 10 = 1e4. No move returns 0.
    QTest::newRow("top end") << qint64(10000000) << 1 << 0 << qint64(10000000);
    QTest::newRow("bottom end") << qint64(10000) << -1 << 0 << qint64(10000);
    // A stored scale that is no list entry times the probe cannot be stepped.
    QTest::newRow("not a scale choice") << qint64(1234567) << 1 << 0 << qint64(1234567);
}

void TestCtrlPanelParam::stepVoltDiv()
{
    QFETCH(qint64, voltDiv);
    QFETCH(int, direction);
    QFETCH(int, mask);
    QFETCH(qint64, newVoltDiv);

    CtrlPanelParam p = filled();
    p.llChVoltDiv[1] = voltDiv;
    // A zero offset keeps the scale step from clamping the offset and adding 0x20.
    p.dbChOffset[1] = 0.0;
    QCOMPARE(p.StepVoltDiv(direction, 1), mask);
    QCOMPARE(p.llChVoltDiv[1], newVoltDiv);
}

void TestCtrlPanelParam::setOffsetDiv_data()
{
    QTest::addColumn<qint64>("voltDiv");
    QTest::addColumn<double>("divisions");
    QTest::addColumn<int>("mask");
    QTest::addColumn<double>("newOffset");

    // Base scale 100,000 uV (probe 10x); limits +-500,000 uV = +-5 divisions.
    QTest::newRow("inside") << qint64(1000000) << 2.5 << 0x20 << 2.5;
    // 1.0 equals channel 0's default offset, so nothing changes and the mask is 0.
    QTest::newRow("unchanged") << qint64(1000000) << 1.0 << 0 << 1.0;
    QTest::newRow("above") << qint64(1000000) << 9.0 << 0x20 << 5.0;
    QTest::newRow("below") << qint64(1000000) << -5.5 << 0x20 << -5.0;
    // When the scale matches no entry, no limit is found and the offset is stored unclamped.
    QTest::newRow("scale not a choice: unchecked") << qint64(1234567) << 50.0 << 0x20 << 50.0;
}

void TestCtrlPanelParam::setOffsetDiv()
{
    QFETCH(qint64, voltDiv);
    QFETCH(double, divisions);
    QFETCH(int, mask);
    QFETCH(double, newOffset);

    CtrlPanelParam p = filled();
    p.llChVoltDiv[0] = voltDiv;
    // Precondition for the "unchanged" row: channel 0's default offset is 1.0.
    QCOMPARE(p.dbChOffset[0], 1.0);
    QCOMPARE(p.SetOffsetDiv(divisions, 0), mask);
    QCOMPARE(p.dbChOffset[0], newOffset);
}

void TestCtrlPanelParam::stepOffset_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<int>("direction");
    QTest::addColumn<double>("newOffset");

    // Each row moves about a tenth of a division in the given direction, with 0 counted as down:
    // 0.25 gives 0.1, and 0.05 gives -0.1.
    QTest::newRow("down from 0.25") << 0.25 << -1 << 0.1;
    QTest::newRow("down from 0.1") << 0.1 << 0 << 0.0;
    QTest::newRow("down from 0.05") << 0.05 << -1 << -0.1;
    QTest::newRow("up from -0.25") << -0.25 << 1 << -0.1;
    // Moves stop at ±5, and a step at a limit leaves the offset unchanged.
    QTest::newRow("up from 4.95") << 4.95 << 1 << 5.0;
    QTest::newRow("up at the limit") << 5.0 << 1 << 5.0;
    QTest::newRow("down at the limit") << -5.0 << -1 << -5.0;
    // A value no integer type can hold still lands on the nearest limit, even when stepping up
    // from -1e300.
    QTest::newRow("far outside any integer") << 1e300 << 1 << 5.0;
    QTest::newRow("far below any integer") << -1e300 << 1 << -5.0;
}

void TestCtrlPanelParam::stepOffset()
{
    QFETCH(double, offset);
    QFETCH(int, direction);
    QFETCH(double, newOffset);

    CtrlPanelParam p = filled();
    p.iCurrentChannel = 3;
    p.dbChOffset[3] = offset;
    // -1 selects iCurrentChannel, which is 3.
    const int mask = p.StepOffset(direction, -1);
    QCOMPARE(p.dbChOffset[3], newOffset);
    // 0x20 is returned exactly when the offset moved.
    QCOMPARE(mask, offset == newOffset ? 0 : 0x20);
}

void TestCtrlPanelParam::setProbe_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<qint64>("voltDiv");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("mask");
    QTest::addColumn<qint64>("newVoltDiv");

    // The base scale (stored scale / old probe = 1e5) is kept and multiplied by the new factor: 1x
    // gives 1e5, 100x gives 1e7, and type 1 with factor 400 gives 4e7.
    QTest::newRow("1x") << 0 << qint64(1000000) << 0 << 1.0 << 0x110 << qint64(100000);
    QTest::newRow("100x") << 0 << qint64(1000000) << 0 << 100.0 << 0x110 << qint64(10000000);
    QTest::newRow("current 100 mV/A") << 0 << qint64(1000000) << 1 << 10.0 << 0x110 << qint64(1000000);
    QTest::newRow("current 2.5 mV/A") << 0 << qint64(1000000) << 1 << 400.0 << 0x110 << qint64(40000000);
    // A stored scale that is no list entry rejects the call, leaving the probe and type unchanged.
    QTest::newRow("scale not a choice") << 0 << qint64(1234567) << 0 << 1.0 << 0 << qint64(1234567);
    // Channels outside 0 to 255 are rejected.
    QTest::newRow("channel 256") << 256 << qint64(1000000) << 0 << 1.0 << 0 << qint64(1000000);
    QTest::newRow("channel -2") << -2 << qint64(1000000) << 0 << 1.0 << 0 << qint64(1000000);
}

void TestCtrlPanelParam::setProbe()
{
    QFETCH(int, channel);
    QFETCH(qint64, voltDiv);
    QFETCH(int, type);
    QFETCH(double, factor);
    QFETCH(int, mask);
    QFETCH(qint64, newVoltDiv);

    CtrlPanelParam p = filled();
    p.llChVoltDiv[0] = voltDiv;
    QCOMPARE(p.SetProbe(channel, type, factor), mask);
    QCOMPARE(p.llChVoltDiv[0], newVoltDiv);
    QCOMPARE(p.dbChProbe[0], mask ? factor : 10.0);
    QCOMPARE(p.iChProbeType[0], mask ? type : 0);
    // The offset in divisions is not touched by a probe change.
    QCOMPARE(p.dbChOffset[0], 1.0);
    // VoltDivBase is the stored scale divided by the probe: 1e5 after a change, or 1234567 / 10
    // truncated to 123456 after a rejection.
    QCOMPARE(p.VoltDivBase(0), mask ? 100000 : qint64(voltDiv / 10.0));
}

// iCurrentChannel can come from a file; a channel of -1 must not reach past the slots.
void TestCtrlPanelParam::channelOutOfRange()
{
    // -7, 256 and 100000 all lie outside slots 0 to 255.
    for (int current : { -7, 256, 100000 }) {
        CtrlPanelParam p = filled();
        p.iCurrentChannel = current;
        // The serialized image serves as a snapshot of the whole state.
        const QByteArray before = p.WriteStream();
        // Every channel argument of -1 resolves to the out-of-range current channel and must
        // return 0.
        QCOMPARE(p.SetChannelOn(-1, false), 0);
        QCOMPARE(p.SetVoltDivIndex(3, -1), 0);
        QCOMPARE(p.StepVoltDiv(1, -1), 0);
        QCOMPARE(p.SetOffsetDiv(1.0, -1), 0);
        QCOMPARE(p.StepOffset(1, -1), 0);
        QCOMPARE(p.SetProbe(-1, 0, 1.0), 0);
        QCOMPARE(p.VoltDivBase(-1), 0);
        QCOMPARE(p.WriteStream(), before);
    }
}

void TestCtrlPanelParam::channelLabel_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QByteArray>("stored");

    // Rows imply at most 63 bytes of UTF-8 in the slot, and a cut never splits a multi-byte
    // character.
    QTest::newRow("ascii") << QStringLiteral("Pressure") << QByteArray("Pressure");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("63 bytes fit") << QString(63, QLatin1Char('x')) << QByteArray(63, 'x');
    QTest::newRow("64 bytes cut") << QString(64, QLatin1Char('x')) << QByteArray(63, 'x');
    // 31 two-byte characters are 62 bytes; a 32nd would end at byte 64, so it goes whole.
    QTest::newRow("cut on a character boundary")
        << QString(40, QChar(0x00E9)) << QString(31, QChar(0x00E9)).toUtf8();
    // 59 + 4 = 63 bytes fits; 60 + 4 = 64 does not, so the whole four-byte sequence is dropped.
    QTest::newRow("four-byte character fits")
        << QString(59, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x94\x8B")
        << QByteArray(59, 'a') + "\xF0\x9F\x94\x8B";
    QTest::newRow("four-byte character cut")
        << QString(60, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x94\x8B") << QByteArray(60, 'a');
}

void TestCtrlPanelParam::channelLabel()
{
    QFETCH(QString, label);
    QFETCH(QByteArray, stored);

    CtrlPanelParam p;
    // Filling the slot with 'z' lets the check below prove that every byte after the stored text
    // is zeroed.
    std::memset(p.szChLabel[5], 'z', PARAM_LABEL_SIZE);
    // The first set reports PARAM_CHANGE_LABEL even for an empty label, because the slot held 'z'
    // bytes.
    QCOMPARE(p.SetChannelLabel(5, label), PARAM_CHANGE_LABEL);
    QCOMPARE(QByteArray(p.szChLabel[5]), stored);
    QVERIFY(std::all_of(
        p.szChLabel[5] + stored.size(), p.szChLabel[5] + PARAM_LABEL_SIZE, [](char c) { return c == 0; }));
    QCOMPARE(p.ChannelLabel(5), QString::fromUtf8(stored));
    // Setting the same label again returns 0.
    QCOMPARE(p.SetChannelLabel(5, label), 0);
    // The neighbouring slots must stay empty.
    QCOMPARE(p.szChLabel[4][0], '\0');
    QCOMPARE(p.szChLabel[6][0], '\0');
}

void TestCtrlPanelParam::copiesShareNothing()
{
    CtrlPanelParam source = filled();
    // Entries are appended so the copied lists are non-empty and the lambda can index [0].
    source.auxSet.lstItems.append(AUX_ITEM_C());
    source.auxSet.lstState.append(1);
    source.lstAuxBlock.append(AUX_BLOCK());
    const QByteArray image = source.WriteStream();
    const QList<qint64> rates = source.lstSampleRate;

    // Touches each kind of member: setters, plain lists, lists of structs, nested arrays, aux
    // block bytes and labels. Storage shared with the source would show up in the checks below.
    auto change = [](CtrlPanelParam &c) {
        c.SetAdcBits(12);
        c.SetChannelOn(0, false);
        c.lstVoltDiv[0] = 1;
        c.lstAcqMode[0].llMaxRate = 1;
        c.lstDigitalCh[0].szName[0] = 'X';
        c.lstAuxItemA[0].strName += QLatin1String("changed");
        c.lstAuxItemB[0].llPairA[0] = 1;
        c.auxSet.lstItems[0].dbLevel[1][2] = 9.0;
        c.auxSet.lstState[0] = 9;
        c.lstAuxBlock[0].data[100] = 1;
        c.lstChAux[0].llAuxA = 1;
        c.SetChannelLabel(0, QStringLiteral("copy"));
    };

    // Both the copy constructor and copy assignment are exercised.
    CtrlPanelParam copy(source);
    change(copy);
    CtrlPanelParam assigned;
    assigned = source;
    change(assigned);

    // An unchanged source image shows that no change reached it.
    QCOMPARE(source.WriteStream(), image);
    QCOMPARE(source.lstSampleRate, rates);
    QCOMPARE(source.lstVoltDiv.first(), 1000);
    QCOMPARE(source.lstAcqMode.first().llMaxRate, 200000000);
    QCOMPARE(source.auxSet.lstState.first(), 1);
    QCOMPARE(source.auxSet.lstItems.first().dbLevel[1][2], 0.5);
    QCOMPARE(int(source.lstAuxBlock.first().data[100]), 0);
    QCOMPARE(source.lstChAux.first().llAuxA, 1000);
    // The copy really took the change: its 12-bit list tops at 1e8.
    QCOMPARE(copy.lstSampleRate.last(), 100000000);
    QCOMPARE(assigned.ChannelLabel(0), QStringLiteral("copy"));
}

void TestCtrlPanelParam::displayLayout_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("panes");
    QTest::addColumn<QString>("name");
    // Layout codes map to pane counts and names. Codes outside the table, such as 8 and -1, give
    // one pane named "1x1".
    QTest::newRow("0") << 0 << 1 << "1x1";
    QTest::newRow("2") << 2 << 2 << "1x2";
    QTest::newRow("3") << 3 << 4 << "2x2";
    QTest::newRow("4") << 4 << 3 << "3x1";
    QTest::newRow("7") << 7 << 4 << "1x4";
    QTest::newRow("8 counts as one pane") << 8 << 1 << "1x1";
    QTest::newRow("-1 counts as one pane") << -1 << 1 << "1x1";
}

void TestCtrlPanelParam::displayLayout()
{
    QFETCH(int, layout);
    QFETCH(int, panes);
    QFETCH(QString, name);
    // Both functions are static and need no object.
    QCOMPARE(CtrlPanelParam::DisplayPaneCount(layout), panes);
    QCOMPARE(CtrlPanelParam::DisplayLayoutName(layout), name);
}

// QTEST_GUILESS_MAIN runs the tests under QCoreApplication. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestCtrlPanelParam)
#include "tst_ctrlpanelparam.moc"
