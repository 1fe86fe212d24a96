/*
 * Tests SectionKeyFile, which stores values in a text file as entries of the form
 * "[key]\r\nvalue;\r\n". A file is bound with bindFile first: with true as its second argument, a
 * missing file is not created and bindFile returns 1; with false, the folders and an empty file
 * are made and it returns 0. writeKey and readKey then work on the bound file, and the data rows
 * spell out how a value is found, where it ends and what a replacement touches. init gives each
 * test a fresh temporary folder, and putContents seeds the file's bytes.
 */
#include "core/settings/SectionKeyFile.h"

#include "FileSizeLimit.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestSectionKeyFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void writeKey_data();
    void writeKey();
    void readKey_data();
    void readKey();
    void readKeyMissingFileCreatesIt();
    void readKeyReadOnlyFileLeavesValue();
    void writeKeyNeedsExistingFile();
    void bindFile();
    void failedRewriteKeepsOldFile();

private:
    QString path(const QString &strName) const { return tmp->filePath(strName); }
    // Reset by init, which deletes the previous test's folder.
    QScopedPointer<QTemporaryDir> tmp;
};

namespace {

// Opening read-only files for writing succeeds for a privileged user.
bool writableDespitePermissions(const QString &strFile)
{
    // Tries a real read-write open; if it succeeds, read-only permissions cannot be tested here.
    QFile file(strFile);
    return file.open(QIODevice::ReadWrite);
}

} // namespace

void TestSectionKeyFile::init()
{
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
}

void TestSectionKeyFile::writeKey_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("into empty file") << QByteArray() << "A"
                                     << "1" << true << QByteArray("[A]\r\n1;\r\n");
    // Only the value between [A] and the next tag changes; [B] stays as it was.
    QTest::newRow("replace keeps next entry") << QByteArray("[A]\r\n1;\r\n[B]\r\n2;\r\n") << "A"
                                              << "22" << true << QByteArray("[A]\r\n22;\r\n[B]\r\n2;\r\n");
    QTest::newRow("replace last entry") << QByteArray("[A]\r\n1;\r\n[B]\r\n2;\r\n") << "B"
                                        << "" << true << QByteArray("[A]\r\n1;\r\n[B]\r\n;\r\n");
    // A new key goes to the end, and the existing entries are not sorted.
    QTest::newRow("new key appended, order kept")
        << QByteArray("[B]\r\n2;\r\n[A]\r\n1;\r\n") << "C"
        << "x" << true << QByteArray("[B]\r\n2;\r\n[A]\r\n1;\r\n[C]\r\nx;\r\n");
    // Only the first of two entries with the same key is replaced.
    QTest::newRow("key stored twice: first replaced")
        << QByteArray("[A]\r\n1;\r\n[A]\r\n2;\r\n") << "A"
        << "9" << true << QByteArray("[A]\r\n9;\r\n[A]\r\n2;\r\n");
    QTest::newRow("keys case-sensitive") << QByteArray("[a]\r\n1;\r\n") << "A"
                                         << "2" << true << QByteArray("[a]\r\n1;\r\n[A]\r\n2;\r\n");
    // Stored as given, although readKey stops at the first ';', so "a;b" would read back as "a".
    QTest::newRow("semicolon written unchanged") << QByteArray() << "A"
                                                 << "a;b" << true << QByteArray("[A]\r\na;b;\r\n");
    // A '[' in the value makes writeKey return false and leave the file unchanged.
    QTest::newRow("bracket in value not written") << QByteArray("[A]\r\n1;\r\n") << "A"
                                                  << "x[y" << false << QByteArray("[A]\r\n1;\r\n");
    QTest::newRow("UTF-8 value") << QByteArray() << "Ort" << QString::fromUtf8("M\u00fcller") << true
                                 << QByteArray("[Ort]\r\nM\xc3\xbcller;\r\n");
    // Everything after "[A]" up to "[B]", here "\r\nold\r\nmore;\r\n", becomes "\r\nn;\r\n"; the
    // "x" before the tag and the unterminated last entry are kept.
    QTest::newRow("replace up to the next bracket only")
        << QByteArray("x[A]\r\nold\r\nmore;\r\n[B]\r\n2;") << "A"
        << "n" << true << QByteArray("x[A]\r\nn;\r\n[B]\r\n2;");
}

