// vexlog-record as a script or a service runs it: each case runs the program
// from a sandbox folder of its own (its simulated instruments in a
// VexHwSim.ini beside it, its own home and temporary folders), then reads the
// logs back and traces every sample to the simulator.
#include "../core/logfile/SimLogFile.h"

#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/logfile/LogRecovery.h"
#include "core/logfile/SampleDecoder.h"
#include "core/logfile/VexFileHandler.h"
#include "core/pipeline/LogRunSetup.h"
#include "core/pipeline/RunEvents.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Bounds every wait on the recorder, on the bus daemon and on each polled condition below, so that
// a hung program fails its own case instead of stalling the whole test.
constexpr int RUN_TIMEOUT_MS = 120000;
// Serials of the three simulated instruments. chain() cables them as A, B, C, and the tests look
// for them in --list output, in error messages and in log headers.
const char *const SN_A = "VX55400001";
const char *const SN_B = "VX55000002";
const char *const SN_C = "VX55400003";

// One [DeviceN] group of VexHwSim.ini.
struct SIM_ROW
{
    // Written as Model=. The rows use 554, 550 and 502, and the unstackable-model case pairs 554
    // with 502.
    int iModel;
    QString strSerial;
    // Serial of the instrument that feeds this one's REF-IN. When empty, the RefFrom= key is left
    // out, and the REF-IN not cabled case expects the recorder to report that input as not
    // connected.
    QString strRefFrom;
    QString strTrigFrom;
};

// Builds the ini one group at a time, numbering groups from 1 in list order. Each group also gets
// LogHeaderValue 2000 plus its index, which stackedRun finds again in header.listDeviceValue. For
// example, the third row of chain() becomes [Device3] with LogHeaderValue=2002.
QString simIni(const QList<SIM_ROW> &lstRows)
{
    QString strIni;
    for (int i = 0; i < lstRows.size(); ++i) {
        const SIM_ROW &r = lstRows[i];
        // The fixed keys come first for every row, and the cabling keys follow only when they are
        // set.
        strIni += QStringLiteral("[Device%1]\nModel=%2\nSerial=%3\nDetectDelayMs=300\nLogHeaderValue=%4\n")
                      .arg(i + 1)
                      .arg(r.iModel)
                      .arg(r.strSerial)
                      .arg(2000 + i);
        // An empty serial stands for no cable, so the key is omitted rather than written with an
        // empty value.
        if (!r.strRefFrom.isEmpty())
            strIni += QStringLiteral("RefFrom=%1\n").arg(r.strRefFrom);
        if (!r.strTrigFrom.isEmpty())
            strIni += QStringLiteral("TrigFrom=%1\n").arg(r.strTrigFrom);
    }
    return strIni;
}

// A → B → C, REF and TRIG both.
QList<SIM_ROW> chain()
{
    // The head has no inputs cabled, B takes REF and TRIG from A, and C takes both from B. The
    // stack order A,B,C therefore follows the cables, while C,B,A contradicts them, as
    // wrongCabling checks.
    return { { 554, SN_A, {}, {} }, { 550, SN_B, SN_A, SN_A }, { 554, SN_C, SN_B, SN_B } };
}

// Holds everything a finished run left behind. iExitCode stays -1 when the run timed out or ended
// by a signal, so any comparison with a real exit code fails.
struct RUN_RESULT
{
    int iExitCode = -1;
    QByteArray baOut;
    QByteArray baError;
    QMap<QString, QString> mapSummary; // name: value lines of standard output
    QStringList slFiles; // the "file:" lines
    QStringList slEvents; // the "events:" lines
};

// Splits standard output into lines and splits each line at its first ": ". The names file and
// events may repeat, so their values collect in lists in output order. Any other name goes to the
// map, where a repeated name keeps its last value.
void parseOutput(RUN_RESULT &r)
{
    for (const QByteArray &line : r.baOut.split('\n')) {
        const int iColon = line.indexOf(": ");
        // An index of -1 means the line has no separator, and 0 would give an empty name; both
        // kinds of line are skipped.
        if (iColon <= 0)
            continue;
        const QString strName = QString::fromUtf8(line.left(iColon));
        const QString strValue = QString::fromUtf8(line.mid(iColon + 2));
        if (strName == QLatin1String("file"))
            r.slFiles << strValue;
        else if (strName == QLatin1String("events"))
            r.slEvents << strValue;
        else
            r.mapSummary.insert(strName, strValue);
    }
}

// The program copied into a folder of its own, with the simulated
// instruments beside it, a home and temporary folder and a folder for logs.
class Sandbox
{
public:
    // Lays out bin, home, tmp and logs under a fresh temporary folder and copies the recorder into
    // bin, so the simulator ini sits beside the program. An empty ini writes no file; the rows
    // without instruments rely on this, as in the no instrument, no --demo case.
    explicit Sandbox(const QString &strIni = QString())
    {
        QDir root(m_dir.path());
        for (const char *pszSub : { "bin", "home", "tmp", "logs" })
            root.mkpath(QLatin1String(pszSub));
        m_strProgram = root.filePath(QStringLiteral("bin/vexlog-record"));
        // Validity needs both a usable temporary folder and a successful copy. The results of the
        // mkpath calls are not checked here.
        m_fOk = m_dir.isValid()
            && QFile::copy(QStringLiteral(VEX_BINARY_DIR "/src/vexlog-record"), m_strProgram);
        if (!strIni.isEmpty()) {
            QFile f(root.filePath(QStringLiteral("bin/VexHwSim.ini")));
            // A write of zero bytes counts as a failure, so an ini given here must have content.
            m_fOk = m_fOk && f.open(QIODevice::WriteOnly) && f.write(strIni.toUtf8()) > 0;
        }
    }

    // Every test checks this before running, because a failed copy would make every later run
    // report the default exit code of -1.
    bool isValid() const { return m_fOk; }
    // Takes effect only on processes started afterwards. Only keepsAwake sets it; every other run
    // gets an address that leads to no bus.
    void setSystemBus(const QString &strAddress) { m_strSystemBus = strAddress; }
    QString path(const QString &strSub) const { return QDir(m_dir.path()).filePath(strSub); }
    QString logs() const { return path(QStringLiteral("logs")); }
    // Returns file names only, sorted by name and matched against the glob. The tests pass '*.tmp'
    // for segments still being written and '*.LOG' for finished logs.
    QStringList logFiles(const QString &strPattern = QStringLiteral("*")) const
    {
        return QDir(logs()).entryList({ strPattern }, QDir::Files, QDir::Name);
    }

