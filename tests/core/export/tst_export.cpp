/*
 * Tests the whole-record text export of VexFileHandler. A Fixture builds a roll WAVE_DATA and
 * CONFIG_LOG over test-owned byte buffers, and runExport hands them to exportTxt or exportCsv. The
 * tests then compare the returned EXPORT_ code and, where a file is written, its exact bytes. The
 * cases cover the time, header, unit and label options, channels that are off or have no data,
 * paths that cannot be opened, progress reporting, a non-roll time axis and cancellation. Several
 * tests first write a file of the output's name and check that a refused or cancelled export
 * leaves it as it was.
 */
#include "core/logfile/VexFileHandler.h"

#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

namespace {

// A roll record over caller-owned device buffers, every channel on the same
// conversion record.
struct Fixture
{
    // The record handed to the export; its data pointers refer into buffers below.
    WAVE_DATA wave;
    // Export options, left at their defaults unless a test sets them.
    CONFIG_LOG config;
    // The Fixture's own copies of the device bytes. wave.listDataPtr points into them, so they
    // must not be resized or reassigned while wave is in use.
    QList<QByteArray> buffers;

    // Gives every channel slot the same calibration and each buffer its own pointer and length
    // entry. types.size() therefore sets the slot count and data.size() the number of device
    // buffers. Tests may still edit wave afterwards, as channelsWithoutData does when it nulls a
    // pointer.
    Fixture(int iChannelsPerDevice, const QList<int> &types, const QList<QByteArray> &data,
        const CHANNEL_CAL &cal)
        : buffers(data)
    {
        wave.uFlags = WAVE_FLAG_ROLL;
        wave.iChannelsPerDevice = iChannelsPerDevice;
        wave.iSampleRate = 1000; // one sample per millisecond
        for (int t : types) {
            wave.listChannelType << t;
            wave.listChannelCal << cal;
        }
        // Calling data() through the non-const reference detaches each implicitly shared copy, so
        // the pointers address this Fixture's bytes rather than the caller's list.
        for (QByteArray &b : buffers) {
            wave.listDataPtr << reinterpret_cast<quint8 *>(b.data());
            wave.listDataLen << b.size();
        }
    }
};

// 8-bit offset binary around code 128, 1/256 V per code: code 127 is -3.90625 mV.
CHANNEL_CAL offsetBinary()
{
    // Traced through the table test: code 128 reads 0 mV, code 0 reads -500 mV and code 255 reads
    // 496.09375 mV.
    CHANNEL_CAL cal;
    cal.a = 128;
    cal.c = 1.0 / 256;
    cal.e = 1;
    return cal;
}

// 1 mV per code.
CHANNEL_CAL millivolts()
{
    // A code of 5 reads 5000 uV in the default unit, as channelsWithoutData expects.
    CHANNEL_CAL cal;
    cal.c = 0.001;
    cal.e = 1;
    return cal;
}

// char(v) keeps only the low 8 bits, so 255 stores the byte 0xFF; values outside 0..255 would
// wrap.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// A file that cannot be opened reads as the text <missing>, so a comparison fails visibly instead
// of matching an empty expectation.
QByteArray readAll(const QString &strPath)
{
    QFile f(strPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Any format other than txt goes to exportCsv. A fresh handler is made for each call. Progress and
// cancel may be null, as several tests pass them.
int runExport(const QString &strFormat, const QString &strPath, Fixture &f, FILE_SAVE_PROGRESS *pProgress,
    FILE_CANCEL_FLAG *pCancel)
{
    VexFileHandler handler;
    return strFormat == "txt" ? handler.exportTxt(strPath, &f.config, &f.wave, pProgress, pCancel)
                              : handler.exportCsv(strPath, &f.config, &f.wave, pProgress, pCancel);
}

} // namespace

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void nothingToExport_data();
    void nothingToExport();
    void openFailure();
    void writeFailure();
    void channelsWithoutData();
    void progress_data();
    void progress();
    void triggeredTimeColumn();
    void cancelPartWay();

private:
    // Created with the test object and removed with it. The tests share it, so each test gives its
    // output its own name, and data rows overwrite the previous row's file.
    QTemporaryDir dir;
};

// text is the whole file expected, with each line ending in CRLF. With fUnit off, the header still
// carries units and only the cells lose their suffix, as the plain-numbers and label-as-typed rows
// show.
void TestExport::table_data()
{
    QTest::addColumn<QString>("strFormat");
    QTest::addColumn<bool>("fTime");
    QTest::addColumn<bool>("fHeader");
    QTest::addColumn<bool>("fUnit");
    QTest::addColumn<int>("iVoltageUnit");
    QTest::addColumn<bool>("fFirstOff");
    QTest::addColumn<QString>("strLabel");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("csv, all options")
        << "csv" << true << true << true << 1 << false << "Pressure"
        << QByteArray("Timestamp,Pressure (mV),CH 3 (mV)\r\n"
                      "12.5ms,-3.90625mV,0mV\r\n13.5ms,0mV,-500mV\r\n14.5ms,3.90625mV,496.09375mV\r\n");
    QTest::newRow("txt, all options")
        << "txt" << true << true << true << 1 << false << "Pressure"
        << QByteArray("Timestamp\tPressure (mV)\tCH 3 (mV)\r\n"
                      "12.5ms\t-3.90625mV\t0mV\r\n13.5ms\t0mV\t-500mV\r\n14.5ms\t3.90625mV\t496.09375mV\r\n");
    QTest::newRow("plain numbers")
        << "txt" << true << false << false << 1 << false << ""
        << QByteArray("12.5\t-3.90625\t0\r\n13.5\t0\t-500\r\n14.5\t3.90625\t496.09375\r\n");
    QTest::newRow("first channel off, no time")
        << "csv" << false << true << true << 1 << true << "Pressure"
        << QByteArray("CH 3 (mV)\r\n0mV\r\n-500mV\r\n496.09375mV\r\n");
    // Unit index 0 gives microvolts: code 127 reads -3906.25 uV.
    QTest::newRow("microvolts") << "csv" << false << true << true << 0 << false << ""
                                << QByteArray("CH 1 (uV),CH 3 (uV)\r\n-3906.25uV,0uV\r\n0uV,-500000uV\r\n"
                                              "3906.25uV,496093.75uV\r\n");
    QTest::newRow("volts") << "csv" << false << false << true << 2 << false << ""
                           << QByteArray("-0.00390625V,0V\r\n0V,-0.5V\r\n0.00390625V,0.49609375V\r\n");
    // The label is written as typed; its %1 and %2 are not filled in.
    QTest::newRow("label as typed") << "csv" << false << true << false << 1 << false << "%2 of %1"
                                    << QByteArray("%2 of %1 (mV),CH 3 (mV)\r\n-3.90625,0\r\n0,-500\r\n"
                                                  "3.90625,496.09375\r\n");
    // Index 3 has no unit name. The header shows empty parentheses, and the cells are the volts
    // divided by a further 1000: -500 mV becomes -0.0005.
    QTest::newRow("unit index without a name") << "csv" << false << true << true << 3 << true << ""
                                               << QByteArray("CH 3 ()\r\n0\r\n-0.0005\r\n0.00049609375\r\n");
}

// Channel 1 is absent (type 0), so channels 0 and 2 share 2-byte frames.
void TestExport::table()
{
    QFETCH(QString, strFormat);
    QFETCH(bool, fTime);
    QFETCH(bool, fHeader);
    QFETCH(bool, fUnit);
    QFETCH(int, iVoltageUnit);
    QFETCH(bool, fFirstOff);
    QFETCH(QString, strLabel);
    QFETCH(QByteArray, text);

    // The 2-byte frames (127,128), (128,0) and (129,255) give channel 1 -3.90625, 0 and 3.90625
    // mV, and channel 3 0, -500 and 496.09375 mV.
    Fixture f(3, { 51, 0, 51 }, { bytes({ 127, 128, 128, 0, 129, 255 }) }, offsetBinary());
    f.wave.iTimeOffset = -12500000000LL; // the time column starts at 12.5 ms
    f.config.fIncludeTimestamp = fTime;
    f.config.fIncludeHeader = fHeader;
    f.config.fIncludeUnit = fUnit;
    f.config.iVoltageUnit = iVoltageUnit;
    f.config.SetChannelLabel(0, strLabel);
    // An off channel is dropped from every line, while the channel left keeps its slot name, CH 3.
    if (fFirstOff)
        f.config.ullChFlags[0] |= CH_FLAG_OFF;
    // The first member is the file index read back below; the export must leave it at 1.
    FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
    FILE_CANCEL_FLAG cancel { false };
    const QString strPath = dir.filePath(QStringLiteral("table.") + strFormat);

    QCOMPARE(runExport(strFormat, strPath, f, &progress, &cancel), int(VexFileHandler::EXPORT_OK));
    QCOMPARE(readAll(strPath), text);
    QCOMPARE(progress.iFileIndex.load(), 1);
}

// Three ways to have no channel to write: only an absent slot, no slots at all, or the only slot
// switched off.
void TestExport::nothingToExport_data()
{
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<bool>("fFirstOff");

    QTest::newRow("only type 0") << QList<int> { 0 } << false;
    QTest::newRow("no channel list") << QList<int> {} << false;
    QTest::newRow("only channel off") << QList<int> { 50 } << true;
}

void TestExport::nothingToExport()
{
    QFETCH(QList<int>, types);
    QFETCH(bool, fFirstOff);

    Fixture f(1, types, { bytes({ 1, 2, 3 }) }, millivolts());
    f.config.fIncludeHeader = true;
    if (fFirstOff)
        f.config.ullChFlags[0] |= CH_FLAG_OFF;
    const QString strPath = dir.filePath(QStringLiteral("empty.csv"));
    {
        // An older file of the same name must survive an export that finds nothing to write.
        QFile old(strPath);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("left over from before");
    }
    FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
    // No cancel flag is passed, so the export must accept a null one.
    QCOMPARE(runExport("csv", strPath, f, &progress, nullptr), int(VexFileHandler::EXPORT_NO_CHANNEL));
    // Nothing to export writes nothing: the earlier file stays as it was.
    QCOMPARE(readAll(strPath), QByteArray("left over from before"));
    // filter() matches substrings, so a leftover temporary whose name contains empty.csv would
    // also be listed and fail the comparison.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("empty.csv")),
        QStringList { "empty.csv" });
}

