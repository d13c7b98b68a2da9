// The live-link client registry over the real library: registration rules,
// routing by id, and a second life after shutdown.
#include "livelink/Framework.h"
#include "livelink/FrameworkExport.h"
#include "livelink/FrameworkSystem.h"

#include "link/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

using namespace Tev::Link;
using LinkTest::RawPeer;
using LinkTest::ScopedDataHome;
using LinkTest::WireMessage;

namespace {

struct Call {
    const char* handler;
    std::uint32_t context;
    std::string text;
};

// Guards g_calls, which the handlers append to while the test thread is still polling it through
// waitForCalls.
std::mutex g_callMutex;
std::vector<Call> g_calls;

// The text is copied into a std::string, so a recorded call stays valid after the caller's buffer
// is gone. It must not be null.
void record(const char* handler, std::uint32_t context, const char* text)
{
    std::lock_guard<std::mutex> guard(g_callMutex);
    g_calls.push_back({handler, context, text});
}

// Returns copies in the order the calls came in, so a test can index the result without holding
// the lock. The handler tag is compared by content, not by pointer.
std::vector<Call> callsOf(const std::string& handler)
{
    std::lock_guard<std::mutex> guard(g_callMutex);
    std::vector<Call> found;
    for (const Call& call : g_calls) {
        if (handler == call.handler)
            found.push_back(call);
    }
    return found;
}

// g_calls outlives each test, so a test that counts calls has to clear it first or it would see
// those of an earlier one.
void clearCalls()
{
    std::lock_guard<std::mutex> guard(g_callMutex);
    g_calls.clear();
}

void onLoad(std::uint32_t context, const std::uint32_t*, const char* text) { record("load", context, text); }
void onUpdate(std::uint32_t context, const std::uint32_t*, const char* text) { record("update", context, text); }
void onEstablished(std::uint32_t context, const std::uint32_t*, const char* text) { record("established", context, text); }
void onClosed(std::uint32_t context, const std::uint32_t*, const char* text) { record("closed", context, text); }
void onLoadElsewhere(std::uint32_t context, const std::uint32_t*, const char* text) { record("elsewhere", context, text); }

// Returns as soon as at least count calls are there, so a surplus call passes unnoticed; tests
// that need an exact number check it separately. The lock is released between polls, which lets
// handlers record.
bool waitForCalls(const std::string& handler, std::size_t count)
{
    return LinkTest::waitUntil([&] { return callsOf(handler).size() >= count; });
}

// A fixture module pair with every handler set.
struct Modules {
    Framework::Export exportModule;
    Framework::System systemModule;

    Modules()
    {
        exportModule.loadHandler = &onLoad;
        exportModule.updateHandler = &onUpdate;
        systemModule.connectionEstablishedHandler = &onEstablished;
        systemModule.connectionClosedHandler = &onClosed;
    }

    // Stops at the first refusal: if the export module is turned down, the system module is not
    // tried.
    bool registerBoth()
    {
        return Framework::registerApplication(&exportModule) && Framework::registerApplication(&systemModule);
    }
};

// Learns the port by comparing the port folder before and after opening, since the call itself
// yields only a context. Entries are named by port number: with "40001" before and "40001",
// "40002" after, the result is 40002. Zero means that opening failed or no new entry appeared.
unsigned openAndFindPort(const ScopedDataHome& home)
{
    const std::vector<std::string> before = home.portFolderEntries();
    std::uint32_t context = 0;
    if (!Framework::openDefaultTcp(&context))
        return 0;
    for (const std::string& name : home.portFolderEntries()) {
        if (std::find(before.begin(), before.end(), name) == before.end())
            return static_cast<unsigned>(std::stoul(name));
    }
    return 0;
}

// Runs in a child process and reports through its exit code, one bit for each check: 0 means all
// went as expected, and 10 would mean that the null name (2) and the late registration (8) were
// both accepted. std::_Exit ends the process without running static destructors or atexit
// handlers.
[[noreturn]] void exitAfterFailedLibraryInit()
{
    Modules modules;
    int failures = modules.registerBoth() ? 0 : 1;
    failures += Framework::init(nullptr) ? 2 : 0; // the library refuses a null name
    // A valid name is refused too once an init has failed, and so are registration and shutdown
    // after it.
    failures += Framework::init("Again") ? 4 : 0;
    failures += Framework::registerApplication(&modules.exportModule) ? 8 : 0;
    failures += Framework::shutdown() ? 16 : 0;
    std::_Exit(failures);
}

} // namespace

