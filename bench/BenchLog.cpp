// vexlog-bench log: one logging run with the simulated instruments and the
// real controller, then the same number of bytes written into the same
// directory as the baselines (plain fwrite left in the page cache, fwrite
// synced to the disk, and aligned pieces past the page cache, synced), then
// every instrument's log stream read back piece by piece and compared with
// the simulator's sequence.
// vexlog-bench verify: the same comparison for logs made by other means.
#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRun.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/SegmentWriter.h"
#include "core/pipeline/VexLoggerHandler.h"
#include "core/platform/DiskIo.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#if defined(__unix__)
#include <sys/resource.h>
#include <unistd.h>
#endif

// --help or -h among the arguments (main.cpp).
bool wantsHelp(const QStringList &args);

namespace {

// Bytes per fwrite in the buffered baselines; the last write is cut to what is left.
constexpr qint64 BASELINE_WRITE = 409600;
// Bytes per write in the direct baseline, and the size of its aligned buffer.
constexpr qint64 BASELINE_DIRECT_WRITE = 4 << 20;
// How many samples of the simulator's sequence StreamCheck generates at a time.
constexpr qint64 COMPARE_SAMPLES = 1 << 18; // even: pieces start on a whole frame pair
// Bytes read from a log per step when its samples are fed to a check.
constexpr qint64 READ_PIECE = 4 << 20;
// Channels of each simulated instrument in a stack; --channels is capped at this times --stack.
constexpr int STACK_DEVICE_CHANNELS = 4;

// The parsed command line; a field keeps its default when its option is absent.
struct BenchOptions
{
    QString strDir;
    // -1 until --bytes is given; an unpaced run needs a positive value.
    qint64 llBytes = -1;
    int iChannels = 4;
    int iBits = 16;
    // A value above 0 selects a paced run; 0 is unpaced.
    double dbPacedSeconds = 0.0;
    qint64 llRate = 10000000;
    // Passed unchanged to VexLoggerHandler; negative values are rejected.
    qint64 llSegmentBytes = 0;
    int iStack = 1;
    bool fSummary = true;
    RUN_CONDITIONS conditions; // --alarm, --trigger
    bool fBuffered = false; // segments through the page cache, as where direct writes are refused
};

// The calling thread's CPU time.
double threadCpuSeconds()
{
#if defined(__unix__)
    // Counts only the calling thread, so it measures this thread's polling apart from the logger's
    // threads; off Unix it is 0 and nothing is subtracted for polling.
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
#else
    return 0.0;
#endif
}

double cpuSeconds()
{
#if defined(__unix__)
    // User plus system time of the whole process, all threads included, so the simulator's and the
    // logger's work are in it.
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
        + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
#else
    return double(std::clock()) / CLOCKS_PER_SEC;
#endif
}

// Highest resident set size of the process so far, in MB (VmHWM).
double peakRssMB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0.0;
    // 0 where /proc is not available, so the printed peak reads 0.
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024.0 / 1e6;
    }
    return 0.0;
}

// Starts both timed phases with no dirty pages left over from before.
void flushDisks()
{
#if defined(__unix__)
    ::sync();
#endif
}

// Puts a file's data on the disk.
bool syncFile(const QString &strPath)
{
    QFile f(strPath);
    // False when the file cannot be opened or its data cannot be synced; the sync goes through
    // QFile's file descriptor.
    return f.open(QIODevice::ReadOnly) && DiskIo::syncFileData(f.handle());
}

// With a reason: the reason and the usage on stderr, exit code 2; without
// (--help): the usage on stdout, exit code 0.
int usage(const char *pszWhy)
{
    if (pszWhy)
        std::fprintf(stderr, "vexlog-bench log: %s\n", pszWhy);
    std::fprintf(pszWhy ? stderr : stdout,
        "usage: vexlog-bench log --dir DIR --bytes N [--channels N] [--bits 8|12|16]"
        " [--paced SECONDS --rate SPS] [--segment-bytes N] [--stack N] [--summary on|off]"
        " [--write direct|buffered] [--source sim|sigrok:DRIVER...]\n"
        " [--alarm CH:above|below:VOLTS[:HYST]]... [--trigger CH:rising|falling|either:VOLTS[:HYST]]\n"
        "  unpaced (default): logs N bytes as fast as the pipeline goes (--rate sets the block size,"
        " default 10000000)\n"
        "  paced: logs in real time at --rate for --paced seconds; --bytes is ignored\n"
        "  --stack N: N stacked four-channel instruments; --channels counts channels over the stack\n"
        "  --summary off: the segments' summaries are not stored while logging (default on)\n"
        "  --write buffered: segments through the page cache even where direct writes are taken\n"
        "  --source sigrok:DRIVER[:key=value...]: a libsigrok instrument instead (paced only)\n");
    return pszWhy ? 2 : 0;
}

