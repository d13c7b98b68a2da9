// Tells whether the process at the other end of a loopback TCP connection runs
// as the same user, from the kernel's table of TCP sockets.
#pragma once

#include <cstdint>
#include <cstdio>

namespace SorbexLink {

// An IPv4 address as stored in a socket address (network order) and a port in
// host order.
struct Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Searches a table in the kernel's TCP socket table format for the socket
// whose local endpoint is `local` and which is either listening (`listening`)
// or connected to `remote`. 0 and the owner's uid when found, else 1.
int findSocketOwner(std::FILE* table, Endpoint local, Endpoint remote, bool listening, unsigned* uid);

// True when the peer of the connected `socket` belongs to this process's user.
// `peerIsListener` is set for outgoing connections, whose far end is the
// peer's listening socket. Unknown owners count as foreign.
bool isPeerOfSameUser(int socket, bool peerIsListener);

} // namespace SorbexLink
