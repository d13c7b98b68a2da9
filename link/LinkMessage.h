// A live-link message: its record in memory, its wire form on a TCP stream,
// and its hand-over to the system handlers or the application's trampolines.
#pragma once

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

// 0 when the whole message went out, 4 otherwise.
int writeMessageToSocket(int socket, const MessageRecord* record);
// 0 and a new record; kNothingToRead; or 8 for a closed, broken or
// malformed stream, after which the connection cannot be trusted.
int readMessageFromSocket(int socket, std::uint32_t context, MessageRecord** record);

// Runs on a dispatcher thread; releases the record.
void dispatchMessage(MessageRecord* record);

} // namespace SorbexLink
