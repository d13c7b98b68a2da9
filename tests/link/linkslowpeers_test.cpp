// Peers that trickle, read slowly or never read: each costs only its own
// connection, and a healthy peer beside them is served at once.
#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sys/socket.h>

using namespace LinkTest;

namespace {

// Far below the time any slow peer is given, far above a loopback delivery.
constexpr std::chrono::milliseconds kDeliveryBound(1000);
// What a dropped peer may take to notice that it was dropped.
constexpr std::chrono::seconds kDropBound(8);
// Longer than a peer may leave output unread before it counts as gone.
constexpr std::chrono::seconds kUnreadFor(3);

// Runs `step` once a second on its own thread until stopped or `step` fails.
class OncePerSecond {
public:
    explicit OncePerSecond(std::function<bool()> step)
        : m_thread([this, step] {
              while (!m_stop.load() && step()) {
                  for (int tick = 0; tick < 20 && !m_stop.load(); ++tick)
                      std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~OncePerSecond() { stop(); }
    OncePerSecond(const OncePerSecond&) = delete;
    OncePerSecond& operator=(const OncePerSecond&) = delete;

    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A peer that sends a message one byte a second, starting with its header.
struct TricklingSender {
    RawPeer peer;
    std::vector<unsigned char> bytes = wireMessage(0x03C9, kLoadArchiveId, std::string(200, 't'));
    std::size_t next = 0;
    std::unique_ptr<OncePerSecond> pace;

    void start()
    {
        pace = std::make_unique<OncePerSecond>(
            [this] { return next < bytes.size() && peer.send({bytes[next++]}); });
    }
};

std::chrono::milliseconds since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

bool deliveredWithin(const std::string& text, std::chrono::milliseconds limit)
{
    return EventLog::waitFor(
        [&](const std::vector<Event>& events) {
            for (const Event& event : events) {
                if (event.id == kLoadArchiveId && event.text == text)
                    return true;
            }
            return false;
        },
        limit);
}

} // namespace

TEST(LinkSlowPeers, TricklingSendersDelayNobodyAndAreDropped)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);

    // Two of them, so that a poller that waited for a whole message from one
    // would leave the other poller to the second.
    TricklingSender tricklers[2];
    for (TricklingSender& trickler : tricklers) {
        ASSERT_TRUE(trickler.peer.connectTo(port));
        // Not asserted: a library stuck on the first trickler greets no one.
        WireMessage hello;
        trickler.peer.receiveMessage(&hello, std::chrono::seconds(1));
        trickler.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // its first byte is read
    }

    for (int round = 0; round < 3; ++round) {
        const std::string text = "healthy " + std::to_string(round);
        const auto start = std::chrono::steady_clock::now();
        RawPeer healthy;
        ASSERT_TRUE(connectAndGreet(&healthy, port, "Healthy")) << round;
        ASSERT_TRUE(healthy.send(wireMessage(0x03C9, kLoadArchiveId, text)));
        EXPECT_TRUE(deliveredWithin(text, kDeliveryBound)) << round;
        EXPECT_LE(since(start).count(), kDeliveryBound.count()) << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // A message still incomplete long after its first byte ends its connection.
    for (TricklingSender& trickler : tricklers) {
        EXPECT_TRUE(trickler.peer.waitForEndOfStream(kDropBound));
        trickler.pace->stop();
    }
    EXPECT_EQ(EventLog::eventsWithId(kLoadArchiveId).size(), 3u);
}

TEST(LinkSlowPeers, SlowAndDeafReadersDelayNobodyAndAreDropped)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);

    // Three peers the library connects to; each has read the system hello.
    RawPeer listeners[3];
    std::uint32_t contexts[3] = {};
    RawPeer* const deaf = &listeners[0];
    RawPeer* const slow = &listeners[1];
    RawPeer* const healthy = &listeners[2];
    for (int i = 0; i < 3; ++i) {
        const unsigned port = listeners[i].listenAnyPort();
        ASSERT_EQ(sorbex_link_connect_tcp(static_cast<std::uint16_t>(port), &contexts[i]), 0);
        ASSERT_TRUE(listeners[i].accept());
        WireMessage hello;
        ASSERT_TRUE(listeners[i].receiveMessage(&hello));
    }
    // The slow one reads one byte a second; the deaf one never reads.
    OncePerSecond slowReading([slow] {
        char byte = 0;
        return recv(slow->socket(), &byte, 1, MSG_DONTWAIT) != 0;
    });

    // Far more than the socket buffers hold, for each of the two.
    const std::string bulk(256 * 1024, 'b');
    const std::uint32_t* bulkId = kLoadArchiveId.data();
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(sorbex_link_write_message(contexts[0], bulkId, bulk.c_str()), 0);
            ASSERT_EQ(sorbex_link_write_message(contexts[1], bulkId, bulk.c_str()), 0);
        }
        const std::string text = "healthy " + std::to_string(round);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(sorbex_link_write_message(contexts[2], bulkId, text.c_str()), 0);
        WireMessage received;
        ASSERT_TRUE(healthy->receiveMessage(&received, kDeliveryBound)) << round;
        EXPECT_EQ(received.text, text);
        EXPECT_LE(since(start).count(), kDeliveryBound.count()) << round;
    }

    // Output left unread for too long ends both connections; the healthy
    // one stays. Reading before then would make them healthy again.
    std::this_thread::sleep_for(kUnreadFor);
    slowReading.stop();
    EXPECT_TRUE(deaf->waitForEndOfStream(kDropBound));
    EXPECT_TRUE(slow->waitForEndOfStream(kDropBound));
    ASSERT_EQ(sorbex_link_write_message(contexts[2], bulkId, "still here"), 0);
    WireMessage last;
    ASSERT_TRUE(healthy->receiveMessage(&last, kDeliveryBound));
    EXPECT_EQ(last.text, "still here");
}

TEST(LinkSlowPeers, OutputBeyondWhatAPeerMayLeaveUnreadEndsItsConnectionAtOnce)
{
    ScopedDataHome home;
    LinkSession session;
    ASSERT_EQ(session.initResult(), 0);
    RawPeer deaf;
    const unsigned port = deaf.listenAnyPort();
    std::uint32_t context = 0;
    ASSERT_EQ(sorbex_link_connect_tcp(static_cast<std::uint16_t>(port), &context), 0);
    ASSERT_TRUE(deaf.accept());
    WireMessage hello;
    ASSERT_TRUE(deaf.receiveMessage(&hello));
    ASSERT_TRUE(deaf.send(wireMessage(0x03DB, kHelloId, "Deaf")));
    ASSERT_TRUE(EventLog::waitForCount(kHelloId, 1));

    // One message far larger than any socket buffer plus what a peer may
    // leave unread: it cannot all go out, and none of it may wait. The peer
    // never reads, so only the library can end the connection.
    const std::string huge(48 * 1024 * 1024, 'h');
    ASSERT_EQ(sorbex_link_write_message(context, kLoadArchiveId.data(), huge.c_str()), 0);
    ASSERT_TRUE(EventLog::waitForCount(kClosedId, 1));
    const Event closed = EventLog::eventsWithId(kClosedId).at(0);
    EXPECT_EQ(closed.context, context);
    EXPECT_EQ(closed.text, "Deaf");
}
