// Outputs never destroy what the program did not write: every export format,
// from the core's conversion job (as the Files tab runs it) and from
// vexlog-convert, under refusals, a full disk, a cancel and a signal.
#include "../core/logfile/LogSegmentFile.h"
#include "../core/settings/FileSizeLimit.h"
#include "../core/settings/TestFiles.h"
#include "core/export/ConversionJob.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"
#include "core/params/ValueFormat.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int RUN_TIMEOUT_MS = 120000;
const QByteArray OLD_BYTES("an earlier file of this name, written by someone else\n");

enum FrontEnd
{
    CORE_JOB, // the conversion job the Files tab runs
    TOOL, // vexlog-convert
};

enum Fault
{
    REFUSED, // an option that does not fit: a channel the log lacks, or a selection for a whole-log format
    DISK_FULL,
    INTERRUPTED, // the cancel flag (job) or a signal (tool)
};

QString toolPath()
{
    return QStringLiteral(VEX_BINARY_DIR "/src/vexlog-convert");
}

// Names in the folder, hidden ones (where temporary files go) included.
QStringList listing(const QString &strDir)
{
    QStringList sl
        = QDir(strDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    sl.sort();
    return sl;
}

// A log of the fixture's samples repeated iRepeat times, at llRate samples per second.
bool makeLog(const QString &strPath, int iRepeat, qint64 llRate)
{
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA w;
    VexFileHandler handler;
    if (handler.loadLogFile(
            QStringLiteral(VEX_TEST_DATA_DIR "/logging/unpaced_12bit_3ch.LOG"), header, config, w)
        != LOG_LOAD_OK)
        return false;
    const QByteArray one(reinterpret_cast<const char *>(w.listDataPtr.value(0)), int(w.listDataLen.value(0)));
    w.releaseBuffers();
    // Whole frames only: 12 bits x 3 channels pack into 9-byte groups.
    const QByteArray samples = one.left(one.size() - one.size() % 9).repeated(iRepeat);
    config.llSampleRate = llRate;
    w.iSampleRate = llRate;
    w.iAuxRate = llRate;
    w.listDataPtr = { reinterpret_cast<quint8 *>(const_cast<char *>(samples.constData())) };
    w.listDataLen = { samples.size() };
    return writeLogSegment(strPath, header, config, w, samples);
}

// A folder whose disk is full: a small tmpfs filled to the last few pages
// where the test may mount one, else a file size limit that fails every
// write past a few KiB as a full disk would.
class FullDisk
{
public:
    explicit FullDisk(const QString &strDir)
        : m_strDir(strDir)
    {
        QDir().mkpath(strDir);
        const QByteArray dir = QFile::encodeName(strDir);
        m_fMounted = ::geteuid() == 0 && ::mount("tmpfs", dir.constData(), "tmpfs", 0, "size=1m") == 0;
        if (m_fMounted) {
            // All but 8 KiB taken by a filler.
            QFile filler(QDir(strDir).filePath(QStringLiteral("filler")));
            m_fReady = filler.open(QIODevice::WriteOnly)
                && filler.write(QByteArray((1 << 20) - (8 << 10), 'f')) > 0;
        } else {
            m_fReady = true;
        }
    }
    ~FullDisk()
    {
        if (m_fMounted)
            ::umount2(QFile::encodeName(m_strDir).constData(), MNT_DETACH);
    }
    bool isReady() const { return m_fReady; }
    bool isTmpfs() const { return m_fMounted; }
    // Makes the disk full for what runs while the returned limit lives (the
    // file size limit goes to child processes too).
    std::unique_ptr<FileSizeLimit> fill() const
    {
        return m_fMounted ? nullptr : std::make_unique<FileSizeLimit>(8 << 10);
    }

private:
    QString m_strDir;
    bool m_fMounted = false;
    bool m_fReady = false;
};

struct RUN_RESULT
{
    bool fExited = false; // by itself, not by a signal
    int iExitCode = -1;
    QByteArray baError;
};

RUN_RESULT runTool(const QStringList &slArgs)
{
    QProcess process;
    process.start(toolPath(), slArgs);
    RUN_RESULT r;
    if (!process.waitForFinished(RUN_TIMEOUT_MS))
        return r;
    r.fExited = process.exitStatus() == QProcess::NormalExit;
    r.iExitCode = process.exitCode();
    r.baError = process.readAllStandardError();
    return r;
}

// The temporary file of an output, while one exists.
QString tempOf(const QString &strOutput)
{
    const QFileInfo info(strOutput);
    const QStringList sl = QDir(info.path())
                               .entryList({ QLatin1Char('.') + info.fileName() + QStringLiteral(".*.part") },
                                   QDir::Files | QDir::Hidden);
    return sl.isEmpty() ? QString() : QDir(info.path()).filePath(sl.first());
}

// Runs the tool and stops it with iSignal while it writes the output: the
// process is paused once its temporary file exists, so the signal always
// comes before the rename. False when every try finished first.
bool interruptTool(const QStringList &slArgs, const QString &strOutput, int iSignal, RUN_RESULT &r)
{
    for (int iTry = 0; iTry < 5; ++iTry) {
        QProcess process;
        process.start(toolPath(), slArgs);
        if (!process.waitForStarted(RUN_TIMEOUT_MS))
            return false;
        const pid_t pid = pid_t(process.processId());
        bool fPaused = false;
        while (process.state() == QProcess::Running) {
            if (!tempOf(strOutput).isEmpty()) {
                ::kill(pid, SIGSTOP);
                // Still writing once paused: the rename has not happened.
                fPaused = !tempOf(strOutput).isEmpty() && contents(strOutput) == OLD_BYTES;
                break;
            }
            process.waitForFinished(1);
        }
        if (fPaused) {
            ::kill(pid, iSignal);
            ::kill(pid, SIGCONT);
        } else {
            ::kill(pid, SIGCONT);
        }
        process.waitForFinished(RUN_TIMEOUT_MS);
        if (!fPaused) {
            // Finished first: the output is the export now; start again from the old file.
            QFile old(strOutput);
            if (!old.open(QIODevice::WriteOnly) || old.write(OLD_BYTES) != OLD_BYTES.size())
                return false;
            continue;
        }
        r.fExited = process.exitStatus() == QProcess::NormalExit;
        r.iExitCode = process.exitCode();
        r.baError = process.readAllStandardError();
        return true;
    }
    return false;
}

} // namespace

class TestOutputSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void preExistingOutputSurvives_data();
    void preExistingOutputSurvives();
    void linkedOutputIsReplacedNotWrittenThrough_data();
    void linkedOutputIsReplacedNotWrittenThrough();
    void nonRegularOutputIsRefused_data();
    void nonRegularOutputIsRefused();
    void outputsOfOneNameAreRefused();
    void commandLine_data();
    void commandLine();
    void everyToolAnswersHelp_data();
    void everyToolAnswersHelp();

private:
    QTemporaryDir dir;
    QString strSmall; // a short log
    QString strBig; // long enough that an export is still running when interrupted
    QString strTimed; // 1000 samples per second, several seconds
};

void TestOutputSafety::initTestCase()
{
    QVERIFY(QFileInfo::exists(toolPath()));
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("in"))));
    strSmall = dir.filePath(QStringLiteral("in/small.LOG"));
    strBig = dir.filePath(QStringLiteral("in/big.LOG"));
    strTimed = dir.filePath(QStringLiteral("in/timed.LOG"));
    QVERIFY(makeLog(strSmall, 1, 1000000));
    QVERIFY(makeLog(strBig, 1000, 1000000));
    QVERIFY(makeLog(strTimed, 4, 1000));
}

void TestOutputSafety::preExistingOutputSurvives_data()
{
    QTest::addColumn<QString>("strFormat");
    QTest::addColumn<int>("iFrontEnd");
    QTest::addColumn<int>("iFault");
    QTest::addColumn<int>("iSignal");
    for (const char *pszFormat : { "txt", "csv", "hdf5", "vwf" }) {
        for (int iFrontEnd : { CORE_JOB, TOOL }) {
            const char *pszFront = iFrontEnd == CORE_JOB ? "job" : "tool";
            QTest::addRow("%s, %s, refused option", pszFormat, pszFront)
                << pszFormat << iFrontEnd << int(REFUSED) << 0;
            QTest::addRow("%s, %s, disk full", pszFormat, pszFront)
                << pszFormat << iFrontEnd << int(DISK_FULL) << 0;
            if (iFrontEnd == CORE_JOB) {
                QTest::addRow("%s, job, cancel", pszFormat)
                    << pszFormat << iFrontEnd << int(INTERRUPTED) << 0;
            } else {
                QTest::addRow("%s, tool, SIGINT", pszFormat)
                    << pszFormat << iFrontEnd << int(INTERRUPTED) << SIGINT;
                QTest::addRow("%s, tool, SIGTERM", pszFormat)
                    << pszFormat << iFrontEnd << int(INTERRUPTED) << SIGTERM;
            }
        }
    }
}

