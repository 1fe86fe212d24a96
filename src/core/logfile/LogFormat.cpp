/*
 * Holds the helpers for a log file's header and configuration block. The two Reset methods restore
 * defaults, and packVersion turns a dotted version into one 32-bit word. encodeSerial and
 * decodeSerial turn a serial into a masked number and back. writeLogConfig and readLogConfig
 * stream the parameter bytes and then the logger options, in a full or a shorter settings form,
 * and must be called with the same fSettingsForm for one block.
 */
#include "core/logfile/LogFormat.h"

#include <QIODevice>
#include <QtEndian>

namespace {

// Serials are stored XORed with this; changing it makes every existing log
// unreadable.
constexpr quint64 SERIAL_MASK = 0x3A6F1C9B52E8D407ULL;
// decodeSerial keeps the lowest eight decimal digits as the tail and reads everything above them
// as three-digit character codes.
constexpr quint64 SERIAL_TAIL = 100000000ULL; // the eight trailing digits

} // namespace

// iMaxWaveViewer goes back to 1, not 0, matching its member default.
void CONFIG_LOG::ResetLogOptions()
{
    fTimeLimit = false;
    fStorageLimit = false;
    iTimeValue = 0;
    dbStorageValue = 0.0;
    iTimeUnit = 0;
    iStorageUnit = 0;
    fOverwrite = false;
    iMaxWaveViewer = 1;
    fPreventSleep = false;
    fNoDiskWarning = false;
    fSkipDrain = false;
    iLogReserved = 0;
}

// Touches only the export options; the logger options and the parameters keep their values.
void CONFIG_LOG::ResetExportOptions()
{
    iFileType = 0;
    iSpareType[0] = iSpareType[1] = 0;
    fIncludeTimestamp = false;
    fIncludeHeader = false;
    fIncludeUnit = false;
    fSpareExport = false;
    iTimeFormat = 0;
    iVoltageUnit = 0;
    fSpareExport2[0] = fSpareExport2[1] = false;
    iSpareExport = 0;
    llSpareExport = 0;
}

// "1.2.10" packs to 0x0001020A. A part stops at its first non-digit, so "2a" counts as 2 and an
// empty part counts as 0.
qint32 packVersion(const QString &strText)
{
    quint32 uValue = 0;
    for (const QString &strPart : strText.split(QLatin1Char('.'))) {
        quint32 uPart = 0;
        for (QChar ch : strPart) {
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                break;
            uPart = uPart * 10 + quint32(ch.unicode() - '0');
        }
        uValue = (uValue << 8) | uPart;
    }
    return qint32(uValue);
}

// Letters become three-digit codes and other characters their digit value: "A12345678" becomes
// "065" + "12345678", which is 6512345678. decodeSerial turns this back into tail 12345678 and
// code 65.
qint64 encodeSerial(const QString &strSerial)
{
    QString strDigits;
    for (QChar ch : strSerial) {
        if (ch.isLetter()) {
            // Latin-1 code as a signed byte; anything wider counts as 0.
            const int iCode = ch.unicode() > 0xFF ? 0 : int(qint8(quint8(ch.unicode())));
            strDigits += QString::number(iCode).rightJustified(3, QLatin1Char('0'));
        } else {
            // digitValue gives -1 for a non-digit, and the '-' this puts into strDigits makes the
            // loop below store 0.
            strDigits += QString::number(ch.digitValue());
        }
    }
    // A minus sign or too many digits leaves nothing to store.
    quint64 uNumber = 0;
    for (QChar ch : qAsConst(strDigits)) {
        const quint64 uDigit = quint64(ch.unicode() - '0');
        // Checks before multiplying that uNumber * 10 + uDigit still fits in 64 bits; a non-digit
        // or an overflow stores 0.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9') || uNumber > (~0ULL - uDigit) / 10) {
            uNumber = 0;
            break;
        }
        uNumber = uNumber * 10 + uDigit;
    }
    return qint64(uNumber ^ SERIAL_MASK);
}