TEST(LiveLinkFramework, MessageIdsOrderWordByWordAsUnsigned)
{
    using Framework::MessageId;
    struct Case {
        MessageId lower;
        MessageId higher;
    };
    // The first differing word decides: in the first row 1 < 2 settles it although the remaining
    // words of the lower id are at their maximum. The third row differs in its last word alone, so
    // a comparison that stopped early would find the two equal.
    const Case cases[] = {
        {{{1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}}, {{2, 0, 0, 0}}},
        {{{0x7FFFFFFFu, 0, 0, 0}}, {{0x80000000u, 0, 0, 0}}}, // unsigned, not signed
        {{{5, 5, 5, 4}}, {{5, 5, 5, 5}}},
        {Framework::MessageIds::ConnectionEstablished, Framework::MessageIds::ConnectionClosed},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.lower < c.higher);
        EXPECT_FALSE(c.higher < c.lower);
        EXPECT_NE(c.lower, c.higher);
    }
    EXPECT_EQ(Framework::MessageIds::LoadArchive, Framework::MessageIds::LoadArchive);
}

TEST(LiveLinkFramework, RoutesEachMessageToItsModuleHandler)
{
    ScopedDataHome home;
    clearCalls();
    Modules modules;
    ASSERT_TRUE(modules.registerBoth());
    // A module that is already registered is refused, as is a null pointer.
    EXPECT_FALSE(Framework::registerApplication(&modules.exportModule));
    EXPECT_FALSE(Framework::registerApplication(nullptr));
    ASSERT_TRUE(Framework::init("Crucivel Test"));
    EXPECT_FALSE(Framework::init("Twice"));

    // Registration is closed once init has succeeded, even for a module not seen before.
    Framework::System lateModule;
    EXPECT_FALSE(Framework::registerApplication(&lateModule));

    const unsigned port = openAndFindPort(home);
    ASSERT_NE(port, 0u);
    // The Unix-socket calls report failure even in an initialised framework that has a TCP
    // listener open.
    EXPECT_FALSE(Framework::broadcastUnix());
    std::uint32_t unused = 0;
    EXPECT_FALSE(Framework::openDefaultUnix(&unused));

    RawPeer peer;
    ASSERT_TRUE(LinkTest::connectAndGreet(&peer, port, "Exporter"));
    // This hello comes on top of the greeting made while connecting, which is why two established
    // calls are awaited below.
    ASSERT_TRUE(peer.send(LinkTest::wireMessage(0x03C9, LinkTest::kHelloId, "Exporter")));
    // Sent ahead of the load and update messages on the same connection, so a wrongly routed call
    // would be recorded before the update that the test waits for.
    ASSERT_TRUE(peer.send(LinkTest::wireMessage(0x03C9, {1, 2, 3, 4}, "nobody handles this")));
    ASSERT_TRUE(peer.send(LinkTest::wireMessage(0x03C9, LinkTest::kLoadArchiveId, "/data/a.vgrar")));
    const Framework::MessageId update = Framework::MessageIds::UpdateArchive;
    ASSERT_TRUE(peer.send(LinkTest::wireMessage(0x03C9, {update.w[0], update.w[1], update.w[2], update.w[3]},
                                                "/data/b.vgrar")));
    ASSERT_TRUE(waitForCalls("update", 1));
    ASSERT_TRUE(waitForCalls("established", 2));

    const std::vector<Call> established = callsOf("established");
    EXPECT_EQ(established[0].text, "Exporter");
    EXPECT_EQ(established[1].text, "Exporter");
    ASSERT_EQ(callsOf("load").size(), 1u);
    EXPECT_EQ(callsOf("load")[0].text, "/data/a.vgrar");
    // Equal contexts tie the load to the connection that was announced as established.
    EXPECT_EQ(callsOf("load")[0].context, established[0].context);
    EXPECT_EQ(callsOf("update")[0].text, "/data/b.vgrar");

    peer.close();
    ASSERT_TRUE(waitForCalls("closed", 1));
    EXPECT_EQ(callsOf("closed")[0].text, "Exporter");
    {
        // Reads g_calls directly because the total over all handlers matters: two established, one
        // load, one update and one closed make 5.
        std::lock_guard<std::mutex> guard(g_callMutex);
        EXPECT_EQ(g_calls.size(), 5u); // the unknown id reached nobody
    }
    EXPECT_TRUE(Framework::shutdown());
    EXPECT_FALSE(Framework::shutdown());
}