    // Does not wait for the program. Callers that must act mid-run use this and later call
    // finish(). HOME, XDG_CONFIG_HOME and TMPDIR point into the sandbox, so whatever the program
    // reads or writes there stays inside it.
    void start(QProcess &process, const QStringList &slArgs) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        // Keep-awake must find the test's bus, or none, never the machine's.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
            m_strSystemBus.isEmpty() ? QStringLiteral("unix:path=") + path("tmp/no-bus") : m_strSystemBus);
        process.setProcessEnvironment(env);
        // Relative paths on the command line resolve from logs. For example, ../bin/vexlog-record
        // names the copied program, an existing file that the directory-is-a-file row passes as
        // --dir.
        process.setWorkingDirectory(logs());
        process.start(m_strProgram, slArgs);
    }

    // Blocks until the program exits or the timeout passes, then parses what it printed.
    RUN_RESULT run(const QStringList &slArgs) const
    {
        QProcess process;
        start(process, slArgs);
        return finish(process);
    }

    // Static, so that a process started with start() and then signalled by the test can be
    // finished without a Sandbox. On a timeout or an abnormal exit it returns the default result
    // without reading any output, so a crash fails the exit-code check instead of passing it.
    static RUN_RESULT finish(QProcess &process)
    {
        RUN_RESULT r;
        if (!process.waitForFinished(RUN_TIMEOUT_MS) || process.exitStatus() != QProcess::NormalExit)
            return r;
        r.iExitCode = process.exitCode();
        r.baOut = process.readAllStandardOutput();
        r.baError = process.readAllStandardError();
        // Parsing comes after standard output has been read in full, so every summary line is
        // present.
        parseOutput(r);
        return r;
    }

private:
    // QTemporaryDir removes itself by default when destroyed, so each case starts from empty
    // folders.
    QTemporaryDir m_dir;
    QString m_strProgram;
    // An empty value means start() points the program at a socket path in tmp that nothing
    // creates.
    QString m_strSystemBus;
    bool m_fOk = false;
};

// Loads a log and compares its samples with the simulator's. Returns the
// sample bytes, or -1 after a failed comparison (with the reason in *pstrWhy).
qint64 verifyLog(const QString &strPath, HEADER_LOG &header, CONFIG_LOG &config, WAVE_DATA &wave,
    QString *pstrWhy, int iFirstChannel = 0)
{
    // Uses a fresh handler for each call. Any code other than LOG_LOAD_OK is reported with its
    // number, and the function gives up.
    const int iCode = VexFileHandler().loadLogFile(strPath, header, config, wave);
    if (iCode != LOG_LOAD_OK) {
        *pstrWhy = QStringLiteral("%1: load code %2").arg(strPath).arg(iCode);
        return -1;
    }
    // Only the first data buffer is compared. If the list is empty, value(0) gives 0 bytes and a
    // null pointer.
    const qint64 llBytes = wave.listDataLen.value(0);
    const int iFrameBits = VexHwSim::frameBits(config);
    // The QByteArray(const char *, int) constructor copies the bytes, so the comparison below
    // still has its data after releaseBuffers().
    const QByteArray samples(reinterpret_cast<const char *>(wave.listDataPtr.value(0)), int(llBytes));
    wave.releaseBuffers();
    // Frames need not end on a byte boundary, so the check works in bits. If a frame were 36 bits,
    // 9 bytes (72 bits) would hold exactly 2 frames, while 10 bytes (80 bits) would not. A frame
    // size of zero or less is rejected first, which also keeps the division below safe.
    if (iFrameBits <= 0 || llBytes * 8 % iFrameBits != 0) {
        *pstrWhy = QStringLiteral("%1: %2 bytes are no whole number of frames").arg(strPath).arg(llBytes);
        return -1;
    }
    // Asks for the simulator's bytes from frame 0 onward, as many frames as the log holds.
    // iFirstChannel offsets the simulated channel numbering; stackedRun passes 4 * k for the k-th
    // instrument.
    const QByteArray expected = VexHwSim::expectedBytes(config, 0, llBytes * 8 / iFrameBits, iFirstChannel);
    if (samples != expected) {
        // Finds the first differing byte so the message shows where the streams part. When one
        // stream is a prefix of the other, i ends at the shorter length.
        int i = 0;
        while (i < samples.size() && i < expected.size() && samples[i] == expected[i])
            ++i;
        *pstrWhy = QStringLiteral("%1: samples differ from the simulator's at byte %2 of %3")
                       .arg(strPath)
                       .arg(i)
                       .arg(samples.size());
        return -1;
    }
    // A log with no samples also returns 0 here, so callers require a result above 0 rather than
    // only checking for -1.
    return llBytes;
}