void TestSectionKeyFile::writeKey()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, written);
    QFETCH(QByteArray, after);

    const QString strFile = path("keys.ztr");
    putContents(strFile, before);
    SectionKeyFile keyFile;
    QCOMPARE(keyFile.bindFile(strFile, false), 0);
    // The return value tells whether the file was changed.
    QCOMPARE(keyFile.writeKey(key, value), written);
    QCOMPARE(contents(strFile), after);
}

void TestSectionKeyFile::readKey_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("value");

    // Code 1 means the default was used, and 0 that the key was found.
    QTest::newRow("empty file gives default") << QByteArray() << "A" << 1 << "dflt";
    QTest::newRow("written form") << QByteArray("[A]\r\n1;\r\n[B]\r\n2;\r\n") << "B" << 0 << "2";
    QTest::newRow("absent key gives default") << QByteArray("[A]\r\n1;\r\n") << "C" << 1 << "dflt";
    QTest::newRow("semicolon ends the value") << QByteArray("[A]\r\na;b;\r\n") << "A" << 0 << "a";
    // Without a ';', the value runs to the end of the file, line break included.
    QTest::newRow("last entry without semicolon")
        << QByteArray("[A]\r\n1;\r\n[B]\r\nxyz\r\n") << "B" << 0 << "xyz\r\n";
    QTest::newRow("key stored twice: first wins")
        << QByteArray("[A]\r\n1;\r\n[A]\r\n2;\r\n") << "A" << 0 << "1";
    QTest::newRow("value spans lines") << QByteArray("[A]\r\nl1\r\nl2;") << "A" << 0 << "l1\r\nl2";
    // Two bare LFs after the tag give the value just as a CRLF does.
    QTest::newRow("bare LF") << QByteArray("[A]\n\nv;") << "A" << 0 << "v";
    QTest::newRow("one character after the tag skipped") << QByteArray("[A]xv;") << "A" << 0 << "v";
    QTest::newRow("keys case-sensitive") << QByteArray("[a]\r\n1;") << "A" << 1 << "dflt";
    QTest::newRow("empty value") << QByteArray("[A]\r\n;\r\n") << "A" << 0 << "";
    // A tag with nothing after it still counts as found, with an empty value.
    QTest::newRow("tag at end of file") << QByteArray("[A]") << "A" << 0 << "";
    QTest::newRow("UTF-8 value") << QByteArray("[Ort]\r\nM\xc3\xbcller;\r\n") << "Ort" << 0
                                 << QString::fromUtf8("M\u00fcller");
}

void TestSectionKeyFile::readKey()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(int, code);
    QFETCH(QString, value);

    const QString strFile = path("keys.ztr");
    putContents(strFile, content);
    SectionKeyFile keyFile;
    QCOMPARE(keyFile.bindFile(strFile, true), 0);
    // A sentinel that shows when readKey leaves the value untouched rather than setting the
    // default.
    QString strValue = "unset";
    QCOMPARE(keyFile.readKey(key, strValue, "dflt"), code);
    QCOMPARE(strValue, value);
}

void TestSectionKeyFile::readKeyMissingFileCreatesIt()
{
    const QString strFile = path("missing.ztr");
    SectionKeyFile keyFile;
    // Returns 1 because the file is missing and bindFile does not make it.
    QCOMPARE(keyFile.bindFile(strFile, true), 1);
    QString strValue = "unset";
    QCOMPARE(keyFile.readKey("A", strValue, "dflt"), 1);
    QCOMPARE(strValue, QString("dflt"));
    // The read made the file, and it is empty; contents gives "<missing>" only for a file it
    // cannot open.
    QCOMPARE(contents(strFile), QByteArray());
}

