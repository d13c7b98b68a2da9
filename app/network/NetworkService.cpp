/*
 * Builds one network access manager for the process and publishes it through an atomic pointer
 * that create() fills and destroy() clears. The constructor registers the JSON type and installs
 * the proxy factory, then takes its manager from createManager(), which other code can call for a
 * separate one.
 */
#include "network/NetworkService.h"

#include "network/JsonVal.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>

#include <atomic>

namespace Tev {
namespace {

// Keeps no cookie and hands none out, so no server can follow the user from
// one request to the next.
class DummyCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    bool insertCookie(const QNetworkCookie&) override { return false; }
    bool updateCookie(const QNetworkCookie&) override { return false; }
    bool deleteCookie(const QNetworkCookie&) override { return false; }

protected:
    bool validateCookie(const QNetworkCookie&, const QUrl&) const override { return false; }
};

// Asks the operating system (on this platform its proxy environment) for the
// proxy of every query.
class ProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        return QNetworkProxyFactory::systemProxyForQuery(query);
    }
};

} // namespace

namespace NetUtils {
namespace {

std::atomic<NetworkService*> processService{nullptr};

void registerJsonValType()
{
    // The static initialiser runs once per process, so a service created again after destroy()
    // does not register twice.
    static const int registered = [] {
        const int id = qRegisterMetaType<JsonVal>("Tev::NetUtils::JsonVal");
        // Queued signals look a type up by its written name, so the short spelling needs its own
        // entry.
        qRegisterMetaType<JsonVal>("JsonVal");
        return id;
    }();
    (void)registered;
}

} // namespace

NetworkService::NetworkService()
{
    registerJsonValType();
    QNetworkProxyFactory::setApplicationProxyFactory(new ProxyFactory());
    m_manager = createManager();
}

// Defined here, where QNetworkAccessManager is complete; the unique_ptr cannot delete a type that
// is merely declared.
NetworkService::~NetworkService() = default;

std::unique_ptr<QNetworkAccessManager> NetworkService::createManager()
{
    auto manager = std::make_unique<QNetworkAccessManager>();
    manager->setCookieJar(new DummyCookieJar());
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return manager;
}

NetworkService* NetworkService::create()
{
    // Check and store are separate steps; calls from two threads could each build a service.
    if (NetworkService* existing = processService.load())
        return existing;
    auto* service = new NetworkService();
    processService.store(service);
    return service;
}

NetworkService* NetworkService::instance()
{
    return processService.load();
}

void NetworkService::destroy()
{
    // The pointer is cleared before the delete, so instance() already returns null while the
    // service is torn down; a second call deletes null.
    delete processService.exchange(nullptr);
}

QNetworkAccessManager* NetworkService::manager() const
{
    return m_manager.get();
}

} // namespace NetUtils
} // namespace Tev
