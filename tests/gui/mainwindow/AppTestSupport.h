#pragma once

// Shared by the main window tests: a clean user environment and a driver for
// the modal dialogs that start-up and the tabs put up.

#include "core/instrument/VexHwSim.h"
#include "gui/logging/LoggingWaitDlg.h"
#include "gui/mainwindow/VexLogger.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>

// HOME and the current directory in fresh temporary folders, so that settings
// and documents never touch the user's own.
class TestEnvironment
{
public:
    TestEnvironment()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_strOldHome = qgetenv("HOME");
        m_strOldCwd = QDir::currentPath();
        qputenv("HOME", m_home.path().toLocal8Bit());
        QDir::setCurrent(m_cwd.path());
        VexHwSim::reset();
    }
    ~TestEnvironment()
    {
        QDir::setCurrent(m_strOldCwd);
        qputenv("HOME", m_strOldHome);
        VexHwSim::reset();
    }
    QString home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_cwd;
    QByteArray m_strOldHome;
    QString m_strOldCwd;
};

// Answers every modal dialog as it appears, and the (modeless) progress window
// of a run: records title and message, then runs the handler (default: the
// accept button, or reject when there is none; the progress window is left alone).
class ModalDriver : public QObject
{
public:
    struct Seen
    {
        QString strTitle;
        QString strText;
    };
    using Handler = std::function<void(QWidget *pModal)>;

    explicit ModalDriver(Handler fnHandler = Handler())
        : m_fnHandler(std::move(fnHandler))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    QList<Seen> lstSeen;

    // What the driver does without a handler: the accept button, or reject when there is none.
    static void acceptOrClose(QWidget *pModal)
    {
        QPushButton *pAccept = pModal->findChild<QPushButton *>(QStringLiteral("btnAccept"));
        if (pAccept && !pAccept->isHidden())
            pAccept->click();
        else
            pModal->close();
    }

    QStringList titles() const
    {
        QStringList sl;
        for (const Seen &s : lstSeen)
            sl << s.strTitle;
        return sl;
    }

private:
    void poll()
    {
        if (!QApplication::activeModalWidget()) {
            for (QWidget *pTop : QApplication::topLevelWidgets()) {
                auto *pRun = qobject_cast<LoggingWaitDlg *>(pTop);
                if (!pRun || !pRun->isVisible() || pRun == m_pLastRun)
                    continue;
                m_pLastRun = pRun;
                lstSeen.append({ pRun->windowTitle(), QString() });
                if (m_fnHandler)
                    m_fnHandler(pRun);
                return;
            }
        }
        QWidget *pModal = QApplication::activeModalWidget();
        if (!pModal || pModal == m_pLast)
            return;
        m_pLast = pModal;
        const QLabel *pMsg = pModal->findChild<QLabel *>(QStringLiteral("lbMsg"));
        lstSeen.append({ pModal->windowTitle(), pMsg ? pMsg->text() : QString() });
        if (m_fnHandler)
            m_fnHandler(pModal);
        else
            acceptOrClose(pModal);
    }

    QTimer m_timer;
    Handler m_fnHandler;
    QPointer<QWidget> m_pLast;
    QPointer<QWidget> m_pLastRun;
};

// Clicks Run and waits until that run's end has been reported (or the run was
// refused); false when it did not end within iTimeoutMs.
inline bool runToEnd(VexLogger *pWindow, QAbstractButton *pRun, int iTimeoutMs = 120000)
{
    QSignalSpy spy(pWindow, &VexLogger::sig_RunEnded);
    pRun->click();
    return spy.count() > 0 || spy.wait(iTimeoutMs);
}