// Every option takes a value; the checks after the loop run in order and only the first failure is
// reported.
bool parse(const QStringList &args, BenchOptions *pOpt, QString *pstrError)
{
    bool fRate = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &strKey = args[i];
        // A key at the end with no value after it is an error.
        if (i + 1 >= args.size()) {
            *pstrError = QStringLiteral("%1 needs a value").arg(strKey);
            return false;
        }
        const QString strValue = args[++i];
        bool fOk = true;
        if (strKey == QLatin1String("--dir"))
            pOpt->strDir = strValue;
        else if (strKey == QLatin1String("--bytes"))
            pOpt->llBytes = strValue.toLongLong(&fOk);
        else if (strKey == QLatin1String("--channels"))
            pOpt->iChannels = strValue.toInt(&fOk);
        else if (strKey == QLatin1String("--bits"))
            pOpt->iBits = strValue.toInt(&fOk);
        else if (strKey == QLatin1String("--paced"))
            pOpt->dbPacedSeconds = strValue.toDouble(&fOk);
        else if (strKey == QLatin1String("--segment-bytes"))
            pOpt->llSegmentBytes = strValue.toLongLong(&fOk);
        else if (strKey == QLatin1String("--stack"))
            pOpt->iStack = strValue.toInt(&fOk);
        else if (strKey == QLatin1String("--summary"))
            fOk = (pOpt->fSummary = strValue == QLatin1String("on")) || strValue == QLatin1String("off");
        else if (strKey == QLatin1String("--trigger"))
            fOk = parseTriggerText(strValue, &pOpt->conditions.start).isEmpty();
        else if (strKey == QLatin1String("--alarm")) {
            ALARM_LIMIT alarm;
            fOk = parseAlarmText(strValue, &alarm).isEmpty();
            // The alarm is appended before the check; a bad one still fails the whole parse at the
            // test below.
            pOpt->conditions.alarms << alarm;
        } else if (strKey == QLatin1String("--write")) {
            fOk = strValue == QLatin1String("direct") || strValue == QLatin1String("buffered");
            // Only "buffered" sets the flag; text other than direct or buffered fails the check.
            pOpt->fBuffered = strValue == QLatin1String("buffered");
        } else if (strKey == QLatin1String("--rate")) {
            pOpt->llRate = strValue.toLongLong(&fOk);
            // Records that --rate was given, because a paced run needs it even though llRate has a
            // default.
            fRate = true;
        } else {
            *pstrError = QStringLiteral("unknown option %1").arg(strKey);
            return false;
        }
        if (!fOk) {
            *pstrError = QStringLiteral("bad value for %1").arg(strKey);
            return false;
        }
    }
    const bool fPaced = pOpt->dbPacedSeconds > 0.0;
    // Used only after the --stack check earlier in the chain has passed, so the channel limit
    // rests on a valid stack.
    const int iMaxChannels = STACK_DEVICE_CHANNELS * pOpt->iStack;
    if (pOpt->strDir.isEmpty() || !QFileInfo(pOpt->strDir).isDir())
        *pstrError = QStringLiteral("--dir must name an existing directory");
    else if (!fPaced && pOpt->llBytes <= 0)
        *pstrError = QStringLiteral("--bytes must be positive when unpaced");
    else if (fPaced && !fRate)
        *pstrError = QStringLiteral("--paced needs --rate");
    else if (pOpt->iStack < 1 || pOpt->iStack > 16)
        *pstrError = QStringLiteral("--stack must be 1 to 16");
    else if (pOpt->iChannels < 1 || pOpt->iChannels > iMaxChannels)
        *pstrError = QStringLiteral("--channels must be 1 to %1").arg(iMaxChannels);
    else if (pOpt->iBits != 8 && pOpt->iBits != 12 && pOpt->iBits != 16)
        *pstrError = QStringLiteral("--bits must be 8, 12 or 16");
    else if (pOpt->llRate <= 0)
        *pstrError = QStringLiteral("--rate must be positive");
    else if (pOpt->llSegmentBytes < 0)
        *pstrError = QStringLiteral("--segment-bytes must not be negative");
    // *pstrError must come in empty, since an empty message is what signals success.
    return pstrError->isEmpty();
}

// The head of a log read without its samples: where they start and how many
// bytes they take.
struct LOG_HEAD
{
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    // File offset just past the wave descriptor, where the samples begin.
    qint64 llDataStart = 0;
    // Sample bytes as the descriptor's single data length states them.
    qint64 llDataLen = 0;
};

// QDataStream reads the head field by field: format and kind, 8 raw bytes, version, device count,
// 16 bytes per device (serial and value), then config and wave descriptor; only logs with exactly
// one buffer are taken.
bool readLogHead(QFile &f, LOG_HEAD *pHead)
{
    QDataStream ds(&f);
    quint32 uFormat = 0, uKind = 0;
    qint32 iVersion = 0, iDevices = 0;
    char le[8];
    ds >> uFormat >> uKind;
    if (ds.status() != QDataStream::Ok || uFormat > LOG_HEADER_FORMAT || uKind != LOG_FILE_KIND
        || ds.readRawData(le, 8) != 8)
        return false;
    ds >> iVersion >> iDevices;
    // Each device takes 16 bytes, so a count of 1000 needs at least 16,000 bytes left; a corrupt
    // count is refused before anything is appended.
    if (ds.status() != QDataStream::Ok || iDevices < 0 || 16 * qint64(iDevices) > f.bytesAvailable())
        return false;
    pHead->header.iDeviceCount = iDevices;
    for (int i = 0; i < iDevices; ++i) {
        qint64 iSerial = 0, iValue = 0;
        ds >> iSerial >> iValue;
        pHead->header.strSerialList.append(decodeSerial(iSerial));
        pHead->header.listDeviceValue.append(iValue);
    }
    quint32 uBuffers = 0;
    if (ds.status() != QDataStream::Ok || readLogConfig(pHead->config, ds, false) != LOG_LOAD_OK
        || readWaveDescriptor(pHead->wave, ds, &uBuffers) != WAVE_READ_OK || uBuffers != 1
        || pHead->wave.listDataLen.size() != 1)
        return false;
    // The stream has just consumed the descriptor, so this position is the first sample byte.
    pHead->llDataStart = f.pos();
    pHead->llDataLen = pHead->wave.listDataLen.first();
    // A negative length or samples running past the end of the file are refused.
    return pHead->llDataLen >= 0 && pHead->llDataStart + pHead->llDataLen <= f.size();
}

