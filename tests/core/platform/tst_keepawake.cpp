/*
 * Exercises KeepAwake against a fake login manager served on a private dbus-daemon that
 * initTestCase starts. The fake records the four arguments of each Inhibit call under a mutex and
 * hands back the write end of a fresh pipe, keeping the read end for the test. Because that read
 * end is non-blocking, pipeOpen can tell whether any copy of the write end is still open, so a
 * test sees the moment the client lets go of its lock. The fake runs on its own thread while the
 * tests call KeepAwake synchronously from the main thread. Without dbus-daemon, m_pFake stays null
 * and the bus tests skip; quietWithoutBus needs no daemon.
 */
#include "core/platform/KeepAwake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// Stands in for the login manager on a private bus: hands out one end of a
// pipe per Inhibit call, so the test sees when the client lets go of it.
class FakeLoginManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Closes the read ends that the tests inspected; the tests only borrow them and never close
    // them.
    ~FakeLoginManager() override
    {
        for (int fd : m_readEnds)
            ::close(fd);
    }

    // Guards m_calls, m_readEnds and m_fRefuse, which Inhibit touches on the server thread while
    // the tests read or set them on the main thread.
    QMutex m_mutex;
    // One entry per Inhibit call in arrival order, refused calls included; it is never cleared, so
    // it keeps growing from one test to the next.
    QList<QStringList> m_calls;
    QList<int> m_readEnds;
    bool m_fRefuse = false;

public slots:
    QDBusUnixFileDescriptor Inhibit(
        const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append({ what, who, why, mode });
        if (m_fRefuse) {
            // Once an error reply has been sent, the slot's return value is not sent, so the empty
            // descriptor goes nowhere.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not allowed"));
            return {};
        }
        int fds[2];
        // The read end is made non-blocking below so that pipeOpen returns at once with EAGAIN
        // while a writer remains, instead of hanging.
        if (::pipe(fds) != 0)
            return {};
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        m_readEnds.append(fds[0]);
        QDBusUnixFileDescriptor fd(fds[1]); // keeps its own duplicate
        ::close(fds[1]);
        return fd;
    }
};

class tst_KeepAwake : public QObject
{
    Q_OBJECT

private:
    QProcess m_daemon;
    QString m_strAddress;
    QThread m_serverThread;
    FakeLoginManager *m_pFake = nullptr;

    // 1: the write end is still open somewhere; 0: every write end is closed.
    static int pipeOpen(int fdRead)
    {
        char c;
        const ssize_t n = ::read(fdRead, &c, 1);
        // With the pipe empty, read fails with EAGAIN while a write end exists and returns 0, end
        // of file, once none is left.
        return n < 0 && errno == EAGAIN ? 1 : 0;
    }

private slots:
    void initTestCase()
    {
        const QString strDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (strDaemon.isEmpty())
            return; // the private-bus cases skip themselves
        // --print-address=1 writes the bus address to standard output, which is read back below as
        // the first line.
        m_daemon.start(strDaemon, { "--session", "--nofork", "--nopidfile", "--print-address=1" });
        QVERIFY(m_daemon.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
        m_strAddress = QString::fromUtf8(m_daemon.readLine()).trimmed();

        QDBusConnection server = QDBusConnection::connectToBus(m_strAddress, QStringLiteral("fake-login"));
        QVERIFY(server.isConnected());
        QVERIFY(server.registerService(QStringLiteral("org.freedesktop.login1")));
        // Non-null only once the daemon has been found; every bus test uses it as its skip check.
        m_pFake = new FakeLoginManager;
        // Served from its own thread: the client's call blocks this one.
        m_serverThread.start();
        m_pFake->moveToThread(&m_serverThread);
        QVERIFY(server.registerObject(
            QStringLiteral("/org/freedesktop/login1"), m_pFake, QDBusConnection::ExportAllSlots));
    }

    void cleanupTestCase()
    {
        if (m_pFake) {
            // The server connection goes first so no further calls reach the fake; the thread then
            // stops before the fake is deleted from this thread.
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-login"));
            m_serverThread.quit();
            m_serverThread.wait();
            delete m_pFake;
        }
        // All three bus tests open this same named connection, which connectToBus hands back each
        // time, so it is dropped once here.
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(10000);
        }
    }

