// HTTP and JSON requests against a real server on 127.0.0.1: headers and
// bodies as the server sees them, time-outs, progress, failures, the blocking
// forms and the parsed JSON reply.
#include "NetworkTestSupport.h"
#include "EndlessHttpServer.h"
#include "TestHttpServer.h"

#include "network/HttpJsonRequest.h"
#include "network/HttpRequest.h"

#include "core/Exception.h"

#include <QElapsedTimer>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>

#include <json/writer.h>

#include <random>

#include "support/Control.h"

#include <gtest/gtest.h>

using Tev::NetTest::HttpRequestRecord;
using Tev::NetTest::HttpResponse;
using Tev::NetTest::TestHttpServer;
using Tev::NetUtils::HttpJsonRequest;
using Tev::NetUtils::HttpRequest;
using Tev::NetUtils::JsonVal;
using Tev::NetUtils::NetworkService;

namespace {

// Drives request objects against a real local server and checks both ends: what the server
// recorded and what the request reports. Server and requests share the test's thread, so nothing
// is sent or answered until something runs the event loop, here a signal spy's wait, spin, waitFor
// or a blocking call. A test picks the server's answer first, then attaches a spy to done, then
// starts the exchange. The network service is shared by the whole process, while the server is new
// for each fixture test. The last test needs neither and feeds damaged text straight to the JSON
// parser.
class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(Tev::NetTest::ensureNetworkService(), nullptr);
        ASSERT_TRUE(server.isListening());
    }

    // Serves `body` with `status` after `delayMs`.
    void serve(const QByteArray& body, int status = 200, int delayMs = 0)
    {
        // The values are captured by copy because the handler outlives this call. The server picks
        // the handler when a request is complete, so calling serve again changes later answers but
        // not one already waiting for its delay.
        server.setHandler([body, status, delayMs](const HttpRequestRecord&) {
            HttpResponse response;
            response.status = status;
            response.body = body;
            response.delayMs = delayMs;
            return response;
        });
    }

    TestHttpServer server;
};

JsonVal sampleBody()
{
    // The keys are added out of alphabetical order and one file name is not ASCII, so the exact
    // text expected of a post also shows the sorting and escaping of the writer.
    JsonVal body(Json::objectValue);
    body["title"] = "Crash in export";
    body["count"] = 3;
    body["attachments"].append("log.txt");
    body["attachments"].append("système.txt");
    return body;
}

} // namespace

TEST_F(HttpRequestTest, GetSendsTheHeaderMapAndRecordsTheReply)
{
    // A status other than the default 200 of HttpResponse shows that the code is read from the
    // reply.
    serve("hello", 201);
    HttpRequest request(server.url("/feed?lang=en"));
    request.setUserAgent(QStringLiteral("Sorbex Crucivel/1.0 (été)"));
    request.setBasicAuthorization(QStringLiteral("user"), QStringLiteral("pass"));
    // The token goes under a header name of its own, so it does not replace the Basic value in
    // Authorization; both are checked below.
    request.setTokenAuthorization(QStringLiteral("t0k3n"), "X-Api-Token");
    request.setHeader("X-Custom", "first");
    // Setting the same name again replaces the value: the server must see "second" alone.
    request.setHeader("X-Custom", "second");
    EXPECT_FALSE(request.isStarted());

    QSignalSpy done(&request, &HttpRequest::done);
    request.get(5000);
    EXPECT_TRUE(request.isRunning());
    ASSERT_TRUE(done.wait(5000));
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0][0].toByteArray(), "hello");
    EXPECT_EQ(request.response(), "hello");
    EXPECT_EQ(request.statusCode(), 201);
    EXPECT_EQ(request.error(), 0);
    EXPECT_TRUE(request.isFinished());
    // A GET without a body still ends with its upload progress at 100.
    EXPECT_EQ(request.uploadProgress(), 100);
    EXPECT_EQ(request.downloadProgress(), 100);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const HttpRequestRecord& seen = requests[0];
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/feed?lang=en");
    EXPECT_EQ(seen.header("User-Agent"), QStringLiteral("Sorbex Crucivel/1.0 (été)").toUtf8());
    // The part after "Basic" is the Base64 form of "user:pass".
    EXPECT_EQ(seen.header("Authorization"), "Basic dXNlcjpwYXNz");
    EXPECT_EQ(seen.header("X-Api-Token"), "Token t0k3n");
    EXPECT_EQ(seen.headerValues("X-Custom"), QList<QByteArray>{"second"});
}

