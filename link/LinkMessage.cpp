#include "link/LinkMessage.h"

#include "link/LinkAllocator.h"
#include "link/LinkContexts.h"
#include "link/LinkModuleState.h"
#include "link/LinkPlatform.h"
#include "link/LinkSocketIo.h"
#include "link/LinkTrampolines.h"
#include "link/LinkWorkers.h"

#include <cstring>
#include <new>

namespace SorbexLink {

const MessageIdWords kHelloId = {0x02572BC5u, 0x2D84450Au, 0x9E01D22Cu, 0x66B1ABB1u};
const MessageIdWords kConnectionClosedId = {0x04705DDFu, 0x16D44489u, 0xAF6C6E3Au, 0x93F1959Du};

namespace {

void putUint16(unsigned char* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 8);
    bytes[1] = static_cast<unsigned char>(value);
}

void putUint32(unsigned char* bytes, std::uint32_t value)
{
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

std::uint16_t getUint16(const unsigned char* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t getUint32(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8)
        | std::uint32_t{bytes[3]};
}

bool idLess(const std::uint32_t* a, const std::uint32_t* b)
{
    for (int word = 0; word < 4; ++word) {
        if (a[word] != b[word])
            return a[word] < b[word];
    }
    return false;
}


// The peer name was stored when the hello was read (see readContextMessage).
void handleSystemHello(std::uint32_t context, const std::uint32_t* id, const char* text)
{
    if (MessageRecord* reply = buildMessage(context, kHelloId, moduleName())) {
        pushSendQueue(reply);
        wakeOneSender();
    }
    callTrampolines(context, id, text);
}

using SystemHandler = void (*)(std::uint32_t, const std::uint32_t*, const char*);

struct SystemEntry {
    const std::uint32_t* id;
    SystemHandler handler;
};

// Sorted by id.
const SystemEntry kSystemTable[] = {
    {kHelloId, &handleSystemHello},
};

SystemHandler findSystemHandler(const std::uint32_t* id)
{
    std::size_t low = 0;
    std::size_t high = sizeof(kSystemTable) / sizeof(kSystemTable[0]);
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (idLess(kSystemTable[middle].id, id))
            low = middle + 1;
        else
            high = middle;
    }
    if (low < sizeof(kSystemTable) / sizeof(kSystemTable[0]) && idEqual(kSystemTable[low].id, id))
        return kSystemTable[low].handler;
    return nullptr;
}

} // namespace

bool idEqual(const std::uint32_t* a, const std::uint32_t* b)
{
    return !idLess(a, b) && !idLess(b, a);
}

bool isSystemHello(const MessageRecord* record)
{
    return isSystemMessage(record->header.flags) && idEqual(record->header.id, kHelloId);
}

bool isValidHeader(std::uint16_t flags)
{
    return (flags & kNormalMessageFlags) == kNormalMessageFlags;
}

bool isSystemMessage(std::uint16_t flags)
{
    return (flags & kSystemMessageFlags) == kSystemMessageFlags;
}

void encodeHeader(const MessageHeader& header, unsigned char* bytes)
{
    putUint16(bytes, header.flags);
    putUint16(bytes + 2, 0);
    putUint32(bytes + 4, header.textLength);
    for (int word = 0; word < 4; ++word)
        putUint32(bytes + 8 + 4 * word, header.id[word]);
}

MessageHeader decodeHeader(const unsigned char* bytes)
{
    MessageHeader header;
    header.flags = getUint16(bytes);
    header.reserved = getUint16(bytes + 2);
    header.textLength = getUint32(bytes + 4);
    for (int word = 0; word < 4; ++word)
        header.id[word] = getUint32(bytes + 8 + 4 * word);
    return header;
}

MessageRecord* buildMessage(std::uint32_t context, const std::uint32_t* id, const char* text)
{
    if (!id || !text)
        return nullptr;
    const std::size_t length = std::strlen(text);
    if (length > 0xFFFFFFFFu)
        return nullptr;
    void* memory = allocate(sizeof(MessageRecord));
    if (!memory)
        return nullptr;
    auto* record = new (memory) MessageRecord;
    record->text = duplicateText(text, length);
    if (!record->text) {
        release(memory);
        return nullptr;
    }
    record->context = context;
    record->header.flags = kNormalMessageFlags;
    record->header.textLength = static_cast<std::uint32_t>(length);
    std::memcpy(record->header.id, id, sizeof(record->header.id));
    return record;
}

void releaseMessage(MessageRecord* record)
{
    if (!record)
        return;
    release(record->text);
    release(record);
}

bool isIncomingOverdue(const IncomingMessage& incoming, std::int64_t nowMs)
{
    return incoming.headerReceived > 0 && nowMs - incoming.startedMs > kTransferLimitMs;
}

void releaseIncoming(IncomingMessage* incoming)
{
    release(incoming->text);
    *incoming = IncomingMessage{};
}

int writeMessageToSocket(int socket, OutgoingBytes* outgoing, const MessageRecord* record)
{
    const std::size_t size = kHeaderSize + record->header.textLength;
    auto* buffer = static_cast<unsigned char*>(allocate(size));
    if (!buffer)
        return 4;
    encodeHeader(record->header, buffer);
    std::memcpy(buffer + kHeaderSize, record->text, record->header.textLength);
    const int result = sendOrKeep(socket, outgoing, buffer, size) == 0 ? 0 : 4;
    release(buffer);
    return result;
}

int readMessageFromSocket(int socket, IncomingMessage* incoming, std::uint32_t context, MessageRecord** record)
{
    if (incoming->headerReceived < kHeaderSize) {
        const std::size_t before = incoming->headerReceived;
        const ReceiveResult result =
            receiveAvailable(socket, incoming->headerBytes, kHeaderSize, &incoming->headerReceived);
        if (result != ReceiveResult::Progress)
            return 8;
        if (before == 0 && incoming->headerReceived > 0)
            incoming->startedMs = monotonicMilliseconds();
        if (incoming->headerReceived < kHeaderSize)
            return kNothingToRead;
        incoming->header = decodeHeader(incoming->headerBytes);
        // Without valid flags the length cannot be trusted either, and the
        // next header's position in the stream is unknown.
        if (!isValidHeader(incoming->header.flags) || incoming->header.textLength > kMaxTextLength)
            return 8;
        incoming->text = static_cast<char*>(allocate(std::size_t{incoming->header.textLength} + 1));
        if (!incoming->text)
            return 8;
    }

    const std::size_t textLength = incoming->header.textLength;
    if (incoming->textReceived < textLength) {
        const ReceiveResult result = receiveAvailable(
            socket, reinterpret_cast<unsigned char*>(incoming->text), textLength, &incoming->textReceived);
        if (result != ReceiveResult::Progress)
            return 8;
        if (incoming->textReceived < textLength)
            return kNothingToRead;
    }
    incoming->text[textLength] = '\0';

    void* memory = allocate(sizeof(MessageRecord));
    if (!memory)
        return 8;
    auto* built = new (memory) MessageRecord;
    built->header = incoming->header;
    built->text = incoming->text;
    built->context = context;
    incoming->text = nullptr;
    releaseIncoming(incoming);
    *record = built;
    return 0;
}

void dispatchMessage(MessageRecord* record)
{
    if (isSystemMessage(record->header.flags)) {
        if (SystemHandler handler = findSystemHandler(record->header.id))
            handler(record->context, record->header.id, record->text);
    } else {
        callTrampolines(record->context, record->header.id, record->text);
    }
    releaseMessage(record);
}

} // namespace SorbexLink