bool readLogHead(const QString &strPath, LOG_HEAD *pHead)
{
    QFile f(strPath);
    // The file is closed when f goes out of scope.
    return f.open(QIODevice::ReadOnly) && readLogHead(f, pHead);
}

// When memcmp finds the piece equal the answer is 0 at once; otherwise differing bytes are counted
// one by one, so "abcd" against "abxy" gives 2.
qint64 countMismatches(const char *pData, const char *pExpected, qint64 llLen)
{
    if (std::memcmp(pData, pExpected, size_t(llLen)) == 0)
        return 0;
    qint64 n = 0;
    for (qint64 i = 0; i < llLen; ++i)
        n += pData[i] != pExpected[i];
    return n;
}

// Compares one instrument's sample stream, piece by piece, with the
// simulator's sequence from llFirstSample on. The bytes are fed in order,
// possibly from several segments.
class StreamCheck
{
public:
    // iFirstChannel is the stack number of the instrument's first channel and llFirstSample the
    // sample the comparison starts at, both handed to VexHwSim::expectedBytes.
    StreamCheck(const CONFIG_LOG &config, int iFirstChannel, qint64 llFirstSample)
        : m_config(config)
        , m_iFirstChannel(iFirstChannel)
        , m_llNextSample(llFirstSample)
    {
    }

    // Expected bytes come in blocks of COMPARE_SAMPLES samples that stay open across calls, so a
    // block can straddle two feeds or two segments: with a 100-byte block and feeds of 60 and 60,
    // the second compares 40 with the block's tail, then 20 with a new block.
    void feed(const char *pData, qint64 llLen)
    {
        for (qint64 llPos = 0; llPos < llLen;) {
            if (m_iExpectedPos >= m_baExpected.size()) {
                m_baExpected
                    = VexHwSim::expectedBytes(m_config, m_llNextSample, COMPARE_SAMPLES, m_iFirstChannel);
                m_llNextSample += COMPARE_SAMPLES;
                m_iExpectedPos = 0;
                // No expected bytes: the rest of this feed counts as mismatched.
                if (m_baExpected.isEmpty()) {
                    m_llMismatched += llLen - llPos;
                    return;
                }
            }
            const qint64 llPiece = qMin<qint64>(m_baExpected.size() - m_iExpectedPos, llLen - llPos);
            m_llMismatched
                += countMismatches(pData + llPos, m_baExpected.constData() + m_iExpectedPos, llPiece);
            llPos += llPiece;
            m_iExpectedPos += int(llPiece);
        }
        m_llBytes += llLen;
    }

    qint64 bytes() const { return m_llBytes; }
    qint64 mismatched() const { return m_llMismatched; }

private:
    CONFIG_LOG m_config;
    int m_iFirstChannel;
    qint64 m_llNextSample;
    // The current block of expected bytes; empty at first, so the first feed generates one.
    QByteArray m_baExpected;
    // Position within m_baExpected; at or past its size means a new block is due.
    int m_iExpectedPos = 0;
    qint64 m_llBytes = 0;
    qint64 m_llMismatched = 0;
};

// Feeds a log's samples to the check in pieces; false when the file cannot be read.
bool feedSamples(const QString &strPath, StreamCheck *pCheck, LOG_HEAD *pHead)
{
    QFile f(strPath);
    // The head is parsed into *pHead for the caller, then the file is placed at the first sample
    // byte.
    if (!f.open(QIODevice::ReadOnly) || !readLogHead(f, pHead) || !f.seek(pHead->llDataStart))
        return false;
    std::vector<char> buf(static_cast<size_t>(READ_PIECE));
    // Reads exactly llDataLen bytes; a short read fails the file, though bytes fed before it stay
    // counted in the check.
    for (qint64 llLeft = pHead->llDataLen; llLeft > 0;) {
        const qint64 llPiece = qMin(llLeft, READ_PIECE);
        if (f.read(buf.data(), llPiece) != llPiece)
            return false;
        pCheck->feed(buf.data(), llPiece);
        llLeft -= llPiece;
    }
    return true;
}

qint64 samplesOf(const LOG_HEAD &head)
{
    const int iFrameBits = VexHwSim::frameBits(head.config);
    // Data bytes times 8 over the bits per frame: 8,000,000 bytes with 64-bit frames give
    // 1,000,000 samples; 0 when the frame size is 0.
    return iFrameBits > 0 ? head.llDataLen * 8 / iFrameBits : 0;
}

// Segment files in strDir of one stream (prefix, instrument), by segment number.
QMap<int, QString> streamSegments(const QString &strDir, const QString &strPrefix, int iDevice)
{
    QMap<int, QString> map;
    for (const QString &strName :
        QDir(strDir).entryList({ QStringLiteral("*.LOG"), QStringLiteral("*.tmp") }, QDir::Files)) {
        LogRun::Name n;
        if (LogRun::parseName(strName, n) && n.strPrefix == strPrefix && n.iDevice == iDevice
            && !map.contains(n.iSegment))
            map.insert(n.iSegment, QDir(strDir).filePath(strName));
    }
    return map;
}

