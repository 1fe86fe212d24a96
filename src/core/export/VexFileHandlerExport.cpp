#include "core/logfile/VexFileHandler.h"

#include "core/export/NumberText.h"
#include "core/export/WaveBase.h"
#include "core/params/ValueFormat.h"

#include <QFile>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct EXPORT_CHANNEL
{
    int iIndex = 0;
    std::unique_ptr<WaveBase> pWave;
    qint64 iCount = 0;
    double dbScale = 0.0; // microvolts per code
    double dbOffset = 0.0; // microvolts
};

// Output buffer written in large chunks; remembers the first failed write.
class ExportSink
{
public:
    explicit ExportSink(QFile &file)
        : file(file)
        , buffer(CAPACITY)
    {
    }

    char *reserve(size_t iBytes)
    {
        if (iUsed + iBytes > buffer.size()) {
            flush();
            if (iBytes > buffer.size())
                buffer.resize(iBytes);
        }
        return buffer.data() + iUsed;
    }
    void commit(char *pEnd) { iUsed = size_t(pEnd - buffer.data()); }
    void append(const QByteArray &ba)
    {
        char *p = reserve(size_t(ba.size()));
        std::memcpy(p, ba.constData(), size_t(ba.size()));
        commit(p + ba.size());
    }
    void flush()
    {
        if (iUsed > 0 && !fFailed && file.write(buffer.data(), qint64(iUsed)) != qint64(iUsed))
            fFailed = true;
        iUsed = 0;
    }
    bool failed() const { return fFailed; }

private:
    static constexpr size_t CAPACITY = 4 << 20;
    QFile &file;
    std::vector<char> buffer;
    size_t iUsed = 0;
    bool fFailed = false;
};

bool cancelled(const FILE_CANCEL_FLAG *pCancel)
{
    return pCancel && pCancel->load(std::memory_order_relaxed);
}

// Label and unit go in through one substitution, so a label holding "%1" or
// "%2" appears as typed.
QString headerCell(int iChannel, const QString &strLabel, const QString &strUnit)
{
    if (strLabel.isEmpty())
        return VexFileHandler::tr("Ch %1 (%2)").arg(QString::number(iChannel + 1), strUnit);
    return QStringLiteral("%1 (%2)").arg(strLabel, strUnit);
}

// Channels that go into the table: present, switched on, with their device
// buffer and conversion record in the record.
std::vector<EXPORT_CHANNEL> exportChannels(
    const CONFIG_LOG &config, const WAVE_DATA &wave, const FILE_CANCEL_FLAG *pCancel)
{
    std::vector<EXPORT_CHANNEL> channels;
    const int n = wave.listChannelType.size();
    for (int i = 0; i < n && !cancelled(pCancel); ++i) {
        if (wave.listChannelType.at(i) == 0)
            continue;
        if (i < PARAM_MAX_CHANNELS && (config.ullChFlags[i] & CH_FLAG_OFF))
            continue;
        qint64 iLen = 0;
        if (wave.iChannelsPerDevice <= 0 || !wave.buffer(i / wave.iChannelsPerDevice, &iLen))
            continue;
        if (i >= wave.listChannelCal.size())
            continue;
        const CHANNEL_CAL &cal = wave.listChannelCal.at(i);
        EXPORT_CHANNEL ch;
        ch.iIndex = i;
        ch.pWave.reset(createWave(&wave, i));
        ch.iCount = ch.pWave->sampleCount();
        ch.dbScale = cal.e * cal.c * 1e6;
        ch.dbOffset = (cal.c * cal.a - cal.b) * cal.e * 1e6;
        channels.push_back(std::move(ch));
    }
    return channels;
}

// Unit suffixes are a few bytes: a plain loop beats a library copy here.
char *appendText(char *p, const QByteArray &ba)
{
    for (const char c : ba)
        *p++ = c;
    return p;
}

