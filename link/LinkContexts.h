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
// Writes a queued message when its context is connected; 0, 4, or 7.
int writeContextMessage(const MessageRecord* record);
// 0 and a record, kNothingToRead, or 8.
int readContextMessage(std::uint32_t index, MessageRecord** record);
void setPeerName(std::uint32_t index, const char* name);

// Flags masked with the state bits, or -1 for an index out of range.
std::int64_t contextState(std::uint32_t index);
std::int64_t contextKind(std::uint32_t index);
int contextSocket(std::uint32_t index);
// True when a context in use is a TCP context on `port`.
bool isKnownTcpPort(std::uint64_t port);

} // namespace SorbexLink
