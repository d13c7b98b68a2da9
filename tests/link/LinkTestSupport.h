// Helpers of the live-link tests: a private port folder per test, a record of
// every trampoline call, and a raw TCP peer that speaks the wire format from
// its own encoder.
#pragma once

#include "link/SorbexLink.h"

#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace LinkTest {

using MessageId = std::array<std::uint32_t, 4>;

constexpr MessageId kHelloId{0x02572BC5u, 0x2D84450Au, 0x9E01D22Cu, 0x66B1ABB1u};
constexpr MessageId kClosedId{0x04705DDFu, 0x16D44489u, 0xAF6C6E3Au, 0x93F1959Du};
constexpr MessageId kLoadArchiveId{0x72538D04u, 0x276F4254u, 0xA45BD365u, 0x4F705477u};

// Points XDG_DATA_HOME at a fresh temporary folder for the extent of a scope.
class ScopedDataHome {
public:
    ScopedDataHome();
    ~ScopedDataHome();
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

    std::string root() const;
    std::string portFolder() const;
    std::vector<std::string> portFolderEntries() const;
    bool hasMarker(unsigned port) const;

private:
    QTemporaryDir m_dir;
    std::string m_previous;
    bool m_hadPrevious = false;
};

struct Event {
    std::uint32_t context;
    MessageId id;
    std::string text;
    std::thread::id thread;
};

// Every call of `recordingTrampoline`, in arrival order. Thread-safe.
class EventLog {
public:
    static void clear();
    static std::vector<Event> events();
    static std::vector<Event> eventsWithId(const MessageId& id);
    // Polls until `done` holds for the events or the time runs out.
    static bool waitFor(const std::function<bool(const std::vector<Event>&)>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
    static bool waitForCount(const MessageId& id, std::size_t count,
                             std::chrono::milliseconds limit = std::chrono::seconds(10));
};

void recordingTrampoline(std::uint32_t context, const std::uint32_t* id, const char* text);

// Init with a name and the recording trampoline; shuts down on destruction if
// still running.
class LinkSession {
public:
    explicit LinkSession(const char* name = "TestHost");
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    int initResult() const { return m_initResult; }
    int shutdown();

private:
    int m_initResult;
    bool m_running;
};

// The wire form written independently of the library: big-endian header
// fields, then the text.
std::vector<unsigned char> wireMessage(std::uint16_t flags, const MessageId& id, const std::string& text,
                                       std::uint32_t announcedLength);
std::vector<unsigned char> wireMessage(std::uint16_t flags, const MessageId& id, const std::string& text);

struct WireMessage {
    std::uint16_t flags = 0;
    std::uint16_t reserved = 0;
    MessageId id{};
    std::string text;
};

// A plain loopback TCP socket.
class RawPeer {
public:
    RawPeer() = default;
    ~RawPeer();
    RawPeer(RawPeer&& other) noexcept;
    RawPeer& operator=(RawPeer&&) = delete;
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connectTo(unsigned port);
    // Listens on a free loopback port; accept() takes one connection.
    unsigned listenAnyPort();
    bool accept(std::chrono::milliseconds limit = std::chrono::seconds(5));

    bool send(const std::vector<unsigned char>& bytes);
    // Exactly `size` bytes, or false on end of stream or time-out.
    bool receive(std::vector<unsigned char>* bytes, std::size_t size,
                 std::chrono::milliseconds limit = std::chrono::seconds(5));
    bool receiveMessage(WireMessage* message, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // True when the other end closed the connection within the limit.
    bool waitForEndOfStream(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void close();
    int socket() const { return m_socket; }

private:
    int m_socket = -1;
    int m_listener = -1;
};

// A loopback port that refuses every connection for as long as this object
// lives: bound but never listening, so no other process can take the port
// meanwhile (a port freed by closing its listener can be taken at any time).
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    unsigned port() const { return m_port; }

private:
    int m_socket = -1;
    unsigned m_port = 0;
};

// Opens a default TCP listener and returns the port named by its new marker
// file (0 on failure).
unsigned openListener(const ScopedDataHome& home, std::uint32_t* context);

// A raw peer connected to `port` that has read the library's system hello
// and answered with its own, named `name`.
bool connectAndGreet(RawPeer* peer, unsigned port, const std::string& name);

// Number of open file descriptors of this process.
int openDescriptorCount();

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

} // namespace LinkTest