void TestExport::openFailure()
{
    Fixture f(1, { 50 }, { bytes({ 1, 2, 3 }) }, millivolts());
    // The folders do not exist. The export reports an open failure and leaves no file at the path,
    // so it did not create them either.
    const QString strPath = dir.filePath(QStringLiteral("no/such/folder/out.txt"));
    QCOMPARE(runExport("txt", strPath, f, nullptr, nullptr), int(VexFileHandler::EXPORT_OPEN_FAILED));
    QVERIFY(!QFileInfo::exists(strPath));
}

// A device is not a file to replace: refused before a byte is written.
void TestExport::writeFailure()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("needs a device that is always full");
    Fixture f(1, { 50 }, { QByteArray(100000, 7) }, millivolts());
    // The result is the open failure, and afterwards the path is still not a regular file, so
    // nothing replaced the device.
    QCOMPARE(runExport("csv", QStringLiteral("/dev/full"), f, nullptr, nullptr),
        int(VexFileHandler::EXPORT_OPEN_FAILED));
    QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
}

// One device per channel. Channel 2's device has no buffer in the record:
// left out. Channel 1 holds fewer samples than the time reference: its later
// cells stay empty. Channel 299 lies beyond the parameter record's 256 slots.
void TestExport::channelsWithoutData()
{
    // Slots 3 to 298 are absent with empty buffers. Slot 299 gets one 2-byte sample, which appears
    // under CH 300.
    QList<int> types { 50, 1, 1 };
    // Channel 2's byte pairs read as 5 and 6, low byte first, giving 5000 and 6000 uV.
    QList<QByteArray> buffers { bytes({ 1, 2, 3, 4 }), bytes({ 5, 0, 6, 0 }), QByteArray() };
    for (int i = 3; i < 300; ++i) {
        types << (i == 299 ? 1 : 0);
        buffers << (i == 299 ? bytes({ 9, 0 }) : QByteArray());
    }
    Fixture f(1, types, buffers, millivolts());
    // The buffer is empty, so its length is already 0; a null pointer with it marks the device as
    // having no data.
    f.wave.listDataPtr[2] = nullptr;
    f.config.fIncludeHeader = true;
    const QString strPath = dir.filePath(QStringLiteral("short.csv"));

    QCOMPARE(runExport("csv", strPath, f, nullptr, nullptr), int(VexFileHandler::EXPORT_OK));
    // Four rows, because the first channel's four samples set the row count. CH 2 fills two rows
    // and CH 300 one, and the rest stay empty.
    QCOMPARE(readAll(strPath),
        QByteArray("CH 1 (uV),CH 2 (uV),CH 300 (uV)\r\n1000,5000,9000\r\n2000,6000,\r\n"
                   "3000,,\r\n4000,,\r\n"));
}

