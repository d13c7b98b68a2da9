// The statistics client against a collector on 127.0.0.1: the stored visitor
// record, the query items of an event hit, and the bounded wait at destruction.
#include "statistics/GoogleAnalytics.h"
#include "statistics/GoogleAnalyticsImpl.h"

#include "StatisticsTestSupport.h"
#include "network/EndlessHttpServer.h"
#include "network/NetworkTestSupport.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>

#include "support/Control.h"

#include <gtest/gtest.h>

namespace {

using Tev::Analytics::GoogleAnalytics;
using Tev::Analytics::VisitorRecord;
using Tev::NetTest::HttpRequestRecord;
using Tev::NetTest::HttpResponse;
using Tev::NetTest::TestHttpServer;
using Tev::StatisticsTest::hitItem;
using Tev::StatisticsTest::hitItems;

// Drives the statistics client against a server in the test process and judges it from two sides:
// the requests the server recorded and the visitor record left in the settings. SetUp puts the
// server's origin in the settings before a test makes its client. Every test gets a fresh store,
// so its first client counts visit 1 unless the test stored a record beforehand. The settings
// member is declared after the server and so goes first, which takes the collector's address out
// of use before the server stops. Timed tests widen their upper bounds by the lateness a control
// measured.
class GoogleAnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tev::NetTest::clearProxyEnvironment();
        ASSERT_TRUE(server.isListening());
        settings.set(Tev::Analytics::statisticsCollectorKey(), server.origin());
    }

    // Reads the record through the same store the client writes to. The group must be closed
    // again: left open, it would prefix the keys of whoever uses the store next.
    VisitorRecord storedRecord()
    {
        settings.store().beginGroup(QStringLiteral("session/analytics"));
        const QByteArray bytes = settings.store().value(QStringLiteral("usercookie")).toByteArray();
        settings.store().endGroup();
        return Tev::Analytics::readVisitorRecord(bytes);
    }

    TestHttpServer server;
    Tev::StatisticsTest::ScopedStatisticsSettings settings;
};

TEST_F(GoogleAnalyticsTest, EachConstructionCountsOneVisit)
{
    // Visit times are whole seconds, so the time taken before and the time read after the
    // construction enclose the stored one, ends included.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    { GoogleAnalytics first(QStringLiteral("site.test"), QStringLiteral("UA-1")); }
    const VisitorRecord firstRun = storedRecord();
    EXPECT_EQ(firstRun.visitCount, 1);
    EXPECT_GE(firstRun.currentVisit, before);
    EXPECT_LE(firstRun.currentVisit, QDateTime::currentSecsSinceEpoch());
    // A first visit has no history: its own time serves as the visitor's id, in decimal, and as
    // the first and previous visit too.
    EXPECT_EQ(firstRun.visitorId, QString::number(firstRun.currentVisit));
    EXPECT_EQ(firstRun.firstVisit, firstRun.currentVisit);
    EXPECT_EQ(firstRun.previousVisit, firstRun.currentVisit);

    { GoogleAnalytics second(QStringLiteral("site.test"), QStringLiteral("UA-1")); }
    const VisitorRecord secondRun = storedRecord();
    EXPECT_EQ(secondRun.visitCount, 2);
    EXPECT_EQ(secondRun.visitorId, firstRun.visitorId);
    EXPECT_EQ(secondRun.firstVisit, firstRun.firstVisit);
    // The times move up by one place: what was the current visit becomes the previous one.
    EXPECT_EQ(secondRun.previousVisit, firstRun.currentVisit);
    // Both constructions can fall within the same second, so equal times are right here.
    EXPECT_GE(secondRun.currentVisit, firstRun.currentVisit);
}