void TestSectionKeyFile::readKeyReadOnlyFileLeavesValue()
{
    const QString strFile = path("ro.ztr");
    putContents(strFile, "[A]\r\n1;\r\n");
    // No one may write to the file.
    QVERIFY(QFile::setPermissions(strFile, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    if (writableDespitePermissions(strFile))
        QSKIP("file permissions are not enforced for this user");
    SectionKeyFile keyFile;
    // The file exists, so bindFile succeeds.
    QCOMPARE(keyFile.bindFile(strFile, true), 0);
    QString strValue = "unset";
    QCOMPARE(keyFile.readKey("A", strValue, "dflt"), 1);
    // Not even the default was stored: the value still holds "unset".
    QCOMPARE(strValue, QString("unset"));
}

void TestSectionKeyFile::writeKeyNeedsExistingFile()
{
    const QString strFile = path("sub/none.ztr");
    SectionKeyFile keyFile;
    QCOMPARE(keyFile.bindFile(strFile, true), 1);
    // The write creates neither the missing folder nor the file.
    QVERIFY(!keyFile.writeKey("A", "1"));
    QVERIFY(!QFile::exists(strFile));
}

void TestSectionKeyFile::bindFile()
{
    SectionKeyFile keyFile;
    // Read-only: the folder is made, the file is not.
    const QString strReadOnly = path("a/b/ro.ztr");
    QCOMPARE(keyFile.bindFile(strReadOnly, true), 1);
    // bindFile made the folders even though it did not make the file.
    QVERIFY(QFileInfo(path("a/b")).isDir());
    QVERIFY(!QFile::exists(strReadOnly));

    // With creation: folders and an empty file.
    const QString strCreated = path("c/d/new.ztr");
    QCOMPARE(keyFile.bindFile(strCreated, false), 0);
    QCOMPARE(contents(strCreated), QByteArray());
    // fileName reports the path of the last bind.
    QCOMPARE(keyFile.fileName(), strCreated);

    // An existing file is usable and left as it is.
    putContents(strCreated, "[A]\r\n1;\r\n");
    // Binding again to an existing file leaves its content as it is.
    QCOMPARE(keyFile.bindFile(strCreated, false), 0);
    QCOMPARE(contents(strCreated), QByteArray("[A]\r\n1;\r\n"));
}

void TestSectionKeyFile::failedRewriteKeepsOldFile()
{
    const QString strFile = path("keys.ztr");
    QByteArray baBefore;
    // Twenty entries, ten of 18 bytes and ten of 20, come to 380 bytes in all, well over the
    // 64-byte limit below.
    for (int i = 0; i < 20; ++i)
        baBefore += QStringLiteral("[Key%1]\r\nvalue %1;\r\n").arg(i).toUtf8();
    putContents(strFile, baBefore);

    SectionKeyFile keyFile;
    QCOMPARE(keyFile.bindFile(strFile, false), 0);
    bool fWritten = true;
    {
        // Room for less than the new content: the write fails part-way.
        FileSizeLimit limit(64);
        if (!limit.isActive())
            QSKIP("no way to limit file sizes here");
        // The limit lasts only for this call and is lifted before the checks.
        fWritten = keyFile.writeKey("Key0", "a longer value than before");
    }
    QVERIFY(!fWritten);
    // The old content is intact.
    QCOMPARE(contents(strFile), baBefore);
    // No temporary or partial file is left next to keys.ztr.
    QCOMPARE(QDir(tmp->path()).entryList(QDir::Files), QStringList { "keys.ztr" });
}

QTEST_GUILESS_MAIN(TestSectionKeyFile)
#include "tst_sectionkeyfile.moc"
