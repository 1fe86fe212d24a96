// The segment writer: whatever the lengths of the file's start and of the
// writes, the file gets exactly the bytes written, past the page cache where
// the file system takes it and through the buffered stream where not.
#include "core/pipeline/SegmentWriter.h"
#include "core/platform/DiskIo.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

class tst_segmentwriter : public QObject
{
    Q_OBJECT

private slots:
    void exactBytes_data();
    void exactBytes();
};

namespace {
// Byte i of the file: never the same for two offsets a block apart.
char fileByte(qint64 i)
{
    return char(i * 31 + i / DiskIo::DIRECT_ALIGN * 7 + 1);
}
} // namespace

void tst_segmentwriter::exactBytes_data()
{
    QTest::addColumn<qint64>("start"); // bytes in the file before the writer takes it (the header)
    QTest::addColumn<QList<qint64>>("writes"); // lengths of the writes; 0 flushes
    QTest::addColumn<bool>("direct"); // direct writes allowed

    const qint64 B = DiskIo::DIRECT_ALIGN;
    const qint64 P = SegmentWriter::PIECE_BYTES;
    for (bool fDirect : { true, false }) {
        const char *pszMode = fDirect ? "direct" : "buffered";
        for (qint64 llLen : { 1LL, B - 1, B, B + 1, 2 * B - 1, P - 1, P, P + 1, 2 * P + B + 1 }) {
            QTest::addRow("%s, aligned start, %lld bytes", pszMode, llLen)
                << 0LL << QList<qint64> { llLen } << fDirect;
            QTest::addRow("%s, header of 300, %lld bytes", pszMode, llLen)
                << 300LL << QList<qint64> { llLen } << fDirect;
        }
        QTest::addRow("%s, start one short of a block", pszMode)
            << B - 1 << QList<qint64> { 1, B, 5 } << fDirect;
        QTest::addRow("%s, tails flushed between writes", pszMode)
            << 300LL << QList<qint64> { B + 7, 0, 3, 0, P - 2, 0, B } << fDirect;
        QTest::addRow("%s, writes across pieces", pszMode)
            << 77LL << QList<qint64> { P / 3, P / 3, P / 3, P / 3, 9 } << fDirect;
    }
}

void tst_segmentwriter::exactBytes()
{
    QFETCH(qint64, start);
    QFETCH(QList<qint64>, writes);
    QFETCH(bool, direct);

    QTemporaryDir dir;
    const QString strPath = dir.filePath(QStringLiteral("seg.tmp"));
    qint64 llTotal = start;
    for (qint64 llLen : writes)
        llTotal += llLen;
    QByteArray expected(int(llTotal), Qt::Uninitialized);
    for (qint64 i = 0; i < llTotal; ++i)
        expected[int(i)] = fileByte(i);

    std::FILE *pFile = std::fopen(QFile::encodeName(strPath).constData(), "a+bx");
    QVERIFY(pFile);
    QCOMPARE(std::fwrite(expected.constData(), 1, size_t(start), pFile), size_t(start));
    QCOMPARE(std::fflush(pFile), 0);

    // Whether this file system takes direct writes at all (tmpfs does not).
    const int fdProbe = DiskIo::openDirect(strPath);
    const bool fDirectPossible = fdProbe >= 0;
    DiskIo::closeFd(fdProbe);
    if (direct && !fDirectPossible) {
        std::fclose(pFile);
        QSKIP("the file system of TMPDIR refuses O_DIRECT: run on a disk-backed folder");
    }

    SegmentWriter::setDirectAllowed(direct);
    {
        SegmentWriter writer;
        writer.open(pFile, strPath, start);
        QCOMPARE(writer.isDirect(), direct);
        qint64 llPos = start;
        for (qint64 llLen : writes) {
            if (llLen == 0) {
                QVERIFY(writer.flush());
                QCOMPARE(QFileInfo(strPath).size(), llPos);
                continue;
            }
            // A whole-block amount leaves the file's end on a block boundary.
            const qint64 llAligned = writer.alignedAmount(llLen);
            if (writer.isDirect() && llAligned < llLen)
                QCOMPARE((llPos + llAligned) % DiskIo::DIRECT_ALIGN, 0LL);
            QVERIFY(writer.write(expected.constData() + llPos, llLen));
            llPos += llLen;
            QCOMPARE(writer.end(), llPos);
        }
        QVERIFY(writer.flush());
        writer.close();
    }
    SegmentWriter::setDirectAllowed(true);
    QCOMPARE(std::fclose(pFile), 0);

    QFile f(strPath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray actual = f.readAll();
    QCOMPARE(actual.size(), expected.size());
    QVERIFY(actual == expected);
}

QTEST_GUILESS_MAIN(tst_segmentwriter)
#include "tst_segmentwriter.moc"
