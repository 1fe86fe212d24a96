/*
 * Tests the environment settings helpers: the document folder named by DocumentFolder in
 * EnvConfig.ztr in the current directory, the settings folder beneath it, key reads and writes,
 * the working directory, fonts, the logger options file and the instrument settings. initTestCase
 * points HOME at a temporary folder and installs recordMessage as the message hook. init gives
 * each test a new current directory, deletes the documents folder and calls resetEnvSettingsState,
 * so no test sees files, cached values or messages left by another. Messages land in glstMessages
 * as "title|text", so tests can count and compare them. Tests that save logger options call
 * readWorkingDirectory first, because that read creates the settings folder the save needs.
 */
#include "core/settings/EnvSettings.h"
#include "core/settings/InstrumentSettings.h"

#include "FileSizeLimit.h"
#include "TestFiles.h"
#include "core/logfile/LogFormat.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Filled by recordMessage and cleared by init; its size is the number of messages the current test
// caused.
QStringList glstMessages;

void recordMessage(const QString &strTitle, const QString &strText)
{
    glstMessages << strTitle + QLatin1Char('|') + strText;
}

// Builds one entry in the stored form; for example, keyEntry("A", "1") gives "[A]\r\n1;\r\n", the
// same layout writeUserEnvSetting writes.
QByteArray keyEntry(const QString &strKey, const QString &strValue)
{
    return QStringLiteral("[%1]\r\n%2;\r\n").arg(strKey, strValue).toUtf8();
}

// Sets the ten fields that sameLoggerOptions compares; the eight bytes of iTimeValue all differ,
// so a byte swapped or dropped on the way to disk shows up in the hex check of
// loggerOptionsRoundTrip.
void setLoggerOptions(CONFIG_LOG &config)
{
    config.fTimeLimit = true;
    config.iTimeValue = 0x0102030405060708;
    config.iTimeUnit = 2;
    config.fStorageLimit = true;
    config.dbStorageValue = 1.5;
    config.iStorageUnit = 1;
    config.fOverwrite = true;
    config.iMaxWaveViewer = 3;
    config.fPreventSleep = true;
    config.fNoDiskWarning = true;
}

// Compares exactly the fields that setLoggerOptions sets, with exact double equality for
// dbStorageValue; iLogReserved is checked on its own.
bool sameLoggerOptions(const CONFIG_LOG &a, const CONFIG_LOG &b)
{
    return a.fTimeLimit == b.fTimeLimit && a.iTimeValue == b.iTimeValue && a.iTimeUnit == b.iTimeUnit
        && a.fStorageLimit == b.fStorageLimit && a.dbStorageValue == b.dbStorageValue
        && a.iStorageUnit == b.iStorageUnit && a.fOverwrite == b.fOverwrite
        && a.iMaxWaveViewer == b.iMaxWaveViewer && a.fPreventSleep == b.fPreventSleep
        && a.fNoDiskWarning == b.fNoDiskWarning;
}

} // namespace

// Every test runs with HOME in a temporary folder and a fresh temporary current
// directory, so neither the real home nor the real documents are touched.
class TestEnvSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void documentFolder_data();
    void documentFolder();
    void folderNoticeShownOnce();
    void settingsFolderAndKeyFiles();
    void workingDirectory_data();
    void workingDirectory();
    void workingDirectoryReadOnlyFolder();
    void fonts();
    void loggerOptionsRoundTrip();
    void loggerOptionsMissingOrBad();
    void loggerOptionsNeedSettingsFolder();
    void failedSaveKeepsOldOptions();
    void instrumentConnectionsSplit_data();
    void instrumentConnectionsSplit();
    void instrumentSettingsRoundTrip();

private:
    QString cwd(const QString &strName = QString()) const;
    QString docs() const;
    QString settingsFile(const QString &strName) const;

    // Used as HOME for the whole run, so the documents folder lies inside it.
    QTemporaryDir home;
    // Replaced in each init, and replacing it deletes the previous folder with its contents.
    QScopedPointer<QTemporaryDir> cwdDir;
    // Restored in cleanupTestCase, so the process no longer sits in a per-test folder.
    QString strOldCwd;
};

QString TestEnvSettings::cwd(const QString &strName) const
{
    return strName.isEmpty() ? cwdDir->path() : cwdDir->filePath(strName);
}