    void holdsSleepLockUntilReleased()
    {
        if (!m_pFake)
            QSKIP("dbus-daemon is not installed");
        QDBusConnection client = QDBusConnection::connectToBus(m_strAddress, QStringLiteral("client"));
        QVERIFY(client.isConnected());
        KeepAwake keepAwake(client);

        QVERIFY(keepAwake.setPreventSleep(true));
        QVERIFY(keepAwake.isHeld());
        QVERIFY(keepAwake.setPreventSleep(true)); // already held: no second lock
        int fdRead = -1;
        {
            QMutexLocker lock(&m_pFake->m_mutex);
            // Tests run in declaration order, so this is the fake's first and only call so far.
            QCOMPARE(m_pFake->m_calls.size(), 1);
            const QStringList call = m_pFake->m_calls[0];
            QCOMPARE(call[0], QStringLiteral("sleep"));
            QVERIFY(!call[1].isEmpty() && !call[2].isEmpty());
            QCOMPARE(call[3], QStringLiteral("block"));
            // The fake still owns this descriptor and closes it in its destructor.
            fdRead = m_pFake->m_readEnds[0];
        }
        // Still 1 while the client holds its copy of the write end.
        QCOMPARE(pipeOpen(fdRead), 1);

        // The return value follows the held state, so it is false once the lock is released.
        QVERIFY(!keepAwake.setPreventSleep(false));
        QVERIFY(!keepAwake.isHeld());
        // Polled, because end of file shows only after the last copy of the write end has closed.
        QTRY_COMPARE(pipeOpen(fdRead), 0);
    }

    void lockReleasedWithTheObject()
    {
        if (!m_pFake)
            QSKIP("dbus-daemon is not installed");
        QDBusConnection client = QDBusConnection::connectToBus(m_strAddress, QStringLiteral("client"));
        int fdRead = -1;
        {
            KeepAwake keepAwake(client);
            QVERIFY(keepAwake.setPreventSleep(true));
            QMutexLocker lock(&m_pFake->m_mutex);
            // last(), because earlier tests left their own read ends in the list.
            fdRead = m_pFake->m_readEnds.last();
        }
        // Leaving the scope destroyed keepAwake without a release call, and its copy of the
        // descriptor must be closed by then.
        QTRY_COMPARE(pipeOpen(fdRead), 0);
    }

    void refusedLockIsNotHeld()
    {
        if (!m_pFake)
            QSKIP("dbus-daemon is not installed");
        QDBusConnection client = QDBusConnection::connectToBus(m_strAddress, QStringLiteral("client"));
        {
            QMutexLocker lock(&m_pFake->m_mutex);
            // Set before the call so that Inhibit answers AccessDenied.
            m_pFake->m_fRefuse = true;
        }
        KeepAwake keepAwake(client);
        QVERIFY(!keepAwake.setPreventSleep(true));
        QVERIFY(!keepAwake.isHeld());
        QMutexLocker lock(&m_pFake->m_mutex);
        m_pFake->m_fRefuse = false;
    }

    // No bus at all: nothing happens and nothing is said.
    void quietWithoutBus()
    {
        // Static so that the lambda can count without capturing anything, because a
        // QtMessageHandler must be a plain function pointer.
        static int s_iMessages = 0;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &) { ++s_iMessages; });
        {
            // The socket path does not exist, so KeepAwake is handed a connection that never
            // connected.
            KeepAwake keepAwake(QDBusConnection::connectToBus(
                QStringLiteral("unix:path=/nonexistent/vexlogger-test-bus"), QStringLiteral("no-bus")));
            QVERIFY(!keepAwake.setPreventSleep(true));
            QVERIFY(!keepAwake.isHeld());
            // Calling release on a lock that was never taken must stay silent too.
            keepAwake.release();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
        // Restored before the comparison, so the comparison's own failure output is not swallowed
        // by the counter.
        qInstallMessageHandler(previous);
        QCOMPARE(s_iMessages, 0);
    }
};

QTEST_GUILESS_MAIN(tst_KeepAwake)
#include "tst_keepawake.moc"
