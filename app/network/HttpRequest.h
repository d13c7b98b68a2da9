// One HTTP exchange with a fixed URL over the shared network access manager:
// request headers, GET, HEAD, POST and PUT with a JSON or multipart body, an
// optional time-out (error 19999), progress in percent, and blocking forms
// that wait in a local event loop. Used on the thread of its manager only (the
// main thread for the shared one); `done` is emitted there exactly once per
// exchange.
#pragma once

#include "network/JsonVal.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

namespace Tev::NetUtils {

using MultipartBuilder = std::function<void(QHttpMultiPart*)>;

// The error code of an exchange ended by its time-out.
constexpr int timeoutErrorCode = 19999;

struct HttpRequestPrivate;

class HttpRequest : public QObject {
    Q_OBJECT
public:
    explicit HttpRequest(const QUrl& url, QObject* parent = nullptr);
    ~HttpRequest() override;

    // Every later start uses this manager instead of the shared one; it must
    // live on this object's thread and outlast the exchanges it carries.
    void setNetworkAccessManager(QNetworkAccessManager* manager);
    // A reply body larger than this many bytes ends the exchange with an
    // empty body, status 0 and the operation-cancelled error; 0 or less
    // restores the default, defaultMaximumResponseSize.
    void setMaximumResponseSize(qint64 bytes);
    static constexpr qint64 defaultMaximumResponseSize = 64 * 1024 * 1024;
    // An exchange in which nothing moves for this long fails, whatever the
    // time-out given to its start.
    static constexpr int stalledTransferTimeoutMs = 60000;

    void setHeader(const QByteArray& name, const QByteArray& value);
    void setUserAgent(const QString& text);
    void setBasicAuthorization(const QString& user, const QString& password,
                               const QByteArray& headerName = QByteArrayLiteral("Authorization"));
    void setTokenAuthorization(const QString& token,
                               const QByteArray& headerName = QByteArrayLiteral("Authorization"));

    // Asynchronous starts: the result comes through `done`. A time-out of 0
    // or less waits for the reply however long it takes.
    void get(int timeoutMs = 0);
    void head(int timeoutMs = 0);
    void post(const JsonVal& body, int timeoutMs = 0);
    void post(const MultipartBuilder& body, int timeoutMs = 0);
    void put(const JsonVal& body, int timeoutMs = 0);
    void put(const MultipartBuilder& body, int timeoutMs = 0);

    // Blocking forms: start without a time-out timer, wait at most timeoutMs
    // (without limit when 0 or less) and return the body. A wait that runs
    // out returns an empty body; the exchange goes on and `done` follows.
    QByteArray getBlocking(int timeoutMs = 0);
    QByteArray headBlocking(int timeoutMs = 0);
    QByteArray postBlocking(const JsonVal& body, int timeoutMs = 0);
    QByteArray postBlocking(const MultipartBuilder& body, int timeoutMs = 0);
    QByteArray putBlocking(const JsonVal& body, int timeoutMs = 0);
    QByteArray putBlocking(const MultipartBuilder& body, int timeoutMs = 0);

    int statusCode() const;
    int error() const;
    QString errorString() const;
    int uploadProgress() const;
    int downloadProgress() const;
    const QByteArray& response() const;
    QNetworkReply* reply() const;
    const QUrl& url() const;

    bool isStarted() const;
    bool isRunning() const;
    bool isFinished() const;
    // Aborts a running reply, which then finishes with the operation-cancelled
    // error and reports it through `done`; does nothing otherwise.
    Q_INVOKABLE void abort();

signals:
    void done(QByteArray res);
    void uploadProgressed(int percentage);
    void downloadProgressed(int percentage);

private slots:
    void finished_();
    void uploadProgressed_(qint64 sent, qint64 total);
    void downloadProgressed_(qint64 sent, qint64 total);
    void timeout_();

private:
    void waitForReply(int timeoutMs);
    enum class Operation { Get, Head, Post, Put };
    void start(Operation operation, const QByteArray* jsonText, QHttpMultiPart* multipart, int timeoutMs);
    void startMultipart(Operation operation, const MultipartBuilder& body, int timeoutMs);
    void startJson(Operation operation, const JsonVal& body, int timeoutMs);

    std::unique_ptr<HttpRequestPrivate> d;
};

} // namespace Tev::NetUtils
