// Blocking-with-a-limit transfers on a non-blocking loopback socket: a message
// moves completely or the connection is given up, so a stream never loses its
// message boundaries.
#pragma once

#include <cstddef>

namespace SorbexLink {

// How long a transfer may make no progress before the peer counts as gone.
constexpr int kTransferIdleLimitMs = 2000;

// 0 when every byte went out, 1 otherwise.
int sendAll(int socket, const unsigned char* bytes, std::size_t size);

enum class ReceiveResult { Complete, NothingYet, Closed, Failed };

// Receives exactly `size` bytes. NothingYet only when `allowNothingYet` is set
// and not a single byte was waiting.
ReceiveResult receiveAll(int socket, unsigned char* bytes, std::size_t size, bool allowNothingYet);

} // namespace SorbexLink
