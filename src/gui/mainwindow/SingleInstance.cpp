#include "gui/mainwindow/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
const char *const SOCKET_ENV = "VEXLOGGER_INSTANCE_SOCKET";
const char *const SOCKET_FILE = "vexlogger.socket";
// The reply that tells a later copy its files were taken.
constexpr char ACK = '\n';
} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    if (m_pServer)
        m_pServer->close();
}

QString SingleInstance::socketName()
{
    const QString strEnv = qEnvironmentVariable(SOCKET_ENV);
    if (!strEnv.isEmpty())
        return strEnv;
    QString strDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (strDir.isEmpty())
        strDir = QDir::tempPath();
    return QDir(strDir).filePath(QLatin1String(SOCKET_FILE));
}

bool SingleInstance::handOver(const QStringList &slFiles, int iTimeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketName());
    if (!socket.waitForConnected(iTimeoutMs))
        return false;
    // One path a line, then an empty line: the running copy answers once it has them all.
    QByteArray baMessage;
    for (const QString &strFile : slFiles)
        baMessage += strFile.toUtf8() + '\n';
    baMessage += '\n';
    socket.write(baMessage);
    if (!socket.waitForBytesWritten(iTimeoutMs))
        return false;
    while (socket.bytesAvailable() == 0) {
        if (!socket.waitForReadyRead(iTimeoutMs))
            return false;
    }
    return socket.read(1) == QByteArray(1, ACK);
}

bool SingleInstance::listen()
{
    if (m_pServer)
        return m_pServer->isListening();
    m_pServer = new QLocalServer(this);
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    const QString strName = socketName();
    if (!m_pServer->listen(strName)) {
        // Nobody answered there (handOver came first), so the file is left
        // over from a copy that ended without removing it.
        QLocalServer::removeServer(strName);
        if (!m_pServer->listen(strName))
            return false;
    }
    connect(m_pServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *pSocket = m_pServer->nextPendingConnection()) {
            connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
            connect(pSocket, &QLocalSocket::readyRead, this, [this, pSocket] { readClient(pSocket); });
        }
    });
    return true;
}

void SingleInstance::readClient(QLocalSocket *pSocket)
{
    // Complete once the empty line has come; until then wait for more.
    QByteArray baAll = pSocket->property("received").toByteArray() + pSocket->readAll();
    pSocket->setProperty("received", baAll);
    if (!baAll.startsWith('\n') && !baAll.contains("\n\n"))
        return;
    QStringList slFiles;
    for (const QByteArray &baLine : baAll.split('\n')) {
        if (baLine.isEmpty())
            break;
        slFiles << QString::fromUtf8(baLine);
    }
    pSocket->write(QByteArray(1, ACK));
    pSocket->flush();
    emit sig_FilesReceived(slFiles);
}
