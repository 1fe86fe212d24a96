/*
 * Fills a LOG_SEGMENT from one file without reading its samples. VexFileHandler reads the header,
 * configuration and descriptor, and the file position after them marks where the samples begin.
 * One decoder per channel type is then made over the bytes that can actually be read.
 */
#include "core/viewer/LogSegment.h"

#include "core/logfile/VexFileHandler.h"

#include <QFile>

int LogSegmentReader::open(const QString &strPath, LOG_SEGMENT &seg)
{
    // The segment is reset first, so a failed open leaves only the path and no fields from an
    // earlier use.
    seg = LOG_SEGMENT();
    seg.strPath = strPath;
    QFile f(strPath);
    if (!f.open(QIODevice::ReadOnly))
        return LOG_LOAD_OPEN_FAILED;
    quint32 uBuffers = 0;
    VexFileHandler fh;
    const int iCode = fh.readLogLayout(f, seg.header, seg.config, seg.descriptor, &uBuffers);
    if (iCode != LOG_LOAD_OK)
        return iCode;
    seg.descriptor.listDataPtr.clear();
    // Only the first data block's length is used. A descriptor without one, or with a negative
    // length, is refused.
    if (uBuffers < 1 || seg.descriptor.listDataLen.isEmpty() || seg.descriptor.listDataLen.first() < 0)
        return LOG_LOAD_BAD_DESCRIPTOR;

    seg.iDataOffset = f.pos();
    seg.iStatedLength = seg.descriptor.listDataLen.first();
    const qint64 iAvailable = qMax<qint64>(0, f.size() - seg.iDataOffset);
    // An unfinished segment still carries the descriptor of its first block:
    // everything after it is samples.
    seg.fUnfinished = seg.header.iFileSize == 0;
    // A finalised file gets the smaller of the stated and present lengths, so a cut file decodes
    // only the bytes it holds.
    seg.iDataLength = seg.fUnfinished ? iAvailable : qMin(seg.iStatedLength, iAvailable);
    const QList<qint64> listLen { seg.iDataLength };
    for (int c = 0; c < seg.descriptor.listChannelType.size(); ++c)
        seg.decoders.append(SAMPLE_DECODER::forChannel(seg.descriptor, c, listLen));
    return LOG_LOAD_OK;
}