// The settings record of the demo instrument, as the recorder builds it.
CONFIG_LOG demoConfig()
{
    // The order is reset, enumerate, open, fill the config and close. The config is filled while
    // the demo device is open, so closing comes last.
    VexHwSim::reset();
    // Built with the test executable's own folder plus a trailing slash, not the sandbox.
    VexHwCtrl hw(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    hw.enumDemoDevices();
    hw.openDevices({ QStringLiteral("Demo 1") }, nullptr);
    CONFIG_LOG config;
    fillConfigFromLibrary(hw, &config);
    hw.closeDevices();
    return config;
}

// Returns false if the file cannot be opened, if writeLogConfig fails, or if the stream ends in an
// error state. Checking the stream status as well catches a failed write to the device.
bool writeSettingsFile(const QString &strPath, const CONFIG_LOG &config)
{
    QFile f(strPath);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream ds(&f);
    return writeLogConfig(config, ds, true) && ds.status() == QDataStream::Ok;
}

// Stands in for the login manager on a private bus: answers each Inhibit
// call with one end of a pipe and keeps the other, so that the test sees
// whether the caller still holds its lock.
class FakeLogin : public QDBusVirtualObject
{
public:
    // Closing the kept read ends releases the pipes. The write ends were handed to the callers.
    ~FakeLogin() override
    {
        for (int fd : lstReadEnds)
            ::close(fd);
    }

    // Returns no interface description; only handleMessage answers calls.
    QString introspect(const QString &) const override { return QString(); }

    // Returns false for any member other than Inhibit. For Inhibit it records the first argument,
    // answers with the write end of a new pipe, and keeps the read end, so entry i of slWhat and
    // entry i of lstReadEnds belong to the same call.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("Inhibit"))
            return false;
        slWhat << message.arguments().value(0).toString();
        int fds[2];
        // If no pipe can be made, the call is left unanswered and nothing is recorded except its
        // what argument.
        if (::pipe(fds) != 0)
            return false;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        lstReadEnds << fds[0];
        // QDBusUnixFileDescriptor holds its own duplicate of the descriptor, so closing fds[1]
        // afterwards leaves the caller's copy as the only write end. The lock then ends exactly
        // when the caller closes it.
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]))));
        ::close(fds[1]);
        return true;
    }

    // Whether the lock of call i is still held somewhere.
    bool isHeld(int i) const
    {
        char c;
        // The read end was made non-blocking at creation. While some write end is still open and
        // nothing has been written, read fails with EAGAIN. Once every write end is closed, read
        // returns 0 (end of file), so the lock counts as released. An index past the list reads fd
        // -1, fails with EBADF, and also reports not held.
        return ::read(lstReadEnds.value(i, -1), &c, 1) < 0 && errno == EAGAIN;
    }

    QStringList slWhat; // the "what" of each Inhibit call
    // One read end per answered Inhibit call, closed by the destructor.
    QList<int> lstReadEnds;
};

} // namespace

class TestRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void demoRunMatchesSimulator();
    void signalEndsRun_data();
    void signalEndsRun();
    void wrongCommandLines_data();
    void wrongCommandLines();
    void settingsFile();
    void stackedRun();
    void wrongCabling_data();
    void wrongCabling();
    void keepsAwake();
    void summaryCountsOwnRun();
    void repeatedTriggers();
    void eventsSurviveKill();
    void cleanupTestCase();

private:
    // Kept as a member so that cleanupTestCase can stop the daemon even when keepsAwake returns
    // early on a failed check.
    QProcess m_busDaemon;
};

// Checks the built program once; each Sandbox copies it from this same path.
void TestRecord::initTestCase()
{
    QVERIFY(QFileInfo::exists(QStringLiteral(VEX_BINARY_DIR "/src/vexlog-record")));
}

// 2 s at 100 kS/s on channels 1 and 2 in 12 bits: one log, every sample the
// simulator's, and a summary that agrees with the file.
void TestRecord::demoRunMatchesSimulator()
{
    Sandbox box;
    QVERIFY(box.isValid());
    // Blocks until the recorder exits. The summary comes from standard output and the progress
    // lines from standard error.
    const RUN_RESULT r = box.run({ "--demo", "--channels", "1,2", "--rate", "100k", "--bits", "12",
        "--duration", "2s", "--prefix", "demo", "--dir", box.logs() });
    QVERIFY2(r.iExitCode == 0, r.baError.constData());
    QCOMPARE(r.mapSummary.value("ended_by"), QStringLiteral("time"));
    // Exactly the duration asked for: the last block is cut at the limit.
    QCOMPARE(r.mapSummary.value("samples"), QStringLiteral("200000"));
    QCOMPARE(r.mapSummary.value("seconds"), QStringLiteral("2.000"));
    // With no --size limit, a 2 s run produces a single file.
    QCOMPARE(r.mapSummary.value("files"), QStringLiteral("1"));
    QCOMPARE(r.slFiles.size(), 1);
    // The folder holds only the reported log, so no temporary segment is left beside it.
    QCOMPARE(box.logFiles(), QStringList { QFileInfo(r.slFiles.first()).fileName() });
    QVERIFY(QFileInfo(r.slFiles.first()).fileName().startsWith("demo_"));
    // The chosen rate is reported on standard error, not in the summary.
    QVERIFY2(r.baError.contains("100 kS/s"), r.baError.constData());

    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    QString strWhy;
    const qint64 llBytes = verifyLog(r.slFiles.first(), header, config, wave, &strWhy);
    QVERIFY2(llBytes > 0, qPrintable(strWhy));
    // As in the window's logs: the header keeps the serial in its numeric form.
    QCOMPARE(header.strSerialList, QStringList { decodeSerial(encodeSerial("Demo 1")) });
    QCOMPARE(config.iAdcBits, 12);
    QCOMPARE(config.llSampleRate, qint64(100000));
    // Channels 1 and 2 of the command line appear zero-based here, as 0 and 1.
    QCOMPARE(VexHwSim::recordedChannels(config), (QList<int> { 0, 1 }));

    // Samples are frames, so the count is bytes times 8 divided by the frame bits. If two 12-bit
    // channels make a 24-bit frame, 600000 bytes give 200000 samples, the count checked above.
    const qint64 llSamples = llBytes * 8 / VexHwSim::frameBits(config);
    QCOMPARE(r.mapSummary.value("bytes").toLongLong(), llBytes);
    QCOMPARE(r.mapSummary.value("samples").toLongLong(), llSamples);
    // The limit counts from the supervisor's start, a little after the
    // acquisition's; the run then drains what the instrument holds.
    const double dbSeconds = double(llSamples) / 100000.0;
    QVERIFY2(dbSeconds >= 2.0 && dbSeconds < 3.0, qPrintable(QString::number(dbSeconds)));
    // The summary rounds seconds to three decimals. For example, 200000 samples at 100 kS/s give
    // 2.000.
    QCOMPARE(r.mapSummary.value("seconds").toDouble(), qRound(dbSeconds * 1000) / 1000.0);
}

void TestRecord::signalEndsRun_data()
{
    QTest::addColumn<int>("iSignal");
    QTest::addColumn<int>("iCount");
    QTest::newRow("SIGINT") << int(SIGINT) << 1;
    // The second SIGINT arrives while the run is already stopping. The log must still be kept.
    QTest::newRow("SIGINT twice") << int(SIGINT) << 2;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 1;
}