// The output's name held a file before: whatever stops the export, that file
// keeps every byte and no temporary file is left beside it.
void TestOutputSafety::preExistingOutputSurvives()
{
    QFETCH(QString, strFormat);
    QFETCH(int, iFrontEnd);
    QFETCH(int, iFault);
    QFETCH(int, iSignal);
    const EXPORT_FORMAT *pFormat = ExportRegistry::byName(strFormat);
    QVERIFY(pFormat);

    const QString strOutDir = dir.filePath(
        QStringLiteral("out-%1-%2-%3-%4").arg(strFormat).arg(iFrontEnd).arg(iFault).arg(iSignal));
    std::unique_ptr<FullDisk> pDisk;
    if (iFault == DISK_FULL) {
        pDisk = std::make_unique<FullDisk>(strOutDir);
        QVERIFY(pDisk->isReady());
    } else {
        QVERIFY(QDir().mkpath(strOutDir));
    }
    const QString strOutput = QDir(strOutDir).filePath(QStringLiteral("result") + pFormat->extension());
    putContents(strOutput, OLD_BYTES);
    const QStringList slBefore = listing(strOutDir);
    const QString strInput = iFault == INTERRUPTED ? strBig : strSmall;

    EXPORT_OPTIONS options;
    QStringList slArgs { QStringLiteral("--format"), strFormat, QStringLiteral("-o"), strOutput };
    if (iFault == REFUSED) {
        // Channel 9 does not exist; a waveform file takes no channel choice at all.
        options.selection.listChannels = { 9 };
        slArgs << QStringLiteral("--channels") << QStringLiteral("9");
    }
    slArgs << strInput;

    if (iFrontEnd == CORE_JOB) {
        ConversionJob job(*pFormat, options);
        job.addOutput({ { QStringList(strInput) }, strOutput });
        QString strError;
        if (iFault == REFUSED && !pFormat->takes(EXPORT_FORMAT::OPT_SELECTION)) {
            QVERIFY(!job.check(&strError));
            QVERIFY2(strError.contains(QStringLiteral("takes each log whole")), qPrintable(strError));
        } else {
            QVERIFY2(job.check(&strError), qPrintable(strError));
            FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
            FILE_CANCEL_FLAG cancel { iFault == INTERRUPTED };
            std::unique_ptr<FileSizeLimit> pLimit;
            if (pDisk)
                pLimit = pDisk->fill();
            const EXPORT_OUTCOME outcome = job.run(0, &progress, &cancel);
            pLimit.reset();
            const int iExpected = iFault == REFUSED ? VexFileHandler::EXPORT_BAD_SELECTION
                : iFault == DISK_FULL               ? VexFileHandler::EXPORT_WRITE_FAILED
                                                    : VexFileHandler::EXPORT_CANCELLED;
            QCOMPARE(outcome.iResult, iExpected);
            if (iFault == DISK_FULL)
                QVERIFY2(
                    outcome.strMessage.contains(pDisk->isTmpfs() ? QStringLiteral("No space left on device")
                                                                 : QStringLiteral("File too large")),
                    qPrintable(outcome.strMessage));
            QVERIFY(!outcome.strMessage.contains('\n'));
        }
    } else if (iFault == INTERRUPTED) {
        RUN_RESULT r;
        QVERIFY2(interruptTool(slArgs, strOutput, iSignal, r), "the conversion was never caught writing");
        QVERIFY(!r.fExited); // ended by the signal, as the signal would end it
    } else {
        std::unique_ptr<FileSizeLimit> pLimit;
        if (pDisk)
            pLimit = pDisk->fill();
        const RUN_RESULT r = runTool(slArgs);
        pLimit.reset();
        QVERIFY(r.fExited);
        QCOMPARE(r.iExitCode, iFault == REFUSED ? 2 : 1);
        // One line that says why, never the library's diagnostic stack.
        QCOMPARE(r.baError.count('\n'), 1);
        QVERIFY2(!r.baError.contains("HDF5-DIAG"), r.baError.constData());
        if (iFault == DISK_FULL)
            QVERIFY2(r.baError.contains(pDisk->isTmpfs() ? "No space left on device" : "File too large"),
                r.baError.constData());
    }
    QCOMPARE(contents(strOutput), OLD_BYTES);
    QCOMPARE(listing(strOutDir), slBefore);
}

