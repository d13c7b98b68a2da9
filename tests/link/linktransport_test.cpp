// Contexts, the TCP transport and the wire format, checked against raw
// loopback sockets that encode and decode messages on their own.
#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace LinkTest;

TEST(LinkTransport, ListenerAnnouncesItsPortAndCloseRemovesTheMarker)
{
    ScopedDataHome home;
    LinkSession session("ClosingListener");
    ASSERT_EQ(session.initResult(), 0);

    std::uint32_t listener = 99;
    const unsigned port = openListener(home, &listener);
    EXPECT_EQ(listener, 0u);
    ASSERT_NE(port, 0u);
    EXPECT_TRUE(home.hasMarker(port));
    struct stat status {};
    ASSERT_EQ(stat(home.portFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    RawPeer probe;
    ASSERT_TRUE(probe.connectTo(port));
    WireMessage hello; // the probe was accepted into a context of its own
    ASSERT_TRUE(probe.receiveMessage(&hello));
    probe.close();

    EXPECT_EQ(sorbex_link_close_context(listener), 0);
    EXPECT_TRUE(waitUntil([&] { return !home.hasMarker(port); }));
    // The freed port may go to another process at once, so a connect there
    // can succeed; it is just never taken and greeted by this library.
    RawPeer late;
    if (late.connectTo(port)) {
        WireMessage greeting;
        if (late.receiveMessage(&greeting, std::chrono::milliseconds(300))) {
            EXPECT_NE(greeting.text, "ClosingListener");
        }
    }
    // Freed indices go to the back of the free ring: the probe's accepted
    // context had 1, so 2 comes next.
    std::uint32_t next = 0;
    ASSERT_EQ(sorbex_link_open_default_tcp(&next), 0);
    EXPECT_EQ(next, 2u);
}

TEST(LinkTransport, OpenAndConnectFailOnceThirtyTwoContextsAreInUse)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);

    for (std::uint32_t expected = 0; expected < 32; ++expected) {
        std::uint32_t context = 99;
        ASSERT_EQ(sorbex_link_open_default_tcp(&context), 0);
        EXPECT_EQ(context, expected);
    }
    std::uint32_t context = 99;
    EXPECT_EQ(sorbex_link_open_default_tcp(&context), 1);
    EXPECT_EQ(sorbex_link_connect_tcp(1, &context), 1);
    EXPECT_EQ(context, 99u);
    EXPECT_EQ(home.portFolderEntries().size(), 32u);
    EXPECT_EQ(session.shutdown(), 0);
    EXPECT_TRUE(home.portFolderEntries().empty());
}

TEST(LinkTransport, FailedConnectLeavesNoTrace)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);

    const RefusingPort refusing;
    const unsigned deadPort = refusing.port();
    const int descriptors = openDescriptorCount();
    std::uint32_t context = 99;
    EXPECT_EQ(sorbex_link_connect_tcp(static_cast<std::uint16_t>(deadPort), &context), 9);
    EXPECT_EQ(context, 99u);
    EXPECT_EQ(openDescriptorCount(), descriptors);

    // The slot was given back clean: a connect on it behaves like a fresh one.
    RawPeer listener;
    const unsigned port = listener.listenAnyPort();
    ASSERT_EQ(sorbex_link_connect_tcp(static_cast<std::uint16_t>(port), &context), 0);
    ASSERT_TRUE(listener.accept());
    WireMessage hello;
    ASSERT_TRUE(listener.receiveMessage(&hello));
    EXPECT_EQ(hello.flags, 0x03DB);
}

