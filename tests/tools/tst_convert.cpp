// vexlog-convert on logs recorded from the simulated instrument: every value
// of the export is traced back to the simulator's signal.
#include "../core/logfile/SimLogFile.h"

#include "core/export/WaveformFile.h"
#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"
#include "core/pipeline/VexLoggerHandler.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <unistd.h>

namespace {

// Timeout for each converter run and for waiting on the logger's finished callback in record, one
// minute in milliseconds.
constexpr int RUN_TIMEOUT_MS = 60000;

// Outcome of one converter run. The exit code stays -1 when the process times out or does not exit
// normally, so any comparison with 0, 1 or 2 then fails.
struct RUN_RESULT
{
    int iExitCode = -1;
    QByteArray baError;
};

// Starts the built vexlog-convert binary with the given arguments and blocks until it ends. Only a
// normal exit fills in the code and the standard error text. Standard output is not collected, so
// recover starts its own QProcess to read the printed summary.
RUN_RESULT runConvert(const QStringList &slArgs)
{
    QProcess process;
    process.start(QStringLiteral(VEX_BINARY_DIR "/src/vexlog-convert"), slArgs);
    RUN_RESULT r;
    if (!process.waitForFinished(RUN_TIMEOUT_MS) || process.exitStatus() != QProcess::NormalExit)
        return r;
    r.iExitCode = process.exitCode();
    r.baError = process.readAllStandardError();
    return r;
}

// Returns the whole file, or an empty array when it cannot be opened, so a missing output compares
// unequal to the expected bytes instead of aborting the test.
QByteArray readAll(const QString &strPath)
{
    QFile f(strPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opens for writing, which truncates it, and every byte is written.
bool writeAll(const QString &strPath, const QByteArray &ba)
{
    QFile f(strPath);
    return f.open(QIODevice::WriteOnly) && f.write(ba) == ba.size();
}

// The log as a killed writer leaves it: its size field never set.
QByteArray unfinished(const QByteArray &log)
{
    // The length is unchanged, for example a 50000-byte log stays 50000 bytes. salvagedInputs can
    // therefore expect the same row count as from the whole log.
    return log.left(8) + QByteArray(8, '\0') + log.mid(16);
}

} // namespace

// Each private slot is a QtTest case. A slot ending in _data supplies the rows for the slot of the
// same name without it. All cases share one temporary folder.
class TestConvert : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exportMatchesSignal_data();
    void exportMatchesSignal();
    void waveformFile();
    void failures();
    void salvagedInputs();
    void recover();
    void outputIsInputUnderAnotherName_data();
    void outputIsInputUnderAnotherName();
    void selection();
    void stackedRunJoins();
    void joinOnlyOneRun_data();
    void joinOnlyOneRun();

private:
    // Records about iBytes of samples into dir with the channels lstOn switched
    // on: from the demo instrument, or from a stack of iDevices simulated ones.
    // Returns the log path.
    QString record(int iBits, const QList<int> &lstOn, qint64 iBytes, CONFIG_LOG &config, int iDevices = 0);

    // Temporary folder for the whole test run. Hand-made files such as notalog.LOG, cut.LOG and
    // the link files are written directly into it, next to the numbered recording folders.
    QTemporaryDir dir;
    // Gives each recording its own subfolder "1", "2", ..., so the *.LOG pattern in record only
    // matches that run's files.
    int iRun = 0;
};

// Fails early when the converter binary has not been built or the temporary folder could not be
// made, because every other case needs both.
void TestConvert::initTestCase()
{
    QVERIFY(QFileInfo::exists(QStringLiteral(VEX_BINARY_DIR "/src/vexlog-convert")));
    QVERIFY(dir.isValid());
}

// Leaves the simulator's global setup as it was before record changed it.
void TestConvert::cleanupTestCase()
{
    VexHwSim::reset();
}

// Order matters. The simulator is reset and given its devices before the controller enumerates, so
// enumDevices sees the stack SN0, SN1, ... when iDevices is above zero. Otherwise the first demo
// device is used. Any failure returns an empty string: no device, failed open, no finish within
// the timeout, a write error, or not exactly one matching log.
QString TestConvert::record(
    int iBits, const QList<int> &lstOn, qint64 iBytes, CONFIG_LOG &config, int iDevices)
{
    VexHwSim::reset();
    VexHwSim::setUnpaced(iBytes);
    QStringList slSerials;
    if (iDevices > 0) {
        QList<SIM_DEVICE> lstDevices;
        for (int d = 0; d < iDevices; ++d) {
            SIM_DEVICE dev;
            dev.strSerial = QStringLiteral("SN%1").arg(d);
            lstDevices << dev;
            slSerials << dev.strSerial;
        }
        VexHwSim::setDevices(lstDevices);
    }
    // The controller is deleted here only when opening fails. On the other path it is handed to
    // VexLoggerHandler and this function does not delete it.
    auto *pHw = new VexHwCtrl(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    pHw->enumDevices();
    if (iDevices == 0) {
        const QList<DEV_INFO> lstDemo = pHw->enumDemoDevices();
        if (!lstDemo.isEmpty())
            slSerials << lstDemo.first().strSerial;
    }
    // With no demo device and no stack there is no serial, so nothing is opened.
    if (slSerials.isEmpty() || !pHw->openDevices(slSerials, nullptr)) {
        delete pHw;
        return QString();
    }
    VexLoggerHandler handler(pHw);
    int iFinished = 0;
    // The callback only counts finishes. The wait below polls this counter, which is why the
    // lambdas capture by reference.
    handler.setFinishedCallback([&] { ++iFinished; });

    // Mode and volt/div tables come from device 0, and the counts come from the controller. The
    // rate of 1 MS/s is what selection's "first 5 ms" arithmetic relies on.
    config.lstAcqMode = pHw->acqModeTable(0);
    config.lstVoltDiv = pHw->voltDivTable(0);
    config.SetChannelCount(pHw->deviceCount(), pHw->channelCount());
    config.SetRollMode(true);
    config.iAdcBits = iBits;
    config.llSampleRate = 1000000;
    // Every slot up to PARAM_MAX_CHANNELS gets its off flag set or cleared explicitly. For
    // example, lstOn {1, 4, 6} clears it on 1, 4 and 6 and sets it everywhere else.
    for (int c = 0; c < PARAM_MAX_CHANNELS; ++c) {
        if (lstOn.contains(c))
            config.ullChFlags[c] &= ~CH_FLAG_OFF;
        else
            config.ullChFlags[c] |= CH_FLAG_OFF;
    }
    // One device value per serial, all zero, so the header's lists match iDeviceCount.
    HEADER_LOG header;
    header.iVersion = packVersion(QStringLiteral("1.1.1"));
    header.iDeviceCount = slSerials.size();
    header.strSerialList = slSerials;
    for (int d = 0; d < slSerials.size(); ++d)
        header.listDeviceValue << 0;
    LOG_STATUS status;
    // The pre-increment makes the first run's folder "1". Logs are named from the base name "run"
    // inside it.
    const QString strRunDir = dir.filePath(QString::number(++iRun));
    QDir().mkpath(strRunDir);
    status.strBaseName = strRunDir + QStringLiteral("/run");

    // Parameters are applied before logging starts.
    handler.applyParam(&config);
    if (!handler.startLogging(&status, &header, &config)
        || !QTest::qWaitFor([&] { return iFinished > 0; }, RUN_TIMEOUT_MS)
        || handler.testFlags(LOG_FLAG_WRITE_ERROR))
        return QString();
    // A stack writes a log per instrument: the head's is "..._dev1_0.LOG".
    const QStringList slLogs = QDir(strRunDir).entryList(
        { iDevices > 1 ? QStringLiteral("*_dev1_*.LOG") : QStringLiteral("*.LOG") }, QDir::Files);
    // Exactly one match is required. In a two-device stack the *_dev1_*.LOG pattern matches only
    // the head's log, and zero or several matches give an empty path.
    return slLogs.size() == 1 ? QDir(strRunDir).filePath(slLogs.first()) : QString();
}

// Columns are ADC bits, stack size (0 meaning the demo instrument), channels switched on, and the
// voltage unit passed to --voltage-unit.
void TestConvert::exportMatchesSignal_data()
{
    QTest::addColumn<int>("iBits");
    QTest::addColumn<int>("iDevices");
    QTest::addColumn<QList<int>>("lstOn");
    QTest::addColumn<QString>("strUnit");

    QTest::newRow("8 bits x 4, mV") << 8 << 0 << QList<int> { 0, 1, 2, 3 } << "mV";
    QTest::newRow("12 bits x 1, V") << 12 << 0 << QList<int> { 2 } << "V";
    // Type 87: two 36-bit frames per group.
    QTest::newRow("12 bits x 3, mV") << 12 << 0 << QList<int> { 0, 1, 3 } << "mV";
    QTest::newRow("16 bits x 2, mV") << 16 << 0 << QList<int> { 1, 3 } << "mV";
    QTest::newRow("16 bits x 3, uV") << 16 << 0 << QList<int> { 0, 1, 2 } << "uV";
    // A stack: the head instrument's own log, with its channels of those on.
    QTest::newRow("stack, 12 bits, 3 across two") << 12 << 2 << QList<int> { 1, 4, 6 } << "mV";
    QTest::newRow("stack, 6 on, first 4 recorded") << 16 << 2 << QList<int> { 0, 3, 4, 5, 6, 7 } << "V";
}

// Records about 300000 bytes and converts them to CSV with timestamps, a header and units. It
// reloads the log to learn the sample count and timing, then checks the header, each row's time
// and each cell twice: byte for byte against the calibration formula, and numerically against the
// simulator's physical value.
void TestConvert::exportMatchesSignal()
{
    QFETCH(int, iBits);
    QFETCH(int, iDevices);
    QFETCH(QList<int>, lstOn);
    QFETCH(QString, strUnit);

    CONFIG_LOG config;
    const QString strLog = record(iBits, lstOn, 300000, config, iDevices);
    QVERIFY(!strLog.isEmpty());
    const RUN_RESULT r = runConvert({ QStringLiteral("--timestamp"), QStringLiteral("--header"),
        QStringLiteral("--unit"), QStringLiteral("--voltage-unit"), strUnit, strLog });
    QCOMPARE(r.iExitCode, 0);

    HEADER_LOG header;
    CONFIG_LOG loaded;
    WAVE_DATA wave;
    QCOMPARE(VexFileHandler().loadLogFile(strLog, header, loaded, wave), int(LOG_LOAD_OK));
    // Rows expected equal the bits in the first data buffer divided by the simulator's frame
    // width. For example, 300000 bytes at 32 bits per frame would give 75000 rows.
    const qint64 iSamples = wave.listDataLen.value(0) * 8 / VexHwSim::frameBits(loaded);
    // dbUnitScale turns volts into the chosen unit. dbFactor turns the microvolt result of the
    // formula below into it: 1 for uV, 1e-3 for mV, 1e-6 for V.
    const double dbUnitScale = strUnit == "uV" ? 1e6 : strUnit == "mV" ? 1e3 : 1.0;
    const double dbFactor = strUnit == "uV" ? 1.0 : strUnit == "mV" ? 1e-3 : 1e-6;
    // 1e12 / rate / 1e9 equals 1000 / rate, so at 1 MS/s each row advances by 0.001 ms. The start
    // is the negated time offset divided by 1e9.
    const double dbStepMs = 1e12 / double(wave.iSampleRate) / 1e9;
    const double dbStartMs = -double(wave.iTimeOffset) / 1e9;
    // The buffers are freed once the numbers are taken, and wave is not read afterwards.
    wave.releaseBuffers();

    const QList<int> lstRecorded = VexHwSim::recordedChannels(loaded);
    // A stack head's log holds only its own channels, those below loaded.iChannelNum. With an
    // iChannelNum of 4, lstOn {1, 4, 6} would leave {1}.
    QList<int> lstHead;
    for (int c : lstOn) {
        if (iDevices < 2 || c < loaded.iChannelNum)
            lstHead << c;
    }
    QCOMPARE(lstRecorded, lstHead);
    const QString strCsv = PathChangeSuffix(strLog, QStringLiteral(".csv"));
    const QList<QByteArray> rows = readAll(strCsv).split('\n');
    QCOMPARE(qint64(rows.size()), iSamples + 2); // header, rows, and the empty rest after the last line end
    // Channels are numbered from 1 in the header. For example, channels {0, 1, 3} in mV give
    // "Timestamp,CH 1 (mV),CH 2 (mV),CH 4 (mV)". Lines end in CRLF, hence the '\r' left after
    // splitting on '\n'.
    QByteArray expectedHeader("Timestamp");
    for (int c : lstRecorded)
        expectedHeader += QStringLiteral(",CH %1 (%2)").arg(c + 1).arg(strUnit).toLatin1();
    QCOMPARE(rows.first(), expectedHeader + '\r');

    for (qint64 j = 0; j < iSamples; ++j) {
        // Data row j is line j + 1, and chopped(1) drops its '\r'.
        const QList<QByteArray> cells = rows.at(int(j + 1)).chopped(1).split(',');
        QCOMPARE(cells.size(), lstRecorded.size() + 1);
        QVERIFY(cells.first().endsWith("ms"));
        // The time cell ends in "ms" and must lie within 1e-9 of start + j × step.
        QVERIFY(std::fabs(cells.first().chopped(2).toDouble() - (dbStartMs + dbStepMs * double(j))) < 1e-9);
        for (int k = 0; k < lstRecorded.size(); ++k) {
            const int c = lstRecorded.at(k);
            // The text follows from the simulator's code through its conversion record ...
            const qint32 iCode = VexHwSim::sampleCode(c, j, iBits);
            const CHANNEL_CAL cal = VexHwSim::channelCal(config, c);
            // The calibration fields a, b, c and e give microvolts, which are then scaled. The
            // expected text uses 9 significant digits with the unit appended directly, for example
            // 1.5 mV as "1.5mV".
            const double v
                = (double(iCode) * (cal.e * cal.c * 1e6) - (cal.c * cal.a - cal.b) * cal.e * 1e6) * dbFactor;
            const QByteArray expected = QString::number(v, 'g', 9).toLatin1() + strUnit.toLatin1();
            if (cells.at(k + 1) != expected)
                QFAIL(qPrintable(
                    QStringLiteral("row %1 channel %2: %3 instead of %4")
                        .arg(j)
                        .arg(c + 1)
                        .arg(QString::fromLatin1(cells.at(k + 1)), QString::fromLatin1(expected))));
            // ... and is the simulator's physical value in the chosen unit.
            const double dbSignal = VexHwSim::sampleVolts(config, c, j) * dbUnitScale;
            // The tolerance is 1e-6 relative to the signal's magnitude, or 1e-6 absolute when that
            // magnitude is below 1.
            QVERIFY(std::fabs(cells.at(k + 1).chopped(strUnit.size()).toDouble() - dbSignal)
                <= 1e-6 * std::fmax(1.0, std::fabs(dbSignal)));
        }
    }
}

// The waveform file holds the log's samples without their last 184 bytes.
void TestConvert::waveformFile()
{
    CONFIG_LOG config;
    const QString strLog = record(16, { 0, 1 }, 100000, config);
    QVERIFY(!strLog.isEmpty());
    // The name has a space and an upper-case suffix, and -o must use it exactly as given.
    const QString strOut = dir.filePath(QStringLiteral("chosen name.VWF"));
    const RUN_RESULT r
        = runConvert({ QStringLiteral("--to"), QStringLiteral("vwf"), QStringLiteral("-o"), strOut, strLog });
    QCOMPARE(r.iExitCode, 0);

    HEADER_LOG header;
    CONFIG_LOG loaded;
    WAVE_DATA wave;
    QCOMPARE(VexFileHandler().loadLogFile(strLog, header, loaded, wave), int(LOG_LOAD_OK));
    // The sample bytes are copied into the array before releaseBuffers frees the buffer they point
    // into.
    const QByteArray samples(
        reinterpret_cast<const char *>(wave.listDataPtr.value(0)), int(wave.listDataLen.value(0)));
    wave.releaseBuffers();
    const QByteArray file = readAll(strOut);
    QVERIFY(samples.size() > 184);
    QVERIFY(file.endsWith(samples.chopped(184)));
    // Bytes 8 to 15 of the output hold its own total size as little-endian 64 bits, the same
    // offset unfinished() zeroes in a log.
    QCOMPARE(qFromLittleEndian<qint64>(file.constData() + 8), qint64(file.size()));
}

// Every failure names its file and reason; the exit code says that something failed.
void TestConvert::failures()
{
    // One run with three inputs: a file of another kind, a good log, and a missing path. Each
    // error line is the native path, a colon, then the reason.
    CONFIG_LOG config;
    const QString strLog = record(8, { 0 }, 50000, config);
    QVERIFY(!strLog.isEmpty());
    const QString strNotLog = dir.filePath(QStringLiteral("notalog.LOG"));
    {
        QFile f(strNotLog);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("0000000f16178b13") + QByteArray(64, '\0')); // a waveform file's kind
    }
    const QString strMissing = dir.filePath(QStringLiteral("missing.LOG"));
    const QString strOutDir = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(strOutDir));

