// The release notes of the newest version, downloaded from a feed served on
// 127.0.0.1, their failures, and the version comparison.
#include "OnlineServicesTestSupport.h"
#include "network/NetworkTestSupport.h"
#include "network/TestHttpServer.h"

#include "news/AppUtilsLogger.h"
#include "news/NewsDatabaseReader.h"
#include "news/ReleaseNotes.h"

#include "network/NetworkService.h"

#include "support/Control.h"
#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using Tev::AppUtils::isVersionNewer;
using Tev::AppUtils::normalizeVersion;
using Tev::AppUtils::releaseNotes;
using Tev::AppUtils::releaseNotesFromFeed;
using Tev::NetTest::HttpRequestRecord;
using Tev::NetTest::HttpResponse;
using Tev::NetTest::TestHttpServer;
using Tev::Test::LogCapture;
using Tevqt::News::NewsDatabaseReader;

namespace {

// Nothing here reports a file that cannot be opened: it gives an empty array, and only the
// expectations on the resulting notes reveal that the fixture is missing.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(TEV_TEST_DATA_DIR "/app/news/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A section is its title, a list and a line break, and a section left without items still gets its
// empty list. The newline before the second closing item tag belongs to the expected text, since
// the comparison is exact.
const QString expectedHtml = QStringLiteral("New features<ul><li>Colour variations</li><li>Faster <b>export</b>\n</li></ul><br/>"
                                            "Fixes<ul></ul><br/>"
                                            "Known issues<ul></ul><br/>");

// releaseNotes() takes no argument, so the application settings are what leads it to the local
// server. A test changes what the server answers with serve(), calls releaseNotes(), then compares
// the pair it returns (HTML first, version second) and the captured log.
class ReleaseNotesTest : public ::testing::Test {
protected:
    // Besides the framework's call before each test, the table of failures calls this again for
    // each case, so it must be repeatable: it has to bring back the service, the host and the good
    // feed whatever the last case changed.
    void SetUp() override
    {
        ASSERT_NE(Tev::NetTest::ensureNetworkService(), nullptr);
        ASSERT_TRUE(server.isListening());
        settings.setChangelogHost(server.origin() + QStringLiteral("/"));
        serve(fixture(QStringLiteral("releasenotes.xml")));
    }

    // The answer is the same for any path, so a wrong address would still get the feed. That is
    // why the first test compares the recorded target as well.
    void serve(const QByteArray& body, int status = 200)
    {
        // Body and status are captured by value because the handler runs after serve() has
        // returned, when a temporary such as the fixture's bytes is gone.
        server.setHandler([body, status](const HttpRequestRecord&) {
            HttpResponse response;
            response.status = status;
            response.body = body;
            return response;
        });
    }

    // Matches one severity exactly, not that severity and above, and keeps the order of logging,
    // so a comparison with a list also checks the order.
    std::vector<std::string> messages(int severity) const
    {
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            if (line.severity == severity)
                found.push_back(line.message);
        }
        return found;
    }

    // Members are destroyed in reverse order: the log capture goes first, then the settings, and
    // the server last, so it is still there while the other two clean up.
    TestHttpServer server;
    Tev::NetTest::ScopedApplicationSettings settings;
    LogCapture log{Tev::AppUtils::appUtilsLogger()};
};

using Messages = std::vector<std::string>;

} // namespace

// The fixture holds damaged nodes on purpose. Each costs one warning and no error, and the rest of
// the group is still formatted.
TEST_F(ReleaseNotesTest, TheNewestGroupOfTheFeedIsFormatted)
{
    const QPair<QString, QString> notes = releaseNotes();
    EXPECT_EQ(notes.second, QStringLiteral("2020.1.0"));
    EXPECT_EQ(notes.first, expectedHtml);
    EXPECT_EQ(messages(Tev::Logger::Error), Messages{});
    EXPECT_EQ(messages(Tev::Logger::Warning),
              (Messages{"Invalid group node in the changelog", "Empty line in a release note",
                        "Empty section in a release note", "Invalid item in a release note"}));

    // The size is asserted first because the next lines index the first record. It also shows that
    // one call makes exactly one request.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/sorbex-crucivel/newsdb-en_US-v2.xml");
}

TEST_F(ReleaseNotesTest, AnotherThreadWaitsWhileTheMainThreadCarriesTheRequest)
{
    QPair<QString, QString> notes;
    bool finished = false;
    std::thread caller([&] {
        notes = releaseNotes();
        finished = true;
    });
    // The request lives on this thread, which must keep its event loop going.
    const bool done = Tev::NetTest::waitFor([&] { return server.requestCount() == 1; }, 5000);
    // The reply has to be handled by this thread's event loop. The spin gives it time to arrive
    // and reach the caller, since join() blocks without running events.
    Tev::NetTest::spin(200);
    // Joining comes before any assertion: a fatal one would leave the test with the thread still
    // joinable, which terminates the program. It also makes the plain variables written by the
    // thread readable here without a lock.
    caller.join();
    EXPECT_TRUE(done);
    ASSERT_TRUE(finished);
    EXPECT_EQ(notes.second, QStringLiteral("2020.1.0"));
    EXPECT_EQ(notes.first, expectedHtml);
}

