// A live-link message: its record in memory, its wire form on a TCP stream,
// and its hand-over to the system handlers or the application's trampolines.
#pragma once

#include "link/LinkSocketIo.h"

#include <cstddef>
#include <cstdint>

namespace SorbexLink {

using MessageIdWords = std::uint32_t[4];

extern const MessageIdWords kHelloId;
extern const MessageIdWords kConnectionClosedId;

constexpr std::uint16_t kNormalMessageFlags = 0x03C9;
constexpr std::uint16_t kSystemMessageFlags = 0x03DB;
constexpr std::size_t kHeaderSize = 24;
// A longer announced text closes the connection: no peer of ours sends one,
// and it would make any local process able to pin that much of our memory.
constexpr std::uint32_t kMaxTextLength = 16u * 1024u * 1024u;

// Internal result of a read that found no byte waiting; never leaves the library.
constexpr int kNothingToRead = 1201;

struct MessageHeader {
    std::uint16_t flags = 0;
    std::uint16_t reserved = 0;
    std::uint32_t textLength = 0;
    std::uint32_t id[4] = {0, 0, 0, 0};
};

struct MessageRecord {
    MessageHeader header;
    char* text = nullptr; // NUL-terminated, owned
    std::uint32_t context = 0;
};

bool idEqual(const std::uint32_t* a, const std::uint32_t* b);
bool isValidHeader(std::uint16_t flags);
bool isSystemHello(const MessageRecord* record);
bool isSystemMessage(std::uint16_t flags);
// Network byte order, reserved field written as 0.
void encodeHeader(const MessageHeader& header, unsigned char* bytes);
MessageHeader decodeHeader(const unsigned char* bytes);

// A normal message with copies of the id and the text; null when either is
// missing or memory runs out.
MessageRecord* buildMessage(std::uint32_t context, const std::uint32_t* id, const char* text);
void releaseMessage(MessageRecord* record);

// A message arriving in pieces on one connection; only the thread that reads
// the connection touches it.
struct IncomingMessage {
    unsigned char headerBytes[kHeaderSize] = {};
    std::size_t headerReceived = 0;
    MessageHeader header;
    char* text = nullptr; // text length + 1 bytes once the header is complete
    std::size_t textReceived = 0;
    std::int64_t startedMs = 0; // when its first byte arrived
};

bool isIncomingOverdue(const IncomingMessage& incoming, std::int64_t nowMs);
void releaseIncoming(IncomingMessage* incoming);

// Sends the message, or keeps what the socket does not take now in
// `outgoing`; 0, or 4 when the stream is broken (the connection must go).
int writeMessageToSocket(int socket, OutgoingBytes* outgoing, const MessageRecord* record);
// Takes what the socket holds of the message under way without waiting.
// 0 and a new record when it is complete; kNothingToRead while it is not; or
// 8 for a closed, broken or malformed stream, after which the connection
// cannot be trusted.
int readMessageFromSocket(int socket, IncomingMessage* incoming, std::uint32_t context, MessageRecord** record);

// Runs on a dispatcher thread; releases the record.
void dispatchMessage(MessageRecord* record);

} // namespace SorbexLink