void TestOutputSafety::linkedOutputIsReplacedNotWrittenThrough_data()
{
    QTest::addColumn<QString>("strFormat");
    QTest::addColumn<int>("iFrontEnd");
    QTest::addColumn<bool>("fSymbolic");
    for (const char *pszFormat : { "txt", "csv", "hdf5", "vwf" }) {
        QTest::addRow("%s, job, symbolic link", pszFormat) << pszFormat << int(CORE_JOB) << true;
        QTest::addRow("%s, tool, symbolic link", pszFormat) << pszFormat << int(TOOL) << true;
        QTest::addRow("%s, tool, hard link", pszFormat) << pszFormat << int(TOOL) << false;
    }
}

// The rename replaces the name given: the file a link leads to keeps its bytes.
void TestOutputSafety::linkedOutputIsReplacedNotWrittenThrough()
{
    QFETCH(QString, strFormat);
    QFETCH(int, iFrontEnd);
    QFETCH(bool, fSymbolic);
    const EXPORT_FORMAT *pFormat = ExportRegistry::byName(strFormat);
    QVERIFY(pFormat);
    const QString strOutDir
        = dir.filePath(QStringLiteral("link-%1-%2-%3").arg(strFormat).arg(iFrontEnd).arg(fSymbolic));
    QVERIFY(QDir().mkpath(strOutDir));
    const QString strOther = QDir(strOutDir).filePath(QStringLiteral("notes.txt"));
    const QString strOutput = QDir(strOutDir).filePath(QStringLiteral("result") + pFormat->extension());
    putContents(strOther, OLD_BYTES);
    if (fSymbolic)
        QVERIFY(QFile::link(strOther, strOutput));
    else
        QCOMPARE(
            ::link(QFile::encodeName(strOther).constData(), QFile::encodeName(strOutput).constData()), 0);

    if (iFrontEnd == CORE_JOB) {
        ConversionJob job(*pFormat, EXPORT_OPTIONS());
        job.addOutput({ { QStringList(strSmall) }, strOutput });
        QVERIFY(job.check(nullptr));
        QCOMPARE(job.run(0, nullptr, nullptr).iResult, int(VexFileHandler::EXPORT_OK));
    } else {
        const RUN_RESULT r
            = runTool({ QStringLiteral("-f"), strFormat, QStringLiteral("-o"), strOutput, strSmall });
        QCOMPARE(r.iExitCode, 0);
    }
    QCOMPARE(contents(strOther), OLD_BYTES);
    const QFileInfo out(strOutput);
    QVERIFY(out.isFile() && !out.isSymLink());
    QVERIFY(out.size() > OLD_BYTES.size());
    QCOMPARE(listing(strOutDir), (QStringList { "notes.txt", out.fileName() }));
}

void TestOutputSafety::nonRegularOutputIsRefused_data()
{
    QTest::addColumn<QString>("strFormat");
    QTest::addColumn<QString>("strKind");
    for (const char *pszFormat : { "csv", "hdf5", "vwf" }) {
        QTest::addRow("%s to a FIFO", pszFormat) << pszFormat << "fifo";
        QTest::addRow("%s to a folder", pszFormat) << pszFormat << "folder";
        QTest::addRow("%s to a device", pszFormat) << pszFormat << "device";
    }
}