    // With -o naming an existing folder, each output goes inside it, named after its input's base
    // name with the chosen suffix.
    RUN_RESULT r = runConvert({ QStringLiteral("--to"), QStringLiteral("txt"), QStringLiteral("-o"),
        strOutDir, strNotLog, strLog, strMissing });
    QCOMPARE(r.iExitCode, 1);
    QVERIFY2(r.baError.contains(QDir::toNativeSeparators(strNotLog).toUtf8() + ": not a log file (code 1)"),
        r.baError.constData());
    QVERIFY2(
        r.baError.contains(QDir::toNativeSeparators(strMissing).toUtf8() + ": cannot be opened for reading"),
        r.baError.constData());
    // The good input in between is converted all the same, and no output is left for the bad ones.
    QCOMPARE(QDir(strOutDir).entryList(QDir::Files),
        QStringList { QFileInfo(strLog).completeBaseName() + ".txt" });

    // The parent folders do not exist and are not created, so writing fails with exit code 1.
    r = runConvert({ QStringLiteral("--to"), QStringLiteral("csv"), QStringLiteral("-o"),
        dir.filePath(QStringLiteral("no/such/folder/x.csv")), strLog });
    QCOMPARE(r.iExitCode, 1);
    QVERIFY2(r.baError.contains("the output cannot be opened for writing"), r.baError.constData());

