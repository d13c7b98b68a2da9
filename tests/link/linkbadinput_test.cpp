// Hostile and broken peers: the library drops them and keeps serving the others.
#include "LinkTestSupport.h"

#include "link/LinkPeerCheck.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace LinkTest;

namespace {

// True when a fresh peer can still say hello and deliver a message.
bool serves(unsigned port, const std::string& text)
{
    RawPeer peer;
    if (!connectAndGreet(&peer, port, "Healthy") || !peer.send(wireMessage(0x03C9, kLoadArchiveId, text)))
        return false;
    return EventLog::waitFor([&](const std::vector<Event>& events) {
        for (const Event& event : events) {
            if (event.id == kLoadArchiveId && event.text == text)
                return true;
        }
        return false;
    });
}

} // namespace

TEST(LinkBadInput, MutatedAndTruncatedStreamsNeverCrashTheLibrary)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);

    std::vector<unsigned char> valid = wireMessage(0x03DB, kHelloId, "Fuzzer");
    const std::vector<unsigned char> second = wireMessage(0x03C9, kLoadArchiveId, "/tmp/fuzz.vgrar");
    valid.insert(valid.end(), second.begin(), second.end());

    std::mt19937 random(20261217);
    // Rounds stay below the listen backlog, and a greeting after each round
    // waits until the library has taken every connection of the round.
    constexpr int kRounds = 40;
    constexpr int kPeersPerRound = 8;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<RawPeer> peers(kPeersPerRound);
        for (int i = 0; i < kPeersPerRound; ++i) {
            std::vector<unsigned char> bytes = valid;
            if ((round + i) % 2 == 0) {
                bytes.resize(random() % bytes.size());
            } else {
                const int flips = 1 + static_cast<int>(random() % 6);
                for (int flip = 0; flip < flips; ++flip)
                    bytes[random() % bytes.size()] = static_cast<unsigned char>(random());
            }
            ASSERT_TRUE(peers[i].connectTo(port));
            peers[i].send(bytes);
        }
        peers.clear(); // closing mid-message is part of the test
        RawPeer sync;
        ASSERT_TRUE(connectAndGreet(&sync, port, "Sync")) << "round " << round;
    }
    EXPECT_TRUE(serves(port, "still serving"));
}

TEST(LinkBadInput, OversizedLengthClosesTheConnection)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);

    RawPeer peer;
    ASSERT_TRUE(connectAndGreet(&peer, port, "Greedy"));
    ASSERT_TRUE(peer.send(wireMessage(0x03C9, kLoadArchiveId, "tiny", 0xFFFFFFF0u)));
    EXPECT_TRUE(peer.waitForEndOfStream());
    EXPECT_TRUE(EventLog::eventsWithId(kLoadArchiveId).empty());
    // The peer had said hello, so its departure is reported.
    EXPECT_TRUE(EventLog::waitForCount(kClosedId, 1));
    EXPECT_TRUE(serves(port, "after oversize"));
}

TEST(LinkBadInput, MessageSplitAcrossWritesArrivesWholeAndAStalledOneIsDropped)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);

    RawPeer slow;
    ASSERT_TRUE(connectAndGreet(&slow, port, "Slow"));
    const std::vector<unsigned char> message = wireMessage(0x03C9, kLoadArchiveId, "/tmp/split.vgrar");
    for (unsigned char byte : message) {
        ASSERT_TRUE(slow.send({byte}));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(EventLog::waitForCount(kLoadArchiveId, 1));
    EXPECT_EQ(EventLog::eventsWithId(kLoadArchiveId).at(0).text, "/tmp/split.vgrar");

    // Half a message and silence: no zero-filled text, the connection goes.
    RawPeer stalled;
    ASSERT_TRUE(connectAndGreet(&stalled, port, "Stalled"));
    std::vector<unsigned char> half = wireMessage(0x03C9, kLoadArchiveId, "/tmp/never-complete.vgrar");
    half.resize(half.size() - 5);
    ASSERT_TRUE(stalled.send(half));
    EXPECT_TRUE(stalled.waitForEndOfStream(std::chrono::seconds(10)));
    EXPECT_EQ(EventLog::eventsWithId(kLoadArchiveId).size(), 1u);
    EXPECT_TRUE(serves(port, "after stall"));
}