QString TestEnvSettings::docs() const
{
    // Uses native separators because documentFolder and settingsFolder return native paths and the
    // tests compare them as strings.
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString TestEnvSettings::settingsFile(const QString &strName) const
{
    // Built from the standard documents folder, so it names the right file only while no
    // DocumentFolder override is in effect.
    return docs() + "/Norvane/Lumo/" + strName;
}

void TestEnvSettings::initTestCase()
{
    QVERIFY(home.isValid());
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", QFile::encodeName(home.path()));
    // Cleared so that configuration paths are derived from the new HOME.
    qunsetenv("XDG_CONFIG_HOME");
    // Guards the redirection: init wipes docs() recursively, and that must never reach a real
    // documents folder.
    QVERIFY(docs().startsWith(home.path()));
    strOldCwd = QDir::currentPath();
    setEnvMessageHook(recordMessage);
}

void TestEnvSettings::init()
{
    cwdDir.reset(new QTemporaryDir);
    QVERIFY(cwdDir->isValid());
    // The tests place EnvConfig.ztr in the current directory, so switching here gives each test a
    // clean one.
    QVERIFY(QDir::setCurrent(cwdDir->path()));
    // Each test starts without a settings folder, which loggerOptionsNeedSettingsFolder relies on;
    // removeRecursively also returns true when the folder is already gone.
    QVERIFY(QDir(docs()).removeRecursively());
    resetEnvSettingsState();
    glstMessages.clear();
}

void TestEnvSettings::cleanupTestCase()
{
    QDir::setCurrent(strOldCwd);
    setEnvMessageHook(nullptr);
}

void TestEnvSettings::documentFolder_data()
{
    QTest::addColumn<bool>("hasConfig");
    QTest::addColumn<QString>("value"); // "<cwd>" is the current directory
    QTest::addColumn<QString>("folder"); // empty: the standard documents folder
    QTest::addColumn<int>("messages");

    QTest::newRow("no EnvConfig.ztr") << false << ""
                                      << "" << 0;
    // The C++ literal ends in two backslashes, and both are removed.
    QTest::newRow("trailing backslashes removed") << true << "<cwd>/Data\\\\"
                                                  << "<cwd>/Data" << 0;
    QTest::newRow("runs collapsed, trailing slash removed") << true << "<cwd>//a//b/"
                                                            << "<cwd>/a/b" << 0;
    QTest::newRow("backslash separators accepted") << true << "<cwd>\\x\\\\y"
                                                   << "<cwd>/x/y" << 0;
    // After its separators are stripped, this value has no path left and counts as no value at
    // all.
    QTest::newRow("only separators count as absent") << true << "\\/\\"
                                                     << "" << 0;
    QTest::newRow("empty value") << true << ""
                                 << "" << 0;
    // blocker is a plain file, so blocker/sub cannot be made: the standard folder is used and one
    // message is given.
    QTest::newRow("cannot be created") << true << "<cwd>/blocker/sub"
                                       << "" << 1;
}

void TestEnvSettings::documentFolder()
{
    QFETCH(bool, hasConfig);
    QFETCH(QString, value);
    QFETCH(QString, folder);
    QFETCH(int, messages);

    // Created in every row; only the last row names a path through it.
    putContents(cwd("blocker"), "a file, not a folder");
    if (hasConfig) {
        value.replace("<cwd>", cwd());
        // An unrelated entry comes first, so the lookup has to find DocumentFolder past it.
        putContents(cwd("EnvConfig.ztr"), keyEntry("Other", "x") + keyEntry("DocumentFolder", value));
    }
    // Converted to native form to match what documentFolder returns.
    folder = folder.isEmpty() ? docs() : QDir::toNativeSeparators(folder.replace("<cwd>", cwd()));

    QCOMPARE(::documentFolder(), folder);
    // The lookup creates a usable override folder, so that folder must exist now.
    if (folder != docs())
        QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(glstMessages.size(), messages);
    if (messages)
        QCOMPARE(glstMessages.first(),
            QString("Config File Read Failed|The document folder named in the configuration file cannot be "
                    "reached."));
}

void TestEnvSettings::folderNoticeShownOnce()
{
    // Evaluations without EnvConfig.ztr leave the notice armed.
    QCOMPARE(::documentFolder(), docs());
    putContents(cwd("blocker"), "x");
    putContents(cwd("EnvConfig.ztr"), keyEntry("DocumentFolder", cwd("blocker/sub")));
    QCOMPARE(::documentFolder(), docs());
    QCOMPARE(glstMessages.size(), 1);
    // The same unreachable value once more: the result still falls back, but no second message is
    // given.
    QCOMPARE(::documentFolder(), docs());
    QCOMPARE(glstMessages.size(), 1);

    // A usable value still takes effect after the notice is spent.
    putContents(cwd("EnvConfig.ztr"), keyEntry("DocumentFolder", cwd("good")));
    // EnvConfig.ztr is read again on each call, so the changed value applies without a reset.
    QCOMPARE(::documentFolder(), cwd("good"));
    QCOMPARE(glstMessages.size(), 1);
}

void TestEnvSettings::settingsFolderAndKeyFiles()
{
    // The settings folder keeps a trailing separator.
    QCOMPARE(settingsFolder(), QDir::toNativeSeparators(docs() + "/Norvane/Lumo/"));

    // A read creates the missing folder and an empty file, and gives the default.
    QString strValue;
    QVERIFY(!readEnvSetting("Working Directory", strValue, "dflt"));
    QCOMPARE(strValue, QString("dflt"));
    // The created file is empty; contents would give "<missing>" if it did not exist.
    QCOMPARE(contents(settingsFile("EnvSettings.ztr")), QByteArray());

    QVERIFY(writeUserEnvSetting("Lumo9_Device_Stack_Order", "AB12345678,CD87654321"));
    // Shows the stored form: the tag line, then the value, then ";\r\n".
    QCOMPARE(contents(settingsFile("UserEnv_VEX.ztr")),
        QByteArray("[Lumo9_Device_Stack_Order]\r\nAB12345678,CD87654321;\r\n"));
    QVERIFY(readUserEnvSetting("Lumo9_Device_Stack_Order", strValue, ""));
    QCOMPARE(strValue, QString("AB12345678,CD87654321"));
    // Not storable: reported, and the old value stays.
    QVERIFY(!writeUserEnvSetting("Lumo9_Device_Stack_Order", "[x]"));
    // The rejected write left the file alone, so the earlier value still reads back.
    QVERIFY(readUserEnvSetting("Lumo9_Device_Stack_Order", strValue, ""));
    QCOMPARE(strValue, QString("AB12345678,CD87654321"));

    // The files follow a document folder named in EnvConfig.ztr.
    putContents(cwd("EnvConfig.ztr"), keyEntry("DocumentFolder", cwd("elsewhere")));
    // The folder is worked out anew on this call, so the override moves the settings folder at
    // once.
    QCOMPARE(settingsFolder(), QDir::toNativeSeparators(cwd("elsewhere/Norvane/Lumo/")));
    QVERIFY(!readUserEnvSetting("Lumo9_Device_Stack_Order", strValue, "none"));
    QCOMPARE(strValue, QString("none"));
    // The read above, although it fell back to its default, still created the file in the new
    // folder.
    QVERIFY(QFile::exists(cwd("elsewhere/Norvane/Lumo/UserEnv_VEX.ztr")));
}

void TestEnvSettings::workingDirectory_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("value"); // "<cwd>" is the current directory
    QTest::addColumn<QString>("result"); // empty: the settings folder

    QTest::newRow("nothing stored") << false << ""
                                    << "";
    QTest::newRow("writable folder") << true << "<cwd>/wd"
                                     << "<cwd>/wd";
    // Runs of separators collapse, and a trailing one is kept as a single separator, unlike the
    // document folder.
    QTest::newRow("trailing separator kept once") << true << "<cwd>/wd//"
                                                  << "<cwd>/wd/";
    QTest::newRow("backslashes") << true << "<cwd>\\wd\\"
                                 << "<cwd>/wd/";
    // For example, "<cwd>/./wd/../wd" cleans to "<cwd>/wd".
    QTest::newRow("dot parts cleaned") << true << "<cwd>/./wd/../wd"
                                       << "<cwd>/wd";
    // A path to a file, a missing folder and an empty value all fall back to the settings folder.
    QTest::newRow("file name") << true << "<cwd>/afile"
                               << "";
    QTest::newRow("missing folder") << true << "<cwd>/missing"
                                    << "";
    QTest::newRow("empty") << true << ""
                           << "";
}

