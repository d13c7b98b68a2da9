#include "ipc/communication/IPCServer.h"

#include "news/AppUtilsLogger.h"

#include "image/core/DebugListener.h"

#include <QElapsedTimer>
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
        Tev::AppUtils::appUtilsLogger().error("IPC")
            << "The single-instance server cannot listen on " << path << " (" << server->errorString()
            << "): a later start opens a window of its own";
        return;
    }
    // A sender writes its message as soon as it is connected; a connection
    // that stays silent is dropped, and the oldest one makes room when too
    // many are open, so that idle clients cannot pile up.
    struct Connection {
        std::unique_ptr<QLocalSocket> socket;
        QElapsedTimer age;
    };
    std::list<Connection> connections;
    IPC::TStringListTable table;
    for (;;) {
        if (server->waitForNewConnection(pollIntervalMs)) {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                if (connections.size() >= maxConnections) {
                    Tev::AppUtils::appUtilsLogger().warning("IPC")
                        << "Too many connections to the single-instance server: dropping the oldest.";
                    connections.pop_front();
                }
                connections.push_back(Connection{std::unique_ptr<QLocalSocket>(socket), QElapsedTimer()});
                connections.back().age.start();
            }
        }
        for (auto it = connections.begin(); it != connections.end();) {
            QLocalSocket* socket = it->socket.get();
            const QLocalSocket::LocalSocketState state = socket->state();
            if (state == QLocalSocket::UnconnectedState || state == QLocalSocket::ClosingState) {
                it = connections.erase(it);
            } else if (state == QLocalSocket::ConnectedState && socket->waitForReadyRead(0)) {
                table.append(IPC::decodeMessage(socket->readAll()));
                it = connections.erase(it);
            } else if (it->age.hasExpired(idleTimeoutMs)) {
                Tev::AppUtils::appUtilsLogger().warning("IPC")
                    << "Dropping a connection to the single-instance server that sent nothing.";
                it = connections.erase(it);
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
    connections.clear();
    server->close();
}

} // namespace Tev::Communication
