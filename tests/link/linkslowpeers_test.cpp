// Peers that trickle, read slowly or never read, and sockets that report
// errors with nothing to read: each costs only its own connection, and a
// healthy peer beside them is served at once.
#include "LinkTestSupport.h"

#include "support/Control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <linux/net_tstamp.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace LinkTest;

namespace {

// Far below the time any slow peer is given, far above a loopback delivery;
// measured less the time the machine kept the process from running (a
// Control's lateness).
constexpr std::chrono::milliseconds kDeliveryBound(1000);
// Only ends a wait for a delivery that does not come.
constexpr std::chrono::seconds kDeliveryHang(120);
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

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

// The library's end of a loopback connection: the descriptor of this process
// whose local address is the peer's remote one and the other way round.
int libraryEndOf(const RawPeer& peer)
{
    sockaddr_in peerLocal{};
    sockaddr_in peerRemote{};
    socklen_t length = sizeof peerLocal;
    if (getsockname(peer.socket(), reinterpret_cast<sockaddr*>(&peerLocal), &length) != 0)
        return -1;
    length = sizeof peerRemote;
    if (getpeername(peer.socket(), reinterpret_cast<sockaddr*>(&peerRemote), &length) != 0)
        return -1;
    int found = -1;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.')
                continue;
            const int descriptor = std::atoi(entry->d_name);
            sockaddr_in local{};
            sockaddr_in remote{};
            socklen_t localLength = sizeof local;
            socklen_t remoteLength = sizeof remote;
            if (descriptor != peer.socket()
                && getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localLength) == 0
                && getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &remoteLength) == 0
                && sameAddress(local, peerRemote) && sameAddress(remote, peerLocal))
                found = descriptor;
        }
        closedir(folder);
    }
    return found;
}

// Asks the kernel to queue a report on the socket's error queue whenever the
// other end acknowledges what it sent: the socket then polls as POLLERR with
// nothing to read, no hang-up and no pending error.
bool reportAcknowledgements(int socket)
{
    const int flags = SOF_TIMESTAMPING_TX_ACK | SOF_TIMESTAMPING_SOFTWARE | SOF_TIMESTAMPING_OPT_TSONLY;
    return setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) == 0;
}

std::chrono::milliseconds processCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::milliseconds(static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}


// A raw socket for the duration of a scope; -1 without the privilege.
class RawSocket {
public:
    explicit RawSocket(int protocol) : m_socket(::socket(AF_INET, SOCK_RAW, protocol)) {}
    ~RawSocket()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    int descriptor() const { return m_socket; }

private:
    int m_socket;
};

std::uint16_t internetChecksum(const std::vector<unsigned char>& bytes)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] << 8) | (i + 1 < bytes.size() ? bytes[i + 1] : 0u);
    while (sum >> 16)
        sum = (sum & 0xFFFFu) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFFu);
}

// The IP header of the last segment with data that `sniffer` saw going from
// `from` to `to` (a message may go out in several), and the sequence number
// just past its data; the sniffer is read until it stays quiet.
bool lastSegment(int sniffer, const sockaddr_in& from, const sockaddr_in& to, std::vector<unsigned char>* ipHeader,
                 std::uint32_t* sequenceAfter)
{
    bool found = false;
    std::vector<unsigned char> packet(65536);
    for (;;) {
        pollfd entry{sniffer, POLLIN, 0};
        if (poll(&entry, 1, 200) != 1)
            return found;
        const ssize_t size = recv(sniffer, packet.data(), packet.size(), 0);
        if (size < static_cast<ssize_t>(sizeof(iphdr)))
            continue;
        iphdr ip{};
        std::memcpy(&ip, packet.data(), sizeof ip);
        const std::size_t ipLength = ip.ihl * 4u;
        if (static_cast<std::size_t>(size) < ipLength + sizeof(tcphdr))
            continue;
        tcphdr tcp{};
        std::memcpy(&tcp, packet.data() + ipLength, sizeof tcp);
        const std::size_t payload = static_cast<std::size_t>(size) - ipLength - tcp.doff * 4u;
        if (ip.saddr == from.sin_addr.s_addr && tcp.source == from.sin_port && ip.daddr == to.sin_addr.s_addr
            && tcp.dest == to.sin_port && payload > 0) {
            ipHeader->assign(packet.data(), packet.data() + ipLength);
            *sequenceAfter = ntohl(tcp.seq) + static_cast<std::uint32_t>(payload);
            found = true;
        }
    }
}

