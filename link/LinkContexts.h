// The fixed table of 32 contexts (listeners and connections) with the rings
// that hand out free slots and pass new contexts to the pollers. Slots are
// owned by whichever thread took their index from a ring; the flags are
// atomic, and each slot's lock serialises writes, the peer name and teardown.
#pragma once

#include <cstdint>

namespace SorbexLink {

struct MessageRecord;

constexpr std::uint32_t kContextCount = 32;

enum ContextKind : std::uint64_t { kKindNone = 0, kKindTcp = 1, kKindLocal = 2 };

constexpr std::uint64_t kKindMask = 0xFF;
constexpr std::uint64_t kListening = 0x100;
constexpr std::uint64_t kConnected = 0x200;
constexpr std::uint64_t kCloseRequested = 0x400;
constexpr std::uint64_t kHelloSent = 0x800;
constexpr std::uint64_t kStateMask = 0x700;

// Zeroes the table and fills the free ring with 0..31; 1 when memory runs out.
int createContextTable();
// Releases the free ring; contexts must all be closed.
void releaseContextTable();
int createAdoptionRing();
void releaseAdoptionRing();

// 0 and a context index, or the failure code.
int openContext(std::uint64_t kind, const char* path, std::uint16_t port, std::uint32_t* index);
int connectContext(std::uint64_t kind, const char* path, std::uint16_t port, std::uint32_t* index);
int acceptContext(std::uint32_t listener);

int requestClose(std::uint32_t index);
int closeContext(std::uint32_t index);

// Takes one new context off the adoption ring; 0 and its index, else 1.
int takeAdoptedContext(std::uint32_t* index);

int sendHello(std::uint32_t index);
// Writes a queued message when its context is connected, keeping what the
// socket does not take now; 0, 4 (the context then has a close request), or 7.
int writeContextMessage(const MessageRecord* record);
// True while output of the context waits for its peer to read.
bool hasPendingOutput(std::uint32_t index);
// Sends what the socket of a connected context takes now; 0, or 4 after
// which the context has a close request.
int flushContextOutput(std::uint32_t index);
// True when the context's peer has left a message half sent, or its output
// unread, for longer than the transfer limit. For the poller that holds it.
bool isContextOverdue(std::uint32_t index, std::int64_t nowMs);
// 0 and a record, kNothingToRead, or 8. For the poller that holds the context.
int readContextMessage(std::uint32_t index, MessageRecord** record);
void setPeerName(std::uint32_t index, const char* name);

// Flags masked with the state bits, or -1 for an index out of range.
std::int64_t contextState(std::uint32_t index);
std::int64_t contextKind(std::uint32_t index);
int contextSocket(std::uint32_t index);
// True when a context in use is a TCP context on `port`.
bool isKnownTcpPort(std::uint64_t port);

} // namespace SorbexLink
