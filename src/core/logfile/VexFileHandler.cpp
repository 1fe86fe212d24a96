#include "core/logfile/VexFileHandler.h"

#include "core/logfile/FrameFormat.h"
#include "core/platform/DiskIo.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <iterator>

namespace {

constexpr qint64 SPAN_NUMERATOR = 10000000000000000LL; // 10^16: 10,000 points in picoseconds
constexpr qint64 FALLBACK_RATE = 10000000;

// A log describes its samples as one buffer whatever the block carried, so the
// descriptor written at creation and the one written at finalisation have the
// same stored length.
WAVE_DATA logDescriptor(const WAVE_DATA &w)
{
    WAVE_DATA d = w;
    d.listDataLen = { w.listDataLen.value(0) };
    d.listDataPtr = { nullptr };
    return d;
}

bool writeLittleEndian64(QFile &f, qint64 iPos, qint64 iValue)
{
    const qint64 iLe = qToLittleEndian(iValue);
    return f.seek(iPos) && f.write(reinterpret_cast<const char *>(&iLe), 8) == 8;
}

// Where the descriptor starts and how long it is, as the file itself says.
bool locateDescriptor(QFile &f, qint64 *pOffset, qint64 *pLength)
{
    QDataStream ds(&f);
    quint32 uFormat = 0, uKind = 0;
    qint32 iDevices = 0;
    ds >> uFormat >> uKind;
    if (ds.status() != QDataStream::Ok || uFormat > LOG_HEADER_FORMAT || uKind != LOG_FILE_KIND)
        return false;
    if (!f.seek(LOG_OFFSET_DEVICES - 4))
        return false;
    ds >> iDevices;
    const qint64 iConfig = LOG_OFFSET_DEVICES + 16 * qint64(qMax(iDevices, 0));
    quint32 uParamLen = 0;
    if (ds.status() != QDataStream::Ok || !f.seek(iConfig))
        return false;
    ds >> uParamLen;
    const qint64 iParamLen = uParamLen == 0xFFFFFFFFu ? 0 : qint64(uParamLen);
    const qint64 iOffset = iConfig + iParamLen + LOG_CONFIG_FIXED_SIZE;
    if (ds.status() != QDataStream::Ok || !f.seek(iOffset))
        return false;
    WAVE_DATA old;
    if (readWaveDescriptor(old, ds, nullptr) != WAVE_READ_OK)
        return false;
    *pOffset = iOffset;
    *pLength = f.pos() - iOffset;
    return true;
}

// Bytes of the smallest run of whole frames of the log's samples: a roll
// frame holding every channel on, or two of them when a frame is not a whole
// number of bytes. 1 when the layout is unknown.
int frameBits(const WAVE_DATA &w)
{
    return FrameFormat::firstRollLayout(w.listChannelType).iFrameBits;
}

qint64 frameUnitBytes(const WAVE_DATA &w)
{
    const int iFrameBits = frameBits(w);
    if (iFrameBits <= 0)
        return 1;
    return iFrameBits % 8 == 0 ? iFrameBits / 8 : iFrameBits / 4;
}

// Decides which sample bytes a log yields: all it states when the file holds
// them; the whole frames up to the end of the file for a segment never
// finalised (size field 0) or one cut inside its samples.
LOG_SALVAGE salvageSamples(const HEADER_LOG &h, WAVE_DATA &w, quint32 uCount, qint64 iAvailable)
{
    LOG_SALVAGE salvage;
    const qint64 iStated = w.listDataLen.value(0);
    salvage.iSampleBytes = iStated;
    if (uCount != 1 || w.listDataLen.size() != 1 || iStated < 0 || iAvailable < 0)
        return salvage; // the buffer reader reports what is wrong
    const bool fUnfinished = h.iFileSize == 0;
    if (!fUnfinished && iStated <= iAvailable)
        return salvage;
    const qint64 iUnit = frameUnitBytes(w);
    const qint64 iWhole = iAvailable / iUnit * iUnit;
    if (fUnfinished) {
        VexFileHandler::setFinalDescriptor(w);
        salvage.fUnfinished = true;
    } else {
        salvage.iStatedBytes = iStated;
        salvage.iMissingBytes = iStated - iWhole;
    }
    salvage.iSampleBytes = iWhole;
    salvage.iLeftBytes = iAvailable - iWhole;
    w.listDataLen[0] = iWhole;
    return salvage;
}

} // namespace