TEST_F(HttpRequestTest, HeadAndPutUseTheirMethods)
{
    // The body is empty because an answer to HEAD carries none.
    serve("");
    HttpRequest request(server.url("/item"));
    QSignalSpy done(&request, &HttpRequest::done);
    request.head();
    ASSERT_TRUE(done.wait(5000));
    request.put(sampleBody());
    // The spy's wait returns on the next emission, so this one waits for the PUT although the HEAD
    // has already been counted.
    ASSERT_TRUE(done.wait(5000));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
}

TEST_F(HttpRequestTest, AJsonPostCarriesItsTypeAndExactLengthWhateverTheMapHolds)
{
    serve("{}");
    HttpRequest request(server.url("/api/bug"));
    request.setHeader("Content-Type", "text/plain");
    // Were this length sent, the server would wait for 99999 body bytes, record no request and
    // never answer, and the post would end in its time-out.
    request.setHeader("Content-Length", "99999");
    QSignalSpy done(&request, &HttpRequest::done);
    request.post(sampleBody(), 5000);
    ASSERT_TRUE(done.wait(5000));

    const QByteArray expected =
        QByteArray(R"({"attachments":["log.txt","syst\u00e8me.txt"],"count":3,"title":"Crash in export"})") + "\n";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, expected);
    // Comparing the whole list of values also catches a second header of the same name, which
    // header() would hide by returning the first.
    EXPECT_EQ(requests[0].headerValues("Content-Type"), QList<QByteArray>{"application/json"});
    EXPECT_EQ(requests[0].headerValues("Content-Length"), QList<QByteArray>{QByteArray::number(expected.size())});
}

TEST_F(HttpRequestTest, AMultipartPostSendsTheBuiltForm)
{
    serve("stored");
    HttpRequest request(server.url("/api/crash"));
    QSignalSpy done(&request, &HttpRequest::done);
    // The caller does not build the form itself: the callback is handed one and appends its parts
    // to it.
    request.post(
        [](QHttpMultiPart* form) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"comment\""));
            part.setBody("it crashed");
            form->append(part);
        },
        5000);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(request.response(), "stored");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The boundary is generated for the form, so the check stops at its start.
    EXPECT_TRUE(requests[0].header("Content-Type").startsWith("multipart/form-data; boundary="));
    // The blank line ends the headers of the part; matching from the field name to the line break
    // after the text ties the value to its name without knowing the boundary.
    EXPECT_TRUE(requests[0].body.contains("name=\"comment\"\r\n\r\nit crashed\r\n"));
}

