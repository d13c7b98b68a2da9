// Non-blocking transfers on a loopback socket. Nothing here ever waits for a
// peer: bytes a socket does not take at once wait in the connection's
// outgoing buffer, and bytes that have not arrived yet are simply not read,
// so one slow or silent peer never holds up a thread that serves others.
#pragma once

#include <cstddef>
#include <cstdint>

namespace SorbexLink {

// How long one message may take to arrive once its first byte came, and how
// long output may wait for a peer to read it, before that peer counts as gone.
constexpr int kTransferLimitMs = 2000;
// Output a peer may leave unread before it counts as gone.
constexpr std::size_t kOutgoingLimitBytes = 32u * 1024u * 1024u;

// Bytes of one connection that the socket has not taken yet, oldest first.
// Blocks come from the allocator hooks.
struct OutgoingBytes {
    unsigned char* bytes = nullptr;
    std::size_t start = 0; // first byte not sent yet
    std::size_t end = 0; // one past the last byte
    std::size_t capacity = 0;
    std::int64_t waitingSinceMs = 0; // when the buffer last stopped being empty
};

// Sends `size` bytes after whatever already waits, keeping what the socket
// does not take now. 0, or 1 when the socket failed, memory ran out or the
// peer has left more than the limit unread: the stream is then broken.
int sendOrKeep(int socket, OutgoingBytes* outgoing, const unsigned char* bytes, std::size_t size);
// Sends as much waiting output as the socket takes now; 0, or 1 when it failed.
int flushOutgoing(int socket, OutgoingBytes* outgoing);
bool hasOutgoing(const OutgoingBytes& outgoing);
bool isOutgoingOverdue(const OutgoingBytes& outgoing, std::int64_t nowMs);
void releaseOutgoing(OutgoingBytes* outgoing);

enum class ReceiveResult { Progress, Closed, Failed };

// Receives what is waiting, up to `size` bytes, into `bytes + *received` and
// advances `*received`. Progress also when nothing was waiting.
ReceiveResult receiveAvailable(int socket, unsigned char* bytes, std::size_t size, std::size_t* received);

// For a socket that reports an error and nothing else: its pending error
// (SO_ERROR, which reading clears), else 0 once the reports queued on the
// socket's error queue are taken, so that the next poll waits again.
int takeSocketError(int socket);

} // namespace SorbexLink