// A signal in the middle of a 30 s run ends it like Stop: the log is
// finished and kept, and a second SIGINT deletes nothing.
void TestRecord::signalEndsRun()
{
    QFETCH(int, iSignal);
    QFETCH(int, iCount);
    Sandbox box;
    QVERIFY(box.isValid());
    QProcess process;
    // Started without waiting, so the test can signal the recorder while it is writing.
    box.start(process,
        { "--demo", "--channels", "1,2", "--rate", "1M", "--bits", "16", "--duration", "30s", "--dir",
            box.logs() });
    QVERIFY(process.waitForStarted());
    // One second into the run: a second of samples (two 16-bit channels at
    // 1 MS/s) has reached the segment being written.
    const qint64 llOneSecond = 1000000 * 2 * 2;
    // A run without --prefix writes its first segment under this name while the segment is being
    // written.
    const QString strPattern = QStringLiteral("untitled_*_0.tmp");
    // Waits for exactly one such segment holding more than llOneSecond bytes, that is, over
    // 4000000 bytes.
    QTRY_VERIFY_WITH_TIMEOUT(box.logFiles(strPattern).size() == 1
            && QFileInfo(QDir(box.logs()).filePath(box.logFiles(strPattern).value(0))).size() > llOneSecond,
        RUN_TIMEOUT_MS);
    // The signals are sent back to back. With a count of 2, the second one reaches a run that is
    // already ending.
    for (int i = 0; i < iCount; ++i)
        QCOMPARE(::kill(pid_t(process.processId()), iSignal), 0);
    const RUN_RESULT r = Sandbox::finish(process);
    QVERIFY2(r.iExitCode == 0, r.baError.constData());
    // A signal is reported as stop, not time, even though a --duration was given.
    QCOMPARE(r.mapSummary.value("ended_by"), QStringLiteral("stop"));
    const double dbSeconds = r.mapSummary.value("seconds").toDouble();
    QVERIFY2(dbSeconds >= 1.0 && dbSeconds < 30.0, qPrintable(QString::number(dbSeconds)));
    // No .tmp file remains, because the segment was finished and renamed to a single .LOG.
    QCOMPARE(box.logFiles("*.tmp"), QStringList());
    QCOMPARE(box.logFiles("*.LOG").size(), 1);
    QCOMPARE(r.slFiles.size(), 1);

    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    QString strWhy;
    const qint64 llBytes = verifyLog(r.slFiles.first(), header, config, wave, &strWhy);
    // The log holds more than the second of data seen before the signal, so nothing already
    // written was lost.
    QVERIFY2(llBytes > llOneSecond, qPrintable(strWhy));
    QCOMPARE(r.mapSummary.value("bytes").toLongLong(), llBytes);
}