// What a router on the way would send back for a segment of that connection
// that it could not deliver: "host unreachable", quoting the segment's IP
// header and the first eight bytes of its TCP header.
bool sendHostUnreachable(int icmpSocket, const std::vector<unsigned char>& ipHeader, const sockaddr_in& from,
                         const sockaddr_in& to, std::uint32_t sequence)
{
    std::vector<unsigned char> message = {ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, 0, 0, 0, 0, 0, 0};
    message.insert(message.end(), ipHeader.begin(), ipHeader.end());
    unsigned char quoted[8];
    std::memcpy(quoted, &from.sin_port, 2);
    std::memcpy(quoted + 2, &to.sin_port, 2);
    const std::uint32_t networkSequence = htonl(sequence);
    std::memcpy(quoted + 4, &networkSequence, 4);
    message.insert(message.end(), quoted, quoted + 8);
    const std::uint16_t checksum = internetChecksum(message);
    message[2] = static_cast<unsigned char>(checksum >> 8);
    message[3] = static_cast<unsigned char>(checksum & 0xFF);
    sockaddr_in target = from;
    target.sin_port = 0;
    return sendto(icmpSocket, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                  sizeof target) == static_cast<ssize_t>(message.size());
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
        Tev::Test::Control control;
        RawPeer healthy;
        ASSERT_TRUE(connectAndGreet(&healthy, port, "Healthy")) << round;
        ASSERT_TRUE(healthy.send(wireMessage(0x03C9, kLoadArchiveId, text)));
        EXPECT_TRUE(deliveredWithin(text, kDeliveryHang)) << round;
        control.stop();
        EXPECT_LE(control.answered().count(), kDeliveryBound.count()) << round << "; " << control.describe();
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
        Tev::Test::Control control;
        ASSERT_EQ(sorbex_link_write_message(contexts[2], bulkId, text.c_str()), 0);
        WireMessage received;
        ASSERT_TRUE(healthy->receiveMessage(&received, kDeliveryHang)) << round;
        control.stop();
        EXPECT_EQ(received.text, text);
        EXPECT_LE(control.answered().count(), kDeliveryBound.count()) << round << "; " << control.describe();
    }

    // Output left unread for too long ends both connections; the healthy
    // one stays. Reading before then would make them healthy again.
    std::this_thread::sleep_for(kUnreadFor);
    slowReading.stop();
    EXPECT_TRUE(deaf->waitForEndOfStream(kDropBound));
    EXPECT_TRUE(slow->waitForEndOfStream(kDropBound));
    ASSERT_EQ(sorbex_link_write_message(contexts[2], bulkId, "still here"), 0);
    WireMessage last;
    ASSERT_TRUE(healthy->receiveMessage(&last, kDeliveryHang));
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

TEST(LinkSlowPeers, AnErrorReportWithNothingToReadIsTakenAtOnce)
{
    ScopedDataHome home;
    LinkSession session("Reporter");
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);
    RawPeer peer;
    ASSERT_TRUE(connectAndGreet(&peer, port, "Quiet"));
    WireMessage reply;
    ASSERT_TRUE(peer.receiveMessage(&reply));
    ASSERT_TRUE(EventLog::waitForCount(kHelloId, 1));
    const std::uint32_t context = EventLog::eventsWithId(kHelloId).at(0).context;

    // The state itself, shown on the test's own end: after an acknowledged
    // send the socket reports an error and nothing else, and SO_ERROR is 0.
    ASSERT_TRUE(reportAcknowledgements(peer.socket()));
    ASSERT_TRUE(peer.send(wireMessage(0x03C9, kLoadArchiveId, "first")));
    ASSERT_TRUE(EventLog::waitForCount(kLoadArchiveId, 1));
    pollfd own{peer.socket(), POLLIN | POLLPRI, 0};
    ASSERT_TRUE(waitUntil([&] { return poll(&own, 1, 0) == 1; }));
    EXPECT_EQ(own.revents, POLLERR);
    int error = -1;
    socklen_t length = sizeof error;
    ASSERT_EQ(getsockopt(peer.socket(), SOL_SOCKET, SO_ERROR, &error, &length), 0);
    EXPECT_EQ(error, 0);

    // The same on the library's end, which then has a report after each of
    // its messages that the peer takes.
    const int libraryEnd = libraryEndOf(peer);
    ASSERT_GE(libraryEnd, 0);
    ASSERT_TRUE(reportAcknowledgements(libraryEnd));
    const std::uint32_t id[4] = {kLoadArchiveId[0], kLoadArchiveId[1], kLoadArchiveId[2], kLoadArchiveId[3]};
    for (const char* text : {"one", "two", "three"}) {
        ASSERT_EQ(sorbex_link_write_message(context, id, text), 0);
        WireMessage message;
        ASSERT_TRUE(peer.receiveMessage(&message)) << text;
        EXPECT_EQ(message.text, text);
    }

    // A poller that left the report for the next cycle would poll without
    // waiting, over and over, for as long as the peer stays quiet.
    const auto wallStart = std::chrono::steady_clock::now();
    const std::chrono::milliseconds cpuStart = processCpuTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const std::chrono::milliseconds busy = processCpuTime() - cpuStart;
    EXPECT_LT(busy.count(), since(wallStart).count() / 4) << "milliseconds of processor time while idle";

    // No error is pending, so the connection goes on both ways.
    ASSERT_TRUE(peer.send(wireMessage(0x03C9, kLoadArchiveId, "still here")));
    EXPECT_TRUE(deliveredWithin("still here", kDeliveryHang));
    ASSERT_EQ(sorbex_link_write_message(context, id, "and back"), 0);
    WireMessage back;
    ASSERT_TRUE(peer.receiveMessage(&back));
    EXPECT_EQ(back.text, "and back");
    EXPECT_TRUE(EventLog::eventsWithId(kClosedId).empty());
}

