// Feeds arbitrary bytes to CtrlPanelParam::ReadStream on a record whose
// capability tables are filled, then runs the operations that use what the
// block gave (counts, current channel, rates) and checks that what it wrote
// reads back to the same block.
#include "core/params/CtrlPanelParam.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

static CtrlPanelParam filledRecord()
{
    CtrlPanelParam p;
    p.lstAcqMode = { { 200000000, 2000000000, 8, 4, 0x1, 0 }, { 100000000, 1000000000, 12, 2, 0, 0 },
        { 50000000, 500000000, 16, 4, 0x2, 0 } };
    p.lstTimebase = { 1000, 2000, 5000, 10000, 100000, 1000000, 100000000, 1000000000 };
    p.lstRecordLength = { 1000, 10000, 100000, 1000000, 10000000, 100000000 };
    p.lstVoltDiv = { 1000, 2000, 5000, 10000, 100000, 1000000 };
    p.lstOffsetMax = { 100000, 200000, 500000, 1000000, 10000000, 100000000 };
    p.lstOffsetMin = { -100000, -200000, -500000, -1000000, -10000000, -100000000 };
    p.lstOffsetAux = { 0, 0, 0, 0, 0, 0 };
    p.llMemorySize = 8LL * 1024 * 1024 * 1024;
    p.SetChannelCount(1, 4);
    p.SetRollMode(true);
    return p;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const CtrlPanelParam base = filledRecord();
    const QByteArray block = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));

    CtrlPanelParam p = base;
    p.ReadStream(block);

    CtrlPanelParam q = p;
    q.RecordLengthList();
    q.SetRecordLength(q.llRecordLength / 2);
    q.SetAdcBits(q.iAdcBits == 8 ? 12 : 8);
    q.SetChannelOn(-1, false);
    q.SetChannelOn(-1, true);
    q.StepVoltDiv(1, -1);
    q.StepOffset(-1, -1);
    q.SetProbe(-1, 1, 100.0);
    q.SetRollMode(false);
    q.SetSampleRate(q.lstSampleRate.isEmpty() ? 0 : q.lstSampleRate.first());
    q.SetTimeDiv(q.llTimeDiv);

    // Whatever was read must survive its own stream form unchanged.
    const QByteArray written = p.WriteStream();
    CtrlPanelParam r = base;
    if (!r.ReadStream(written) || r.WriteStream() != written)
        abort();
    return 0;
}
