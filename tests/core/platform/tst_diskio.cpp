/*
 * Tests the platform disk helpers on real files in a fresh temporary folder: an exclusive lock as
 * seen from a second open file, file identity through hard and symbolic links, data and directory
 * sync, free space, and a rename that refuses to overwrite. Each test makes its own folder and
 * files, so the tests share no state and need no order.
 */
#include "core/platform/DiskIo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class TestDiskIo : public QObject
{
    Q_OBJECT

private slots:
    void lockIsSeenByAnotherOpenFile();
    void identityFollowsLinks();
    void syncAndFreeSpace();
    void renameNeverReplaces();
};

void TestDiskIo::lockIsSeenByAnotherOpenFile()
{
    QTemporaryDir dir;
    const QString strPath = dir.filePath("seg.tmp");
    QFile writer(strPath);
    QVERIFY(writer.open(QIODevice::WriteOnly | QIODevice::NewOnly));
    // With no lock taken yet, the probe must report none, or the later checks would prove nothing.
    QVERIFY(!DiskIo::isLockedByOther(strPath));

    QVERIFY(DiskIo::lockExclusive(writer.handle()));
    QVERIFY(DiskIo::isLockedByOther(strPath)); // the probe is another open file, even in this process

    QFile second(strPath);
    QVERIFY(second.open(QIODevice::ReadWrite));
    // The lock belongs to the writer's open file, so a second open of the same path in this
    // process cannot take it.
    QVERIFY(!DiskIo::lockExclusive(second.handle()));
    second.close();

    writer.close(); // the lock ends with the file, as with a killed writer
    QVERIFY(!DiskIo::isLockedByOther(strPath));
    QVERIFY(!DiskIo::isLockedByOther(dir.filePath("missing.tmp")));
}

void TestDiskIo::identityFollowsLinks()
{
    QTemporaryDir dir;
    const QString strLog = dir.filePath("a.LOG");
    QFile f(strLog);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.write("x", 1) == 1);
    f.flush();

    const QString strHard = dir.filePath("hard.txt");
    const QString strSym = dir.filePath("sym.txt");
    // POSIX link makes the hard link, since QFile::link on Unix makes a symbolic one.
    QVERIFY(::link(QFile::encodeName(strLog).constData(), QFile::encodeName(strHard).constData()) == 0);
    QVERIFY(QFile::link(strLog, strSym));
    QVERIFY(DiskIo::isSameFile(strLog, strHard));
    QVERIFY(DiskIo::isSameFile(strSym, strLog));
    // While the name still points at the open file, its identity by handle and by path agree.
    QVERIFY(DiskIo::fileId(f.handle()) == DiskIo::fileId(strLog));

    QFile other(dir.filePath("b.LOG"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    QVERIFY(!DiskIo::isSameFile(strLog, other.fileName()));
    QVERIFY(!DiskIo::isSameFile(
        dir.filePath("none"), dir.filePath("none"))); // missing files are never "the same"

    // a deleted open file no longer matches its former name
    QVERIFY(QFile::remove(strLog));
    QVERIFY(DiskIo::fileId(f.handle()) != DiskIo::fileId(strLog));
}

void TestDiskIo::syncAndFreeSpace()
{
    QTemporaryDir dir;
    QFile f(dir.filePath("s.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(QByteArray(8192, 'a')), qint64(8192));
    QVERIFY(f.flush());
    DiskIo::startWriteBack(f.handle(), 0, 8192);
    QVERIFY(DiskIo::syncFileData(f.handle()));
    // An invalid descriptor must make the sync report failure.
    QVERIFY(!DiskIo::syncFileData(-1));
    QVERIFY(DiskIo::syncDirectory(dir.path()));
    QVERIFY(!DiskIo::syncDirectory(dir.filePath("missing")));

    QVERIFY(DiskIo::freeBytes(dir.path()) > 0);
    // A file's path works as well as its folder; a path under a missing folder gives -1.
    QVERIFY(DiskIo::freeBytes(f.fileName()) > 0);
    QCOMPARE(DiskIo::freeBytes(dir.filePath("missing/deeper")), qint64(-1));
}

void TestDiskIo::renameNeverReplaces()
{
    QTemporaryDir dir;
    const QString strA = dir.filePath("a.tmp"), strB = dir.filePath("b.LOG");
    for (const QString &str : { strA, strB }) {
        QFile f(str);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(str.toUtf8());
    }
    QCOMPARE(DiskIo::renameNoReplace(strA, strB), DiskIo::RenameExists);
    QFile b(strB);
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), strB.toUtf8()); // the existing file is untouched
    QVERIFY(QFileInfo::exists(strA));

    const QString strC = dir.filePath("c.LOG");
    QCOMPARE(DiskIo::renameNoReplace(strA, strC), DiskIo::RenameOk);
    QVERIFY(!QFileInfo::exists(strA));
    QVERIFY(QFileInfo::exists(strC));
    // The earlier rename moved a.tmp away, so a missing source gives RenameFailed rather than
    // RenameExists.
    QCOMPARE(DiskIo::renameNoReplace(strA, dir.filePath("d.LOG")), DiskIo::RenameFailed);
}

QTEST_GUILESS_MAIN(TestDiskIo)
#include "tst_diskio.moc"