int exportTable(const QString &strPath, char cSeparator, const CONFIG_LOG *pConfig, const WAVE_DATA *pWave,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel)
{
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return VexFileHandler::EXPORT_OPEN_FAILED;
    if (!pConfig || !pWave || pWave->listChannelType.isEmpty())
        return VexFileHandler::EXPORT_NO_CHANNEL;
    const std::vector<EXPORT_CHANNEL> channels = exportChannels(*pConfig, *pWave, pCancel);
    if (channels.empty())
        return VexFileHandler::EXPORT_NO_CHANNEL;

    const bool fTime = pConfig->fIncludeTimestamp;
    const bool fUnit = pConfig->fIncludeUnit;
    const QString strUnit = mapVoltageUnit.value(pConfig->iVoltageUnit);
    const QByteArray baUnit = fUnit ? strUnit.toLocal8Bit() : QByteArray();
    const QByteArray baTimeUnit = fUnit ? QByteArrayLiteral("ms") : QByteArray();
    const double dbFactor = std::pow(10.0, -3.0 * pConfig->iVoltageUnit);
    ExportSink sink(file);

    if (pConfig->fIncludeHeader) {
        QStringList slCells;
        if (fTime)
            slCells << VexFileHandler::tr("Timestamp");
        for (const EXPORT_CHANNEL &ch : channels) {
            if (cancelled(pCancel))
                break;
            slCells << headerCell(ch.iIndex, pConfig->ChannelLabel(ch.iIndex), strUnit);
        }
        sink.append(slCells.join(QLatin1Char(cSeparator)).toLocal8Bit() + "\r\n");
    }

    const WaveBase &reference = *channels.front().pWave;
    const qint64 iRows = reference.sampleCount();
    const qint64 iStep = qMax<qint64>(1, iRows / 20);
    const double dbDeviceOffset = double(pWave->iDeviceTimeOffset);
    const size_t iCellMax = NumberText::MaxLength + size_t(qMax(baUnit.size(), baTimeUnit.size())) + 1;
    const size_t iRowMax = (channels.size() + 1) * iCellMax + 2;

    for (qint64 j = 0; j < iRows && !cancelled(pCancel); ++j) {
        char *p = sink.reserve(iRowMax);
        bool fColumn = false;
        if (fTime) {
            const double dbMs = (reference.indexToTime(j) - dbDeviceOffset) / 1e9;
            p = appendText(NumberText::formatG(p, dbMs, 12), baTimeUnit);
            fColumn = true;
        }
        for (const EXPORT_CHANNEL &ch : channels) {
            if (cancelled(pCancel))
                break;
            if (fColumn)
                *p++ = cSeparator;
            fColumn = true;
            // A channel shorter than the time reference leaves its cell empty.
            if (j >= ch.iCount)
                continue;
            const double v = (double(ch.pWave->sampleCode(j)) * ch.dbScale - ch.dbOffset) * dbFactor;
            p = appendText(NumberText::formatG(p, v, 9), baUnit);
        }
        *p++ = '\r';
        *p++ = '\n';
        sink.commit(p);
        if (pProgress && (j + 1) % iStep == 0) {
            const double dbPercent = pProgress->dbPercent.load(std::memory_order_relaxed);
            pProgress->dbPercent.store(qMin(100.0, dbPercent + 5.0), std::memory_order_relaxed);
        }
        if (sink.failed())
            break;
    }

    sink.flush();
    if (pProgress)
        pProgress->iFileIndex.store(1, std::memory_order_relaxed);
    if (sink.failed() || !file.flush())
        return VexFileHandler::EXPORT_WRITE_FAILED;
    file.close();
    return file.error() == QFileDevice::NoError ? VexFileHandler::EXPORT_OK
                                                : VexFileHandler::EXPORT_WRITE_FAILED;
}

} // namespace

int VexFileHandler::exportTxt(const QString &strPath, const CONFIG_LOG *pConfig, const WAVE_DATA *pWave,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel)
{
    return exportTable(strPath, '\t', pConfig, pWave, pProgress, pCancel);
}

int VexFileHandler::exportCsv(const QString &strPath, const CONFIG_LOG *pConfig, const WAVE_DATA *pWave,
    FILE_SAVE_PROGRESS *pProgress, FILE_CANCEL_FLAG *pCancel)
{
    return exportTable(strPath, ',', pConfig, pWave, pProgress, pCancel);
}

QString VexFileHandler::exportResultText(int iResult)
{
    switch (iResult) {
    case EXPORT_OK:
        return QString();
    case EXPORT_OPEN_FAILED:
        return tr("the output cannot be opened for writing");
    case EXPORT_NO_CHANNEL:
        return tr("no channel to export (the log holds no recorded channel that is on)");
    default:
        return tr("writing the output failed (disk full or device gone)");
    }
}