TEST_F(GoogleAnalyticsTest, ShortOrDamagedRecordsGiveEmptyFieldsAndStillCount)
{
    VisitorRecord full;
    full.visitorId = QStringLiteral("12345");
    full.firstVisit = 10;
    full.previousVisit = 20;
    full.currentVisit = 30;
    full.visitCount = 7;
    const QByteArray bytes = Tev::Analytics::writeVisitorRecord(full);
    // Three kinds of damage: almost nothing left, the last four bytes gone, and bytes that were
    // never a record.
    for (const QByteArray& stored : {bytes.left(2), bytes.left(bytes.size() - 4), QByteArray("\xff\xff\xff\xff garbage")}) {
        SCOPED_TRACE(stored.toHex().toStdString());
        settings.set(QStringLiteral("session/analytics/usercookie"), stored);
        { GoogleAnalytics client(QStringLiteral("site.test"), QStringLiteral("UA-1")); }
        const VisitorRecord record = storedRecord();
        // Only these lower bounds hold for all three inputs, as the fields that survive differ
        // between them.
        EXPECT_GE(record.visitCount, 1);
        EXPECT_GT(record.currentVisit, 0);
    }
    // A record cut before its count keeps the earlier fields and counts from 0.
    settings.set(QStringLiteral("session/analytics/usercookie"), bytes.left(bytes.size() - 4));
    { GoogleAnalytics client(QStringLiteral("site.test"), QStringLiteral("UA-1")); }
    const VisitorRecord record = storedRecord();
    EXPECT_EQ(record.visitorId, full.visitorId);
    // The stored current visit, 30, has moved into the previous one and the old 20 is dropped. The
    // count is 0 + 1, not 7 + 1.
    EXPECT_EQ(record.previousVisit, 30);
    EXPECT_EQ(record.visitCount, 1);
}

TEST(VisitorRecordTest, TruncatedAndMutatedRecordsReadWithoutHarm)
{
    VisitorRecord full;
    full.visitorId = QStringLiteral("1765432100");
    full.firstVisit = 1765432100;
    full.previousVisit = 1765432200;
    full.currentVisit = 1765432300;
    full.visitCount = 12;
    const QByteArray bytes = Tev::Analytics::writeVisitorRecord(full);
    const VisitorRecord same = Tev::Analytics::readVisitorRecord(bytes);
    EXPECT_EQ(same.visitorId, full.visitorId);
    EXPECT_EQ(same.visitCount, full.visitCount);
    // Tries each cut from no bytes up to one short of the whole. The results are dropped, since
    // the point is that reading returns at all.
    for (int length = 0; length < bytes.size(); ++length)
        (void)Tev::Analytics::readVisitorRecord(bytes.left(length));
    // A fixed seed gives the same mutations on each run, so a failing round can be repeated.
    quint32 seed = 12345;
    for (int round = 0; round < 500; ++round) {
        QByteArray mutated = bytes;
        // One to four writes a round: round 0 makes one, round 3 four, round 4 one again.
        for (int flips = 0; flips < 1 + round % 4; ++flips) {
            // Unsigned arithmetic wraps at 32 bits. The first step gives 87628868, which writes
            // the value 5 (its top byte) at that number modulo the record's size.
            seed = seed * 1664525u + 1013904223u;
            mutated[static_cast<int>(seed % static_cast<quint32>(mutated.size()))] = static_cast<char>(seed >> 24);
        }
        const VisitorRecord record = Tev::Analytics::readVisitorRecord(mutated);
        // An id cannot hold more characters than the input has bytes; a damaged length taken at
        // its word would break this.
        EXPECT_LE(record.visitorId.size(), mutated.size());
    }
}