// dbPercent is the last percentage the export reports. Seven samples end at 35, which is 7 × 5,
// rather than 100; 59 samples end at exactly 100.
void TestExport::progress_data()
{
    QTest::addColumn<int>("iSamples");
    QTest::addColumn<double>("dbPercent");

    QTest::newRow("1000 samples") << 1000 << 100.0;
    QTest::newRow("1019 samples") << 1019 << 100.0;
    QTest::newRow("fewer than 20") << 7 << 35.0;
    QTest::newRow("59 samples stop at 100") << 59 << 100.0;
    QTest::newRow("no samples") << 0 << 0.0;
}

void TestExport::progress()
{
    QFETCH(int, iSamples);
    QFETCH(double, dbPercent);

    // One byte per sample on one channel and no header, so the file holds one line per sample.
    Fixture f(1, { 50 }, { QByteArray(iSamples, 1) }, millivolts());
    FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
    FILE_CANCEL_FLAG cancel { false };
    const QString strPath = dir.filePath(QStringLiteral("progress.txt"));
    if (iSamples == 0) {
        // A zero-length buffer counts as missing: nothing to export.
        QCOMPARE(runExport("txt", strPath, f, &progress, &cancel), int(VexFileHandler::EXPORT_NO_CHANNEL));
        return;
    }
    QCOMPARE(runExport("txt", strPath, f, &progress, &cancel), int(VexFileHandler::EXPORT_OK));
    QCOMPARE(progress.dbPercent.load(), dbPercent);
    QCOMPARE(progress.iFileIndex.load(), 1);
    QCOMPARE(readAll(strPath).count("\r\n"), iSamples);
}