TEST_F(HttpRequestTest, AnEmptyMultipartBuilderIsRefusedBeforeAnythingIsSent)
{
    HttpRequest request(server.url("/api/crash"));
    EXPECT_THROW(request.post(Tev::NetUtils::MultipartBuilder{}), Tev::Exception::ParameterException);
    EXPECT_THROW(request.put(Tev::NetUtils::MultipartBuilder{}), Tev::Exception::ParameterException);
    // Gives a request sent by mistake the time to reach the server, without which the count of 0
    // would prove nothing.
    Tev::NetTest::spin(100);
    EXPECT_FALSE(request.isStarted());
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(HttpRequestTest, ALateReplyEndsInTheTimeOutWithOneDone)
{
    // The reply comes long after the time-out, so that even a loaded machine
    // tells one from the other.
    serve("too late", 200, 3000);
    HttpRequest request(server.url("/slow"));
    QSignalSpy done(&request, &HttpRequest::done);
    Tev::Test::Control control;
    request.get(200);
    ASSERT_TRUE(done.wait(5000));
    control.stop();
    // Less the time the machine kept the process from running.
    EXPECT_LT(control.answered().count(), 2500) << control.describe();
    EXPECT_EQ(request.error(), Tev::NetUtils::timeoutErrorCode);
    // Pins the number itself as well, so that changing the constant does not go unnoticed.
    EXPECT_EQ(request.error(), 19999);
    // No reply headers arrived before the time-out, so there is no status to report.
    EXPECT_EQ(request.statusCode(), 0);
    EXPECT_EQ(request.errorString(), QStringLiteral("The HTTP request took too long to complete so it was cancelled."));
    EXPECT_TRUE(done[0][0].toByteArray().isEmpty());
    EXPECT_EQ(request.reply(), nullptr);
    // Leaves room for a second done following the time-out; at about 900 ms the server's answer,
    // due at 3000 ms, is still outstanding.
    Tev::NetTest::spin(700);
    EXPECT_EQ(done.size(), 1);
    EXPECT_TRUE(request.response().isEmpty());
}

TEST_F(HttpRequestTest, WithoutATimeOutASlowReplyArrives)
{
    // Zero and negative values both mean no time limit. Taken literally, either would have run out
    // long before the answer at 300 ms.
    for (int timeoutMs : {0, -5}) {
        serve("slow but fine", 200, 300);
        HttpRequest request(server.url("/slow"));
        QSignalSpy done(&request, &HttpRequest::done);
        request.get(timeoutMs);
        ASSERT_TRUE(done.wait(5000)) << timeoutMs;
        EXPECT_EQ(request.response(), "slow but fine");
        EXPECT_EQ(request.error(), 0);
    }
}

TEST_F(HttpRequestTest, AStartAfterATimedOutExchangeStillReportsItsReply)
{
    serve("late", 200, 400);
    HttpRequest request(server.url("/slow"));
    QSignalSpy done(&request, &HttpRequest::done);
    request.get(100);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(request.error(), 19999);

    // The first request was answered by the old handler, so "now" can come from the second
    // exchange alone.
    serve("now");
    request.get();
    ASSERT_TRUE(done.wait(5000));
    ASSERT_EQ(done.size(), 2);
    EXPECT_EQ(request.response(), "now");
    EXPECT_EQ(request.error(), 0);
    EXPECT_EQ(request.statusCode(), 200);
    // Runs past the 400 ms at which the first answer was due: anything left of the timed-out
    // exchange that still reported would raise the count to 3.
    Tev::NetTest::spin(500);
    EXPECT_EQ(done.size(), 2);
}

TEST_F(HttpRequestTest, ProgressWithoutATotalIsMinusOneThenAHundredWhenDone)
{
    server.setHandler([](const HttpRequestRecord&) {
        HttpResponse response;
        // The server sends 32 KiB at once and the other 32 KiB 200 ms later, then closes. Progress
        // is thus reported while the total is still unknown.
        response.body = QByteArray(64 * 1024, 'x');
        response.withoutLength = true;
        response.trickleMs = 200;
        return response;
    });
    HttpRequest request(server.url("/stream"));
    QSignalSpy done(&request, &HttpRequest::done);
    QSignalSpy progress(&request, &HttpRequest::downloadProgressed);
    request.get(5000);
    ASSERT_TRUE(done.wait(5000));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first()[0].toInt(), -1);
    EXPECT_EQ(request.downloadProgress(), 100);
    EXPECT_EQ(request.uploadProgress(), 100);
    // Both halves must be there, since the end of the body is marked by the closing connection
    // alone.
    EXPECT_EQ(request.response().size(), 64 * 1024);
}

