#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

// One running copy of the program per user: a copy started while another runs
// hands its files to that one over a local socket in the user's runtime
// folder and ends. VEXLOGGER_INSTANCE_SOCKET names another socket (tests).
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket's name: a full path, so that it is the user's alone.
    static QString socketName();
    // Gives slFiles (absolute paths; may be empty) to a running copy. False
    // when no copy answers: this process is then the one to run.
    static bool handOver(const QStringList &slFiles, int iTimeoutMs = 2000);

    // Starts answering later copies; false when the socket cannot be made.
    bool listen();

signals:
    // A later copy was started with these files (none: it only asked to be shown).
    void sig_FilesReceived(const QStringList &slFiles);

private:
    void readClient(QLocalSocket *pSocket);

    QLocalServer *m_pServer = nullptr;
};