TEST(LinkTransport, ListenerFailsWhenThePortFolderCannotExist)
{
    ScopedDataHome home;
    // A regular file where the data folder should be.
    const std::string blocked = home.root() + "/blocked";
    std::ofstream(blocked) << "x";
    setenv("XDG_DATA_HOME", blocked.c_str(), 1);
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    const int descriptors = openDescriptorCount();
    std::uint32_t context = 99;
    EXPECT_EQ(sorbex_link_open_default_tcp(&context), 1);
    EXPECT_EQ(context, 99u);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(LinkTransport, MessagesGoOutAsBigEndianHeaderThenText)
{
    ScopedDataHome home;
    LinkSession session("Writer");
    ASSERT_EQ(session.initResult(), 0);

    RawPeer listener;
    const unsigned port = listener.listenAnyPort();
    std::uint32_t context = 99;
    ASSERT_EQ(sorbex_link_connect_tcp(static_cast<std::uint16_t>(port), &context), 0);
    ASSERT_TRUE(listener.accept());

    // The system hello comes first, carrying the module name.
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(listener.receive(&bytes, 24 + 6));
    const std::vector<unsigned char> hello = {
        0x03, 0xDB, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x02, 0x57, 0x2B, 0xC5, 0x2D, 0x84, 0x45,
        0x0A, 0x9E, 0x01, 0xD2, 0x2C, 0x66, 0xB1, 0xAB, 0xB1, 'W',  'r',  'i',  't',  'e',  'r'};
    EXPECT_EQ(bytes, hello);

    const std::uint32_t id[4] = {0x72538D04u, 0x276F4254u, 0xA45BD365u, 0x4F705477u};
    ASSERT_EQ(sorbex_link_write_message(context, id, "abc"), 0);
    ASSERT_TRUE(listener.receive(&bytes, 27));
    const std::vector<unsigned char> abc = {
        0x03, 0xC9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x72, 0x53, 0x8D, 0x04, 0x27, 0x6F,
        0x42, 0x54, 0xA4, 0x5B, 0xD3, 0x65, 0x4F, 0x70, 0x54, 0x77, 0x61, 0x62, 0x63};
    EXPECT_EQ(bytes, abc);

    ASSERT_EQ(sorbex_link_write_message(context, id, ""), 0);
    WireMessage empty;
    ASSERT_TRUE(listener.receiveMessage(&empty));
    EXPECT_EQ(empty.flags, 0x03C9);
    EXPECT_EQ(empty.id, kLoadArchiveId);
    EXPECT_EQ(empty.text, "");
}

TEST(LinkTransport, HelloExchangeNamesBothSidesAndCloseReportsThePeer)
{
    ScopedDataHome home;
    LinkSession session("Receiver");
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);

    RawPeer peer;
    ASSERT_TRUE(connectAndGreet(&peer, port, "RawPeer"));

    // One normal hello goes back with the receiver's name ...
    WireMessage reply;
    ASSERT_TRUE(peer.receiveMessage(&reply));
    EXPECT_EQ(reply.flags, 0x03C9);
    EXPECT_EQ(reply.reserved, 0);
    EXPECT_EQ(reply.id, kHelloId);
    EXPECT_EQ(reply.text, "Receiver");
    // ... and the application hears of the peer by its name.
    ASSERT_TRUE(EventLog::waitForCount(kHelloId, 1));
    const Event hello = EventLog::eventsWithId(kHelloId).at(0);
    EXPECT_EQ(hello.text, "RawPeer");
    EXPECT_NE(hello.context, listener);

    // The peer's normal hello reply is an ordinary message: a second hello.
    ASSERT_TRUE(peer.send(wireMessage(0x03C9, kHelloId, "RawPeer")));
    ASSERT_TRUE(EventLog::waitForCount(kHelloId, 2));

    const std::string path = "/home/user/Materials/Brick Wall é.vgrar";
    ASSERT_TRUE(peer.send(wireMessage(0x03C9, kLoadArchiveId, path)));
    ASSERT_TRUE(EventLog::waitForCount(kLoadArchiveId, 1));
    const Event load = EventLog::eventsWithId(kLoadArchiveId).at(0);
    EXPECT_EQ(load.text, path);
    EXPECT_EQ(load.context, hello.context);
    EXPECT_NE(load.thread, std::this_thread::get_id());

    peer.close();
    ASSERT_TRUE(EventLog::waitForCount(kClosedId, 1));
    const Event closed = EventLog::eventsWithId(kClosedId).at(0);
    EXPECT_EQ(closed.context, hello.context);
    EXPECT_EQ(closed.text, "RawPeer");
}

TEST(LinkTransport, HeaderFlagsDecideHowAMessageIsHandled)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);

    struct Case {
        std::uint16_t flags;
        MessageId id;
        bool delivered;
    };
    const MessageId custom{1, 2, 3, 4};
    const std::vector<Case> cases = {
        {0x03C9, custom, true}, // normal
        {0x03CB, custom, true}, // normal: the system bits are incomplete
        {0x03DB, custom, false}, // system message without a handler
        {0x03DB, kClosedId, false}, // the closed notice is not a wire message
        {0xFFFF, custom, false}, // every bit set: a system message again
    };
    for (const Case& c : cases) {
        EventLog::clear();
        RawPeer peer;
        ASSERT_TRUE(peer.connectTo(port));
        WireMessage hello;
        ASSERT_TRUE(peer.receiveMessage(&hello));
        ASSERT_TRUE(peer.send(wireMessage(c.flags, c.id, "payload")));
        // A marker message proves that everything before it was handled.
        ASSERT_TRUE(peer.send(wireMessage(0x03C9, kLoadArchiveId, "marker")));
        ASSERT_TRUE(EventLog::waitForCount(kLoadArchiveId, 1)) << std::hex << c.flags;
        EXPECT_EQ(EventLog::eventsWithId(c.id).size(), c.delivered ? 1u : 0u) << std::hex << c.flags;
    }

    // Flags that fail the validity test leave no way to find the next header:
    // the connection is closed, and nothing reaches the application.
    EventLog::clear();
    RawPeer bad;
    ASSERT_TRUE(bad.connectTo(port));
    WireMessage hello;
    ASSERT_TRUE(bad.receiveMessage(&hello));
    ASSERT_TRUE(bad.send(wireMessage(0x0000, custom, "payload")));
    EXPECT_TRUE(bad.waitForEndOfStream());
    EXPECT_TRUE(EventLog::eventsWithId(custom).empty());
}