TEST_F(HttpRequestTest, ProgressWithATotalIsAPercentage)
{
    // This answer carries a Content-Length, so a percentage can be worked out from the first
    // report on.
    serve(QByteArray(256 * 1024, 'y'));
    HttpRequest request(server.url("/file"));
    QSignalSpy done(&request, &HttpRequest::done);
    QSignalSpy progress(&request, &HttpRequest::downloadProgressed);
    request.get(5000);
    ASSERT_TRUE(done.wait(5000));
    ASSERT_FALSE(progress.isEmpty());
    for (const QList<QVariant>& values : progress) {
        EXPECT_GE(values[0].toInt(), 0);
        EXPECT_LE(values[0].toInt(), 100);
    }
    EXPECT_EQ(progress.last()[0].toInt(), 100);
}

TEST_F(HttpRequestTest, FailuresAreRecordedAndReportedThroughDone)
{
    serve("no such feed", 404);
    HttpRequest missing(server.url("/missing"));
    QSignalSpy missingDone(&missing, &HttpRequest::done);
    missing.get(5000);
    ASSERT_TRUE(missingDone.wait(5000));
    // An HTTP error is still a complete reply: status, error code and body are all kept, unlike
    // the refused connection below, which has no status.
    EXPECT_EQ(missing.statusCode(), 404);
    EXPECT_EQ(missing.error(), QNetworkReply::ContentNotFoundError);
    EXPECT_EQ(missing.response(), "no such feed");

    // A port that nobody listens on any more.
    quint16 closedPort = 0;
    {
        TestHttpServer gone;
        // The port was assigned by the system and is read while the server still listens; leaving
        // the block destroys the server and frees it.
        closedPort = gone.port();
    }
    HttpRequest refused(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    QSignalSpy refusedDone(&refused, &HttpRequest::done);
    refused.get(5000);
    ASSERT_TRUE(refusedDone.wait(5000));
    EXPECT_EQ(refused.error(), QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(refused.statusCode(), 0);
    EXPECT_FALSE(refused.errorString().isEmpty());
    EXPECT_EQ(refusedDone.size(), 1);
}

TEST_F(HttpRequestTest, AbortEndsARunningExchangeAndDoesNothingOtherwise)
{
    server.setHandler([](const HttpRequestRecord&) {
        HttpResponse response;
        response.silent = true;
        return response;
    });
    HttpRequest request(server.url("/never"));
    // Aborting before any start must leave the request untouched, not mark it as started.
    request.abort();
    EXPECT_FALSE(request.isStarted());

    QSignalSpy done(&request, &HttpRequest::done);
    request.get();
    // Waits until the server has the request, so that the abort hits an exchange under way and not
    // one still connecting.
    ASSERT_TRUE(Tev::NetTest::waitFor([this] { return server.requestCount() == 1; }));
    request.abort();
    // The abort may emit done before it returns. A plain wait would then miss it and run into its
    // own time-out, so the count is looked at first.
    ASSERT_TRUE(done.size() == 1 || done.wait(5000));
    EXPECT_EQ(request.error(), QNetworkReply::OperationCanceledError);
    EXPECT_TRUE(request.isFinished());
    request.abort();
    Tev::NetTest::spin(100);
    EXPECT_EQ(done.size(), 1);
}

TEST_F(HttpRequestTest, ARequestDestroyedMidExchangeTakesItsReplyAlong)
{
    server.setHandler([](const HttpRequestRecord&) {
        HttpResponse response;
        response.body = "too late for anyone";
        response.delayMs = 200;
        return response;
    });
    // The QPointer turns null when the reply is deleted, which makes the deletion visible after
    // the request is gone.
    QPointer<QNetworkReply> reply;
    {
        HttpRequest request(server.url("/slow"));
        request.get(1000);
        reply = request.reply();
        ASSERT_TRUE(Tev::NetTest::waitFor([this] { return server.requestCount() == 1; }));
    }
    EXPECT_TRUE(reply.isNull());
    // Runs the loop past the 200 ms delay, so that an event or timer still aimed at the destroyed
    // request would show itself here.
    Tev::NetTest::spin(400);
}

TEST_F(HttpRequestTest, BlockingFormsReturnTheBodyOrGiveUpWithoutAnError)
{
    serve("at once");
    HttpRequest quick(server.url("/quick"));
    // The server answers from this same thread, so the blocking form has to process events while
    // it waits.
    EXPECT_EQ(quick.getBlocking(5000), "at once");
    EXPECT_EQ(quick.statusCode(), 200);
    EXPECT_EQ(quick.postBlocking(sampleBody(), 5000), "at once");

    serve("later", 200, 3000);
    HttpRequest slow(server.url("/slow"));
    QSignalSpy done(&slow, &HttpRequest::done);
    Tev::Test::Control control;
    EXPECT_TRUE(slow.getBlocking(100).isEmpty());
    control.stop();
    EXPECT_LT(control.answered().count(), 2500) << control.describe();
    // Giving up ends the wait, not the exchange: no error is set, the request keeps running and
    // its done arrives later with the full body.
    EXPECT_EQ(slow.error(), 0);
    EXPECT_TRUE(slow.isRunning());
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(slow.response(), "later");
}

TEST_F(HttpRequestTest, AnOversizedReplyIsCutOffWithAnEmptyBody)
{
    serve(QByteArray(2 * 1024 * 1024, 'z'));
    HttpRequest request(server.url("/huge"));
    // The body of 2097152 bytes is far above this limit. The part already received is dropped
    // rather than handed over cut short.
    request.setMaximumResponseSize(1024);
    QSignalSpy done(&request, &HttpRequest::done);
    request.get(5000);
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(done.size(), 1);
    EXPECT_TRUE(request.response().isEmpty());
    // The server did send 200, yet a reply that was cut off reports no status, and its error is
    // the same as after an abort.
    EXPECT_EQ(request.statusCode(), 0);
    EXPECT_EQ(request.error(), QNetworkReply::OperationCanceledError);
}

// Without a size of its own a request still has one: an endless reply ends
// the exchange once the default is passed instead of filling the memory.
TEST_F(HttpRequestTest, AnEndlessReplyStopsAtTheDefaultSize)
{
    Tev::NetTest::EndlessHttpServer endless;
    ASSERT_TRUE(endless.isListening());
    HttpRequest request(endless.url("/endless"));
    QSignalSpy done(&request, &HttpRequest::done);
    request.get();
    // The limit is long because the whole default size has to pass through the connection before
    // the request gives up.
    ASSERT_TRUE(done.wait(60000));
    EXPECT_TRUE(request.response().isEmpty());
    EXPECT_EQ(request.error(), QNetworkReply::OperationCanceledError);
    // The server counts what its socket accepted, including bytes still buffered, so the figure
    // can be checked from below but not exactly.
    EXPECT_GT(endless.bytesWritten(), HttpRequest::defaultMaximumResponseSize);
    // The client hangs up: the server stops sending. What it wrote meanwhile
    // into the sockets' buffers depends on how late the client's thread ran.
    Tev::NetTest::waitFor([&] { return endless.closedByClient() >= 1; }, 30000);
    EXPECT_EQ(endless.closedByClient(), 1);
}

TEST_F(HttpRequestTest, WithoutANetworkServiceTheExchangeFailsOnce)
{
    NetworkService::destroy();
    HttpRequest request(server.url("/"));
    QSignalSpy done(&request, &HttpRequest::done);
    request.get(1000);
    // The failure has to come from the event loop: a done emitted inside get() would precede this
    // wait and be missed.
    ASSERT_TRUE(done.wait(2000));
    EXPECT_EQ(request.error(), QNetworkReply::UnknownNetworkError);
    EXPECT_EQ(request.statusCode(), 0);
    // Outlasts the 1000 ms given to get(), so a time-out timer left running would show up as a
    // second done.
    Tev::NetTest::spin(1200);
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(server.requestCount(), 0);
    // Puts the service back for whatever runs next in this process.
    EXPECT_NE(NetworkService::create(), nullptr);
}

TEST_F(HttpRequestTest, AJsonRequestAsksForJsonAndParsesTheReply)
{
    serve(R"({"status": "ok", "id": 42})");
    HttpJsonRequest request(server.url("/api/bug"));
    // The two classes each have a signal named done: the base one carries the raw bytes, the other
    // the parsed value. One exchange must emit both once.
    QSignalSpy raw(&request, &HttpRequest::done);
    QSignalSpy parsed(&request, &HttpJsonRequest::done);
    request.post(sampleBody(), 5000);
    ASSERT_TRUE(parsed.wait(5000));
    ASSERT_EQ(raw.size(), 1);
    ASSERT_EQ(parsed.size(), 1);
    const JsonVal value = parsed[0][0].value<JsonVal>();
    EXPECT_EQ(value["status"].asString(), "ok");
    EXPECT_EQ(value["id"].asInt(), 42);
    EXPECT_EQ(server.requests()[0].header("Accept"), "application/json");

    // The same object can be used again; this starts a second exchange and returns its parsed
    // value directly.
    EXPECT_EQ(request.getJson(5000)["id"].asInt(), 42);
}

TEST_F(HttpRequestTest, JsonParsingKeepsWhatWasReadBeforeAnError)
{
    struct Case {
        QByteArray body;
        std::string expected;
    };
    // Text that cannot be read becomes null while its surroundings stay: "[1, 2, oops]" keeps 1
    // and 2, and the cut-off object keeps "a" and gets a null "b". The last case nests 5000
    // arrays.
    const Case cases[] = {
        {"", "null\n"},
        {"not json at all", "null\n"},
        {"[1, 2, oops]", "[1,2,null]\n"},
        {R"({"a": 1, "b": )", "{\"a\":1,\"b\":null}\n"},
        {QByteArray(5000, '['), ""},
    };
    // FastWriter puts the value on one line and adds a newline, hence the "\n" in the expected
    // texts.
    Json::FastWriter writer;
    for (const Case& c : cases) {
        JsonVal value;
        EXPECT_NO_THROW(value = HttpJsonRequest::parse(c.body));
        // An empty expectation means that the result is left open and just the absence of an
        // exception counts.
        if (!c.expected.empty()) {
            EXPECT_EQ(writer.write(value), c.expected) << c.body.left(40).toStdString();
        }
    }
}

TEST(HttpJsonParsing, MutatedRepliesNeverThrowOrCrash)
{
    const QByteArray original = R"({"status":"ok","report":{"id":42,"files":["a.txt","b.txt"],"ratio":0.5,"ok":true}})";
    // The fixed seed gives the same mutations on every run, so a failing round can be repeated.
    std::mt19937 random(108);
    int objects = 0;
    for (int round = 0; round < 500; ++round) {
        QByteArray bytes = original;
        if (round % 3 == 0) {
            // Every third round cuts the text to between 0 and size - 1 bytes, so an empty reply
            // can occur too.
            bytes.truncate(static_cast<int>(random() % static_cast<unsigned>(bytes.size())));
        } else {
            // The other rounds overwrite up to three bytes with random values, which may also be
            // invalid UTF-8 or zero.
            for (int flips = 0; flips < 3; ++flips)
                bytes[static_cast<int>(random() % static_cast<unsigned>(bytes.size()))] = static_cast<char>(random());
        }
        JsonVal value;
        EXPECT_NO_THROW(value = HttpJsonRequest::parse(bytes));
        if (value.isObject())
            ++objects;
    }
    // Some replies must still parse to an object; otherwise a parser that always returned null
    // would pass all rounds.
    EXPECT_GT(objects, 0);
}