    // Exit code 2 marks wrong use: an unknown voltage unit, or no arguments at all.
    r = runConvert({ QStringLiteral("--voltage-unit"), QStringLiteral("kV"), strLog });
    QCOMPARE(r.iExitCode, 2);
    QVERIFY(r.baError.contains("kV"));
    QCOMPARE(runConvert({}).iExitCode, 2);
}

// A log cut short converts what it holds with a warning and exit code 1; an
// unfinished segment converts with a note.
void TestConvert::salvagedInputs()
{
    CONFIG_LOG config;
    const QString strLog = record(8, { 0 }, 50000, config);
    QVERIFY(!strLog.isEmpty());
    const QByteArray whole = readAll(strLog);
    const QString strCut = dir.filePath(QStringLiteral("cut.LOG"));
    const QString strUnfinished = dir.filePath(QStringLiteral("unfinished.LOG"));
    // Dropping the last 5000 bytes of an 8-bit, one-channel log removes 5000 samples.
    QVERIFY(writeAll(strCut, whole.left(whole.size() - 5000)));
    QVERIFY(writeAll(strUnfinished, unfinished(whole)));
    const auto rows = [](const QString &strCsv) { return readAll(strCsv).count('\n'); };

    RUN_RESULT r = runConvert({ QStringLiteral("--to"), QStringLiteral("csv"), strLog });
    QCOMPARE(r.iExitCode, 0);
    // Counts line ends rather than rows, so the header line and each data line count the same in
    // every file compared here.
    const int iWholeRows = rows(PathChangeSuffix(strLog, QStringLiteral(".csv")));
    QVERIFY(iWholeRows > 5000);

    r = runConvert({ QStringLiteral("--to"), QStringLiteral("csv"), strCut });
    QCOMPARE(r.iExitCode, 1);
    QVERIFY2(r.baError.contains("warning: ") && r.baError.contains("cut short: 5000 bytes"),
        r.baError.constData());
    QCOMPARE(
        rows(PathChangeSuffix(strCut, QStringLiteral(".csv"))), iWholeRows - 5000); // one byte per sample

    r = runConvert({ QStringLiteral("--to"), QStringLiteral("csv"), strUnfinished });
    QCOMPARE(r.iExitCode, 0);
    QVERIFY2(r.baError.contains("note: ") && r.baError.contains("unfinished"), r.baError.constData());
    // A zeroed size field loses no data: the unfinished copy gives as many lines as the whole log.
    QCOMPARE(rows(PathChangeSuffix(strUnfinished, QStringLiteral(".csv"))), iWholeRows);
}