TEST_F(ReleaseNotesTest, AFeedThatCannotBeHadIsNoChangelog)
{
    // A case is a change made on top of a working set-up, with the number of requests the server
    // should then see.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int expectedRequests;
    };
    // The first four cases reach the server and fail on its answer; the last two fail before
    // anything is sent. The oversized body is exactly one byte above the limit.
    const Case cases[] = {
        {"status 404", [this] { serve(fixture(QStringLiteral("releasenotes.xml")), 404); }, 1},
        {"status 302 without a target", [this] { serve("", 302); }, 1},
        {"bad XML", [this] { serve("<newsdb version=\"2\"><news>"); }, 1},
        {"too large", [this] { serve(QByteArray(Tev::AppUtils::maximumReleaseNotesFeedSize + 1, ' ')); }, 1},
        {"no changelog host", [this] { settings.setChangelogHost(QString()); }, 0},
        {"no network service", [] { Tev::NetUtils::NetworkService::destroy(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case, for instance the empty host, so that each failure has a single
        // cause.
        SetUp();
        // One server lives through the whole loop, so a case is judged by how much the count grew
        // and not by its total.
        const int before = server.requestCount();
        c.arrange();
        // Cleared after the arrangement, so that only what releaseNotes() itself logs is compared.
        log.clear();
        const QPair<QString, QString> notes = releaseNotes();
        EXPECT_TRUE(notes.first.isEmpty());
        EXPECT_TRUE(notes.second.isEmpty());
        EXPECT_EQ(messages(Tev::Logger::Error), Messages{"No changelog"});
        EXPECT_EQ(server.requestCount() - before, c.expectedRequests);
    }
    // The last case destroyed the network service; it is created again for the tests that follow
    // in this process.
    EXPECT_NE(Tev::NetUtils::NetworkService::create(), nullptr);
}

TEST_F(ReleaseNotesTest, ASilentServerEndsInTheTimeOut)
{
    server.setHandler([](const HttpRequestRecord&) {
        HttpResponse response;
        response.silent = true;
        return response;
    });
    // The lower bound uses this plain clock and the upper bound uses the control's time. With a
    // time-out of 10000 ms, for example, the call would have to last at least 9450 ms and be
    // answered in under 12000 ms.
    QElapsedTimer clock;
    clock.start();
    Tev::Test::Control control;
    const QPair<QString, QString> notes = releaseNotes();
    control.stop();
    // Qt's coarse timers may fire up to 5% early; the time the machine kept
    // the process from running may make them late.
    EXPECT_GE(clock.elapsed(), Tev::AppUtils::releaseNotesTimeoutMs * 95 / 100 - 50);
    EXPECT_LT(control.answered().count(), Tev::AppUtils::releaseNotesTimeoutMs + 2000) << control.describe();
    EXPECT_TRUE(notes.second.isEmpty());
    EXPECT_EQ(messages(Tev::Logger::Error), Messages{"No changelog"});
}

TEST(ReleaseNotes, EachMalformedTopLevelHasItsError)
{
    struct Case {
        QByteArray xml;
        const char* error;
    };
    // Each document gets one level further than the one before: no record, a record without a
    // document, a document without children, and a document that has a group but no title.
    const Case cases[] = {
        {"<newsdb version=\"2\"/>", "Empty changelog"},
        {"<newsdb version=\"2\"><news type=\"info\"/></newsdb>", "Malformed changelog"},
        {"<newsdb version=\"2\"><news><textDoc/></news></newsdb>", "Empty root node in the changelog"},
        {"<newsdb version=\"2\"><news><textDoc><group title=\"2.1.0\"/></textDoc></news></newsdb>",
         "Invalid root node in the changelog"},
    };
    LogCapture log(Tev::AppUtils::appUtilsLogger());
    for (const Case& c : cases) {
        log.clear();
        const auto feed = NewsDatabaseReader().readData(c.xml, nullptr, QString());
        // The reader accepts all of these documents, so the error checked below comes from
        // releaseNotesFromFeed() and not from parsing.
        ASSERT_NE(feed, nullptr) << c.xml.toStdString();
        const QPair<QString, QString> notes = releaseNotesFromFeed(feed);
        EXPECT_TRUE(notes.first.isEmpty()) << c.error;
        EXPECT_TRUE(notes.second.isEmpty()) << c.error;
        ASSERT_EQ(log.lines().size(), 1u) << c.error;
        EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Error);
        EXPECT_EQ(log.lines()[0].message, c.error);
    }

    // A record whose document is not a composite (only code builds one).
    log.clear();
    auto feed = std::make_shared<Tevqt::News::NewsDatabase>();
    feed->records.push_back(std::make_shared<Tevqt::News::NewsDatabaseRecord>());
    feed->records[0]->document = std::make_shared<Tevqt::News::NewsDocument::Text>();
    EXPECT_TRUE(releaseNotesFromFeed(feed).second.isEmpty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].message, "Invalid node in the changelog");

    log.clear();
    // A null feed gives the same message as a failed download in the tests above.
    EXPECT_TRUE(releaseNotesFromFeed(nullptr).second.isEmpty());
    EXPECT_EQ(log.messages(), std::vector<std::string>{"No changelog"});
}

