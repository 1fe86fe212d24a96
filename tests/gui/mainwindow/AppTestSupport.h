#pragma once

// Shared by the main window tests: a clean user environment and a driver for
// the modal dialogs that start-up and the tabs put up.

#include "core/instrument/VexHwSim.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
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

// Answers every modal dialog as it appears: records title and message, then
// runs the handler (default: the accept button, or reject when there is none).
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
        QWidget *pModal = QApplication::activeModalWidget();
        if (!pModal || pModal == m_pLast)
            return;
        m_pLast = pModal;
        const QLabel *pMsg = pModal->findChild<QLabel *>(QStringLiteral("lbMsg"));
        lstSeen.append({ pModal->windowTitle(), pMsg ? pMsg->text() : QString() });
        if (m_fnHandler) {
            m_fnHandler(pModal);
            return;
        }
        QPushButton *pAccept = pModal->findChild<QPushButton *>(QStringLiteral("btnAccept"));
        if (pAccept && !pAccept->isHidden())
            pAccept->click();
        else
            pModal->close();
    }

    QTimer m_timer;
    Handler m_fnHandler;
    QPointer<QWidget> m_pLast;
};