TEST(LinkBadInput, ConnectionsBeyondThirtyTwoContextsAreRefused)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);

    // The listener holds one slot: 31 connections fit, the other two do not.
    std::vector<RawPeer> peers(33);
    int greeted = 0;
    int refused = 0;
    for (RawPeer& peer : peers) {
        ASSERT_TRUE(peer.connectTo(port));
        WireMessage hello;
        if (peer.receiveMessage(&hello, std::chrono::seconds(3)))
            ++greeted;
        else
            ++refused;
    }
    EXPECT_EQ(greeted, 31);
    EXPECT_EQ(refused, 2);

    peers.clear();
    // Every slot comes back once the peers are gone.
    EXPECT_TRUE(waitUntil(
        [&] {
            std::uint32_t context = 0;
            if (sorbex_link_connect_tcp(static_cast<std::uint16_t>(port), &context) != 0)
                return false;
            sorbex_link_close_context(context);
            return true;
        },
        std::chrono::seconds(5)));
    EXPECT_TRUE(serves(port, "after the crowd"));
}

TEST(LinkBadInput, PeersOfAnotherUserAreClosedAtOnce)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);

    // The child becomes "nobody", connects and says hello; it exits 0 when
    // the library hangs up without greeting it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        RawPeer foreign;
        if (!foreign.connectTo(port))
            _exit(4);
        foreign.send(wireMessage(0x03DB, kHelloId, "Intruder"));
        foreign.send(wireMessage(0x03C9, kLoadArchiveId, "/tmp/evil.vgrar"));
        WireMessage hello;
        _exit(foreign.receiveMessage(&hello, std::chrono::seconds(3)) ? 5 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(EventLog::events().empty());
    EXPECT_TRUE(serves(port, "after the intruder"));
}

TEST(LinkBadInput, SocketOwnerIsReadFromProcNetTcpLines)
{
    // Lines in the kernel's format: a listener of uid 1000 on 127.0.0.1:50123,
    // an established socket of uid 1001 from port 40000 to it.
    const char* lines =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:C3CB 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 811 1 0 100 0 0 10 0\n"
        "   1: 0100007F:9C40 0100007F:C3CB 01 00000000:00000000 00:00000000 00000000  1001        0 812 1 0 20 4 30 10 -1\n"
        "garbage line\n";
    std::FILE* file = fmemopen(const_cast<char*>(lines), std::strlen(lines), "r");
    ASSERT_NE(file, nullptr);
    const std::uint32_t loopback = htonl(0x7F000001u);
    SorbexLink::Endpoint listenerEnd{loopback, 50123};
    SorbexLink::Endpoint clientEnd{loopback, 40000};

    struct Case {
        SorbexLink::Endpoint local;
        SorbexLink::Endpoint remote;
        bool listening;
        int result;
        unsigned uid;
    };
    const Case cases[] = {
        {listenerEnd, {}, true, 0, 1000},
        {clientEnd, listenerEnd, false, 0, 1001},
        {clientEnd, {loopback, 50124}, false, 1, 0}, // other remote
        {{loopback, 40001}, {}, true, 1, 0}, // nobody listens there
        {clientEnd, {}, true, 1, 0}, // connected, not listening
    };
    for (const Case& c : cases) {
        std::rewind(file);
        unsigned uid = 0;
        EXPECT_EQ(SorbexLink::findSocketOwner(file, c.local, c.remote, c.listening, &uid), c.result);
        if (c.result == 0) {
            EXPECT_EQ(uid, c.uid);
        }
    }
    std::fclose(file);
}
