#include "link/LinkPeerCheck.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SorbexLink {

namespace {

constexpr unsigned kListenState = 0x0A;

bool endpointsOf(int socket, Endpoint* local, Endpoint* peer)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return false;
    local->address = address.sin_addr.s_addr;
    local->port = ntohs(address.sin_port);
    length = sizeof(address);
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
        return false;
    peer->address = address.sin_addr.s_addr;
    peer->port = ntohs(address.sin_port);
    return true;
}

} // namespace

int findSocketOwner(std::FILE* table, Endpoint local, Endpoint remote, bool listening, unsigned* uid)
{
    char line[512];
    while (std::fgets(line, sizeof(line), table)) {
        unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0, owner = 0;
        // The kernel prints addresses as the raw 32-bit value in hex, ports in
        // host order; the heading line does not match the pattern.
        const int fields = std::sscanf(line, " %*u: %8X:%4X %8X:%4X %2X %*x:%*x %*x:%*x %*x %u",
                                       &localAddress, &localPort, &remoteAddress, &remotePort, &state, &owner);
        if (fields != 6)
            continue;
        if (localAddress != local.address || localPort != local.port)
            continue;
        if (listening) {
            if (state != kListenState)
                continue;
        } else if (remoteAddress != remote.address || remotePort != remote.port) {
            continue;
        }
        *uid = owner;
        return 0;
    }
    return 1;
}

bool isPeerOfSameUser(int socket, bool peerIsListener)
{
    Endpoint ours, theirs;
    if (!endpointsOf(socket, &ours, &theirs))
        return false;
    std::FILE* table = std::fopen("/proc/net/tcp", "re");
    if (!table)
        return false;
    unsigned owner = 0;
    const int found = findSocketOwner(table, theirs, ours, peerIsListener, &owner);
    std::fclose(table);
    return found == 0 && owner == static_cast<unsigned>(geteuid());
}

} // namespace SorbexLink