qint64 VexFileHandler::sampleFrames(const WAVE_DATA &w, qint64 iBytes)
{
    const int iFrameBits = frameBits(w);
    // In two steps: a size field near its maximum must not overflow.
    return iFrameBits > 0 ? iBytes / iFrameBits * 8 + iBytes % iFrameBits * 8 / iFrameBits : 0;
}

qint64 VexFileHandler::wholeFrameBytes(const WAVE_DATA &w)
{
    return frameUnitBytes(w);
}

QString VexFileHandler::sampleAmountText(const WAVE_DATA &w, qint64 iBytes)
{
    const qint64 iFrames = sampleFrames(w, iBytes);
    if (iFrames <= 0 || w.iSampleRate <= 0)
        return tr("%1 bytes").arg(iBytes);
    return tr("%1 bytes (%2 samples per channel, %3 s)")
        .arg(iBytes)
        .arg(iFrames)
        .arg(double(iFrames) / double(w.iSampleRate), 0, 'f', 3);
}

QString VexFileHandler::loadResultText(int iCode)
{
    switch (iCode) {
    case LOG_LOAD_OK:
        return QString();
    case LOG_LOAD_NOT_LOG:
        return tr("not a log file (code 1)");
    case LOG_LOAD_NEWER_FORMAT:
        return tr("written in a newer header format than this program reads (code 3)");
    case LOG_LOAD_BAD_PARAMS:
        return tr("its instrument parameters are damaged (code 4)");
    case LOG_LOAD_OPEN_FAILED:
        return tr("cannot be opened for reading (code 5)");
    case LOG_LOAD_TRUNCATED:
        return tr("ends inside its header, parameters or data descriptor (code 6)");
    case LOG_LOAD_BAD_DESCRIPTOR:
        return tr("its data descriptor is damaged (code 7)");
    case LOG_LOAD_NO_MEMORY:
        return tr("its samples do not fit into memory (code 8)");
    default:
        return tr("cannot be read (code %1)").arg(iCode);
    }
}

QString VexFileHandler::salvageText(const LOG_SALVAGE &salvage, const WAVE_DATA &w)
{
    if (salvage.fUnfinished)
        return tr("unfinished segment (never finalised): %1 read up to the end of the file")
            .arg(sampleAmountText(w, salvage.iSampleBytes));
    if (salvage.isCut())
        return tr("cut short: %1 of its samples are missing; the %2 before the cut were read")
            .arg(sampleAmountText(w, salvage.iMissingBytes), sampleAmountText(w, salvage.iSampleBytes));
    return QString();
}

