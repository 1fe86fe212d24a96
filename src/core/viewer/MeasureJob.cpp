/*
 * Measures a range of a recording away from the window. run opens the segment files into a fresh
 * LogTimeline, and measure walks each requested view channel in pieces of READ_PIECE samples,
 * converts the codes to volts and feeds them to one WaveMeasure per channel. Progress counts
 * samples over all channels together. A bad view index, a cancel or a failed read ends with false.
 */
#include "core/viewer/MeasureJob.h"

#include "core/viewer/LogTimeline.h"

#include <algorithm>
#include <vector>

void MEASURE_JOB::run()
{
    LogTimeline tl;
    fOk = tl.open(listFiles, nullptr) == LOG_LOAD_OK && measure(tl);
}

bool MEASURE_JOB::measure(LogTimeline &tl)
{
    result.clear();
    // At least 1 so that an empty range cannot divide by zero when progress is stored.
    const qint64 iTotal = std::max<qint64>(1, (iEnd - iFirst) * listViews.size());
    qint64 iDone = 0;
    std::vector<qint32> codes;
    for (int k = 0; k < listViews.size(); ++k) {
        const int v = listViews.at(k);
        if (v < 0 || v >= tl.channels().size())
            return false;
        const VIEW_CHANNEL ch = tl.channels().at(v);
        WaveMeasure meter(listMin.value(k), listMax.value(k), tl.sampleRate(), levels);
        const qint64 iStop = std::min(iEnd, tl.sampleCount(v));
        for (qint64 i = std::max<qint64>(0, iFirst); i < iStop; i += READ_PIECE) {
            if (cancel.load() || !tl.readCodes(v, i, std::min(READ_PIECE, iStop - i), codes))
                return false;
            meter.addMapped(codes.data(), qint64(codes.size()), [&ch](qint32 c) { return ch.toVolts(c); });
            iDone += qint64(codes.size());
            progress.store(double(iDone) / double(iTotal));
        }
        result.append(meter.result());
    }
    return true;
}
