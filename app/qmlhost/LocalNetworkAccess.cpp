/*
 * Network managers made here sort each request by its URL scheme before Qt starts on it. Requests
 * for file and qrc go to the base class; the others are logged and get a reply built as already
 * failed. That reply signals its error and its end from the event loop.
 */
#include "qmlhost/LocalNetworkAccess.h"

#include "update/CrucGuiLogger.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace Tev::CrucGUI {

namespace {

// Finished at once with an error, as a reply whose peer refused it.
class RefusedReply final : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, QObject* parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(operation);
        setError(ContentAccessDenied,
                 QStringLiteral("%1 is not fetched: the program opens no network connection")
                     .arg(request.url().toString()));
        // A reply is read as an open device; readData() then answers -1 at once, so no read yields
        // data.
        QIODevice::open(QIODevice::ReadOnly);
        setFinished(true);
        // Signalled once the caller has connected to the reply it is handed.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The reply is the queued call's context object, so one deleted before the event
                // loop gets here emits nothing.
                emit errorOccurred(ContentAccessDenied);
                emit finished();
            },
            Qt::QueuedConnection);
    }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

class LocalNetworkAccessManager final : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override
    {
        // QUrl lowers the scheme's case, so "FILE:" matches too; a URL with no scheme is refused.
        const QString scheme = request.url().scheme();
        if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc"))
            return QNetworkAccessManager::createRequest(operation, request, outgoingData);
        crucGuiLogger().warning("GUI") << "Tev::CrucGUI::LocalNetworkAccessFactory: refused to fetch "
                                       << request.url().toString() << ": the program opens no network connection";
        // The manager is the parent, so a reply nobody deletes goes with it.
        return new RefusedReply(operation, request, this);
    }
};

} // namespace

QNetworkAccessManager* LocalNetworkAccessFactory::create(QObject* parent)
{
    return new LocalNetworkAccessManager(parent);
}

} // namespace Tev::CrucGUI