bool VexFileHandler::createLogSegment(
    const QString &strPath, const HEADER_LOG &header, const CONFIG_LOG &config, const WAVE_DATA &w)
{
    QFile f(strPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream ds(&f);
    ds << quint32(LOG_HEADER_FORMAT) << quint32(LOG_FILE_KIND);
    // The size stays 0 until the segment is finalised.
    ds.writeRawData("\0\0\0\0\0\0\0\0", 8);
    ds << header.iVersion << header.iDeviceCount;
    for (int i = 0; i < header.iDeviceCount; ++i)
        ds << encodeSerial(header.strSerialList.value(i)) << header.listDeviceValue.value(i);
    bool fOk = ds.status() == QDataStream::Ok;
    fOk = fOk && writeLogConfig(config, ds, false);
    fOk = fOk && writeWaveData(logDescriptor(w), ds, true, false);
    fOk = f.flush() && fOk;
    f.close();
    return fOk && f.error() == QFileDevice::NoError;
}

void VexFileHandler::setFinalDescriptor(WAVE_DATA &w)
{
    w.uFlags = WAVE_FLAG_ROLL;
    w.iRecordLength = 10000;
    w.iAuxLength = 16384;
    // The spare value in front of block 1 is kept as the block carried it.
    std::fill(std::begin(w.block1), std::end(w.block1), 0);
    std::fill(std::begin(w.block2), std::end(w.block2), 0);
    w.iSpare2[0] = w.iSpare2[1] = 0;
    std::fill(std::begin(w.block3), std::end(w.block3), 0);
    w.iSpare3 = 0;
    std::fill(std::begin(w.iStartIndex), std::end(w.iStartIndex), 0);
    std::fill(std::begin(w.iDeviceArray2), std::end(w.iDeviceArray2), 0);
    w.iRecordSpan = SPAN_NUMERATOR / (w.iSampleRate > 0 ? w.iSampleRate : FALLBACK_RATE);
    w.iDeviceTimeOffset = 0;
    std::fill(std::begin(w.iSpare4), std::end(w.iSpare4), 0);
}

bool VexFileHandler::finalizeLogSegment(
    const QString &strPath, const HEADER_LOG &header, const CONFIG_LOG &config, WAVE_DATA &w)
{
    // The layout is taken from the file, not from the records, so that a patch
    // can only land where the creation put the descriptor.
    Q_UNUSED(header)
    QFile f(strPath);
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    qint64 iOffset = 0, iOldLength = 0;
    if (!locateDescriptor(f, &iOffset, &iOldLength))
        return false;

    setFinalDescriptor(w);

    // A descriptor of another length would overwrite samples or leave stale
    // bytes in front of them.
    const WAVE_DATA d = logDescriptor(w);
    if (waveDescriptorSize(d) != iOldLength)
        return false;

    bool fOk = writeLittleEndian64(f, iOffset - 8, config.iLogReserved);
    if (fOk && f.seek(iOffset)) {
        QDataStream ds(&f);
        fOk = writeWaveData(d, ds, true, false);
    } else {
        fOk = false;
    }
    fOk = f.flush() && fOk;
    fOk = fOk && writeLittleEndian64(f, LOG_OFFSET_FILE_SIZE, f.size());
    fOk = f.flush() && fOk;
    // On the disk before anyone renames the segment into a log.
    fOk = fOk && DiskIo::syncFileData(f.handle());
    f.close();
    return fOk && f.error() == QFileDevice::NoError;
}

int VexFileHandler::loadLogFile(
    const QString &strPath, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &w, LOG_SALVAGE *pSalvage)
{
    QFile f(strPath);
    if (!f.open(QIODevice::ReadOnly))
        return LOG_LOAD_OPEN_FAILED;
    return readLogFile(f, header, config, w, pSalvage, true);
}

int VexFileHandler::probeLogFile(
    const QString &strPath, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &w, LOG_SALVAGE *pSalvage)
{
    QFile f(strPath);
    if (!f.open(QIODevice::ReadOnly))
        return LOG_LOAD_OPEN_FAILED;
    return readLogFile(f, header, config, w, pSalvage, false);
}

// Header and configuration block; dev is left at the descriptor.
static int readLogHead(QIODevice &dev, HEADER_LOG &header, CONFIG_LOG &config)
{
    QDataStream ds(&dev);
    quint32 uFormat = 0, uKind = 0;
    ds >> uFormat;
    if (ds.status() != QDataStream::Ok)
        return LOG_LOAD_TRUNCATED;
    ds >> uKind;
    // Only a log's kind word makes a high format word a newer log; random
    // bytes and text are no log at all.
    if (uFormat > LOG_HEADER_FORMAT)
        return ds.status() == QDataStream::Ok && uKind == LOG_FILE_KIND ? LOG_LOAD_NEWER_FORMAT
                                                                        : LOG_LOAD_NOT_LOG;
    if (ds.status() != QDataStream::Ok)
        return LOG_LOAD_TRUNCATED;
    if (uKind != LOG_FILE_KIND)
        return LOG_LOAD_NOT_LOG;

    HEADER_LOG h;
    char le[8];
    if (ds.readRawData(le, 8) != 8)
        return LOG_LOAD_TRUNCATED;
    h.iFileSize = qFromLittleEndian<qint64>(le);
    ds >> h.iVersion >> h.iDeviceCount;
    if (ds.status() != QDataStream::Ok)
        return LOG_LOAD_TRUNCATED;
    if (h.iDeviceCount > 0 && 16 * qint64(h.iDeviceCount) > dev.bytesAvailable())
        return LOG_LOAD_TRUNCATED;
    for (int i = 0; i < h.iDeviceCount; ++i) {
        qint64 iSerial = 0, iValue = 0;
        ds >> iSerial >> iValue;
        h.strSerialList.append(decodeSerial(iSerial));
        h.listDeviceValue.append(iValue);
    }
    if (ds.status() != QDataStream::Ok)
        return LOG_LOAD_TRUNCATED;
    header = h;

    return readLogConfig(config, ds, false);
}

static int waveLoadCode(int iWaveRead)
{
    switch (iWaveRead) {
    case WAVE_READ_OK:
        return LOG_LOAD_OK;
    case WAVE_READ_BAD:
        return LOG_LOAD_BAD_DESCRIPTOR;
    case WAVE_READ_NO_MEMORY:
        return LOG_LOAD_NO_MEMORY;
    default:
        return LOG_LOAD_TRUNCATED;
    }
}

int VexFileHandler::readLogFile(QIODevice &dev, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &w,
    LOG_SALVAGE *pSalvage, bool fSamples)
{
    const int iCode = readLogHead(dev, header, config);
    if (iCode != LOG_LOAD_OK)
        return iCode;
    QDataStream ds(&dev);
    w.releaseBuffers();
    WAVE_DATA r = w;
    quint32 uCount = 0;
    int iRead = readWaveDescriptor(r, ds, &uCount);
    if (iRead == WAVE_READ_OK) {
        const qint64 iLeft = dev.isSequential() ? dev.bytesAvailable() : dev.size() - dev.pos();
        const LOG_SALVAGE salvage = salvageSamples(header, r, uCount, iLeft);
        if (fSamples)
            iRead = readWaveBuffers(r, uCount, ds);
        if (iRead == WAVE_READ_OK && pSalvage)
            *pSalvage = salvage;
    }
    if (iRead == WAVE_READ_OK)
        w = r;
    return waveLoadCode(iRead);
}

int VexFileHandler::readLogLayout(QIODevice &dev, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &w,
    quint32 *pBufferCount, LOG_SALVAGE *pSalvage)
{
    const int iCode = readLogHead(dev, header, config);
    if (iCode != LOG_LOAD_OK)
        return iCode;
    QDataStream ds(&dev);
    quint32 uCount = 0;
    const int iRead = readWaveDescriptor(w, ds, &uCount);
    if (pBufferCount)
        *pBufferCount = uCount;
    if (iRead == WAVE_READ_OK && pSalvage) {
        const qint64 iLeft = dev.isSequential() ? dev.bytesAvailable() : dev.size() - dev.pos();
        *pSalvage = salvageSamples(header, w, uCount, iLeft);
    }
    return waveLoadCode(iRead);
}

int VexFileHandler::checkLogSamples(QIODevice &dev, const WAVE_DATA &w, quint32 uBufferCount)
{
    if (uBufferCount > quint32(w.listDataLen.size()))
        return LOG_LOAD_BAD_DESCRIPTOR;
    qint64 iBytes = 0;
    for (quint32 i = 0; i < uBufferCount; ++i) {
        if (w.listDataLen.at(int(i)) < 0)
            return LOG_LOAD_BAD_DESCRIPTOR;
        iBytes += w.listDataLen.at(int(i));
    }
    return iBytes > dev.bytesAvailable() ? LOG_LOAD_TRUNCATED : LOG_LOAD_OK;
}
