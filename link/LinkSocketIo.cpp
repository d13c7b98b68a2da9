#include "link/LinkSocketIo.h"

#include "link/LinkAllocator.h"
#include "link/LinkPlatform.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>

namespace SorbexLink {

namespace {

constexpr std::size_t kFirstOutgoingCapacity = 64u * 1024u;

enum class SendStep { Sent, Full, Failed };

// One pass of non-blocking sends; advances `*sent`.
SendStep sendNow(int socket, const unsigned char* bytes, std::size_t size, std::size_t* sent)
{
    while (*sent < size) {
        const ssize_t result = send(socket, bytes + *sent, size - *sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result > 0) {
            *sent += static_cast<std::size_t>(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return SendStep::Full;
        return SendStep::Failed;
    }
    return SendStep::Sent;
}

bool keep(OutgoingBytes* outgoing, const unsigned char* bytes, std::size_t size)
{
    const std::size_t waiting = outgoing->end - outgoing->start;
    if (waiting + size > kOutgoingLimitBytes)
        return false;
    if (outgoing->end + size > outgoing->capacity) {
        std::size_t capacity = outgoing->capacity ? outgoing->capacity : kFirstOutgoingCapacity;
        while (capacity < waiting + size)
            capacity *= 2;
        auto* grown = static_cast<unsigned char*>(allocate(capacity));
        if (!grown)
            return false;
        if (waiting > 0)
            std::memcpy(grown, outgoing->bytes + outgoing->start, waiting);
        release(outgoing->bytes);
        outgoing->bytes = grown;
        outgoing->capacity = capacity;
        outgoing->start = 0;
        outgoing->end = waiting;
    }
    if (waiting == 0)
        outgoing->waitingSinceMs = monotonicMilliseconds();
    std::memcpy(outgoing->bytes + outgoing->end, bytes, size);
    outgoing->end += size;
    return true;
}

} // namespace

int sendOrKeep(int socket, OutgoingBytes* outgoing, const unsigned char* bytes, std::size_t size)
{
    if (flushOutgoing(socket, outgoing) != 0)
        return 1;
    std::size_t sent = 0;
    // Output that still waits goes first: the new bytes queue up behind it.
    if (!hasOutgoing(*outgoing) && sendNow(socket, bytes, size, &sent) == SendStep::Failed)
        return 1;
    if (sent < size && !keep(outgoing, bytes + sent, size - sent))
        return 1;
    return 0;
}

int flushOutgoing(int socket, OutgoingBytes* outgoing)
{
    if (!hasOutgoing(*outgoing))
        return 0;
    std::size_t sent = 0;
    const SendStep step = sendNow(socket, outgoing->bytes + outgoing->start, outgoing->end - outgoing->start, &sent);
    outgoing->start += sent;
    if (step == SendStep::Failed)
        return 1;
    if (!hasOutgoing(*outgoing))
        releaseOutgoing(outgoing); // a slow moment should not pin its buffer for good
    return 0;
}

bool hasOutgoing(const OutgoingBytes& outgoing)
{
    return outgoing.start < outgoing.end;
}

bool isOutgoingOverdue(const OutgoingBytes& outgoing, std::int64_t nowMs)
{
    return hasOutgoing(outgoing) && nowMs - outgoing.waitingSinceMs > kTransferLimitMs;
}

void releaseOutgoing(OutgoingBytes* outgoing)
{
    release(outgoing->bytes);
    *outgoing = OutgoingBytes{};
}

ReceiveResult receiveAvailable(int socket, unsigned char* bytes, std::size_t size, std::size_t* received)
{
    while (*received < size) {
        const ssize_t result = recv(socket, bytes + *received, size - *received, MSG_DONTWAIT);
        if (result > 0) {
            *received += static_cast<std::size_t>(result);
            continue;
        }
        if (result == 0)
            return ReceiveResult::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return ReceiveResult::Progress;
        return ReceiveResult::Failed;
    }
    return ReceiveResult::Progress;
}

int takeSocketError(int socket)
{
    // A bound on the reports taken per cycle: a socket that queues them
    // faster than this only costs its own poller a few more rounds.
    constexpr int kReportsPerCycle = 64;
    for (int report = 0; report < kReportsPerCycle; ++report) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno != 0 ? errno : EBADF;
        if (error != 0)
            return error;
        // Reports (timestamps, ICMP notices) carry no stream data: their
        // contents are not needed, only their removal.
        unsigned char data[64];
        unsigned char control[512];
        iovec vector{data, sizeof data};
        msghdr header{};
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        if (recvmsg(socket, &header, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
    }
    return 0;
}

} // namespace SorbexLink