// Unlike a malformed feed, which yields an empty version and an error, this one is valid: the
// version is "0.0.0" and nothing is logged.
TEST(ReleaseNotes, ATitleWithoutGroupsGivesNoNotesAndTheZeroVersion)
{
    LogCapture log(Tev::AppUtils::appUtilsLogger());
    const auto feed = NewsDatabaseReader().readData(
        "<newsdb version=\"2\"><news><textDoc><title/></textDoc></news></newsdb>", nullptr, QString());
    const QPair<QString, QString> notes = releaseNotesFromFeed(feed);
    EXPECT_TRUE(notes.first.isEmpty());
    EXPECT_EQ(notes.second, QStringLiteral("0.0.0"));
    EXPECT_TRUE(log.lines().empty());
}

TEST(ReleaseNotes, VersionComparisonAcrossYearBasedMajors)
{
    struct Case {
        const char* current;
        const char* candidate;
        bool newer;
    };
    // Majors from 2019 on count from 2018, so 2020.1.0 equals 2.1.0 and neither is newer, while
    // 2018 stays as it is and beats 1. Parts compare as numbers (10 after 9), and with equal parts
    // the longer version is newer. An empty part is skipped, so "1..2" equals "1.2".
    const Case cases[] = {
        {"1.2.3", "2020.1.0", true},
        {"2.1.0", "2020.1.0", false},
        {"2020.1.0", "2.1.0", false},
        {"2020.1.0", "2.1.1", true},
        {"1.2", "1.2.0", true},
        {"1.2.0", "1.2", false},
        {"1.2.3", "1.2.3", false},
        {"1.10.0", "1.9.0", false},
        {"1.9.0", "1.10.0", true},
        {"2018.3.0", "1.0.0", false},
        {"0.0.0", "2019.2.0", true},
        {"0.0.0", "", false},
        {"1.x.0", "1.0.1", true},
        {"1..2", "1.2", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isVersionNewer(QString::fromLatin1(c.current), QString::fromLatin1(c.candidate)), c.newer)
            << c.current << " vs " << c.candidate;

    EXPECT_EQ(normalizeVersion(QStringLiteral("2020.1.0")), QStringLiteral("2.1.0"));
    // Empty parts disappear only when the major is converted; "1..2" below comes back unchanged.
    EXPECT_EQ(normalizeVersion(QStringLiteral("2019..2.")), QStringLiteral("1.2"));
    EXPECT_EQ(normalizeVersion(QStringLiteral("2018.3")), QStringLiteral("2018.3"));
    EXPECT_EQ(normalizeVersion(QStringLiteral("1..2")), QStringLiteral("1..2"));
    EXPECT_EQ(normalizeVersion(QString()), QString());
}

TEST(OnlineServicesSettings, TheDownloadPageTakesThePlatformAndDownloadItems)
{
    // Only addresses are built here and nothing is requested. Without settings both are empty, not
    // a default.
    Tev::NetTest::ScopedApplicationSettings settings;
    EXPECT_TRUE(Tev::AppUtils::downloadPageUrl().isEmpty());
    EXPECT_TRUE(Tev::AppUtils::releaseNotesFeedUrl().isEmpty());
    settings.store().setValue(Tev::AppUtils::downloadPageKey(), QStringLiteral("https://download.sorbex.invalid/get"));
    EXPECT_EQ(Tev::AppUtils::downloadPageUrl().toString(),
              QStringLiteral("https://download.sorbex.invalid/get?platform=lin-rpm&download=1"));
    // The two trailing slashes must become one, or the path would start with an empty segment.
    settings.setChangelogHost(QStringLiteral("https://changelog.sorbex.invalid//"));
    EXPECT_EQ(Tev::AppUtils::releaseNotesFeedUrl().toString(),
              QStringLiteral("https://changelog.sorbex.invalid/sorbex-crucivel/newsdb-en_US-v2.xml"));
}