// Two modules claim the same id. The order of the registerApplication calls does not settle the
// owner, and the compiler may place the two locals either way round, so the expected winner is
// worked out from their addresses.
TEST(LiveLinkFramework, LaterRegistrationOfAnIdWins)
{
    ScopedDataHome home;
    clearCalls();
    Framework::Export first;
    first.loadHandler = &onLoad;
    Framework::Export second;
    second.loadHandler = &onLoadElsewhere;
    ASSERT_TRUE(Framework::registerApplication(&first));
    ASSERT_TRUE(Framework::registerApplication(&second));
    ASSERT_TRUE(Framework::init("Crucivel Test"));

    // Modules register in address order; the one registered last owns the id.
    const char* winner = &first < &second ? "elsewhere" : "load";
    const Framework::MessageId load = Framework::MessageIds::LoadArchive;
    Framework::dispatch(3, load.words(), "/x.vgrar");
    const Framework::MessageId unknown{{9, 9, 9, 9}};
    Framework::dispatch(3, unknown.words(), "ignored");
    // dispatch runs the handler before it returns, so no wait is needed. One call for the winner
    // and one in total together prove that the loser got none.
    EXPECT_EQ(callsOf(winner).size(), 1u);
    EXPECT_EQ(callsOf("load").size() + callsOf("elsewhere").size(), 1u);
    ASSERT_TRUE(Framework::shutdown());

    // Shutdown erased the ids: nothing is routed any more.
    Framework::dispatch(3, load.words(), "/y.vgrar");
    // The count stays at 1, so the second dispatch was dropped without a call.
    EXPECT_EQ(callsOf("load").size() + callsOf("elsewhere").size(), 1u);
}

// Shutdown forgets the registrations but leaves the module objects usable: the same pair is
// registered again for the last life, and its handlers, set once in the constructor, still work.
TEST(LiveLinkFramework, SecondLifeAfterShutdownNeedsNewRegistration)
{
    ScopedDataHome home;
    clearCalls();
    Modules modules;
    ASSERT_TRUE(modules.registerBoth());
    ASSERT_TRUE(Framework::init("First Life"));
    ASSERT_TRUE(Framework::shutdown());

    // Without registering again, the new life routes nothing.
    ASSERT_TRUE(Framework::init("Unregistered Life"));
    const Framework::MessageId load = Framework::MessageIds::LoadArchive;
    Framework::dispatch(0, load.words(), "/lost.vgrar");
    EXPECT_TRUE(callsOf("load").empty());
    ASSERT_TRUE(Framework::shutdown());

    ASSERT_TRUE(modules.registerBoth());
    ASSERT_TRUE(Framework::init("Second Life"));
    const unsigned port = openAndFindPort(home);
    RawPeer peer;
    ASSERT_TRUE(LinkTest::connectAndGreet(&peer, port, "Sender"));
    ASSERT_TRUE(peer.send(LinkTest::wireMessage(0x03C9, LinkTest::kLoadArchiveId, "/again.vgrar")));
    ASSERT_TRUE(waitForCalls("load", 1));
    EXPECT_EQ(callsOf("load")[0].text, "/again.vgrar");
    ASSERT_TRUE(Framework::shutdown());
}

TEST(LiveLinkFramework, SendsLoadArchiveAsFlagsLengthIdWordsAndPath)
{
    ScopedDataHome home;
    Modules modules;
    ASSERT_TRUE(modules.registerBoth());
    ASSERT_TRUE(Framework::init("Sender"));
    // The roles are swapped here: the raw peer listens and the framework connects to it.
    RawPeer listener;
    const unsigned port = listener.listenAnyPort();
    std::uint32_t context = 0;
    ASSERT_TRUE(Framework::connectTcp(static_cast<std::uint16_t>(port), &context));
    ASSERT_TRUE(listener.accept());
    // The framework's own hello arrives first and has to be taken off the stream, or its bytes
    // would stand at the front of those compared below.
    WireMessage hello;
    ASSERT_TRUE(listener.receiveMessage(&hello));
    ASSERT_TRUE(Framework::Export::sendLoadArchive(context, "/m.vgrar"));
    std::vector<unsigned char> bytes;
    // 24 bytes of header (2 flags, 2 reserved, 4 length, 16 id) plus the 8 characters of
    // "/m.vgrar".
    ASSERT_TRUE(listener.receive(&bytes, 24 + 8));
    EXPECT_EQ(bytes, LinkTest::wireMessage(0x03C9, LinkTest::kLoadArchiveId, "/m.vgrar"));
    ASSERT_TRUE(Framework::shutdown());
}

TEST(LiveLinkFramework, FailedLibraryInitBlocksTheRegistry)
{
    // The death test keeps the failed state in a child process, away from the other tests. Code 0
    // requires every check bit to be clear, and the empty pattern accepts whatever is written to
    // the standard error.
    EXPECT_EXIT(exitAfterFailedLibraryInit(), ::testing::ExitedWithCode(0), "");
}
