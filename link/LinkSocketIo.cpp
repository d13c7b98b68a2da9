#include "link/LinkSocketIo.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace SorbexLink {

namespace {

bool waitFor(int socket, short events)
{
    pollfd entry{socket, events, 0};
    for (;;) {
        const int result = poll(&entry, 1, kTransferIdleLimitMs);
        if (result > 0)
            return (entry.revents & (events | POLLHUP | POLLERR)) != 0 && (entry.revents & POLLNVAL) == 0;
        if (result == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

int sendAll(int socket, const unsigned char* bytes, std::size_t size)
{
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t result = send(socket, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
            continue;
        }
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(socket, POLLOUT))
            continue;
        return 1;
    }
    return 0;
}

ReceiveResult receiveAll(int socket, unsigned char* bytes, std::size_t size, bool allowNothingYet)
{
    std::size_t received = 0;
    while (received < size) {
        const ssize_t result = recv(socket, bytes + received, size - received, MSG_DONTWAIT);
        if (result > 0) {
            received += static_cast<std::size_t>(result);
            continue;
        }
        if (result == 0)
            return ReceiveResult::Closed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (received == 0 && allowNothingYet)
                return ReceiveResult::NothingYet;
            if (waitFor(socket, POLLIN))
                continue;
        }
        return ReceiveResult::Failed;
    }
    return ReceiveResult::Complete;
}

} // namespace SorbexLink
