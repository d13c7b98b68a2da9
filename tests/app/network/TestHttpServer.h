// A small HTTP/1.1 server on 127.0.0.1 for the tests of the network clients:
// it records every request it receives (method, target, header lines, body)
// and answers each with what the test's handler returns, optionally late,
// without a length (the body ends with the connection) or never. Lives on
// the thread that made it, which must run its event loop.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <mutex>
#include <vector>

namespace Tev::NetTest {

struct HttpRequestRecord {
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The values of every header of that name (compared case-insensitively).
    QList<QByteArray> headerValues(const QByteArray& name) const
    {
        QList<QByteArray> values;
        for (const auto& header : headers) {
            if (header.first.toLower() == name.toLower())
                values << header.second;
        }
        return values;
    }
    QByteArray header(const QByteArray& name) const
    {
        const QList<QByteArray> values = headerValues(name);
        return values.isEmpty() ? QByteArray() : values.first();
    }
};

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;
    // No Content-Length: the body ends when the server closes the connection.
    bool withoutLength = false;
    // Sends the first half of the body at once and the rest this much later.
    int trickleMs = 0;
    // Keeps the connection open and never answers.
    bool silent = false;
};

class TestHttpServer : public QObject {
public:
    using Handler = std::function<HttpResponse(const HttpRequestRecord&)>;

    explicit TestHttpServer(Handler handler = {})
        : m_handler(std::move(handler))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { acceptConnections(); });
        m_listening = m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isListening() const { return m_listening; }
    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    void setHandler(Handler handler)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handler = std::move(handler);
    }
    std::vector<HttpRequestRecord> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    int requestCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_requests.size());
    }

private:
    void acceptConnections()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                serve(socket, *buffer);
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Answers every complete request in the buffer; the connection closes
    // after each answer.
    void serve(QTcpSocket* socket, QByteArray& buffer)
    {
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        HttpRequestRecord record;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        record.method = requestLine.value(0);
        record.target = requestLine.value(1);
        qint64 length = 0;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            record.headers.append({name, value});
            if (name.toLower() == "content-length")
                length = value.toLongLong();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        record.body = buffer.mid(headerEnd + 4, static_cast<int>(length));
        buffer.remove(0, headerEnd + 4 + static_cast<int>(length));

        Handler handler;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(record);
            handler = m_handler;
        }
        const HttpResponse response = handler ? handler(record) : HttpResponse{};
        if (response.silent)
            return;
        QPointer<QTcpSocket> target(socket);
        auto answer = [target, response] {
            if (!target)
                return;
            QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
            for (const auto& header : response.headers)
                bytes += header.first + ": " + header.second + "\r\n";
            if (!response.withoutLength)
                bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            bytes += "Connection: close\r\n\r\n";
            if (response.trickleMs <= 0) {
                target->write(bytes + response.body);
                target->disconnectFromHost();
                return;
            }
            const int half = response.body.size() / 2;
            target->write(bytes + response.body.left(half));
            target->flush();
            const QByteArray rest = response.body.mid(half);
            QTimer::singleShot(response.trickleMs, target, [target, rest] {
                if (!target)
                    return;
                target->write(rest);
                target->disconnectFromHost();
            });
        };
        if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, socket, answer);
        else
            answer();
    }

    QTcpServer m_server;
    bool m_listening = false;
    mutable std::mutex m_mutex;
    Handler m_handler;
    std::vector<HttpRequestRecord> m_requests;
};

} // namespace Tev::NetTest