void TestRecord::wrongCommandLines_data()
{
    QTest::addColumn<QString>("strIni"); // simulated instruments; empty: none
    QTest::addColumn<QStringList>("slArgs");
    QTest::addColumn<int>("iExit");
    QTest::addColumn<QString>("strMessage");

    // An empty ini means the Sandbox writes no simulator file.
    const QString none;
    // Instruments A and B only, with B cabled from A.
    const QString two = simIni(chain().mid(0, 2));
    QTest::newRow("unknown channel") << none << QStringList { "--demo", "--channels", "9" } << 2
                                     << "unknown channel 9; the instruments have channels 1 to 4";
    QTest::newRow("channel list") << none << QStringList { "--demo", "--channels", "1,x" } << 2
                                  << "--channels";
    QTest::newRow("rate 0") << none << QStringList { "--demo", "--rate", "0" } << 2 << "--rate: \"0\"";
    QTest::newRow("rate unit") << none << QStringList { "--demo", "--rate", "5G" } << 2 << "--rate: \"5G\"";
    QTest::newRow("bits 10") << none << QStringList { "--demo", "--bits", "10" } << 2 << "--bits: \"10\"";
    QTest::newRow("device and stack")
        << two << QStringList { "--device", SN_A, "--stack", QStringList { SN_A, SN_B }.join(',') } << 2
        << "--device and --stack";
    QTest::newRow("demo and device") << none << QStringList { "--demo", "--device", SN_A } << 2 << "--demo";
    QTest::newRow("missing directory")
        << none << QStringList { "--demo", "--dir", "no/such/dir" } << 2 << "no such directory";
    // Resolved from the working directory logs, this path names the copied program in bin, which
    // is a file rather than a folder.
    QTest::newRow("directory is a file")
        << none << QStringList { "--demo", "--dir", "../bin/vexlog-record" } << 2 << "not a directory";
    QTest::newRow("prefix with /") << none << QStringList { "--demo", "--prefix", "a/b" } << 2
                                   << "--prefix: \"a/b\"";
    QTest::newRow("duration unit") << none << QStringList { "--demo", "--duration", "10x" } << 2
                                   << "--duration";
    QTest::newRow("size 0") << none << QStringList { "--demo", "--size", "0MB" } << 2 << "--size";
    QTest::newRow("stack of one") << two << QStringList { "--stack", SN_A } << 2 << "at least two";
    QTest::newRow("unknown option") << none << QStringList { "--demo", "--colour" } << 2 << "colour";
    QTest::newRow("option given twice")
        << none << QStringList { "--demo", "--rate", "1k", "--rate", "2k" } << 2 << "--rate is given twice";
    QTest::newRow("rate beyond every instrument") << none << QStringList { "--demo", "--rate", "900M" } << 2
                                                  << "--rate: 900 MS/s is beyond what the instruments offer";
    // Rows expecting exit code 1 are about the instruments found: none at all, or a serial that is
    // not connected. Every other refusal in this table expects 2.
    QTest::newRow("no instrument, no --demo")
        << none << QStringList {} << 1 << "no instrument connected; use --demo to record the simulated one";
    // With two instruments and none chosen, the message lists both serials, separated by a comma.
    QTest::newRow("several, none chosen") << two << QStringList {} << 2 << QString(SN_A) + ", " + SN_B;
    QTest::newRow("device not connected")
        << two << QStringList { "--device", "VX99900009" } << 1 << "VX99900009 is not connected";
    QTest::newRow("unstackable model")
        << simIni({ { 554, SN_A, {}, {} }, { 502, SN_B, SN_A, SN_A } })
        << QStringList { "--stack", QStringList { SN_A, SN_B }.join(',') } << 2 << QString(SN_B) + " (";
    QTest::newRow("trigger edge") << none << QStringList { "--demo", "--trigger", "1:up:0" } << 2
                                  << "--trigger: \"up\" is not one of rising, falling, either";
    QTest::newRow("trigger fields") << none << QStringList { "--demo", "--trigger", "1:rising" } << 2
                                    << "--trigger: \"1:rising\" is not CH:rising|falling|either:VOLTS";
    QTest::newRow("trigger level") << none << QStringList { "--demo", "--trigger", "1:rising:high" } << 2
                                   << "--trigger: \"high\" is not a level in volts";
    QTest::newRow("trigger channel not recorded")
        << none << QStringList { "--demo", "--channels", "1", "--trigger", "3:rising:0" } << 2
        << "--trigger: channel 3 is not recorded";
    QTest::newRow("pretrigger without trigger")
        << none << QStringList { "--demo", "--pretrigger", "1s" } << 2 << "--pretrigger needs --trigger";
    QTest::newRow("pretrigger unit") << none
                                     << QStringList { "--demo", "--trigger", "1:rising:0", "--pretrigger",
                                            "1q" }
                                     << 2 << "--pretrigger: \"1q\" is not a time";
    QTest::newRow("stop after alarm without alarm")
        << none << QStringList { "--demo", "--stop-after-alarm", "10s" } << 2
        << "--stop-after-alarm needs --alarm";
    QTest::newRow("stop after alarm not a time")
        << none << QStringList { "--demo", "--alarm", "1:above:0", "--stop-after-alarm", "0s" } << 2
        << "--stop-after-alarm: \"0s\" is not a time above 0";
    QTest::newRow("pretrigger beyond memory")
        << none << QStringList { "--demo", "--rate", "1M", "--trigger", "1:rising:0", "--pretrigger", "1h" }
        << 2 << "--pretrigger: at most";
    // A fixed date in the past, so the row does not depend on the day the test runs.
    QTest::newRow("start-at passed") << none << QStringList { "--demo", "--start-at", "2001-01-01T00:00" }
                                     << 2 << "--start-at: 2001-01-01T00:00:00 has passed";
    QTest::newRow("start-at form") << none << QStringList { "--demo", "--start-at", "noon" } << 2
                                   << "--start-at: \"noon\" is not a time";
    QTest::newRow("trigger and start-at")
        << none << QStringList { "--demo", "--trigger", "1:rising:0", "--start-at", "23:59" } << 2
        << "--trigger and --start-at exclude each other";
    QTest::newRow("repeat count") << none << QStringList { "--demo", "--repeat", "-2" } << 2
                                  << "--repeat: \"-2\"";
    QTest::newRow("alarm kind") << none << QStringList { "--demo", "--alarm", "1:over:2" } << 2
                                << "--alarm: \"over\" is not one of above, below";
    QTest::newRow("alarm hysteresis") << none << QStringList { "--demo", "--alarm", "1:above:2:-1" } << 2
                                      << "--alarm: \"-1\" is not a hysteresis of 0 V or more";
    QTest::newRow("alarm channel 0") << none << QStringList { "--demo", "--alarm", "0:above:2" } << 2
                                     << "--alarm: \"0\" is not a channel number from 1";
    // An inline ini that declares 8 channels on one instrument. Five channels are asked for, and
    // the message names CH 8 against a limit of 4 per frame.
    QTest::newRow("more channels than a frame holds")
        << QStringLiteral("[Device1]\nModel=554\nSerial=%1\nChannels=8\n").arg(SN_A)
        << QStringList { "--channels", "1,2,3,6,8" } << 2
        << "CH 8 would not be recorded: a frame of a log holds at most 4 channels";
}

// Every refusal names the problem, exits with its code and leaves no file.
void TestRecord::wrongCommandLines()
{
    QFETCH(QString, strIni);
    QFETCH(QStringList, slArgs);
    QFETCH(int, iExit);
    QFETCH(QString, strMessage);
    Sandbox box(strIni);
    QVERIFY(box.isValid());
    // A run that should have been refused ends soon all the same.
    const RUN_RESULT r = box.run(QStringList { "--duration", "1s" } + slArgs);
    QCOMPARE(r.iExitCode, iExit);
    QVERIFY2(r.baError.contains(strMessage.toUtf8()), r.baError.constData());
    // Refused runs print nothing on standard output, so no summary can be mistaken for a finished
    // run.
    QVERIFY(r.baOut.isEmpty());
    // No file at all, not even a temporary segment.
    QCOMPARE(box.logFiles(), QStringList());
}