// The stack number of the first channel of instrument k (1-based) of a
// stacked run: the channels of the instruments before it, from their logs of
// the same segment; an instrument without a log (no channel on) is taken to
// have as many channels as instrument k.
int firstChannelOf(const QString &strDir, const LogRun::Name &name, int iChannels)
{
    int iFirst = 0;
    // Devices before this one in turn: for instrument 3 with siblings holding 4 and 2 channels the
    // result is 6.
    for (int k = 1; k < name.iDevice; ++k) {
        LogRun::Name sibling = name;
        sibling.iDevice = k;
        sibling.strSuffix = QStringLiteral("LOG");
        const QString strSibling = QDir(strDir).filePath(LogRun::fileName(sibling));
        LOG_HEAD head;
        iFirst += readLogHead(strSibling, &head) ? int(head.config.iChannelNum) : iChannels;
    }
    return iFirst;
}

// Verifies one stream's segments (in the given order) against the simulator;
// the first segment starts after the samples of the stream's lower-numbered
// segments in its directory. Adds to *pllSamples and *pllMismatched.
// llStartSample: the acquisition's sample the stream begins with (a triggered run's).
void verifyStream(
    const QStringList &slFiles, qint64 *pllSamples, qint64 *pllMismatched, qint64 llStartSample = 0)
{
    LOG_HEAD first;
    // An empty list or an unreadable first head counts one mismatched byte, so the verification
    // fails.
    if (slFiles.isEmpty() || !readLogHead(slFiles.first(), &first)) {
        *pllMismatched += 1;
        return;
    }
    const QFileInfo fi(slFiles.first());
    LogRun::Name name;
    qint64 llFirstSample = 0;
    int iFirstChannel = 0;
    // A name that does not parse starts at sample 0 and channel 0.
    if (LogRun::parseName(fi.fileName(), name)) {
        const QMap<int, QString> map = streamSegments(fi.absolutePath(), name.strPrefix, name.iDevice);
        // The map is in segment order, so this sums the samples of the lower-numbered segments
        // only; verifying segment 3 alone starts where its samples lie in the sequence.
        for (auto it = map.cbegin(); it != map.cend() && it.key() < name.iSegment; ++it) {
            LOG_HEAD head;
            if (readLogHead(it.value(), &head))
                llFirstSample += samplesOf(head);
        }
        // Only instrument numbers above 0 look for earlier siblings.
        if (name.iDevice > 0)
            iFirstChannel = firstChannelOf(fi.absolutePath(), name, first.config.iChannelNum);
    }
    // A triggered run's starting sample is added on top of the earlier segments' samples.
    StreamCheck check(first.config, iFirstChannel, llStartSample + llFirstSample);
    qint64 llSamples = 0;
    for (const QString &strFile : slFiles) {
        LOG_HEAD head;
        if (!feedSamples(strFile, &check, &head)) {
            std::fprintf(stderr, "vexlog-bench: %s cannot be read as a log\n",
                qPrintable(QDir::toNativeSeparators(strFile)));
            *pllMismatched += qMax<qint64>(1, QFileInfo(strFile).size());
            continue;
        }
        llSamples += samplesOf(head);
    }
    *pllSamples += llSamples;
    *pllMismatched += check.mismatched();
}

// Groups files by stream (prefix and instrument), each group in segment order.
QList<QStringList> groupStreams(const QStringList &slFiles)
{
    // Keyed by directory, prefix and instrument; the inner map orders by segment, and a duplicate
    // segment number replaces the earlier file.
    QMap<QString, QMap<int, QString>> groups;
    QList<QStringList> lstLoose;
    for (const QString &strFile : slFiles) {
        const QFileInfo fi(strFile);
        LogRun::Name n;
        if (!LogRun::parseName(fi.fileName(), n)) {
            // A file whose name does not parse is a stream of its own.
            lstLoose.append(QStringList { strFile });
            continue;
        }
        groups[fi.absolutePath() + QLatin1Char('/') + n.strPrefix + QStringLiteral("/%1").arg(n.iDevice)]
            .insert(n.iSegment, strFile);
    }
    QList<QStringList> lst;
    for (const auto &g : groups)
        lst.append(g.values());
    // Grouped streams in key order, then the loose files in the given order.
    return lst + lstLoose;
}

double baselineMBps(const QString &strDir, qint64 llBytes, bool fSync)
{
    const QString strPath = QDir(strDir).filePath(QStringLiteral("vexlog-bench-baseline.bin"));
    QFile::remove(strPath);
    std::vector<char> buf(static_cast<size_t>(BASELINE_WRITE));
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = char(i * 131 + 7);

    flushDisks();
    QElapsedTimer timer;
    timer.start();
    // The file was removed just before, and opening it is part of the timed span.
    std::FILE *pFile = std::fopen(QFile::encodeName(strPath).constData(), "ab");
    if (!pFile)
        return 0.0;
    bool fOk = true;
    for (qint64 llDone = 0; llDone < llBytes && fOk; llDone += BASELINE_WRITE) {
        // For 1,000,000 bytes the writes are 409,600, 409,600 and 180,800.
        const size_t n = size_t(qMin(BASELINE_WRITE, llBytes - llDone));
        fOk = std::fwrite(buf.data(), 1, n, pFile) == n;
    }
    // Flush to the kernel, then optionally sync the data, then close; any failure makes the result
    // 0.
    fOk = std::fflush(pFile) == 0 && fOk;
    if (fSync)
        fOk = DiskIo::syncFileData(fileno(pFile)) && fOk;
    fOk = std::fclose(pFile) == 0 && fOk;
    const double dbSeconds = double(timer.nsecsElapsed()) / 1e9;
    QFile::remove(strPath);
    // Decimal MB per second: 100,000,000 bytes in 0.5 s give 200.
    return fOk && dbSeconds > 0.0 ? double(llBytes) / dbSeconds / 1e6 : 0.0;
}

