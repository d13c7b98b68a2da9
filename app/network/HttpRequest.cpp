#include "network/HttpRequest.h"

#include "network/NetUtilsLogger.h"
#include "network/NetworkService.h"

#include "core/Exception.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <json/writer.h>

#include <map>

namespace Tev::NetUtils {

namespace {

int percentage(qint64 sent, qint64 total)
{
    return total > 0 ? static_cast<int>(sent * 100 / total) : -1;
}

} // namespace

struct HttpRequestPrivate {
    HttpRequest* owner = nullptr;
    QUrl url;
    QPointer<QNetworkReply> reply;
    std::map<QByteArray, QByteArray> headers;
    QByteArray response;
    int statusCode = 0;
    int error = 0;
    QString errorString;
    int uploadProgress = 0;
    int downloadProgress = 0;
    std::unique_ptr<QTimer> timeoutTimer;

    QPointer<QNetworkAccessManager> manager;
    bool ownManagerSet = false;
    qint64 maximumResponseSize = HttpRequest::defaultMaximumResponseSize;
    bool oversized = false;
};

HttpRequest::HttpRequest(const QUrl& url, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<HttpRequestPrivate>())
{
    d->owner = this;
    d->url = url;
}

HttpRequest::~HttpRequest()
{
    // The replies go before the private part, so none can report to a half
    // destroyed request.
    const QList<QNetworkReply*> replies = findChildren<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly);
    for (QNetworkReply* reply : replies) {
        disconnect(reply, nullptr, this, nullptr);
        delete reply;
    }
}

void HttpRequest::setNetworkAccessManager(QNetworkAccessManager* manager)
{
    d->manager = manager;
    d->ownManagerSet = manager != nullptr;
}

void HttpRequest::setMaximumResponseSize(qint64 bytes)
{
    d->maximumResponseSize = bytes > 0 ? bytes : defaultMaximumResponseSize;
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    d->headers[name] = value;
}

void HttpRequest::setUserAgent(const QString& text)
{
    setHeader(QByteArrayLiteral("User-Agent"), text.toUtf8());
}

void HttpRequest::setBasicAuthorization(const QString& user, const QString& password, const QByteArray& headerName)
{
    const QByteArray credentials = (user + QLatin1Char(':') + password).toUtf8().toBase64();
    setHeader(headerName, QByteArrayLiteral("Basic ") + credentials);
}

void HttpRequest::setTokenAuthorization(const QString& token, const QByteArray& headerName)
{
    setHeader(headerName, (QStringLiteral("Token ") + token).toUtf8());
}

void HttpRequest::get(int timeoutMs) { start(Operation::Get, nullptr, nullptr, timeoutMs); }
void HttpRequest::head(int timeoutMs) { start(Operation::Head, nullptr, nullptr, timeoutMs); }
void HttpRequest::post(const JsonVal& body, int timeoutMs) { startJson(Operation::Post, body, timeoutMs); }
void HttpRequest::post(const MultipartBuilder& body, int timeoutMs) { startMultipart(Operation::Post, body, timeoutMs); }
void HttpRequest::put(const JsonVal& body, int timeoutMs) { startJson(Operation::Put, body, timeoutMs); }
void HttpRequest::put(const MultipartBuilder& body, int timeoutMs) { startMultipart(Operation::Put, body, timeoutMs); }

QByteArray HttpRequest::getBlocking(int timeoutMs)
{
    get();
    waitForReply(timeoutMs);
    return d->response;
}

QByteArray HttpRequest::headBlocking(int timeoutMs)
{
    head();
    waitForReply(timeoutMs);
    return d->response;
}

QByteArray HttpRequest::postBlocking(const JsonVal& body, int timeoutMs)
{
    post(body);
    waitForReply(timeoutMs);
    return d->response;
}

QByteArray HttpRequest::postBlocking(const MultipartBuilder& body, int timeoutMs)
{
    post(body);
    waitForReply(timeoutMs);
    return d->response;
}

QByteArray HttpRequest::putBlocking(const JsonVal& body, int timeoutMs)
{
    put(body);
    waitForReply(timeoutMs);
    return d->response;
}

QByteArray HttpRequest::putBlocking(const MultipartBuilder& body, int timeoutMs)
{
    put(body);
    waitForReply(timeoutMs);
    return d->response;
}

int HttpRequest::statusCode() const { return d->statusCode; }
int HttpRequest::error() const { return d->error; }
QString HttpRequest::errorString() const { return d->errorString; }
int HttpRequest::uploadProgress() const { return d->uploadProgress; }
int HttpRequest::downloadProgress() const { return d->downloadProgress; }
const QByteArray& HttpRequest::response() const { return d->response; }
QNetworkReply* HttpRequest::reply() const { return d->reply.data(); }
const QUrl& HttpRequest::url() const { return d->url; }

bool HttpRequest::isStarted() const { return !d->reply.isNull(); }
bool HttpRequest::isRunning() const { return d->reply && d->reply->isRunning(); }
bool HttpRequest::isFinished() const { return d->reply && d->reply->isFinished(); }

void HttpRequest::abort()
{
    if (isRunning())
        d->reply->abort();
}

void HttpRequest::startMultipart(Operation operation, const MultipartBuilder& body, int timeoutMs)
{
    if (!body)
        Tev::Exception::throwParameterException<0>(netUtilsLogger(), "HttpRequest",
                                                   "Tev::NetUtils::HttpRequest: empty multipart builder");
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    body(multipart.get());
    start(operation, nullptr, multipart.release(), timeoutMs);
}

