// The shared network access manager against a real server on 127.0.0.1:
// cookies never come back, the system proxy is used without any setting of
// the program, safe redirects are followed, and the process-wide pointer.
#include "NetworkTestSupport.h"
#include "TestHttpServer.h"

#include "network/HttpRequest.h"
#include "network/JsonVal.h"
#include "network/NetworkService.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Tev::NetTest::HttpRequestRecord;
using Tev::NetTest::HttpResponse;
using Tev::NetTest::TestHttpServer;
using Tev::NetUtils::HttpRequest;
using Tev::NetUtils::NetworkService;

namespace {

// Sends real requests over loopback connections and judges the shared NetworkService by what a
// TestHttpServer recorded and what came back. The fixture makes sure the process-wide service
// exists before a test body runs and clears the proxy environment afterwards, so a proxy set by
// one test does not reach the next. Most requests go through getThrough; the last test gives its
// requests a manager of its own instead. The service outlives a single test, so a test that
// destroys it must create it again.
class NetworkServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Tev::NetTest::ensureNetworkService(), nullptr); }
    void TearDown() override { Tev::NetTest::clearProxyEnvironment(); }
};

// No manager is set on the request, so this exercises the default one. The spy is connected before
// get() so that the signal cannot be missed, and wait() runs the event loop the reply depends on.
// A timeout fails the test but does not stop it; the response is returned as it stands.
QByteArray getThrough(const QUrl& url)
{
    HttpRequest request(url);
    QSignalSpy done(&request, &HttpRequest::done);
    request.get(5000);
    EXPECT_TRUE(done.wait(5000));
    return request.response();
}

} // namespace

TEST_F(NetworkServiceTest, ACookieSetByAReplyIsNeverSentBack)
{
    TestHttpServer server([](const HttpRequestRecord&) {
        HttpResponse response;
        // Both cookies would be due on /second: the first names the path /, and the second takes
        // its default path from /first, which is also /.
        response.headers = {{"Set-Cookie", "session=abc123; Path=/"}, {"Set-Cookie", "tracker=1"}};
        response.body = "ok";
        return response;
    });
    ASSERT_TRUE(server.isListening());
    EXPECT_EQ(getThrough(server.url("/first")), "ok");
    EXPECT_EQ(getThrough(server.url("/second")), "ok");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].headerValues("Cookie").isEmpty());
    // The jar is checked as well, which tells a cookie that was never stored from one that was
    // stored but not sent.
    EXPECT_TRUE(NetworkService::instance()->manager()->cookieJar()->cookiesForUrl(server.url("/")).isEmpty());
}

TEST_F(NetworkServiceTest, RequestsGoThroughTheSystemProxy)
{
    TestHttpServer proxy([](const HttpRequestRecord&) {
        HttpResponse response;
        response.body = "from the proxy";
        return response;
    });
    ASSERT_TRUE(proxy.isListening());
    // The service already exists here, so the variable has to take effect on a manager built
    // before it was set.
    qputenv("http_proxy", proxy.origin().toUtf8());
    // Names under .invalid never resolve, so this body can only have come by way of the proxy.
    EXPECT_EQ(getThrough(QUrl(QStringLiteral("http://feed.sorbex.invalid/news.xml"))), "from the proxy");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A client sends a proxy the absolute URL; a direct request would have carried just /news.xml.
    EXPECT_EQ(requests[0].target, "http://feed.sorbex.invalid/news.xml");
}

TEST_F(NetworkServiceTest, SafeRedirectsAreFollowed)
{
    TestHttpServer server;
    // The handler is set after construction because it needs the server's own address for the
    // Location header.
    server.setHandler([&server](const HttpRequestRecord& request) {
        HttpResponse response;
        if (request.target == "/old") {
            response.status = 302;
            response.headers = {{"Location", server.url("/new").toEncoded()}};
        } else {
            response.body = "moved here";
        }
        return response;
    });
    ASSERT_TRUE(server.isListening());
    EXPECT_EQ(getThrough(server.url("/old")), "moved here");
    // One request for /old and one for /new; without following, the count would stay at 1.
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(NetworkService::instance()->manager()->redirectPolicy(), QNetworkRequest::NoLessSafeRedirectPolicy);
    EXPECT_EQ(NetworkService::createManager()->redirectPolicy(), QNetworkRequest::NoLessSafeRedirectPolicy);
}

TEST_F(NetworkServiceTest, OneProcessWideServiceWithTheJsonValueTypeRegistered)
{
    NetworkService* service = NetworkService::instance();
    // Calling create() while a service exists hands back the same object.
    EXPECT_EQ(NetworkService::create(), service);
    EXPECT_EQ(QMetaType::type("Tev::NetUtils::JsonVal"), qMetaTypeId<Tev::NetUtils::JsonVal>());
    EXPECT_EQ(QMetaType::type("JsonVal"), qMetaTypeId<Tev::NetUtils::JsonVal>());

    NetworkService::destroy();
    EXPECT_EQ(NetworkService::instance(), nullptr);
    // The new pointer is not compared with the old one, since the allocator may reuse the freed
    // address.
    NetworkService* again = NetworkService::create();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(NetworkService::instance(), again);
}

TEST_F(NetworkServiceTest, AManagerOfItsOwnKeepsNoCookiesEither)
{
    TestHttpServer server([](const HttpRequestRecord&) {
        HttpResponse response;
        response.headers = {{"Set-Cookie", "session=abc123"}};
        return response;
    });
    ASSERT_TRUE(server.isListening());
    auto manager = NetworkService::createManager();
    // The first round offers the cookie and the second shows whether it was kept. The manager is
    // declared outside the loop so that it outlives both requests.
    for (int i = 0; i < 2; ++i) {
        HttpRequest request(server.url("/"));
        request.setNetworkAccessManager(manager.get());
        QSignalSpy done(&request, &HttpRequest::done);
        request.get(5000);
        ASSERT_TRUE(done.wait(5000));
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].headerValues("Cookie").isEmpty());
}
