#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LinkTest {

// ---- ScopedDataHome ----

ScopedDataHome::ScopedDataHome()
{
    if (const char* previous = std::getenv("XDG_DATA_HOME")) {
        m_previous = previous;
        m_hadPrevious = true;
    }
    setenv("XDG_DATA_HOME", m_dir.path().toStdString().c_str(), 1);
}

ScopedDataHome::~ScopedDataHome()
{
    if (m_hadPrevious)
        setenv("XDG_DATA_HOME", m_previous.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

std::string ScopedDataHome::root() const
{
    return m_dir.path().toStdString();
}

std::string ScopedDataHome::portFolder() const
{
    return root() + "/sorbexlinkopentcp";
}

std::vector<std::string> ScopedDataHome::portFolderEntries() const
{
    std::vector<std::string> names;
    if (DIR* folder = opendir(portFolder().c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(folder);
    }
    return names;
}

bool ScopedDataHome::hasMarker(unsigned port) const
{
    struct stat status {};
    return stat((portFolder() + "/" + std::to_string(port)).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// ---- EventLog ----

namespace {

std::mutex g_eventMutex;
std::condition_variable g_eventCondition;
std::vector<Event> g_events;

} // namespace

void recordingTrampoline(std::uint32_t context, const std::uint32_t* id, const char* text)
{
    Event event{context, {id[0], id[1], id[2], id[3]}, text, std::this_thread::get_id()};
    {
        std::lock_guard<std::mutex> guard(g_eventMutex);
        g_events.push_back(std::move(event));
    }
    g_eventCondition.notify_all();
}

void EventLog::clear()
{
    std::lock_guard<std::mutex> guard(g_eventMutex);
    g_events.clear();
}

std::vector<Event> EventLog::events()
{
    std::lock_guard<std::mutex> guard(g_eventMutex);
    return g_events;
}

std::vector<Event> EventLog::eventsWithId(const MessageId& id)
{
    std::vector<Event> matching;
    std::lock_guard<std::mutex> guard(g_eventMutex);
    for (const Event& event : g_events) {
        if (event.id == id)
            matching.push_back(event);
    }
    return matching;
}

bool EventLog::waitFor(const std::function<bool(const std::vector<Event>&)>& done, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(g_eventMutex);
    return g_eventCondition.wait_for(lock, limit, [&] { return done(g_events); });
}

bool EventLog::waitForCount(const MessageId& id, std::size_t count, std::chrono::milliseconds limit)
{
    return waitFor(
        [&](const std::vector<Event>& events) {
            std::size_t found = 0;
            for (const Event& event : events)
                found += event.id == id ? 1 : 0;
            return found >= count;
        },
        limit);
}

// ---- LinkSession ----

LinkSession::LinkSession(const char* name)
{
    EventLog::clear();
    m_initResult = sorbex_link_init(name);
    m_running = m_initResult == 0;
    if (m_running)
        sorbex_link_add_trampoline(&recordingTrampoline);
}

LinkSession::~LinkSession()
{
    shutdown();
}

int LinkSession::shutdown()
{
    if (!m_running)
        return 1;
    m_running = false;
    return sorbex_link_shutdown();
}

// ---- wire form ----

namespace {

void appendUint16(std::vector<unsigned char>& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<unsigned char>(value >> 8));
    bytes.push_back(static_cast<unsigned char>(value & 0xFF));
}

void appendUint32(std::vector<unsigned char>& bytes, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

std::uint32_t readUint32(const unsigned char* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8)
        | std::uint32_t(bytes[3]);
}

} // namespace

std::vector<unsigned char> wireMessage(std::uint16_t flags, const MessageId& id, const std::string& text,
                                       std::uint32_t announcedLength)
{
    std::vector<unsigned char> bytes;
    appendUint16(bytes, flags);
    appendUint16(bytes, 0);
    appendUint32(bytes, announcedLength);
    for (std::uint32_t word : id)
        appendUint32(bytes, word);
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

std::vector<unsigned char> wireMessage(std::uint16_t flags, const MessageId& id, const std::string& text)
{
    return wireMessage(flags, id, text, static_cast<std::uint32_t>(text.size()));
}

// ---- RawPeer ----

RawPeer::~RawPeer()
{
    close();
}

RawPeer::RawPeer(RawPeer&& other) noexcept : m_socket(other.m_socket), m_listener(other.m_listener)
{
    other.m_socket = -1;
    other.m_listener = -1;
}

bool RawPeer::connectTo(unsigned port)
{
    close();
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return m_socket >= 0 && ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

RefusingPort::RefusingPort()
{
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
    EXPECT_NE(m_port, 0u) << "no loopback port could be bound";
}

RefusingPort::~RefusingPort()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

unsigned RawPeer::listenAnyPort()
{
    close();
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(m_listener, 4) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool RawPeer::accept(std::chrono::milliseconds limit)
{
    pollfd entry{m_listener, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(limit.count())) != 1)
        return false;
    m_socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    return m_socket >= 0;
}

bool RawPeer::send(const std::vector<unsigned char>& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t result = ::send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result <= 0)
            return false;
        sent += static_cast<std::size_t>(result);
    }
    return true;
}

bool RawPeer::receive(std::vector<unsigned char>* bytes, std::size_t size, std::chrono::milliseconds limit)
{
    bytes->resize(size);
    std::size_t received = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (received < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{m_socket, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) != 1)
            return false;
        const ssize_t result = recv(m_socket, bytes->data() + received, size - received, 0);
        if (result <= 0)
            return false;
        received += static_cast<std::size_t>(result);
    }
    return true;
}

bool RawPeer::receiveMessage(WireMessage* message, std::chrono::milliseconds limit)
{
    std::vector<unsigned char> header;
    if (!receive(&header, 24, limit))
        return false;
    message->flags = static_cast<std::uint16_t>((header[0] << 8) | header[1]);
    message->reserved = static_cast<std::uint16_t>((header[2] << 8) | header[3]);
    const std::uint32_t length = readUint32(&header[4]);
    for (int word = 0; word < 4; ++word)
        message->id[word] = readUint32(&header[8 + 4 * word]);
    std::vector<unsigned char> text;
    if (length > 0 && !receive(&text, length, limit))
        return false;
    message->text.assign(text.begin(), text.end());
    return true;
}

bool RawPeer::waitForEndOfStream(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char scratch[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{m_socket, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) != 1)
            return false;
        const ssize_t result = recv(m_socket, scratch, sizeof(scratch), 0);
        if (result == 0 || (result < 0 && errno == ECONNRESET))
            return true;
        if (result < 0)
            return false;
    }
}

void RawPeer::close()
{
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_listener >= 0)
        ::close(m_listener);
    m_socket = -1;
    m_listener = -1;
}

unsigned openListener(const ScopedDataHome& home, std::uint32_t* context)
{
    const std::vector<std::string> before = home.portFolderEntries();
    if (sorbex_link_open_default_tcp(context) != 0)
        return 0;
    for (const std::string& name : home.portFolderEntries()) {
        bool known = false;
        for (const std::string& old : before)
            known = known || old == name;
        if (!known)
            return static_cast<unsigned>(std::stoul(name));
    }
    return 0;
}

bool connectAndGreet(RawPeer* peer, unsigned port, const std::string& name)
{
    WireMessage hello;
    return peer->connectTo(port) && peer->receiveMessage(&hello) && hello.flags == 0x03DB && hello.id == kHelloId
        && peer->send(wireMessage(0x03DB, kHelloId, name));
}

int openDescriptorCount()
{
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder))
            count += entry->d_name[0] == '.' ? 0 : 1;
        closedir(folder);
    }
    return count - 1; // the listing's own descriptor
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

} // namespace LinkTest