// The same bytes in aligned pieces past the page cache, then synced; 0 where
// the file system refuses such writes.
double baselineDirectMBps(const QString &strDir, qint64 llBytes)
{
    const QString strPath = QDir(strDir).filePath(QStringLiteral("vexlog-bench-baseline.bin"));
    QFile::remove(strPath);
    QFile file(strPath);
    // Creates the file through QFile; the direct descriptor is opened on the same path inside the
    // timed span, and the tail goes through this QFile.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return 0.0;
    // The aligned buffer is released with DiskIo::freeAligned through the unique_ptr's deleter.
    std::unique_ptr<char, void (*)(void *)> buf(
        static_cast<char *>(DiskIo::allocAligned(BASELINE_DIRECT_WRITE)), DiskIo::freeAligned);
    if (!buf)
        return 0.0;
    for (qint64 i = 0; i < BASELINE_DIRECT_WRITE; ++i)
        buf.get()[i] = char(i * 131 + 7);

    flushDisks();
    QElapsedTimer timer;
    timer.start();
    const int fd = DiskIo::openDirect(strPath);
    bool fOk = fd >= 0;
    // Whole blocks past the page cache, the tail through it, as the writer does.
    const qint64 llWhole = llBytes / DiskIo::DIRECT_ALIGN * DiskIo::DIRECT_ALIGN;
    for (qint64 llDone = 0; llDone < llWhole && fOk; llDone += BASELINE_DIRECT_WRITE)
        fOk = DiskIo::writeAt(fd, llDone, buf.get(), qMin(BASELINE_DIRECT_WRITE, llWhole - llDone));
    if (fOk && llBytes > llWhole)
        fOk = file.seek(llWhole) && file.write(buf.get(), llBytes - llWhole) == llBytes - llWhole
            && file.flush();
    // Both descriptors write the same file, so syncing through QFile's handle covers the direct
    // blocks and the tail alike.
    fOk = fOk && DiskIo::syncFileData(file.handle());
    DiskIo::closeFd(fd);
    file.close();
    const double dbSeconds = double(timer.nsecsElapsed()) / 1e9;
    QFile::remove(strPath);
    return fOk && dbSeconds > 0.0 ? double(llBytes) / dbSeconds / 1e6 : 0.0;
}

// The channels a bench run switches on: spread over the stack's instruments
// in turn, lowest first on each.
QList<int> benchChannels(int iChannels, int iStack)
{
    QList<int> lst;
    for (int i = 0; i < iChannels; ++i)
        lst.append((i % iStack) * STACK_DEVICE_CHANNELS + i / iStack);
    std::sort(lst.begin(), lst.end());
    return lst;
}

// Polls how far the segment on the disk lags behind what the instruments
// delivered: the bytes acquired but not yet in the ".tmp", as time at the
// run's byte rate. Measures the writer's flush bound in paced runs.
class FlushLag
{
public:
    // status is held by reference and must outlive the object; the rate is in bytes, 80,000,000
    // for 10,000,000 samples per second with 64-bit frames.
    FlushLag(const LOG_STATUS &status, double dbBytesPerSecond)
        : m_status(status)
        , m_dbBytesPerSecond(dbBytesPerSecond)
    {
    }

    void poll()
    {
        const QString strFile = m_status.strCurrentFile.value();
        // No sample while nothing is open or the current file is a finished .LOG.
        if (strFile.isEmpty() || !strFile.endsWith(QLatin1String(".tmp")))
            return;
        if (strFile != m_strFile) {
            LOG_HEAD head;
            if (!readLogHead(strFile, &head))
                return;
            m_strFile = strFile;
            m_llDataStart = head.llDataStart;
            // A new segment takes the on-disk total last measured as the bytes of the segments
            // before it.
            m_llBefore = m_llLastTotal; // the earlier segments' bytes
        }
        const qint64 llAcquired = getTotalBytes();
        const QFileInfo info(strFile);
        if (!info.exists())
            return; // finalised and renamed between two polls
        const qint64 llOnDisk = info.size() - m_llDataStart + m_llBefore;
        m_llLastTotal = llOnDisk;
        // Behind by 800,000 bytes at 80,000,000 bytes per second gives 10 ms; a file that shows
        // more than the count read just before gives 0.
        const double dbLagMs = double(qMax<qint64>(0, llAcquired - llOnDisk)) / m_dbBytesPerSecond * 1000.0;
        m_lags.push_back(dbLagMs);
    }