void TestConvert::recover()
{
    CONFIG_LOG config;
    const QString strLog = record(8, { 0, 1 }, 60000, config);
    QVERIFY(!strLog.isEmpty());
    const QByteArray whole = readAll(strLog);
    // The recovered file takes this path with the suffix changed to .LOG.
    const QString strTmp = dir.filePath(QStringLiteral("left_2026-01-01T000000_0.tmp"));
    const QString strJunk = dir.filePath(QStringLiteral("junk.tmp"));
    QVERIFY(writeAll(strTmp, unfinished(whole)));
    // A .tmp file that is not a segment fails with code 1 and must be left where it is.
    QVERIFY(writeAll(strJunk, "not a segment"));
    QProcess process;
    process.start(QStringLiteral(VEX_BINARY_DIR "/src/vexlog-convert"),
        { QStringLiteral("--recover"), strTmp, strJunk });
    QVERIFY(process.waitForFinished(RUN_TIMEOUT_MS));
    QCOMPARE(process.exitCode(), 1); // the junk file
    const QByteArray out = process.readAllStandardOutput();
    const QString strRecovered = PathChangeSuffix(strTmp, QStringLiteral(".LOG"));
    QVERIFY2(out.contains(QDir::toNativeSeparators(strRecovered).toUtf8()), out.constData());
    // The summary printed on standard output names the recovered file and gives samples per
    // channel and a duration ending in " s".
    QVERIFY2(out.contains("samples per channel") && out.contains(" s\n"), out.constData());
    QVERIFY(process.readAllStandardError().contains("junk.tmp: not a log file (code 1)"));
    // Byte-identical to the log the writer finished itself, so the size field is restored exactly.
    QCOMPARE(readAll(strRecovered), whole); // finalised again exactly as the writer had done it
    QVERIFY(QFile::exists(strJunk));
}