// A device, FIFO or folder is never written, truncated or removed.
void TestOutputSafety::nonRegularOutputIsRefused()
{
    QFETCH(QString, strFormat);
    QFETCH(QString, strKind);
    const QString strOutDir = dir.filePath(QStringLiteral("special-%1-%2").arg(strFormat, strKind));
    QVERIFY(QDir().mkpath(strOutDir));
    QString strOutput = QDir(strOutDir).filePath(QStringLiteral("target"));
    if (strKind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(strOutput).constData(), 0600), 0);
    else if (strKind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(QDir(strOutput).filePath(QStringLiteral("inner"))));
    else
        strOutput = QStringLiteral("/dev/null");
    struct stat before;
    QCOMPARE(::lstat(QFile::encodeName(strOutput).constData(), &before), 0);

    ConversionJob job(*ExportRegistry::byName(strFormat), EXPORT_OPTIONS());
    job.addOutput({ { QStringList(strSmall) }, strOutput });
    QString strError;
    QVERIFY(!job.check(&strError));
    QVERIFY2(strError.contains(strKind == QLatin1String("folder") ? "it is a folder" : "not a regular file"),
        qPrintable(strError));
    // A folder given with -o receives the output inside it instead.
    if (strKind != QLatin1String("folder")) {
        const RUN_RESULT r
            = runTool({ QStringLiteral("-f"), strFormat, QStringLiteral("-o"), strOutput, strSmall });
        QCOMPARE(r.iExitCode, 1);
        QVERIFY2(r.baError.contains("not a regular file"), r.baError.constData());
    }
    struct stat after;
    QCOMPARE(::lstat(QFile::encodeName(strOutput).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(listing(strOutDir).size(), strKind == QLatin1String("device") ? 0 : 1);
}

// Two inputs of one name into one folder: refused before either is written.
void TestOutputSafety::outputsOfOneNameAreRefused()
{
    const QString strOutDir = dir.filePath(QStringLiteral("same-name"));
    QVERIFY(QDir().mkpath(strOutDir));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("twin"))));
    const QString strTwin = dir.filePath(QStringLiteral("twin/small.LOG"));
    QVERIFY(QFile::copy(strSmall, strTwin));
    const QString strExisting = QDir(strOutDir).filePath(QStringLiteral("small.csv"));
    putContents(strExisting, OLD_BYTES);

    const RUN_RESULT r = runTool({ QStringLiteral("-o"), strOutDir, strSmall, strTwin });
    QCOMPARE(r.iExitCode, 1);
    QVERIFY2(r.baError.contains("would both be written to"), r.baError.constData());
    QCOMPARE(contents(strExisting), OLD_BYTES);
    QCOMPARE(listing(strOutDir), QStringList { "small.csv" });
}

void TestOutputSafety::commandLine_data()
{
    QTest::addColumn<QStringList>("slArgs");
    QTest::addColumn<int>("iExit");
    QTest::addColumn<QString>("strSuffix"); // of the output written, or the error's words
    QTest::addColumn<int>("iRows"); // data rows of a text output; -1 none

    // timed.LOG: 1000 samples per second.
    QTest::newRow("--format csv") << QStringList { "--format", "csv" } << 0 << ".csv" << -1;
    QTest::newRow("-f txt") << QStringList { "-f", "txt" } << 0 << ".txt" << -1;
    QTest::newRow("old form --to csv") << QStringList { "--to", "csv" } << 0 << ".csv" << -1;
    QTest::newRow("--to 2.5 ends the range") << QStringList { "--to", "2.5" } << 0 << ".csv" << 2500;
    QTest::newRow("--from 1 --to 2.5") << QStringList { "--from", "1", "--to", "2.5" } << 0 << ".csv" << 1500;
    QTest::newRow("--from after --to")
        << QStringList { "--from", "3", "--to", "2.5" } << 2 << "is not before --to" << -1;
    QTest::newRow("--from equal to --to")
        << QStringList { "--from", "2", "--to", "2" } << 2 << "is not before --to" << -1;
    QTest::newRow("--to twice") << QStringList { "--to", "1", "--to", "2" } << 2 << "--to is given twice"
                                << -1;
    QTest::newRow("-f and --format") << QStringList { "-f", "csv", "--format", "txt" } << 2
                                     << "--format is given twice" << -1;
    QTest::newRow("flag twice") << QStringList { "--header", "--header" } << 2 << "--header is given twice"
                                << -1;
    QTest::newRow("--to TYPE beside --format")
        << QStringList { "--format", "csv", "--to", "txt" } << 2 << "--format gives already" << -1;
    QTest::newRow("unknown type") << QStringList { "--format", "xls" } << 2 << "use vwf, txt, csv or hdf5"
                                  << -1;
    QTest::newRow("vwf with a range")
        << QStringList { "-f", "vwf", "--to", "1" } << 2 << "takes each log whole" << -1;
}