// Channel settings come from a saved settings file; one saved for other
// instruments, or no settings file at all, is refused.
void TestRecord::settingsFile()
{
    Sandbox box;
    QVERIFY(box.isValid());
    CONFIG_LOG saved = demoConfig();
    // Turns on channel indices 1 and 2 only, which are channels 2 and 3 on the command line.
    for (int ch = 0; ch < saved.iChannelNum; ++ch)
        saved.SetChannelOn(ch, ch == 1 || ch == 2);
    saved.SetChannelLabel(1, QStringLiteral("Pressure"));
    // qMin keeps the index inside lstVoltDiv when the list has fewer than seven entries.
    saved.SetVoltDivIndex(qMin(6, saved.lstVoltDiv.size() - 1), 1);
    saved.SetOffsetDiv(1.5, 1);
    saved.SetProbe(2, 0, 10.0);
    saved.SetAdcBits(16);
    const QString strSettings = box.path("UserEnv_LOG.ztr");
    QVERIFY(writeSettingsFile(strSettings, saved));

    // --size 50kB ends the run, which the ended_by value of size confirms.
    RUN_RESULT r = box.run({ "--demo", "--settings", strSettings, "--rate", "100k", "--size", "50kB" });
    QVERIFY2(r.iExitCode == 0, r.baError.constData());
    QCOMPARE(r.mapSummary.value("ended_by"), QStringLiteral("size"));
    QCOMPARE(r.slFiles.size(), 1);
    HEADER_LOG header;
    CONFIG_LOG config;
    WAVE_DATA wave;
    QString strWhy;
    QVERIFY2(verifyLog(r.slFiles.first(), header, config, wave, &strWhy) > 0, qPrintable(strWhy));
    // Channels {1, 2} are the file's channel choice, not the demo's default.
    QCOMPARE(VexHwSim::recordedChannels(config), (QList<int> { 1, 2 }));
    QCOMPARE(config.ChannelLabel(1), QStringLiteral("Pressure"));
    QCOMPARE(config.iAdcBits, 16);
    // For both channels, the calibration derived from the saved settings must equal the one
    // derived from the log's settings, field by field.
    for (int ch : { 1, 2 }) {
        const CHANNEL_CAL want = VexHwSim::channelCal(saved, ch);
        const CHANNEL_CAL got = VexHwSim::channelCal(config, ch);
        QCOMPARE(got.a, want.a);
        QCOMPARE(got.b, want.b);
        QCOMPARE(got.c, want.c);
        QCOMPARE(got.e, want.e);
    }
    // The options still override the file.
    r = box.run({ "--demo", "--settings", strSettings, "--channels", "4", "--bits", "8", "--size", "20kB",
        "--prefix", "override" });
    QVERIFY2(r.iExitCode == 0, r.baError.constData());
    QVERIFY2(verifyLog(r.slFiles.value(0), header, config, wave, &strWhy) > 0, qPrintable(strWhy));
    // --channels 4 gives channel index 3 alone, and --bits 8 replaces the file's 16.
    QCOMPARE(VexHwSim::recordedChannels(config), QList<int> { 3 });
    QCOMPARE(config.iAdcBits, 8);

    // A copy of the saved settings that differs only in its channel count, which the refusal
    // message quotes as 8.
    CONFIG_LOG stack = saved;
    stack.SetChannelCount(2, 8);
    const QString strStack = box.path("stack.ztr");
    QVERIFY(writeSettingsFile(strStack, stack));
    const QString strJunk = box.path("junk.ztr");
    {
        QFile f(strJunk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Bytes that do not form a settings record.
        f.write("not a settings file");
    }
    // Counted first, so the check at the end shows that the three refused runs added no log.
    const int iLogs = box.logFiles().size();
    r = box.run({ "--demo", "--settings", strStack });
    QCOMPARE(r.iExitCode, 2);
    QVERIFY2(r.baError.contains("was saved for other instruments (8 channels"), r.baError.constData());
    r = box.run({ "--demo", "--settings", strJunk });
    QCOMPARE(r.iExitCode, 2);
    QVERIFY2(r.baError.contains("junk.ztr: not a usable logger settings file"), r.baError.constData());
    // A path that was never created; the message must name it.
    r = box.run({ "--demo", "--settings", box.path("missing.ztr") });
    QCOMPARE(r.iExitCode, 2);
    QVERIFY2(r.baError.contains("missing.ztr"), r.baError.constData());
    QCOMPARE(box.logFiles().size(), iLogs);
}

// Three simulated instruments cabled as a chain: --list shows the cabling,
// and a stacked run records channels across them in stack order.
void TestRecord::stackedRun()
{
    Sandbox box(simIni(chain()));
    QVERIFY(box.isValid());
    // Lists the instruments and exits without recording.
    RUN_RESULT r = box.run({ "--list" });
    QVERIFY2(r.iExitCode == 0, r.baError.constData());
    // trimmed() drops the final newline, so split gives exactly one entry per instrument.
    const QList<QByteArray> lines = r.baOut.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    // Columns are tab-separated. The head has neither input cabled.
    QVERIFY2(lines[0].startsWith(QByteArray(SN_A) + "\t") && lines[0].contains("\t4 channels\tstackable")
            && lines[0].contains("REF-IN from none\tTRIG-IN from none"),
        lines[0].constData());
    QVERIFY2(lines[1].contains(QByteArray("REF-IN from ") + SN_A + "\tTRIG-IN from " + SN_A),
        lines[1].constData());
    QVERIFY2(lines[2].contains(QByteArray("REF-IN from ") + SN_B + "\tTRIG-IN from " + SN_B),
        lines[2].constData());

    // Channel 2 of the head and channels 2 and 4 of the third instrument.
    r = box.run({ "--stack", QStringList { SN_A, SN_B, SN_C }.join(','), "--channels", "2,10,12", "--rate",
        "100k", "--bits", "16", "--size", "100kB", "--prefix", "stack" });
    QVERIFY2(r.iExitCode == 0, r.baError.constData());
    QCOMPARE(r.mapSummary.value("ended_by"), QStringLiteral("size"));
    // A log per instrument with channels on: the head's and the third's.
    QVERIFY(!r.slFiles.isEmpty());
    const QStringList slSerials { SN_A, SN_B, SN_C };
    // Captures the one-digit, 1-based instrument number after _dev. For example, a name ending
    // _dev3_0.LOG gives k = 2.
    const QRegularExpression reDevice(QStringLiteral("_dev(\\d)_\\d+\\.LOG$"));
    QSet<int> devices;
    qint64 llTotal = 0;
    for (const QString &strFile : r.slFiles) {
        // A name that does not match gives an empty capture, so toInt() returns 0 and k becomes
        // -1, which fails the check below.
        const int k = reDevice.match(strFile).captured(1).toInt() - 1;
        QVERIFY2(k == 0 || k == 2, qPrintable(strFile));
        devices.insert(k);
        HEADER_LOG header;
        CONFIG_LOG config;
        WAVE_DATA wave;
        QString strWhy;
        // Global channel numbers add 4 for each earlier instrument. Channel 12 is local channel 4
        // of the third instrument (k = 2), so its simulated channels start at 8.
        const qint64 llBytes = verifyLog(strFile, header, config, wave, &strWhy, 4 * k);
        QVERIFY2(llBytes > 0, qPrintable(strWhy));
        QCOMPARE(header.strSerialList, QStringList { slSerials[k] });
        // Matches LogHeaderValue=2000+index from simIni.
        QCOMPARE(header.listDeviceValue, QList<qint64> { 2000 + k });
        const QList<int> lstLocal = k == 0 ? QList<int> { 1 } : QList<int> { 1, 3 };
        QCOMPARE(VexHwSim::recordedChannels(config), lstLocal);
        llTotal += llBytes;
    }
    // B records no channel, so it writes no log.
    QCOMPARE(devices.size(), 2);
    QCOMPARE(r.mapSummary.value("bytes").toLongLong(), llTotal);
    // At most the limit, short of it by less than a sample of the three channels.
    QVERIFY2(llTotal <= 100000 && llTotal > 100000 - 6, qPrintable(QString::number(llTotal)));
}

void TestRecord::wrongCabling_data()
{
    QTest::addColumn<QString>("strIni");
    QTest::addColumn<QStringList>("slOrder");
    QTest::addColumn<QString>("strMessage");

    QList<SIM_ROW> noRef = chain();
    // B loses its REF-IN cable but keeps TRIG-IN from A.
    noRef[1].strRefFrom.clear();
    QTest::newRow("REF-IN not cabled")
        << simIni(noRef) << QStringList { SN_A, SN_B, SN_C }
        << QStringLiteral("%1 (stack order 2): REF-IN not connected; its REF-IN and "
                          "TRIG-IN must come from the REF-OUT and TRIG-OUT of %2")
               .arg(SN_B, SN_A);
    QList<SIM_ROW> trigFromHead = chain();
    // C's TRIG-IN now comes from A, while its REF-IN still comes from B.
    trigFromHead[2].strTrigFrom = SN_A;
    QTest::newRow("TRIG-IN from the wrong instrument")
        << simIni(trigFromHead) << QStringList { SN_A, SN_B, SN_C }
        << QStringLiteral("%1 (stack order 3): TRIG-IN connection incorrect").arg(SN_C);
    // The cables are unchanged but the order is reversed. B stays second, yet its inputs come from
    // A rather than from the new head, C, so both inputs are reported.
    QTest::newRow("order against the cables")
        << simIni(chain()) << QStringList { SN_C, SN_B, SN_A }
        << QStringLiteral("%1 (stack order 2): REF-IN connection incorrect, TRIG-IN connection incorrect")
               .arg(SN_B);
}

// A wrongly cabled stack is refused before anything is recorded, naming the cable.
void TestRecord::wrongCabling()
{
    QFETCH(QString, strIni);
    QFETCH(QStringList, slOrder);
    QFETCH(QString, strMessage);
    Sandbox box(strIni);
    QVERIFY(box.isValid());
    // --duration 1s bounds the run should the refusal not come.
    const RUN_RESULT r = box.run({ "--stack", slOrder.join(','), "--duration", "1s" });
    QCOMPARE(r.iExitCode, 1);
    QVERIFY2(r.baError.contains(strMessage.toUtf8()), r.baError.constData());
    QCOMPARE(box.logFiles(), QStringList());
}

// The computer is kept awake for the run: a sleep lock is taken before the
// first sample and let go with the program; --allow-sleep takes none.
void TestRecord::keepsAwake()
{
    // Without dbus-daemon there is no private bus, so the case is skipped rather than failed.
    const QString strDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (strDaemon.isEmpty())
        QSKIP("dbus-daemon is not installed");
    // --print-address=1 writes the new bus's address to standard output, which is read once a full
    // line is there.
    m_busDaemon.start(strDaemon, { "--session", "--nofork", "--nopidfile", "--print-address=1" });
    QVERIFY(m_busDaemon.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_busDaemon.canReadLine(), RUN_TIMEOUT_MS);
    const QString strAddress = QString::fromUtf8(m_busDaemon.readLine()).trimmed();
    // The connection name is the one disconnectFromBus uses at the end.
    QDBusConnection bus = QDBusConnection::connectToBus(strAddress, QStringLiteral("fake-login"));
    QVERIFY(bus.isConnected());
    // Claims the login manager's well-known name on the private bus, so the recorder's Inhibit
    // call reaches the fake.
    QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.login1")));
    FakeLogin fake;
    QVERIFY(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &fake));

    Sandbox box;
    QVERIFY(box.isValid());
    // Hands this private bus to the recorder as its system bus.
    box.setSystemBus(strAddress);
    QProcess process;
    box.start(process, { "--demo", "--duration", "30s", "--dir", box.logs() });
    // Both conditions must hold together: exactly one Inhibit call, and a segment being written.
    QTRY_VERIFY_WITH_TIMEOUT(fake.slWhat.size() == 1 && box.logFiles("*.tmp").size() == 1, RUN_TIMEOUT_MS);
    QCOMPARE(fake.slWhat, QStringList { "sleep" });
    // The recorder still holds its duplicate of the pipe's write end.
    QVERIFY(fake.isHeld(0));
    QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
    RUN_RESULT r = Sandbox::finish(process);
    QVERIFY2(r.iExitCode == 0, r.baError.constData());
    // Polled, because the lock ends only when the last copy of the write end is closed.
    QTRY_VERIFY_WITH_TIMEOUT(!fake.isHeld(0), RUN_TIMEOUT_MS);

    // With --allow-sleep, no further Inhibit call may arrive, so slWhat keeps its single entry.
    r = box.run({ "--demo", "--size", "20kB", "--allow-sleep", "--dir", box.logs(), "--prefix", "sleepy" });
    QVERIFY2(r.iExitCode == 0, r.baError.constData());
    QCOMPARE(fake.slWhat.size(), 1);

    // Unregistered while fake is still alive, before it goes out of scope.
    bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-login"));
}