void TestConvert::outputIsInputUnderAnotherName_data()
{
    QTest::addColumn<bool>("symbolic");
    QTest::newRow("hard link") << false;
    QTest::newRow("symbolic link") << true;
}

// The output check compares files, not names: a link to the log is the log.
void TestConvert::outputIsInputUnderAnotherName()
{
    QFETCH(bool, symbolic);
    CONFIG_LOG config;
    const QString strLog = record(8, { 0 }, 20000, config);
    QVERIFY(!strLog.isEmpty());
    const QByteArray whole = readAll(strLog);
    const QString strLink = dir.filePath(symbolic ? QStringLiteral("sym.csv") : QStringLiteral("hard.csv"));
    // QFile::link makes a symbolic link, and POSIX link() makes a second name for the same file.
    // Either way the output path names the input file.
    if (symbolic)
        QVERIFY(QFile::link(strLog, strLink));
    else
        QVERIFY(::link(QFile::encodeName(strLog).constData(), QFile::encodeName(strLink).constData()) == 0);

    const RUN_RESULT r = runConvert(
        { QStringLiteral("--to"), QStringLiteral("csv"), QStringLiteral("-o"), strLink, strLog });
    QCOMPARE(r.iExitCode, 1);
    QVERIFY2(r.baError.contains("the output would replace the input itself"), r.baError.constData());
    // The refusal happens before anything is written, so the log's bytes are unchanged.
    QCOMPARE(readAll(strLog), whole);
}