TEST_F(GoogleAnalyticsTest, EventHitCarriesTheLegacyQueryItemsInOrder)
{
    struct Case {
        QString label;
        QString event;
    };
    // An empty label leaves out its star as well, so no trailing separator remains.
    const Case cases[] = {
        {QStringLiteral("with space"), QStringLiteral("5(Global*Launch*with space)(3)")},
        {QString(), QStringLiteral("5(Global*Launch)(3)")},
    };
    // The server's count runs on across the cases, so the second case waits for two requests.
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.toStdString());
        GoogleAnalytics client(QStringLiteral("site.test"), QStringLiteral("UA-77"));
        client.trackEvent(QStringLiteral("Global"), QStringLiteral("Launch"), c.label, 3);
        ++expected;
        ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == expected; }));
        const HttpRequestRecord hit = server.requests().back();
        EXPECT_EQ(hit.method, "GET");
        EXPECT_TRUE(hit.target.startsWith("/__utm.gif?")) << hit.target.toStdString();
        QStringList keys;
        for (const auto& item : hitItems(hit))
            keys << item.first;
        EXPECT_EQ(keys, (QStringList{"utmwv", "utmn", "utmcs", "utmsc", "utmul", "utmje", "utmfl", "utmdt", "utmhn",
                                     "utmr", "utmt", "utme", "utmac", "utmcc"}));
        EXPECT_EQ(hitItem(hit, "utmwv"), "1.3");
        // The value of this item is not fixed, so only its form is checked.
        bool isNumber = false;
        hitItem(hit, "utmn").toULongLong(&isNumber);
        EXPECT_TRUE(isNumber);
        EXPECT_EQ(hitItem(hit, "utmcs"), "ISO-8859-1");
        EXPECT_EQ(hitItem(hit, "utmsc"), "24-bit");
        // The expected value is the language's English name, such as "French", not a code such as
        // "fr".
        EXPECT_EQ(hitItem(hit, "utmul"), QLocale::languageToString(QLocale::system().language()));
        EXPECT_EQ(hitItem(hit, "utmdt"), "Dummy");
        EXPECT_EQ(hitItem(hit, "utmhn"), "site.test");
        EXPECT_EQ(hitItem(hit, "utmt"), "event");
        EXPECT_EQ(hitItem(hit, "utme"), c.event);
        EXPECT_EQ(hitItem(hit, "utmac"), "UA-77");
        // Read anew for each case, because each client counts a visit: the item ends in .1 for the
        // first case and .2 for the second.
        const VisitorRecord v = storedRecord();
        EXPECT_EQ(hitItem(hit, "utmcc"), QStringLiteral("__utma=1.%1.%2.%3.%4.%5")
                                             .arg(v.visitorId)
                                             .arg(v.firstVisit)
                                             .arg(v.previousVisit)
                                             .arg(v.currentVisit)
                                             .arg(v.visitCount));
        EXPECT_EQ(hit.header("user-agent"),
                  "Mozilla/5.0 (Windows NT unknown) AppleWebKit/0.0 (KHTML, like Gecko) Safari/0.0");
    }
}

TEST_F(GoogleAnalyticsTest, NothingLeavesWithoutACollector)
{
    settings.set(Tev::Analytics::statisticsCollectorKey(), QString());
    {
        GoogleAnalytics client(QStringLiteral("site.test"), QStringLiteral("UA-1"));
        client.trackEvent(QStringLiteral("Global"), QStringLiteral("Launch"), QString(), 0);
        // A hit that must not come cannot be waited for, so the test gives it a fixed time to
        // arrive.
        Tev::NetTest::spin(300);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// A hit still out gets about two seconds when the application quits. The
// client's destruction itself processes no event: it goes with the QML
// engine, and what events ran in the middle of that destruction reached
// objects half destroyed (the 3D view's renderer: a pure virtual call).
TEST_F(GoogleAnalyticsTest, QuitWaitsAboutTwoSecondsForASilentCollectorAndDestructionProcessesNoEvent)
{
    // The request is taken and recorded but gets no answer, which keeps the hit pending.
    server.setHandler([](const HttpRequestRecord&) {
        HttpResponse response;
        response.silent = true;
        return response;
    });
    auto client = std::make_unique<GoogleAnalytics>(QStringLiteral("site.test"), QStringLiteral("UA-1"));
    client->trackEvent(QStringLiteral("Global"), QStringLiteral("Close"), QString(), 0);
    // The clock may start only once the hit is out, or the time to connect would count as waiting.
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == 1; }));
    QElapsedTimer clock;
    clock.start();
    // Beside a control: the time the machine kept the process from running
    // adds to the bound.
    Tev::Test::Control control;
    // Exit has to be called from inside the loop: before exec() it would have no effect.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    control.stop();
    // The lower bound shows that the hit was waited for, with 100 ms to spare for timers; the
    // upper one that the wait ends without an answer.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 4000 + control.totalLateness().count()) << control.describe();

    // The posted call goes with its context at the end of the test, run or
    // not, so that no later test's events run it.
    bool posted = false;
    // Declared after the flag and so destroyed before it, which keeps the lambda from writing to a
    // variable that is gone.
    QObject context;
    // Due at once, so any event processing during the destruction would run it and set the flag.
    QTimer::singleShot(0, &context, [&posted] { posted = true; });
    clock.restart();
    Tev::Test::Control destruction;
    client.reset();
    destruction.stop();
    EXPECT_FALSE(posted) << "the client's destruction processed the application's events";
    // Too short for another wait of two seconds, unless the machine itself was late.
    EXPECT_LT(clock.elapsed(), 1000 + destruction.totalLateness().count()) << destruction.describe();
}

