// An HTTP server on 127.0.0.1 whose every answer never ends: after the
// status line and headers (no length) it keeps writing as fast as the client
// takes it, until the client closes. It counts what it wrote, so a test sees
// how much a client took in before it gave up. Lives on the thread that made
// it, which must run its event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace Tev::NetTest {

class EndlessHttpServer : public QObject {
public:
    EndlessHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        m_listening = m_server.listen(QHostAddress::LocalHost, 0);
    }
    // The connections go first: their handlers use the members.
    ~EndlessHttpServer() override
    {
        for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
            socket->disconnect();
            delete socket;
        }
    }

    bool isListening() const { return m_listening; }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QUrl url(const QString& path) const { return QUrl(origin() + path); }
    qint64 bytesWritten() const { return m_written; }
    int connections() const { return m_connections; }
    int closedByClient() const { return m_closed; }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            ++m_connections;
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_requests[socket].append(socket->readAll());
                if (!m_started.contains(socket) && m_requests[socket].contains("\r\n\r\n")) {
                    m_started.insert(socket);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n");
                    more(socket);
                }
            });
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
                if (socket->bytesToWrite() < chunk.size())
                    more(socket);
            });
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                ++m_closed;
                m_requests.remove(socket);
                m_started.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void more(QTcpSocket* socket)
    {
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        m_written += socket->write(chunk);
    }

    const QByteArray chunk = QByteArray(64 * 1024, 'e');
    QTcpServer m_server;
    bool m_listening = false;
    qint64 m_written = 0;
    int m_connections = 0;
    int m_closed = 0;
    QHash<QTcpSocket*, QByteArray> m_requests;
    QSet<QTcpSocket*> m_started;
};

} // namespace Tev::NetTest