void TestEnvSettings::workingDirectory()
{
    QFETCH(bool, stored);
    QFETCH(QString, value);
    QFETCH(QString, result);

    // wd exists and afile is a plain file, as the rows expect.
    QVERIFY(QDir().mkpath(cwd("wd")));
    putContents(cwd("afile"), "x");
    QString strDir;
    // The first read prepares the file that the write needs.
    QVERIFY(readWorkingDirectory(strDir));
    // With nothing stored, the working directory is the settings folder.
    QCOMPARE(strDir, settingsFolder());
    if (stored)
        QVERIFY(writeWorkingDirectory(value.replace("<cwd>", cwd())));

    QVERIFY(readWorkingDirectory(strDir));
    QCOMPARE(strDir,
        result.isEmpty() ? settingsFolder() : QDir::toNativeSeparators(result.replace("<cwd>", cwd())));

    // "[" cannot be stored: reported, and the earlier value stays.
    const QByteArray baBefore = contents(settingsFile("EnvSettings.ztr"));
    QVERIFY(!writeWorkingDirectory(cwd("a[1]")));
    // The file is compared byte for byte, so not even a partial write may have happened.
    QCOMPARE(contents(settingsFile("EnvSettings.ztr")), baBefore);
}

void TestEnvSettings::workingDirectoryReadOnlyFolder()
{
    const QString strFolder = cwd("ro");
    QVERIFY(QDir().mkpath(strFolder));
    // The owner may read and enter the folder but not write to it.
    QVERIFY(QFile::setPermissions(strFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // A privileged user can still write there; in that case the comparison at the end would not
    // hold, so the result decides the skip.
    const bool fEnforced = !QFileInfo(strFolder).isWritable();
    QString strDir;
    QVERIFY(readWorkingDirectory(strDir));
    // The write is accepted; the folder is judged only when it is read back.
    QVERIFY(writeWorkingDirectory(strFolder));
    QVERIFY(readWorkingDirectory(strDir));
    // Write permission is restored before any skip or comparison, so the temporary folder can be
    // deleted.
    QFile::setPermissions(
        strFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!fEnforced)
        QSKIP("folder permissions are not enforced for this user");
    // A stored folder that is not writable reads back as the settings folder.
    QCOMPARE(strDir, settingsFolder());
}

void TestEnvSettings::fonts()
{
    // The default font is Arial, 10 points, normal weight and upright.
    const auto isDefault = [](const QFont &font) {
        return font.family() == "Arial" && font.pointSize() == 10 && font.weight() == QFont::Normal
            && !font.italic();
    };
    // Before EnvSettings.ztr is written, both -1 and 3 give the default.
    QVERIFY(isDefault(appFont(-1)));
    QVERIFY(isDefault(appFont(3)));

    // The list is built on first use from EnvSettings.ztr and kept.
    putContents(settingsFile("EnvSettings.ztr"),
        keyEntry("Report Window", "Courier New,12,-1,5,75,1,0,0,0,0")
            + keyEntry("Menubar and Control Panel", ""));
    // The file names no Waveform Subwindow font and gives an empty Menubar entry, so both fall
    // back to the default.
    QVERIFY(isDefault(appFont(FONT_WAVEFORM_SUBWINDOW)));
    QVERIFY(isDefault(appFont(FONT_MENUBAR_CONTROL_PANEL)));
    const QFont report = appFont(FONT_REPORT_WINDOW);
    QCOMPARE(report.family(), QString("Courier New"));
    QCOMPARE(report.pointSize(), 12);
    QVERIFY(report.bold());
    QVERIFY(report.italic());
    // Index 7 gives the default as well.
    QVERIFY(isDefault(appFont(7)));

    // A change on disk takes effect only with a fresh start.
    putContents(
        settingsFile("EnvSettings.ztr"), keyEntry("Waveform Subwindow", "Courier New,8,-1,5,50,0,0,0,0,0"));
    // The file changed but the answer did not, because the list built above is still in use.
    QVERIFY(isDefault(appFont(FONT_WAVEFORM_SUBWINDOW)));
    // The reset drops the cached list, so the next call rebuilds it from the current file, which
    // now has no Report Window entry.
    resetEnvSettingsState();
    QCOMPARE(appFont(FONT_WAVEFORM_SUBWINDOW).pointSize(), 8);
    QVERIFY(isDefault(appFont(FONT_REPORT_WINDOW)));
}

void TestEnvSettings::loggerOptionsRoundTrip()
{
    QString strDir;
    QVERIFY(readWorkingDirectory(strDir)); // start-up order: this makes the settings folder

    CONFIG_LOG saved;
    setLoggerOptions(saved);
    saved.iLogReserved = 99; // full form only: not in the settings file
    QVERIFY(saveUserEnvLog(&saved));

    const QByteArray baFile = contents(settingsFile("UserEnv_LOG.ztr"));
    const QByteArray baParams = saved.WriteStream();
    // The file holds four leading bytes, then the parameter block exactly as WriteStream gives it,
    // then 33 bytes of options.
    QCOMPARE(baFile.size(), 4 + baParams.size() + 33);
    QCOMPARE(baFile.mid(4, baParams.size()), baParams);
    // The ten options come in the order setLoggerOptions sets them, big-endian as QDataStream
    // writes by default: one byte per bool, eight each for iTimeValue and dbStorageValue, and four
    // for each int, so 1+8+4+1+8+4+1+4+1+1 = 33.
    const QByteArray baOptions = QByteArray::fromHex("01"
                                                     "0102030405060708"
                                                     "00000002"
                                                     "01"
                                                     "3ff8000000000000"
                                                     "00000001"
                                                     "01"
                                                     "00000003"
                                                     "01"
                                                     "01");
    QCOMPARE(baFile.right(33).toHex(), baOptions.toHex());

    CONFIG_LOG loaded;
    QCOMPARE(loadUserEnvLog(&loaded), int(ENV_LOAD_OK));
    QVERIFY(sameLoggerOptions(loaded, saved));
    // The parameter block reads back byte for byte.
    QCOMPARE(loaded.WriteStream(), baParams);
    // iLogReserved is not restored: the loaded object keeps 0, not the 99 that was saved.
    QCOMPARE(loaded.iLogReserved, qint64(0));
}

void TestEnvSettings::loggerOptionsMissingOrBad()
{
    QString strDir;
    // Creates the settings folder without creating UserEnv_LOG.ztr.
    QVERIFY(readWorkingDirectory(strDir));
    CONFIG_LOG defaults;
    CONFIG_LOG config;

    // Missing file: code 5, nothing changed.
    QCOMPARE(loadUserEnvLog(&config), int(ENV_LOAD_NO_FILE));
    // The object keeps its constructor values, which include iMaxWaveViewer 1 and both limits off.
    QVERIFY(sameLoggerOptions(config, defaults));
    QCOMPARE(config.iMaxWaveViewer, 1);
    QVERIFY(!config.fTimeLimit && !config.fStorageLimit);

    // A parameter block the reader rejects: code 4, options untouched.
    CONFIG_LOG other;
    setLoggerOptions(other);
    QByteArray baFile;
    {
        // QDataStream writes the QByteArray as a length followed by its bytes, and the loader
        // rejects this as a parameter block.
        QDataStream ds(&baFile, QIODevice::WriteOnly);
        ds << QByteArray("xyz");
    }
    {
        QByteArray baValid;
        QDataStream ds(&baValid, QIODevice::WriteOnly);
        QVERIFY(writeLogConfig(other, ds, true));
        // As in loggerOptionsRoundTrip, the last 33 bytes are the options, so only the parameter
        // block is bad.
        baFile += baValid.right(33);
    }
    putContents(settingsFile("UserEnv_LOG.ztr"), baFile);
    QCOMPARE(loadUserEnvLog(&config), int(ENV_LOAD_PARAM_REJECTED));
    // Valid options that follow a rejected block are not applied.
    QVERIFY(sameLoggerOptions(config, defaults));

    // Cut inside the options: reported, options untouched.
    QVERIFY(saveUserEnvLog(&other));
    const QByteArray baGood = contents(settingsFile("UserEnv_LOG.ztr"));
    // Dropping the last five bytes leaves the options incomplete.
    putContents(settingsFile("UserEnv_LOG.ztr"), baGood.left(baGood.size() - 5));
    CONFIG_LOG cut;
    QCOMPARE(loadUserEnvLog(&cut), int(ENV_LOAD_TRUNCATED));
    // A fresh object, so any partly applied option would show against the defaults.
    QVERIFY(sameLoggerOptions(cut, defaults));
}

void TestEnvSettings::loggerOptionsNeedSettingsFolder()
{
    CONFIG_LOG config;
    // This test never calls readWorkingDirectory, and init removed the documents folder, so there
    // is nowhere to save.
    QVERIFY(!saveUserEnvLog(&config));
    // The failed save does not create the folder either.
    QVERIFY(!QDir(settingsFolder()).exists());
}

void TestEnvSettings::failedSaveKeepsOldOptions()
{
    QString strDir;
    QVERIFY(readWorkingDirectory(strDir));
    CONFIG_LOG first;
    setLoggerOptions(first);
    QVERIFY(saveUserEnvLog(&first));
    const QByteArray baBefore = contents(settingsFile("UserEnv_LOG.ztr"));

    CONFIG_LOG second;
    bool fSaved = true;
    {
        // While limit lives, any write beyond half of the old file's size fails.
        FileSizeLimit limit(quint64(baBefore.size() / 2));
        if (!limit.isActive())
            QSKIP("no way to limit file sizes here");
        // Inside the scope, so the limit is lifted again before the checks read the file.
        fSaved = saveUserEnvLog(&second);
    }
    QVERIFY(!fSaved);
    // The failed save left the old bytes exactly as they were.
    QCOMPARE(contents(settingsFile("UserEnv_LOG.ztr")), baBefore);
    CONFIG_LOG loaded;
    QCOMPARE(loadUserEnvLog(&loaded), int(ENV_LOAD_OK));
    // The first options still load.
    QVERIFY(sameLoggerOptions(loaded, first));
}

void TestEnvSettings::instrumentConnectionsSplit_data()
{
    QTest::addColumn<QString>("strText");
    QTest::addColumn<QStringList>("slExpected");
    QTest::newRow("empty") << "" << QStringList();
    // Spaces, semicolons and blank lines alone give no entries.
    QTest::newRow("blank lines") << " \n;\r\n ; " << QStringList();
    QTest::newRow("one") << "rigol-ds:conn=tcp-raw/10.0.0.5/5555"
                         << QStringList { "rigol-ds:conn=tcp-raw/10.0.0.5/5555" };
    // Entries are split at ';' and at line ends and each is trimmed, so " a:conn=/dev/ttyUSB0 "
    // gives "a:conn=/dev/ttyUSB0".
    QTest::newRow("semicolons and lines, trimmed")
        << " a:conn=/dev/ttyUSB0 ;b:conn=tcp-raw/h/1\r\n\nc:conn=x:serialcomm=9600/8n1\n"
        << QStringList { "a:conn=/dev/ttyUSB0", "b:conn=tcp-raw/h/1", "c:conn=x:serialcomm=9600/8n1" };
    // A repeated entry is dropped and the first one keeps its place.
    QTest::newRow("repeated once") << "a:conn=1\na:conn=1;b:conn=2" << QStringList { "a:conn=1", "b:conn=2" };
}

void TestEnvSettings::instrumentConnectionsSplit()
{
    QFETCH(QString, strText);
    QFETCH(QStringList, slExpected);
    QCOMPARE(InstrumentSettings::splitConnections(strText), slExpected);
}

void TestEnvSettings::instrumentSettingsRoundTrip()
{
    QString strDir;
    QVERIFY(readWorkingDirectory(strDir));
    // With nothing stored, there are no connections and the demo flag is off.
    const InstrumentSettings none = InstrumentSettings::read();
    QVERIFY(none.slSigrokConnections.isEmpty());
    QVERIFY(!none.fSigrokDemo);

    InstrumentSettings settings;
    settings.slSigrokConnections
        = QStringList { "rigol-ds:conn=tcp-raw/10.0.0.5/5555", "uni-t-ut61e:conn=/dev/ttyUSB0" };
    settings.fSigrokDemo = true;
    QVERIFY(settings.write());
    // Other settings of the same file survive.
    QVERIFY(writeUserEnvSetting(QStringLiteral("Other"), QStringLiteral("x=y")));
    // Read back after another key was written to the same file.
    const InstrumentSettings back = InstrumentSettings::read();
    QCOMPARE(back.slSigrokConnections, settings.slSigrokConnections);
    QVERIFY(back.fSigrokDemo);
    QString strOther;
    QVERIFY(readUserEnvSetting(QStringLiteral("Other"), strOther, QString()));
    QCOMPARE(strOther, QStringLiteral("x=y"));
}

// QTEST_MAIN creates the application object that the QFont objects built by appFont need.
QTEST_MAIN(TestEnvSettings)
#include "tst_envsettings.moc"