TEST_F(GoogleAnalyticsTest, DestructionReturnsAtOnceWhenRepliesAreIn)
{
    auto client = std::make_unique<GoogleAnalytics>(QStringLiteral("site.test"), QStringLiteral("UA-1"));
    client->trackEvent(QStringLiteral("Global"), QStringLiteral("Close"), QString(), 0);
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return server.requestCount() == 1; }));
    // A counted request says only that the hit arrived; the answer still needs events to run
    // before the client has it.
    Tev::NetTest::spin(200);
    QElapsedTimer clock;
    clock.start();
    Tev::Test::Control control;
    client.reset();
    control.stop();
    EXPECT_LT(clock.elapsed(), 1000 + control.totalLateness().count()) << control.describe();
}

// The largest size the kernel lets a TCP socket's send ("tcp_wmem") or
// receive ("tcp_rmem") buffer grow to.
qint64 largestSocketBuffer(const char* name)
{
    QFile file(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(name));
    // Without the file the buffer counts as 0, and the caller's bound becomes stricter.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The line holds the least, default and largest size, parted by tabs that simplified() turns
    // into spaces. "4096 16384 4194304" gives 4194304; a line with fewer numbers gives 0.
    return file.readAll().simplified().split(' ').value(2).toLongLong();
}

// The collector's answer is never used, and an endless one is taken in only
// up to a small bound and then dropped: the hit ends and nothing piles up.
TEST_F(GoogleAnalyticsTest, AnEndlessReplyIsCutOffAtASmallBound)
{
    Tev::NetTest::EndlessHttpServer endless;
    ASSERT_TRUE(endless.isListening());
    // Replaces the ordinary server's address from SetUp before the client is made.
    settings.set(Tev::Analytics::statisticsCollectorKey(), endless.origin());
    // The inner class is used directly, as the test asks it for its pending replies.
    GoogleAnalytics::Impl client(QStringLiteral("site.test"), QStringLiteral("UA-1"));
    client.trackEvent(QStringLiteral("Global"), QStringLiteral("Open"), QString(), 0);
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return client.pendingReplies() == 0; }, 60000));
    // The client's end is done first; the server's count of bytes is final only when it has seen
    // the connection close as well.
    ASSERT_TRUE(Tev::NetTest::waitFor([&] { return endless.closedByClient() == 1; }, 60000));
    // A hit that was cut off is not sent again over a second connection.
    EXPECT_EQ(endless.connections(), 1);
    // Besides the bound, at most what the kernel's buffers of the two ends of
    // the connection hold: they grow to their largest while the client reads.
    EXPECT_LE(endless.bytesWritten(), GoogleAnalytics::Impl::maximumReplySize * 2 + largestSocketBuffer("tcp_wmem") +
                                          largestSocketBuffer("tcp_rmem") + 64 * 1024);
}

} // namespace