    double maxMs() const { return m_lags.empty() ? 0.0 : *std::max_element(m_lags.begin(), m_lags.end()); }
    double percentileMs(double dbShare) const
    {
        if (m_lags.empty())
            return 0.0;
        std::vector<double> sorted = m_lags;
        std::sort(sorted.begin(), sorted.end());
        // Index floor(share times count), capped at the last: 0.99 of 150 polls is index 148, of
        // 100 polls index 99, the maximum.
        return sorted[std::min(sorted.size() - 1, size_t(dbShare * double(sorted.size())))];
    }
    size_t polls() const { return m_lags.size(); }
    size_t pollsAbove(double dbMs) const
    {
        return size_t(std::count_if(m_lags.begin(), m_lags.end(), [dbMs](double d) { return d > dbMs; }));
    }

private:
    const LOG_STATUS &m_status;
    double m_dbBytesPerSecond;
    QString m_strFile;
    qint64 m_llDataStart = 0;
    qint64 m_llBefore = 0;
    qint64 m_llLastTotal = 0;
    std::vector<double> m_lags;
};

// Poll period of the lag and trigger timers.
constexpr int FLUSH_POLL_MS = 2;

} // namespace

// Runs every --source other than sim.
int benchSigrokLog(const QStringList &args);

int benchLog(const QStringList &args)
{
    if (wantsHelp(args))
        return usage(nullptr);
    // "--source sim" is the simulated instrument, as without the option.
    const int iSource = args.indexOf(QStringLiteral("--source"));
    if (iSource >= 0 && args.value(iSource + 1) != QLatin1String("sim"))
        return benchSigrokLog(args);
    QStringList argsSim = args;
    // --source sim and its value are removed, since parse knows no --source.
    if (iSource >= 0)
        argsSim.erase(argsSim.begin() + iSource, argsSim.begin() + qMin(iSource + 2, argsSim.size()));
    BenchOptions opt;
    QString strError;
    if (!parse(argsSim, &opt, &strError))
        return usage(qPrintable(strError));
    const bool fPaced = opt.dbPacedSeconds > 0.0;

    // The simulator starts afresh; an unpaced run gets a budget of llBytes and ends when it is
    // spent.
    VexHwSim::reset();
    if (fPaced)
        VexHwSim::setPaced();
    else
        VexHwSim::setUnpaced(opt.llBytes);

    QStringList slSerials;
    auto *pHw = new VexHwCtrl(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    if (opt.iStack > 1) {
        QList<SIM_DEVICE> lstDevices;
        for (int k = 0; k < opt.iStack; ++k) {
            SIM_DEVICE d;
            d.iModel = 554;
            // Serials such as VX55400001 and VX55400002.
            d.strSerial = QStringLiteral("VX5540%1").arg(k + 1, 4, 10, QLatin1Char('0'));
            d.iChannels = STACK_DEVICE_CHANNELS;
            d.llLogHeaderValue = 7000 + k;
            if (k > 0)
                d.strRefFrom = d.strTrigFrom = lstDevices.last().strSerial;
            lstDevices.append(d);
            slSerials.append(d.strSerial);
        }
        VexHwSim::setDevices(lstDevices);
        pHw->enumDevices();
    } else {
        // A single instrument is the first demo device; with none the run stops below.
        const QList<DEV_INFO> lstDemo = pHw->enumDemoDevices();
        if (!lstDemo.isEmpty())
            slSerials.append(lstDemo.first().strSerial);
    }
    if (slSerials.isEmpty() || !pHw->openDevices(slSerials, nullptr)) {
        // The controller is deleted when opening fails.
        delete pHw;
        std::fprintf(stderr, "vexlog-bench log: the simulated instruments cannot be opened\n");
        return 1;
    }
    VexLoggerHandler handler(pHw, opt.llSegmentBytes);
    handler.setStoreSummaries(opt.fSummary);

    const int iStackChannels = pHw->channelCount();
    CONFIG_LOG config;
    config.SetChannelCount(opt.iStack, iStackChannels);
    config.iAdcBits = opt.iBits;
    config.llSampleRate = opt.llRate;
    const QList<int> lstOn
        = opt.iStack > 1 ? benchChannels(opt.iChannels, opt.iStack) : benchChannels(opt.iChannels, 1);
    // Every stack channel is set on or off explicitly, so the config's defaults do not matter.
    for (int i = 0; i < iStackChannels; ++i) {
        if (lstOn.contains(i))
            config.ullChFlags[i] &= ~CH_FLAG_OFF;
        else
            config.ullChFlags[i] |= CH_FLAG_OFF;
    }
    HEADER_LOG header;
    header.iVersion = packVersion(QStringLiteral("1.1.1"));
    header.iDeviceCount = slSerials.size();
    header.strSerialList = slSerials;
    for (int k = 0; k < slSerials.size(); ++k) {
        qint64 llValue = 0;
        pHw->getDeviceValue(k, HW_KEY_LOG_HEADER, &llValue);
        header.listDeviceValue.append(llValue);
    }

    // The process id keeps runs in the same directory apart, and the file list below picks only
    // this run's files.
    const QString strPrefix = QStringLiteral("vexbench%1").arg(QCoreApplication::applicationPid());
    LOG_STATUS status;
    status.strBaseName = PathNormalize(QDir(opt.strDir).absolutePath() + QLatin1Char('/') + strPrefix);
    // A paced run is limited by time in milliseconds; 0 for unpaced.
    status.iTimeLimit = fPaced ? qint64(opt.dbPacedSeconds * 1000.0) : 0;
    status.conditions = opt.conditions;

    QEventLoop loop;
    // loop.exec below blocks until the handler reports it has finished; the timers fire inside it.
    handler.setFinishedCallback([&loop] { loop.quit(); });
    handler.applyParam(&config);
    // Paced single-instrument runs measure how long samples wait before they are in the file.
    FlushLag lag(status, double(opt.llRate) * VexHwSim::frameBits(config) / 8.0);
    QTimer lagTimer;
    QObject::connect(&lagTimer, &QTimer::timeout, [&lag] { lag.poll(); });
    if (fPaced && opt.iStack == 1)
        lagTimer.start(FLUSH_POLL_MS);
    // A triggered run: how long after the trigger its first samples are in the file.
    qint64 llTriggerToFileMs = -1;
    QTimer triggerTimer;
    QObject::connect(&triggerTimer, &QTimer::timeout, [&] {
        // Records once only: the first time the current file holds bytes past its head, measured
        // from llStartedMs, in milliseconds since the epoch.
        const QString strFile = status.strCurrentFile.value();
        const qint64 llStarted = status.llStartedMs.load();
        if (llTriggerToFileMs >= 0 || strFile.isEmpty() || llStarted <= 0)
            return;
        LOG_HEAD head;
        if (readLogHead(strFile, &head) && QFileInfo(strFile).size() > head.llDataStart)
            llTriggerToFileMs = QDateTime::currentMSecsSinceEpoch() - llStarted;
    });
    if (opt.conditions.start.iMode != START_NOW)
        triggerTimer.start(FLUSH_POLL_MS);

    SegmentWriter::setDirectAllowed(!opt.fBuffered);
    // SegmentWriter's counts are cumulative, so the run's figures are differences from these.
    const qint64 llDirectBefore = SegmentWriter::directSegments();
    const qint64 llBufferedBefore = SegmentWriter::bufferedSegments();
    const qint64 llDirectBytesBefore = SegmentWriter::directBytes();
    // Dirty pages from before the run are written out before the clock starts.
    flushDisks();
    const double dbCpuStart = cpuSeconds();
    const qint64 llSimCpuStart = VexHwSim::producerCpuNanoseconds();
    QElapsedTimer timer;
    timer.start();
    if (!handler.startLogging(&status, &header, &config)) {
        std::fprintf(stderr, "vexlog-bench log: the run could not be started\n");
        return 1;
    }
    // The logger runs in its own threads: while it runs, this thread only polls
    // for the benchmark's own figures, which are not the logger's cost.
    const double dbPollCpuStart = threadCpuSeconds();
    loop.exec();
    const double dbPollCpu = threadCpuSeconds() - dbPollCpuStart;
    lagTimer.stop();
    triggerTimer.stop();
    // Taken right after logging, before syncing and verification allocate more.
    const double dbRssMB = peakRssMB();
    // The run counts until its samples are on the disk, like the synced
    // baseline: segments the writer has already synced cost next to nothing here.
    QStringList slAll;
    for (const QString &strName :
        QDir(opt.strDir).entryList({ strPrefix + QStringLiteral("_*.LOG") }, QDir::Files))
        slAll.append(QDir(opt.strDir).filePath(strName));
    bool fSynced = true;
    for (const QString &strFile : slAll)
        fSynced = syncFile(strFile) && fSynced;
    const double dbSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double dbCpu = cpuSeconds() - dbCpuStart;
    const double dbSimCpu = double(VexHwSim::producerCpuNanoseconds() - llSimCpuStart) / 1e9;
    const qint64 llLogged = getTotalBytes();
    const bool fWriteError = handler.testFlags(LOG_FLAG_WRITE_ERROR) != 0 || !fSynced;
    // An unpaced run ends when the simulator's byte budget is spent, which it
    // reports as an instrument stop.
    QString strEndedBy = QString::fromLatin1(logEndReason(handler.testFlags(~0u)));
    if (!fPaced && strEndedBy == QLatin1String("instrument"))
        strEndedBy = QStringLiteral("bytes");

    const double dbMB = double(llLogged) / 1e6;
    const double dbThroughput = dbSeconds > 0.0 ? dbMB / dbSeconds : 0.0;
    std::printf("logged_bytes: %lld\n", llLogged);
    std::printf("instruments: %d\n", opt.iStack);
    std::printf("log_files: %d\n", int(slAll.size()));
    std::printf("seconds: %.3f\n", dbSeconds);
    std::printf("throughput_MBps: %.1f\n", dbThroughput);
    std::printf("cpu_seconds: %.3f\n", dbCpu);
    std::printf("cpu_percent_of_one_core: %.1f\n", dbSeconds > 0.0 ? dbCpu / dbSeconds * 100.0 : 0.0);
    std::printf("sim_cpu_seconds: %.3f\n", dbSimCpu);
    std::printf("sim_MBps: %.1f\n", dbSimCpu > 0.0 ? dbMB / dbSimCpu : 0.0);
    std::printf("summary_stored: %s\n", opt.fSummary ? "on" : "off");
    std::printf("bench_poll_cpu_seconds: %.3f\n", dbPollCpu);
    std::printf(
        "logger_cpu_ms_per_MB: %.2f\n", dbMB > 0.0 ? (dbCpu - dbSimCpu - dbPollCpu) * 1000.0 / dbMB : 0.0);
    std::printf("peak_rss_MB_logging: %.1f\n", dbRssMB);
    const qint64 llDirect = SegmentWriter::directSegments() - llDirectBefore;
    const qint64 llBuffered = SegmentWriter::bufferedSegments() - llBufferedBefore;
    std::printf("segments_direct: %lld\n", llDirect);
    std::printf("segments_buffered: %lld\n", llBuffered);
    std::printf(
        "MB_written_direct: %.1f\n", double(SegmentWriter::directBytes() - llDirectBytesBefore) / 1e6);
    // Direct writes were allowed, but the writer fell back to buffered segments.
    if (llBuffered > 0 && !opt.fBuffered)
        std::printf("note: the file system refuses writes past the page cache: segments written buffered\n");
    if (lag.polls() > 0) {
        std::printf("file_lag_max_ms: %.0f\n", lag.maxMs());
        std::printf("file_lag_p99_ms: %.0f\n", lag.percentileMs(0.99));
        std::printf("file_lag_polls: %zu\n", lag.polls());
        std::printf("file_lag_polls_above_bound: %zu\n", lag.pollsAbove(LOG_FLUSH_AGE_MS));
        std::printf("flush_bound_ms: %d\n", LOG_FLUSH_AGE_MS);
    }
    // Events and the first sample only for runs with an alarm or a trigger.
    if (opt.conditions.watches()) {
        std::printf("events: %d\n", status.events.count());
        std::printf("first_sample: %lld\n", static_cast<long long>(status.llStartSample.load()));
    }
    if (llTriggerToFileMs >= 0)
        std::printf("trigger_to_file_ms: %lld\n", static_cast<long long>(llTriggerToFileMs));
    // These figures are out before the baselines take their own time.
    std::fflush(stdout);

    // The same byte count as the run; each baseline writes and removes its own file.
    const double dbBaseline = baselineMBps(opt.strDir, llLogged, false);
    const double dbSynced = baselineMBps(opt.strDir, llLogged, true);
    std::printf("baseline_fwrite_MBps: %.1f\n", dbBaseline);
    std::printf("baseline_fwrite_synced_MBps: %.1f\n", dbSynced);
    std::printf("ratio_vs_fwrite: %.3f\n", dbBaseline > 0.0 ? dbThroughput / dbBaseline : 0.0);
    std::printf("ratio_vs_fwrite_synced: %.3f\n", dbSynced > 0.0 ? dbThroughput / dbSynced : 0.0);
    const double dbDirect = baselineDirectMBps(opt.strDir, llLogged);
    // The unsynced fwrite is left out, since the run itself counts until its data is on the disk.
    const double dbBest = qMax(dbSynced, dbDirect);
    std::printf("baseline_direct_MBps: %.1f\n", dbDirect);
    if (dbDirect <= 0.0)
        std::printf("note: no direct baseline: the file system refuses writes past the page cache\n");
    std::printf("ratio_vs_best_baseline: %.3f\n", dbBest > 0.0 ? dbThroughput / dbBest : 0.0);
    std::fflush(stdout);

    qint64 llSamples = 0;
    qint64 llMismatched = 0;
    qint64 llSeen = 0;
    for (const QStringList &slStream : groupStreams(slAll)) {
        // Each stream is checked from the run's starting sample, and llSeen sums the data lengths
        // of all files.
        verifyStream(slStream, &llSamples, &llMismatched, status.llStartSample.load());
        for (const QString &strFile : slStream) {
            LOG_HEAD head;
            if (readLogHead(strFile, &head))
                llSeen += head.llDataLen;
        }
    }
    // Missing or surplus bytes count as mismatched.
    llMismatched += qAbs(llLogged - llSeen);
    if (fWriteError || slAll.isEmpty())
        llMismatched = qMax<qint64>(llMismatched, qMax<qint64>(1, llLogged));
    std::printf("samples: %lld\n", llSamples);
    std::printf("mismatched_bytes: %lld\n", llMismatched);
    std::printf("ended_by: %s\n", qPrintable(strEndedBy));
    std::printf("log_file: %s\n", slAll.isEmpty() ? "" : qPrintable(QDir::toNativeSeparators(slAll.first())));
    if (fWriteError)
        std::fprintf(stderr, "vexlog-bench log: the run ended with a write error\n");
    // Exit code 0 only when every byte matched.
    return llMismatched == 0 ? 0 : 1;
}

int benchVerify(const QStringList &args)
{
    QStringList slFiles;
    bool fLog = false;
    const bool fHelp = wantsHelp(args);
    for (const QString &strArg : args) {
        // With help the loop is skipped, so the file list stays empty and the usage goes to stdout
        // with exit code 0.
        if (fHelp)
            break;
        // --log must come first; every later argument not starting with -- is a file, and anything
        // before --log is refused.
        if (strArg == QLatin1String("--log"))
            fLog = true;
        else if (fLog && !strArg.startsWith(QLatin1String("--")))
            slFiles.append(strArg);
        else {
            std::fprintf(stderr, "vexlog-bench verify: unknown option %s\n", qPrintable(strArg));
            return 2;
        }
    }
    if (slFiles.isEmpty()) {
        std::fprintf(fHelp ? stdout : stderr,
            "usage: vexlog-bench verify --log FILE...\n"
            "  compares the samples of logs made with the simulated instruments (one log, a run's\n"
            "  segments or a stacked run's instrument logs) with the simulator's sequence\n");
        return fHelp ? 0 : 2;
    }
    qint64 llSamples = 0;
    qint64 llMismatched = 0;
    for (const QStringList &slStream : groupStreams(slFiles))
        verifyStream(slStream, &llSamples, &llMismatched);
    std::printf("samples: %lld\n", llSamples);
    std::printf("mismatched_bytes: %lld\n", llMismatched);
    return llMismatched == 0 ? 0 : 1;
}