TEST(LinkTransport, PeerLeavingBeforeItsHelloGivesNoClosedNotice)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);
    {
        RawPeer peer;
        ASSERT_TRUE(peer.connectTo(port));
        WireMessage hello;
        ASSERT_TRUE(peer.receiveMessage(&hello));
    }
    // The next connection gets the slot again once the first is swept.
    RawPeer next;
    ASSERT_TRUE(connectAndGreet(&next, port, "Next"));
    ASSERT_TRUE(EventLog::waitForCount(kHelloId, 1));
    EXPECT_TRUE(EventLog::eventsWithId(kClosedId).empty());
}

TEST(LinkTransport, ShutdownClosesEverythingAndNotifiesOnWorkerThreads)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);
    RawPeer peer;
    ASSERT_TRUE(connectAndGreet(&peer, port, "Watcher"));
    ASSERT_TRUE(EventLog::waitForCount(kHelloId, 1));
    // A listener opened just before shutdown, perhaps not yet taken by a poller.
    std::uint32_t late = 0;
    const unsigned latePort = openListener(home, &late);
    ASSERT_NE(latePort, 0u);

    const int descriptorsBefore = openDescriptorCount();
    ASSERT_EQ(session.shutdown(), 0);
    // The notice arrived before shutdown returned, from a library thread.
    const std::vector<Event> closed = EventLog::eventsWithId(kClosedId);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].text, "Watcher");
    EXPECT_NE(closed[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(home.portFolderEntries().empty());
    EXPECT_TRUE(peer.waitForEndOfStream());
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore - 3);
}

namespace {

std::atomic<bool> g_interrupted{false};

void noteInterruption(int)
{
    g_interrupted.store(true);
}

// The number of the system call the thread `tid` of this process is blocked
// in, or -1 while it runs.
long currentSystemCall(pid_t tid)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string first;
    file >> first;
    return first.empty() || first == "running" ? -1 : std::strtol(first.c_str(), nullptr, 10);
}

} // namespace

// A connect interrupted by a signal goes on in the kernel: the link waits for
// it instead of calling connect again, which fails while it is in progress.
TEST(LinkTransport, AConnectInterruptedByASignalStillConnects)
{
    ScopedDataHome home;
    LinkSession session("Interrupted");
    ASSERT_EQ(session.initResult(), 0);
    // A listener whose queue one unaccepted connection fills: the link's
    // connect then waits in the kernel until a place is free.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const unsigned port = ntohs(address.sin_port);
    RawPeer filler;
    ASSERT_TRUE(filler.connectTo(port));
    pollfd queued{listener, POLLIN, 0};
    ASSERT_EQ(poll(&queued, 1, 10000), 1);

    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = &noteInterruption; // no SA_RESTART: connect returns EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    std::atomic<pid_t> tid{0};
    std::atomic<int> result{-1};
    std::uint32_t context = 99;
    std::thread connecting([&] {
        tid.store(::gettid());
        result.store(sorbex_link_connect_tcp(static_cast<std::uint16_t>(port), &context));
    });
    // Interrupted only once it waits in connect (system call 42).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((tid.load() == 0 || currentSystemCall(tid.load()) != SYS_connect) && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    ASSERT_EQ(currentSystemCall(tid.load()), SYS_connect);
    ASSERT_EQ(pthread_kill(connecting.native_handle(), SIGUSR1), 0);
    while (!g_interrupted.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    EXPECT_TRUE(g_interrupted.load());
    // A free place: the kernel's next try of the interrupted connect succeeds.
    const int first = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(first, 0);
    connecting.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result.load(), 0);
    EXPECT_NE(context, 99u);
    ASSERT_EQ(poll(&queued, 1, 10000), 1);
    const int second = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(second, 0);
    ::close(second);
    ::close(first);
    ::close(listener);
}