// Logs of the same prefix from other runs lie in the folder: the summary
// names and counts only the run's own file.
void TestRecord::summaryCountsOwnRun()
{
    Sandbox box;
    QVERIFY(box.isValid());
    const CONFIG_LOG config = simLogConfig(8, { 0 }, 10000);
    // Both old logs use the same prefix as the run, one with a name that sorts before the run's
    // own and one after, so a summary that counted the whole folder would report 3 files.
    const QString strLater = QDir(box.logs()).filePath("own_2099-01-01T000000_1.LOG");
    QVERIFY(writeSimLog(QDir(box.logs()).filePath("own_2020-01-01T000000_0.LOG"), config, 20000));
    QVERIFY(writeSimLog(strLater, config, 20000));
    const RUN_RESULT r = box.run({ "--demo", "--channels", "1", "--rate", "10k", "--bits", "8", "--duration",
        "1s", "--prefix", "own", "--dir", box.logs() });
    QVERIFY2(r.iExitCode == 0, r.baError.constData());
    QCOMPARE(r.mapSummary.value("files"), QStringLiteral("1"));
    QCOMPARE(r.slFiles.size(), 1);
    // The reported file is neither of the planted ones.
    QVERIFY(!r.slFiles.first().contains("2099") && !r.slFiles.first().contains("2020"));
    const double dbSeconds = r.mapSummary.value("seconds").toDouble();
    QVERIFY2(dbSeconds >= 1.0 && dbSeconds < 3.0, qPrintable(QString::number(dbSeconds)));
}

