/*
 * Builds a segment's summary by reading its data region from file in fixed pieces and feeding each
 * piece to SummaryBuilder, reporting progress after every piece. While reading, partial snapshots
 * are passed out at most every PARTIAL_MS. Only a completed build overwrites this object's
 * SegmentSummary part. Cancellation returns false with an empty error string, which sets it apart
 * from a read failure.
 */
#include "core/viewer/WaveSummary.h"

#include "core/summary/SummaryBuilder.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <vector>

bool WaveSummary::build(const LOG_SEGMENT &seg, const QVector<int> &listChannels,
    const std::function<void(double)> &fnProgress, const std::atomic<bool> *pCancel, QString *pError,
    const std::function<void(const SegmentSummary &)> &fnPartial)
{
    QElapsedTimer sinceShown;
    sinceShown.start();
    channels.clear();
    SummaryBuilder builder;
    QVector<int> listWanted;
    // Indices outside the decoders, and channels without a decoder, are dropped. If none remain,
    // each decoder gets an empty summary and the call succeeds without reading.
    for (int c : listChannels) {
        if (c >= 0 && c < seg.decoders.size() && !seg.decoders.at(c).isEmpty())
            listWanted.append(c);
    }
    if (listWanted.isEmpty()) {
        channels = QVector<CHANNEL_SUMMARY>(seg.decoders.size());
        return true;
    }
    builder.start(seg.descriptor, listWanted, seg.iDataLength);

    QFile f(seg.strPath);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(seg.iDataOffset)) {
        if (pError)
            *pError = f.errorString();
        return false;
    }
    // The buffer holds one piece, or the whole data region if that is smaller, and never less than
    // one byte.
    std::vector<quint8> piece(size_t(std::min<qint64>(READ_PIECE, std::max<qint64>(1, seg.iDataLength))));
    for (qint64 iPos = 0; iPos < seg.iDataLength; iPos += READ_PIECE) {
        if (pCancel && pCancel->load(std::memory_order_relaxed)) {
            if (pError)
                pError->clear();
            return false;
        }
        const qint64 iWant = std::min(READ_PIECE, seg.iDataLength - iPos);
        if (f.read(reinterpret_cast<char *>(piece.data()), iWant) != iWant) {
            if (pError)
                *pError = f.errorString();
            return false;
        }
        builder.feed(piece.data(), iWant);
        if (fnPartial && sinceShown.elapsed() >= PARTIAL_MS) {
            fnPartial(builder.snapshot());
            sinceShown.restart();
        }
        if (fnProgress)
            fnProgress(double(iPos + iWant) / double(seg.iDataLength));
    }
    static_cast<SegmentSummary &>(*this) = builder.finish();
    if (fnProgress)
        fnProgress(1.0);
    return true;
}