void HttpRequest::startJson(Operation operation, const JsonVal& body, int timeoutMs)
{
    Json::FastWriter writer;
    const std::string text = writer.write(body);
    const QByteArray bytes(text.data(), static_cast<int>(text.size()));
    start(operation, &bytes, nullptr, timeoutMs);
}

void HttpRequest::start(Operation operation, const QByteArray* jsonText, QHttpMultiPart* multipart, int timeoutMs)
{
    // A timer left from an earlier exchange (fired or not) must not judge
    // this one.
    d->timeoutTimer.reset();
    if (timeoutMs >= 1) {
        d->timeoutTimer = std::make_unique<QTimer>();
        d->timeoutTimer->setSingleShot(true);
        d->timeoutTimer->setInterval(timeoutMs);
        connect(d->timeoutTimer.get(), &QTimer::timeout, this, &HttpRequest::timeout_);
        d->timeoutTimer->start();
    }
    d->response.clear();
    d->oversized = false;

    QNetworkRequest request(d->url);
    // A server that stops sending ends the exchange even without a time-out.
    request.setTransferTimeout(stalledTransferTimeoutMs);
    for (const auto& [name, value] : d->headers)
        request.setRawHeader(name, value);
    if (jsonText) {
        request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
        request.setRawHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(jsonText->size()));
    }

    QNetworkAccessManager* manager = d->ownManagerSet ? d->manager.data() : nullptr;
    if (!d->ownManagerSet) {
        if (NetworkService* service = NetworkService::instance())
            manager = service->manager();
    }
    if (!manager) {
        // Nothing can be sent: the exchange ends as a network failure, reported
        // from the event loop like any other.
        delete multipart;
        d->reply = nullptr;
        QMetaObject::invokeMethod(
            this,
            [this] {
                d->timeoutTimer.reset();
                d->statusCode = 0;
                d->error = QNetworkReply::UnknownNetworkError;
                d->errorString = tr("No network access is available.");
                d->uploadProgress = 100;
                d->downloadProgress = 100;
                emit done(d->response);
            },
            Qt::QueuedConnection);
        return;
    }

    QNetworkReply* reply = nullptr;
    switch (operation) {
    case Operation::Get:
        reply = manager->get(request);
        break;
    case Operation::Head:
        reply = manager->head(request);
        break;
    case Operation::Post:
        reply = multipart ? manager->post(request, multipart) : manager->post(request, *jsonText);
        break;
    case Operation::Put:
        reply = multipart ? manager->put(request, multipart) : manager->put(request, *jsonText);
        break;
    }
    // Every reply stays with this object, so none outlives it.
    reply->setParent(this);
    if (multipart)
        multipart->setParent(reply);
    d->reply = reply;

    connect(reply, &QNetworkReply::uploadProgress, this, &HttpRequest::uploadProgressed_);
    connect(reply, &QNetworkReply::downloadProgress, this, &HttpRequest::downloadProgressed_);
    connect(reply, &QNetworkReply::finished, this, &HttpRequest::finished_);
}

void HttpRequest::waitForReply(int timeoutMs)
{
    QTimer timer;
    timer.setSingleShot(true);
    QEventLoop loop;
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (!d->reply || !d->reply->isRunning())
        return;
    connect(d->reply.data(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (timeoutMs > 0)
        timer.start(timeoutMs);
    loop.exec();
}

void HttpRequest::finished_()
{
    auto* finished = qobject_cast<QNetworkReply*>(sender());
    // A reply given up by its time-out, or one of an earlier exchange.
    if (!finished || finished != d->reply)
        return;
    if (d->timeoutTimer && !d->timeoutTimer->isActive())
        return;
    d->timeoutTimer.reset();

    const QVariant status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    d->statusCode = status.isValid() ? status.toInt() : 0;
    d->error = finished->error();
    d->errorString = finished->errorString();
    if (!d->oversized) {
        // An aborted reply is closed and has nothing left to read.
        if (finished->isOpen())
            d->response = finished->readAll();
    } else {
        d->statusCode = 0;
        d->error = QNetworkReply::OperationCanceledError;
        d->errorString = tr("The HTTP reply was larger than %1 bytes so it was cancelled.").arg(d->maximumResponseSize);
    }
    d->uploadProgress = 100;
    d->downloadProgress = 100;
    emit done(d->response);
}

void HttpRequest::uploadProgressed_(qint64 sent, qint64 total)
{
    d->uploadProgress = percentage(sent, total);
    emit uploadProgressed(d->uploadProgress);
}

void HttpRequest::downloadProgressed_(qint64 sent, qint64 total)
{
    d->downloadProgress = percentage(sent, total);
    emit downloadProgressed(d->downloadProgress);
    if (d->maximumResponseSize > 0 && !d->oversized && (sent > d->maximumResponseSize || total > d->maximumResponseSize)) {
        d->oversized = true;
        if (d->reply && d->reply == sender())
            d->reply->abort();
    }
}

void HttpRequest::timeout_()
{
    d->statusCode = 0;
    d->error = timeoutErrorCode;
    d->errorString = tr("The HTTP request took too long to complete so it was cancelled.");
    QNetworkReply* running = d->reply.data();
    d->reply = nullptr;
    if (running && running->isRunning())
        running->abort();
    emit done(d->response);
}

} // namespace Tev::NetUtils