// Each option says one thing; a double meaning or a repeat is an error that names it.
void TestOutputSafety::commandLine()
{
    QFETCH(QStringList, slArgs);
    QFETCH(int, iExit);
    QFETCH(QString, strSuffix);
    QFETCH(int, iRows);
    const QString strOutDir = dir.filePath(QStringLiteral("cli-%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(strOutDir));
    const QString strInput = QDir(strOutDir).filePath(QStringLiteral("timed.LOG"));
    QVERIFY(QFile::copy(strTimed, strInput));
    const RUN_RESULT r = runTool(slArgs << strInput);
    QCOMPARE(r.iExitCode, iExit);
    if (iExit != 0) {
        QVERIFY2(r.baError.contains(strSuffix.toUtf8()), r.baError.constData());
        QCOMPARE(listing(strOutDir), QStringList { "timed.LOG" });
        return;
    }
    const QString strOutput = PathChangeSuffix(strInput, strSuffix);
    QCOMPARE(listing(strOutDir), (QStringList { "timed.LOG", QFileInfo(strOutput).fileName() }));
    const QByteArray baOut = contents(strOutput);
    if (iRows >= 0)
        QCOMPARE(baOut.count('\n'), iRows);
    if (strSuffix == QLatin1String(".csv") && iRows < 0) {
        // Every way of asking for CSV gives the same bytes as the default.
        const QString strDefault = dir.filePath(QStringLiteral("default.csv"));
        QCOMPARE(runTool({ QStringLiteral("-o"), strDefault, strInput }).iExitCode, 0);
        QCOMPARE(baOut, contents(strDefault));
    }
}

void TestOutputSafety::everyToolAnswersHelp_data()
{
    QTest::addColumn<QString>("strProgram");
    QTest::addColumn<QStringList>("slArgs");
    const QString strBench = QStringLiteral(VEX_BINARY_DIR "/bench/vexlog-bench");
    QTest::newRow("vexlog-convert") << toolPath() << QStringList { "--help" };
    QTest::newRow("vexlog-record") << QStringLiteral(VEX_BINARY_DIR "/src/vexlog-record")
                                   << QStringList { "--help" };
    QTest::newRow("vexlog-bench") << strBench << QStringList { "--help" };
    for (const char *pszCommand : { "log", "verify", "export", "view" })
        QTest::newRow(qPrintable(QStringLiteral("vexlog-bench %1").arg(pszCommand)))
            << strBench << QStringList { pszCommand, "--help" };
}

void TestOutputSafety::everyToolAnswersHelp()
{
    QFETCH(QString, strProgram);
    QFETCH(QStringList, slArgs);
    if (!QFileInfo::exists(strProgram))
        QSKIP("not built");
    QProcess process;
    process.start(strProgram, slArgs);
    QVERIFY(process.waitForFinished(RUN_TIMEOUT_MS));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QByteArray baOut = process.readAllStandardOutput();
    QVERIFY2(baOut.toLower().contains("usage"), baOut.constData());
}

QTEST_GUILESS_MAIN(TestOutputSafety)
#include "tst_outputsafety.moc"