// Range, channel choice and output types from the command line: an empty
// range is a note, an unknown channel a wrong use.
void TestConvert::selection()
{
    // Channels 0 and 2 are switched on, and the command line and headers call them 1 and 3.
    CONFIG_LOG config;
    const QString strLog = record(8, { 0, 2 }, 50000, config);
    QVERIFY(!strLog.isEmpty());
    const QString strOut = dir.filePath(QStringLiteral("sel.csv"));

    // An unknown channel is wrong use, caught before any output file is created.
    RUN_RESULT r = runConvert(
        { QStringLiteral("--channels"), QStringLiteral("3,7"), QStringLiteral("-o"), strOut, strLog });
    QCOMPARE(r.iExitCode, 2);
    QVERIFY2(r.baError.contains("there is no channel 7"), r.baError.constData());
    QVERIFY(!QFileInfo::exists(strOut));

    // --to takes either an output type or an end time. With a range holding no sample, the file
    // still gets its header line, without a Timestamp column since --timestamp is absent, in the
    // default uV.
    r = runConvert({ QStringLiteral("--from"), QStringLiteral("100"), QStringLiteral("--to"),
        QStringLiteral("200"), QStringLiteral("--header"), QStringLiteral("-o"), strOut, strLog });
    QCOMPARE(r.iExitCode, 0);
    QVERIFY2(r.baError.contains("note: the chosen time range holds no sample"), r.baError.constData());
    QCOMPARE(readAll(strOut), QByteArray("CH 1 (uV),CH 3 (uV)\r\n"));

    // Channel 3 alone, every 10th sample of the first 5 ms at 1 MS/s.
    r = runConvert({ QStringLiteral("--to"), QStringLiteral("0.005"), QStringLiteral("--channels"),
        QStringLiteral("3"), QStringLiteral("--every"), QStringLiteral("10"), QStringLiteral("--time"),
        QStringLiteral("s"), QStringLiteral("-o"), strOut, strLog });
    QCOMPARE(r.iExitCode, 0);
    const QList<QByteArray> rows = readAll(strOut).split('\n');
    // 5 ms at 1 MS/s is 5000 samples. Every 10th gives 500 rows, plus the empty piece after the
    // last line end, and there is no header.
    QCOMPARE(rows.size(), 501);
    // The first kept row's time is 1e-05 s, 10 samples of 1 µs in, printed in seconds because of
    // --time s.
    QVERIFY(rows.at(1).startsWith("1e-05,"));

    // --every with --average is wrong use, as is vwf output with --join.
    r = runConvert({ QStringLiteral("--every"), QStringLiteral("2"), QStringLiteral("--average"),
        QStringLiteral("2"), strLog });
    QCOMPARE(r.iExitCode, 2);
    r = runConvert({ QStringLiteral("--to"), QStringLiteral("vwf"), QStringLiteral("--join"), strLog });
    QCOMPARE(r.iExitCode, 2);

    const QString strH5 = dir.filePath(QStringLiteral("sel.h5"));
    // --join on a log with no stack or further segments still succeeds. The output starts with the
    // HDF5 format signature.
    r = runConvert({ QStringLiteral("--to"), QStringLiteral("hdf5"), QStringLiteral("--join"),
        QStringLiteral("-o"), strH5, strLog });
    QCOMPARE(r.iExitCode, 0);
    QVERIFY(readAll(strH5).startsWith("\x89HDF"));

    // Uncompressed: every code stored, so larger than the deflated file.
    const QString strStored = dir.filePath(QStringLiteral("stored.h5"));
    r = runConvert({ QStringLiteral("--to"), QStringLiteral("hdf5"), QStringLiteral("--compression"),
        QStringLiteral("none"), QStringLiteral("-o"), strStored, strLog });
    QCOMPARE(r.iExitCode, 0);
    // Used as a lower bound: at least twice the 50000 recorded bytes.
    QVERIFY(QFileInfo(strStored).size() >= 2 * 50000);
    QVERIFY(QFileInfo(strStored).size() > QFileInfo(strH5).size());
    // A deflate level of 10 is rejected and echoed in the message, and --compression without hdf5
    // output is wrong use.
    r = runConvert({ QStringLiteral("--to"), QStringLiteral("hdf5"), QStringLiteral("--compression"),
        QStringLiteral("deflate:10"), strLog });
    QCOMPARE(r.iExitCode, 2);
    QVERIFY2(r.baError.contains("deflate:10"), r.baError.constData());
    r = runConvert({ QStringLiteral("--compression"), QStringLiteral("none"), strLog });
    QCOMPARE(r.iExitCode, 2);
    QVERIFY2(r.baError.contains("hdf5 only"), r.baError.constData());
}