TEST(LinkSlowPeers, APendingErrorReportedAloneClosesTheConnectionAtOnce)
{
    RawSocket sniffer(IPPROTO_TCP);
    RawSocket icmp(IPPROTO_ICMP);
    if (sniffer.descriptor() < 0 || icmp.descriptor() < 0)
        GTEST_SKIP() << "raw sockets need CAP_NET_RAW";
    ScopedDataHome home;
    LinkSession session("Reporter");
    ASSERT_EQ(session.initResult(), 0);
    std::uint32_t listener = 0;
    const unsigned port = openListener(home, &listener);
    RawPeer peer;
    ASSERT_TRUE(connectAndGreet(&peer, port, "Unreachable"));
    WireMessage reply;
    ASSERT_TRUE(peer.receiveMessage(&reply));
    ASSERT_TRUE(EventLog::waitForCount(kHelloId, 1));
    const std::uint32_t context = EventLog::eventsWithId(kHelloId).at(0).context;

    // Where the library's end asks for ICMP errors, one that names an
    // established connection becomes its pending error (SO_ERROR) while the
    // connection stays established: POLLERR alone, nothing to read.
    const int libraryEnd = libraryEndOf(peer);
    ASSERT_GE(libraryEnd, 0);
    const int on = 1;
    ASSERT_EQ(setsockopt(libraryEnd, IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
    sockaddr_in libraryAddress{};
    sockaddr_in peerAddress{};
    socklen_t length = sizeof libraryAddress;
    ASSERT_EQ(getpeername(peer.socket(), reinterpret_cast<sockaddr*>(&libraryAddress), &length), 0);
    length = sizeof peerAddress;
    ASSERT_EQ(getsockname(peer.socket(), reinterpret_cast<sockaddr*>(&peerAddress), &length), 0);

    const std::uint32_t id[4] = {kLoadArchiveId[0], kLoadArchiveId[1], kLoadArchiveId[2], kLoadArchiveId[3]};
    ASSERT_EQ(sorbex_link_write_message(context, id, "last words"), 0);
    WireMessage message;
    ASSERT_TRUE(peer.receiveMessage(&message));
    EXPECT_EQ(message.text, "last words");
    std::vector<unsigned char> ipHeader;
    std::uint32_t sequence = 0;
    ASSERT_TRUE(lastSegment(sniffer.descriptor(), libraryAddress, peerAddress, &ipHeader, &sequence));

    Tev::Test::Control control;
    ASSERT_TRUE(sendHostUnreachable(icmp.descriptor(), ipHeader, libraryAddress, peerAddress, sequence));
    // The error breaks the connection: closed at once, long before any
    // transfer limit, and reported like any other close.
    ASSERT_TRUE(EventLog::waitForCount(kClosedId, 1, kDeliveryHang));
    control.stop();
    EXPECT_LE(control.answered().count(), kDeliveryBound.count()) << control.describe();
    const Event closed = EventLog::eventsWithId(kClosedId).at(0);
    EXPECT_EQ(closed.context, context);
    EXPECT_EQ(closed.text, "Unreachable");
    EXPECT_TRUE(peer.waitForEndOfStream(kDeliveryHang));
}