// Three triggered runs: each its own log, beginning the pre-trigger before a
// sample past the level (the one before it at or below), and its own events.
void TestRecord::repeatedTriggers()
{
    Sandbox box;
    QVERIFY(box.isValid());
    const RUN_RESULT r = box.run({ "--demo", "--channels", "1", "--rate", "100k", "--bits", "8", "--trigger",
        "1:falling:0:0.2", "--pretrigger", "0.002s", "--duration", "0.05s", "--repeat", "3", "--prefix",
        "rep", "--dir", box.logs() });
    QVERIFY2(r.iExitCode == 0, r.baError.constData());
    // --repeat 3 gives three runs, each with its own log and its own events file.
    QCOMPARE(r.mapSummary.value("runs"), QStringLiteral("3"));
    QCOMPARE(r.slFiles.size(), 3);
    QCOMPARE(r.slEvents.size(), 3);
    QCOMPARE(box.logFiles("*.LOG").size(), 3);
    // 0.002 s times 100000 samples per second gives 200, so the trigger sample sits at index 200
    // of each log.
    const qint64 llPre = 200; // 2 ms at 100 kS/s; CH 1 first falls through 0 V half a period (250 samples) in
    for (int i = 0; i < 3; ++i) {
        QVERIFY(r.baError.contains(QStringLiteral("run %1 of 3").arg(i + 1).toUtf8()));
        HEADER_LOG header;
        CONFIG_LOG config;
        WAVE_DATA wave;
        QCOMPARE(VexFileHandler().loadLogFile(r.slFiles[i], header, config, wave), int(LOG_LOAD_OK));
        // Decodes channel 0, the only channel recorded.
        const SAMPLE_DECODER d = SAMPLE_DECODER::forChannel(wave, 0);
        const CHANNEL_CAL cal = wave.listChannelCal.value(0);
        // Turns a code into volts with the log's own calibration: subtract a, scale by c, add b,
        // then scale by e.
        const auto volts = [&](qint64 j) {
            return ((double(d.codeAt(wave.listDataPtr[0], j)) - cal.a) * cal.c + cal.b) * cal.e;
        };
        // Sample 199 must be at or above 0 V and sample 200 below it, so the falling crossing lies
        // exactly where the pre-trigger ends.
        const double dbBefore = volts(llPre - 1), dbAt = volts(llPre);
        QVERIFY2(dbAt < 0.0 && dbBefore >= 0.0,
            qPrintable(QStringLiteral("%1: %2 V, then %3 V").arg(r.slFiles[i]).arg(dbBefore).arg(dbAt)));
        // 0.05 s at 100 kS/s gives 5000 samples, the 200 pre-trigger samples among them.
        QCOMPARE(d.iCount, qint64(5000)); // the duration counts the whole log, pre-trigger included
        wave.releaseBuffers();
        QList<RUN_EVENT> events;
        QVERIFY(LogEvents::read(r.slEvents[i], &events));
        QCOMPARE(events.value(0).strKind, QStringLiteral("trigger"));
        // The trigger event's position counts the pre-trigger samples, so it falls on index 200.
        QCOMPARE(events.value(0).llSample, llPre);
        // The events path reported for each run is the one pathFor derives from that run's log.
        QCOMPARE(r.slEvents[i], LogEvents::pathFor(r.slFiles[i]));
    }
}

// A recorder killed mid-run leaves its events file complete up to its last
// sync; recovering the log gives the log the events file's name.
void TestRecord::eventsSurviveKill()
{
    Sandbox box;
    QVERIFY(box.isValid());
    QProcess process;
    box.start(process,
        { "--demo", "--channels", "1", "--rate", "100k", "--bits", "8", "--alarm", "1:above:0:0.1",
            "--duration", "60s", "--prefix", "kill", "--dir", box.logs() });
    QVERIFY(process.waitForStarted());
    // The first events file by name, or an empty string while none exists.
    const auto eventsFile = [&] { return box.logFiles("*.events.csv").value(0); };
    // Counts the newlines in the file as it is now, or gives 0 when it cannot be opened.
    const auto eventLines = [&] {
        QFile f(QDir(box.logs()).filePath(eventsFile()));
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    };
    // Waits for 4 lines on disk before the kill; after recovery, at least 3 events are required.
    QTRY_VERIFY_WITH_TIMEOUT(!eventsFile().isEmpty() && eventLines() >= 4, RUN_TIMEOUT_MS);
    // SIGKILL cannot be caught, so the recorder gets no chance to finish its segment or its events
    // file.
    QCOMPARE(::kill(pid_t(process.processId()), SIGKILL), 0);
    QVERIFY(process.waitForFinished(RUN_TIMEOUT_MS));

    // The killed run leaves exactly one abandoned segment.
    const QStringList slTmp = LogRecovery::findAbandonedSegments(box.logs());
    QCOMPARE(slTmp.size(), 1);
    const LogRecovery::RESULT rec = LogRecovery::recoverSegment(slTmp.first());
    QVERIFY2(rec.fOk, qPrintable(rec.strError));
    QList<RUN_EVENT> events;
    // The events are looked up by the recovered log's path, so they are found only if the two
    // names agree.
    QVERIFY(LogEvents::read(LogEvents::pathFor(rec.strLogPath), &events));
    QVERIFY(events.size() >= 3);
    // Sample positions strictly increase, so no event is duplicated or out of order.
    for (int i = 1; i < events.size(); ++i)
        QVERIFY(events[i].llSample > events[i - 1].llSample);
}

void TestRecord::cleanupTestCase()
{
    // Only keepsAwake starts the daemon. On Unix terminate() sends SIGTERM, and the wait collects
    // the exit.
    if (m_busDaemon.state() != QProcess::NotRunning) {
        m_busDaemon.terminate();
        m_busDaemon.waitForFinished();
    }
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