// A stacked run converts to one table from any member's file: --join gives
// every instrument's recorded channels in stack order, side by side by sample,
// as --stack does for one segment.
void TestConvert::stackedRunJoins()
{
    // Two-device stack with channels 0 and 5 on. The header below shows CH 1 and CH 6, so each
    // instrument records one of them.
    CONFIG_LOG config;
    const QString strHead = record(8, { 0, 5 }, 40000, config, 2);
    QVERIFY(!strHead.isEmpty());
    QString strMember = strHead;
    // A member's log has the head's path with "_dev1_" replaced by "_dev2_".
    strMember.replace(QStringLiteral("_dev1_"), QStringLiteral("_dev2_"));
    QVERIFY(QFileInfo::exists(strMember));

    const QString strJoined = dir.filePath(QStringLiteral("joined.csv"));
    // --join is started from the member's file and --stack from the head's, and both must write
    // the same bytes.
    RUN_RESULT r = runConvert(
        { QStringLiteral("--join"), QStringLiteral("--header"), QStringLiteral("-o"), strJoined, strMember });
    QCOMPARE(r.iExitCode, 0);
    const QString strStacked = dir.filePath(QStringLiteral("stacked.csv"));
    r = runConvert(
        { QStringLiteral("--stack"), QStringLiteral("--header"), QStringLiteral("-o"), strStacked, strHead });
    QCOMPARE(r.iExitCode, 0);
    const QByteArray baJoined = readAll(strJoined);
    QCOMPARE(baJoined, readAll(strStacked));

    // Each instrument's own export gives one of the columns.
    const QString strOwnHead = dir.filePath(QStringLiteral("own1.csv"));
    const QString strOwnMember = dir.filePath(QStringLiteral("own2.csv"));
    QCOMPARE(runConvert({ QStringLiteral("-o"), strOwnHead, strHead }).iExitCode, 0);
    QCOMPARE(runConvert({ QStringLiteral("-o"), strOwnMember, strMember }).iExitCode, 0);
    const QList<QByteArray> rows = baJoined.split('\n');
    const QList<QByteArray> head = readAll(strOwnHead).split('\n');
    const QList<QByteArray> member = readAll(strOwnMember).split('\n');
    QCOMPARE(rows.first(), QByteArray("CH 1 (uV),CH 6 (uV)\r"));
    QVERIFY(head.size() > 1000);
    // The joined file has a header line and the own exports have none, hence the offset of one.
    QCOMPARE(rows.size() - 1, head.size());
    QCOMPARE(member.size(), head.size());
    // Each joined row is the head's row without its '\r', a comma, then the member's row with its
    // '\r'.
    for (int i = 0; i + 1 < head.size(); ++i)
        QCOMPARE(rows.at(i + 1), head.at(i).chopped(1) + ',' + member.at(i));
}