// A triggered record: the device time offset is added to the first device's
// axis and taken off again, so the column starts at the record's own origin.
void TestExport::triggeredTimeColumn()
{
    // Codes 128 to 131 read 0, 3.90625, 7.8125 and 11.71875 mV.
    Fixture f(1, { 50 }, { bytes({ 128, 129, 130, 131 }) }, offsetBinary());
    // With the roll flag cleared, the time axis depends on the offset and record length set below.
    f.wave.uFlags = 0;
    f.wave.iSampleRate = 1000000000; // 1000 ps per sample
    f.wave.iTimeOffset = 2500; // 2 whole samples
    f.wave.iRecordLength = 4; // half a record: 2 samples
    f.wave.iDeviceTimeOffset = 300;
    f.config.fIncludeTimestamp = true;
    f.config.iVoltageUnit = 1;
    const QString strPath = dir.filePath(QStringLiteral("triggered.csv"));

    QCOMPARE(runExport("csv", strPath, f, nullptr, nullptr), int(VexFileHandler::EXPORT_OK));
    // Sample 0 sits 2 samples before the origin for the time offset and 2 more for half the
    // record: -4 samples of 1000 ps, printed in ms as -4e-06. The device offset of 300 ps leaves
    // no trace.
    QCOMPARE(
        readAll(strPath), QByteArray("-4e-06,0\r\n-3e-06,3.90625\r\n-2e-06,7.8125\r\n-1e-06,11.71875\r\n"));
}

// A cancelled export leaves no trace: the earlier file of the output's name
// keeps its bytes and no temporary file stays beside it.
void TestExport::cancelPartWay()
{
    const int iFrames = 1000000;
    // Four channels over one million 4-byte frames. The cancel flag is already set when the export
    // starts.
    Fixture f(4, { 52, 52, 52, 52 }, { QByteArray(4 * iFrames, char(200)) }, offsetBinary());
    f.config.fIncludeTimestamp = true;
    const QString strPath = dir.filePath(QStringLiteral("cancelled.csv"));
    {
        QFile old(strPath);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier export");
    }
    // The listing is taken after the earlier file exists, so any extra file the export leaves,
    // hidden ones included, changes it.
    const QStringList slBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
    FILE_CANCEL_FLAG cancel { true };
    QCOMPARE(runExport("csv", strPath, f, &progress, &cancel), int(VexFileHandler::EXPORT_CANCELLED));
    // The file index stays at 1 after a cancel.
    QCOMPARE(progress.iFileIndex.load(), 1);
    QCOMPARE(readAll(strPath), QByteArray("earlier export"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), slBefore);
}

QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