QString decodeSerial(qint64 iValue)
{
    const quint64 uValue = quint64(iValue) ^ SERIAL_MASK;
    const QString strTail = QString::number(uValue % SERIAL_TAIL);
    QString strLetters;
    for (quint64 uRest = uValue / SERIAL_TAIL; uRest != 0; uRest /= 1000)
        strLetters.prepend(QChar(ushort(uRest % 1000)));
    return strLetters + strTail;
}

bool writeLogConfig(const CONFIG_LOG &config, QDataStream &ds, bool fSettingsForm)
{
    // readLogConfig expects a 32-bit length here, with 0xFFFFFFFF for a null array, and then that
    // many parameter bytes.
    ds << config.WriteStream();
    ds << config.fTimeLimit << config.iTimeValue << config.iTimeUnit;
    ds << config.fStorageLimit << config.dbStorageValue << config.iStorageUnit;
    ds << config.fOverwrite << config.iMaxWaveViewer << config.fPreventSleep << config.fNoDiskWarning;
    if (!fSettingsForm) {
        ds << config.fSkipDrain;
        const qint64 iLe = qToLittleEndian(config.iLogReserved);
        // Written as raw little-endian bytes, so the stream's own byte order does not apply to
        // this field.
        ds.writeRawData(reinterpret_cast<const char *>(&iLe), 8);
    }
    return ds.status() == QDataStream::Ok;
}

int readLogConfig(CONFIG_LOG &config, QDataStream &ds, bool fSettingsForm)
{
    // The bytes still available let a stated length that runs past the end be rejected before
    // anything is allocated; with no device, any non-zero length counts as truncated.
    const qint64 iLeft = ds.device() ? ds.device()->bytesAvailable() : 0;
    quint32 uLen = 0;
    ds >> uLen;
    if (ds.status() != QDataStream::Ok)
        return LOG_LOAD_TRUNCATED;
    QByteArray block;
    // 0xFFFFFFFF stands for a null array, so the block stays empty and is still handed to
    // ReadStream.
    if (uLen != 0xFFFFFFFFu) {
        if (qint64(uLen) > iLeft - 4)
            return LOG_LOAD_TRUNCATED;
        block.resize(int(uLen));
        if (ds.readRawData(block.data(), int(uLen)) != int(uLen))
            return LOG_LOAD_TRUNCATED;
    }
    if (!config.ReadStream(block))
        return LOG_LOAD_BAD_PARAMS;

    // The options are taken only when all of them are there.
    struct
    {
        bool fTimeLimit, fStorageLimit, fOverwrite, fPreventSleep, fNoDiskWarning, fSkipDrain;
        qint64 iTimeValue;
        double dbStorageValue;
        qint32 iTimeUnit, iStorageUnit, iMaxWaveViewer;
    } o {};
    ds >> o.fTimeLimit >> o.iTimeValue >> o.iTimeUnit;
    ds >> o.fStorageLimit >> o.dbStorageValue >> o.iStorageUnit;
    ds >> o.fOverwrite >> o.iMaxWaveViewer >> o.fPreventSleep >> o.fNoDiskWarning;
    char le[8] = {};
    if (!fSettingsForm) {
        ds >> o.fSkipDrain;
        if (ds.readRawData(le, 8) != 8)
            return LOG_LOAD_TRUNCATED;
    }
    // QDataStream keeps a failed status after any short read, so one check here covers all the
    // reads above.
    if (ds.status() != QDataStream::Ok)
        return LOG_LOAD_TRUNCATED;

    config.fTimeLimit = o.fTimeLimit;
    config.iTimeValue = o.iTimeValue;
    config.iTimeUnit = o.iTimeUnit;
    config.fStorageLimit = o.fStorageLimit;
    config.dbStorageValue = o.dbStorageValue;
    config.iStorageUnit = o.iStorageUnit;
    config.fOverwrite = o.fOverwrite;
    config.iMaxWaveViewer = o.iMaxWaveViewer;
    config.fPreventSleep = o.fPreventSleep;
    config.fNoDiskWarning = o.fNoDiskWarning;
    if (!fSettingsForm) {
        config.fSkipDrain = o.fSkipDrain;
        config.iLogReserved = qFromLittleEndian<qint64>(le);
    }
    return LOG_LOAD_OK;
}