void TestConvert::joinOnlyOneRun_data()
{
    // Columns are whether the new run's first segment exists, whether --allow-gaps is given, the
    // expected exit code, and text the error output must contain.
    QTest::addColumn<bool>("newFirst"); // the new run's segment 0 is there
    QTest::addColumn<bool>("allowGaps");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // The message gives the missing segment's pattern and the files on either side of it, and
    // appears whether or not gaps are allowed.
    const QString strBoth
        = QStringLiteral("segment 1 of the run (J_*_1.LOG, between J_2026-05-01T100000_0.LOG and "
                         "J_2026-05-01T100200_2.LOG) is missing");
    QTest::newRow("a missing middle segment is an error that names it") << true << false << 1 << strBoth;
    QTest::newRow("--allow-gaps: the time jumps over it") << true << true << 0 << strBoth;
    QTest::newRow("the older run is never taken for the new one's start")
        << false << false << 1
        << QStringLiteral("segment 0 of the run (J_*_0.LOG, before J_2026-05-01T100200_2.LOG) is missing");
}

// An older run of the same prefix lies in the folder; the new run lacks its
// segment 1 (and maybe 0): --join takes nothing of the older run.
void TestConvert::joinOnlyOneRun()
{
    QFETCH(bool, newFirst);
    QFETCH(bool, allowGaps);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // A folder of its own, so the run search only sees the files written here.
    QTemporaryDir runDir;
    // At 100 samples per second, 6000 samples make a 60 s segment. The older run has two full
    // segments and a 50-sample segment 2, and the new run has an optional full segment 0 and a
    // 50-sample segment 2.
    constexpr qint64 RATE = 100, FULL = 6000; // 60 s per segment
    const CONFIG_LOG config = simLogConfig(8, { 0 }, RATE);
    for (const char *pszOld : { "J_2026-05-01T090000_0.LOG", "J_2026-05-01T090100_1.LOG" })
        QVERIFY(writeSimLog(runDir.filePath(pszOld), config, FULL));
    QVERIFY(writeSimLog(runDir.filePath("J_2026-05-01T090200_2.LOG"), config, 50));
    if (newFirst)
        QVERIFY(writeSimLog(runDir.filePath("J_2026-05-01T100000_0.LOG"), config, FULL));
    // Conversion starts from the new run's last segment.
    const QString strLast = runDir.filePath("J_2026-05-01T100200_2.LOG");
    QVERIFY(writeSimLog(strLast, config, 50));

    const QString strOut = runDir.filePath("joined.csv");
    QStringList args { QStringLiteral("--join"), QStringLiteral("--timestamp"), QStringLiteral("-o"), strOut,
        strLast };
    if (allowGaps)
        args.prepend(QStringLiteral("--allow-gaps"));
    const RUN_RESULT r = runConvert(args);
    QCOMPARE(r.iExitCode, exitCode);
    QVERIFY2(r.baError.contains(message.toUtf8()), r.baError.constData());
    QCOMPARE(QFile::exists(strOut), exitCode == 0);
    if (exitCode != 0)
        return;
    // The new run's segments 0 and 2 only; the time goes on as if segment 1 were there.
    const QList<QByteArray> lines = readAll(strOut).trimmed().split('\n');
    QCOMPARE(lines.size(), int(FULL + 50));
    // The last row of segment 0 is sample 5999, at 5999 × 1000 / 100 = 59990 ms.
    QCOMPARE(lines[int(FULL) - 1].split(',').first().toDouble(), double(FULL - 1) * 1000.0 / RATE);
    // Segment 2 starts after two full segments, at 12000 × 10 = 120000 ms, leaving the 60 s hole
    // of segment 1.
    QCOMPARE(lines[int(FULL)].split(',').first().toDouble(), double(2 * FULL) * 1000.0 / RATE);
    // The skipped segment is still reported, as a note rather than an error.
    QVERIFY(r.baError.contains("note: "));
}

// Runs the cases without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TestConvert)
#include "tst_convert.moc"
