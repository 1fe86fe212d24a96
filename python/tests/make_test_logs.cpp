// Writes the logs the Python tests and benchmark read: the simulated
// instrument's samples in every roll layout, a triggered record, runs of
// several segments and a stacked run, or one large log written in pieces.
//
//   vexlog-make-logs fixtures DIR
//   vexlog-make-logs big PATH BITS CHANNELS BYTES
#include "../../tests/core/logfile/SimLogFile.h"

#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QtEndian>

#include <cstdio>

namespace {

constexpr qint64 RATE = 1000; // a full segment of a run below is 60 s
constexpr qint64 FULL_SEGMENT = 60 * RATE;

QList<int> firstChannels(int n)
{
    QList<int> lst;
    for (int c = 0; c < n; ++c)
        lst << c;
    return lst;
}

HEADER_LOG simHeader(const QString &strSerial)
{
    HEADER_LOG header;
    header.iVersion = packVersion(QStringLiteral("1.1.1"));
    header.iDeviceCount = 1;
    header.strSerialList = QStringList { strSerial };
    header.listDeviceValue = { 0 };
    return header;
}

// A triggered record of type 52 (four 8-bit channels, a frame per sample)
// whose device start index skips the first frames, finished as a log.
bool writeTriggered(const QString &strPath)
{
    CONFIG_LOG config = simLogConfig(8, { 0, 1, 2, 3 }, 1000000);
    constexpr int FRAMES = 5000, START = 3;
    QByteArray samples;
    for (int i = 0; i < FRAMES; ++i) {
        for (int c = 0; c < 4; ++c)
            samples.append(char(VexHwSim::sampleCode(c, i, 8)));
    }
    WAVE_DATA w;
    w.uFlags = 0;
    w.iSampleRate = config.llSampleRate;
    w.iRecordLength = FRAMES - START;
    w.iTimeOffset = 250000000; // the record starts 0.25 ms before its trigger
    w.iChannelsPerDevice = 4;
    w.iStartIndex[0] = START;
    for (int c = 0; c < 4; ++c) {
        w.listChannelCal << VexHwSim::channelCal(config, c);
        w.listChannelType << 52;
        w.listChannelAux << 0;
    }
    w.listDataPtr = { reinterpret_cast<quint8 *>(samples.data()) };
    w.listDataLen = { samples.size() };
    if (!VexFileHandler().createLogSegment(strPath, simHeader(QStringLiteral("Demo 1")), config, w))
        return false;
    // Finalising makes a roll stream of any record: the size field is set by hand.
    QFile f(strPath);
    if (!f.open(QIODevice::Append) || f.write(samples) != samples.size())
        return false;
    f.close();
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const qint64 llSize = qToLittleEndian(f.size());
    return f.seek(LOG_OFFSET_FILE_SIZE) && f.write(reinterpret_cast<const char *>(&llSize), 8) == 8;
}

bool writeFixtures(const QDir &dir)
{
    struct ROLL
    {
        const char *pszName;
        int iBits;
        QList<int> lstOn;
    };
    const ROLL rolls[] = {
        { "roll8_4ch.LOG", 8, { 0, 1, 2, 3 } },
        { "roll8_3ch.LOG", 8, { 0, 2, 3 } },
        { "roll12_1ch.LOG", 12, { 1 } },
        { "roll12_3ch.LOG", 12, { 0, 1, 3 } },
        { "roll12_4ch.LOG", 12, { 0, 1, 2, 3 } },
        { "roll16_1ch.LOG", 16, { 2 } },
        { "roll16_2ch.LOG", 16, { 1, 3 } },
        { "roll16_4ch.LOG", 16, { 0, 1, 2, 3 } },
    };
    bool fOk = true;
    for (const ROLL &r : rolls)
        fOk = fOk && writeSimLog(dir.filePath(r.pszName), simLogConfig(r.iBits, r.lstOn, 100000), 30001);
    fOk = fOk && writeTriggered(dir.filePath(QStringLiteral("triggered8.LOG")));

    // A run of three segments, a minute apart.
    const CONFIG_LOG run = simLogConfig(16, { 0, 2 }, RATE);
    fOk = fOk && writeSimLog(dir.filePath(QStringLiteral("J_2026-05-01T100000_0.LOG")), run, FULL_SEGMENT)
        && writeSimLog(dir.filePath(QStringLiteral("J_2026-05-01T100100_1.LOG")), run, FULL_SEGMENT)
        && writeSimLog(dir.filePath(QStringLiteral("J_2026-05-01T100200_2.LOG")), run, 1234);
    // A run whose segment 1 is missing.
    fOk = fOk && writeSimLog(dir.filePath(QStringLiteral("G_2026-05-01T110000_0.LOG")), run, FULL_SEGMENT)
        && writeSimLog(dir.filePath(QStringLiteral("G_2026-05-01T110200_2.LOG")), run, 500);
    // A stack of two instruments, two segments: CH 1, 2 on the head, CH 6, 7 on the second.
    const CONFIG_LOG head = simLogConfig(12, { 0, 1 }, RATE);
    const CONFIG_LOG second = simLogConfig(12, { 1, 2 }, RATE);
    const QString strHead = QStringLiteral("SN00000001"), strSecond = QStringLiteral("SN00000002");
    fOk = fOk
        && writeSimLog(
            dir.filePath(QStringLiteral("S_2026-05-02T090000_dev1_0.LOG")), head, FULL_SEGMENT, strHead)
        && writeSimLog(
            dir.filePath(QStringLiteral("S_2026-05-02T090000_dev2_0.LOG")), second, FULL_SEGMENT, strSecond)
        && writeSimLog(dir.filePath(QStringLiteral("S_2026-05-02T090100_dev1_1.LOG")), head, 2000, strHead)
        && writeSimLog(
            dir.filePath(QStringLiteral("S_2026-05-02T090100_dev2_1.LOG")), second, 2000, strSecond);
    // A segment a killed logger left behind.
    fOk = fOk
        && writeSimLog(dir.filePath(QStringLiteral("U_2026-05-03T080000_0.tmp")),
            simLogConfig(8, { 0 }, RATE), 7777, QStringLiteral("Demo 1"), false);
    return fOk;
}

// About llBytes of samples of the simulated instrument, written a piece at a time.
bool writeBig(const QString &strPath, int iBits, int iChannels, qint64 llBytes)
{
    const CONFIG_LOG config = simLogConfig(iBits, firstChannels(iChannels), 100000000);
    const int iFrameBits = VexHwSim::frameBits(config);
    const qint64 llSamples = (llBytes * 8 / iFrameBits) & ~qint64(1);
    constexpr qint64 PIECE = 1 << 20;
    WAVE_DATA w;
    w.iSampleRate = config.llSampleRate;
    w.iAuxRate = config.llSampleRate;
    w.iRecordLength = VexHwSim::samplesPerBlock(config.llSampleRate);
    w.iChannelsPerDevice = config.iChannelNum;
    const int iType = VexHwSim::typeCode(iBits, iChannels);
    for (int c = 0; c < config.iChannelNum; ++c) {
        w.listChannelCal << VexHwSim::channelCal(config, c);
        w.listChannelType << (c < iChannels ? iType : 0);
        w.listChannelAux << 0;
    }
    w.listDataPtr = { nullptr };
    w.listDataLen = { llSamples * iFrameBits / 8 };
    const HEADER_LOG header = simHeader(QStringLiteral("Demo 1"));
    VexFileHandler handler;
    if (!handler.createLogSegment(strPath, header, config, w))
        return false;
    QFile f(strPath);
    if (!f.open(QIODevice::Append))
        return false;
    for (qint64 i = 0; i < llSamples; i += PIECE) {
        const QByteArray piece = VexHwSim::expectedBytes(config, i, std::min(PIECE, llSamples - i));
        if (f.write(piece) != piece.size())
            return false;
    }
    f.close();
    return handler.finalizeLogSegment(strPath, header, config, w);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool fOk = false;
    if (args.size() == 2 && args.at(0) == QLatin1String("fixtures")) {
        QDir().mkpath(args.at(1));
        fOk = writeFixtures(QDir(args.at(1)));
    } else if (args.size() == 5 && args.at(0) == QLatin1String("big")) {
        fOk = writeBig(args.at(1), args.at(2).toInt(), args.at(3).toInt(), args.at(4).toLongLong());
    } else {
        std::fprintf(stderr, "usage: vexlog-make-logs fixtures DIR | big PATH BITS CHANNELS BYTES\n");
        return 2;
    }
    if (!fOk)
        std::fprintf(stderr, "vexlog-make-logs: writing failed\n");
    return fOk ? 0 : 1;
}
