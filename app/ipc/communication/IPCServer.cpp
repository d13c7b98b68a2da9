#include "ipc/communication/IPCServer.h"

#include "news/AppUtilsLogger.h"

#include "image/core/DebugListener.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QMutexLocker>

#include <list>
#include <memory>

namespace Tev::Communication {

IPCServer::IPCServer(const QString& serverName, QObject* parent)
    : QThread(parent), m_serverName(serverName)
{
}

IPCServer::~IPCServer()
{
    setFlags(Stop, Deliver);
    wait();
}

void IPCServer::setFlags(unsigned char set, unsigned char clear)
{
    QMutexLocker lock(&m_mutex);
    m_flags = static_cast<unsigned char>((m_flags & ~clear) | set);
}

void IPCServer::run()
{
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = IPC::socketPath(m_serverName);
    // The folder is private, so a leftover socket of that name is ours, left by
    // a process with the same ID that did not end cleanly.
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        Tev::debugWarning("Fail to put listener in Listen mode\n", __FILE__, __LINE__);
        Tev::AppUtils::appUtilsLogger().warning("IPC")
            << "The single-instance server cannot listen: " << server->errorString();
        return;
    }
    std::list<QLocalSocket*> sockets;
    IPC::TStringListTable table;
    for (;;) {
        if (server->waitForNewConnection(pollIntervalMs)) {
            while (QLocalSocket* socket = server->nextPendingConnection())
                sockets.push_back(socket);
        }
        for (auto it = sockets.begin(); it != sockets.end();) {
            QLocalSocket* socket = *it;
            const QLocalSocket::LocalSocketState state = socket->state();
            if (state == QLocalSocket::UnconnectedState || state == QLocalSocket::ClosingState) {
                delete socket;
                it = sockets.erase(it);
            } else if (state == QLocalSocket::ConnectedState) {
                if (socket->waitForReadyRead(0)) {
                    table.append(IPC::decodeMessage(socket->readAll()));
                    delete socket;
                    it = sockets.erase(it);
                } else {
                    ++it;
                }
            } else {
                ++it;
            }
        }
        QMutexLocker lock(&m_mutex);
        if ((m_flags & Deliver) && !table.isEmpty()) {
            emit remoteArgumentsReceivedSignal(table);
            table.clear();
        }
        if (m_flags & Stop)
            break;
    }
    for (QLocalSocket* socket : sockets)
        delete socket;
    server->close();
}

} // namespace Tev::Communication
