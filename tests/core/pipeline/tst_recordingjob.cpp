// The recording job behind vexlog-record with an instrument of another
// backend: what the instrument reports reaches the words a run ends with.
#include "../instrument/FakeBackend.h"
#include "core/instrument/InstrumentBackendFactory.h"
#include "core/pipeline/RecordingJob.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestRecordingJob : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

    // The next job's instrument library gets one fake instrument, "fake:0".
    static void registerFake(qint64 llClipped, const QString &strStartError)
    {
        InstrumentBackendFactory::addFactory([=](const QString &) {
            auto pFake = std::make_unique<FakeBackend>(QStringLiteral("fake"), 1, 8);
            pFake->m_llClipped = llClipped;
            pFake->m_strStartError = strStartError;
            return pFake;
        });
    }

    RECORDING_REQUEST request(const QString &strDir) const
    {
        RECORDING_REQUEST r;
        r.strDevice = QStringLiteral("fake:0");
        r.fChannels = true;
        r.lstChannels = { 0, 1 };
        r.dbRate = 20000;
        r.strPrefix = QStringLiteral("job");
        r.strDir = strDir;
        r.fAllowSleep = true;
        return r;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", m_home.path().toLocal8Bit());
    }
    void cleanup() { InstrumentBackendFactory::clearFactories(); }

    // The fake instrument stops at once: the end names it, and the samples it
    // clipped follow, only when there were any.
    void clippedSamplesAreTold_data()
    {
        QTest::addColumn<qint64>("llClipped");
        QTest::addColumn<QStringList>("slMessages");
        const QString strStopped = QStringLiteral(
            "the recording ended early because the instrument stopped acquiring; the log was kept");
        QTest::newRow("none clipped") << qint64(0) << QStringList { strStopped };
        QTest::newRow("some clipped")
            << qint64(1234)
            << QStringList { strStopped, "1234 samples were outside their channel's range and were clipped" };
    }

    void clippedSamplesAreTold()
    {
        QFETCH(qint64, llClipped);
        QFETCH(QStringList, slMessages);
        QTemporaryDir dir;
        registerFake(llClipped, QString());
        RecordingJob job;
        const RECORDING_PROBLEM problem = job.prepare(request(dir.path()));
        QVERIFY2(!problem.isSet(), qPrintable(problem.strText));
        QCOMPARE(job.description(),
            QStringLiteral("CH 1, CH 2 of fake:0 at 20 kS/s, 16 bits, into %1_*.LOG")
                .arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("job")))));
        bool fFinished = false;
        RECORDING_PROBLEM start;
        QVERIFY(job.start([&fFinished] { fFinished = true; }, &start));
        QTRY_VERIFY_WITH_TIMEOUT(fFinished, 60000);
        const RECORDING_RESULT r = job.finish();
        QCOMPARE(r.strEndedBy, QStringLiteral("instrument"));
        QVERIFY(!r.fEndedWell);
        QCOMPARE(r.slMessages, slMessages);
    }

    // A sample rate the instrument refuses ends the job before anything is
    // written, with the instrument's own words naming the rate and itself.
    void refusedSampleRateIsTold()
    {
        QTemporaryDir dir;
        registerFake(0, QStringLiteral("Acme Scope 0 (fake:0) refused the sample rate 20 kS/s"));
        RecordingJob job;
        QVERIFY(!job.prepare(request(dir.path())).isSet());
        bool fFinished = false;
        RECORDING_PROBLEM problem;
        QVERIFY(!job.start([&fFinished] { fFinished = true; }, &problem));
        QCOMPARE(problem.iKind, int(RECORDING_FAILED));
        QCOMPARE(problem.strText,
            QStringLiteral(
                "the run could not be started: Acme Scope 0 (fake:0) refused the sample rate 20 kS/s"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestRecordingJob)
#include "tst_recordingjob.moc"
