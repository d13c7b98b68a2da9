// The live-link message reader: a byte stream from a peer, arriving a few
// bytes at a time on a local socket, read into messages until the stream
// ends or is refused; every message read is sent again and read back equal.
#include "FuzzSupport.h"

#include "link/LinkMessage.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() { Tev::Fuzz::require(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "a socket pair"); }
    ~SocketPair()
    {
        for (int end : ends) {
            if (end >= 0)
                close(end);
        }
    }
    void closeWriter()
    {
        close(ends[1]);
        ends[1] = -1;
    }
};

void checkResent(const SorbexLink::MessageRecord& record)
{
    SocketPair pair;
    SorbexLink::OutgoingBytes outgoing;
    Tev::Fuzz::require(SorbexLink::writeMessageToSocket(pair.ends[1], &outgoing, &record) == 0 &&
                           !SorbexLink::hasOutgoing(outgoing),
                       "a message read is written whole");
    SorbexLink::releaseOutgoing(&outgoing);
    pair.closeWriter();
    SorbexLink::IncomingMessage incoming;
    SorbexLink::MessageRecord* again = nullptr;
    const int result = SorbexLink::readMessageFromSocket(pair.ends[0], &incoming, record.context, &again);
    Tev::Fuzz::require(result == 0 && again, "a message written reads back");
    Tev::Fuzz::require(again->header.flags == record.header.flags &&
                           again->header.textLength == record.header.textLength &&
                           SorbexLink::idEqual(again->header.id, record.header.id) &&
                           std::memcmp(again->text, record.text, record.header.textLength + 1) == 0,
                       "a message comes back as it was sent");
    SorbexLink::releaseMessage(again);
    SorbexLink::releaseIncoming(&incoming);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A peer's stream is cut at odd places; seven bytes split the header and
    // the text of every message.
    constexpr size_t kPiece = 7;
    SocketPair pair;
    SorbexLink::IncomingMessage incoming;
    size_t sent = 0;
    bool refused = false;
    while (!refused) {
        if (sent < size) {
            const size_t piece = std::min(kPiece, size - sent);
            Tev::Fuzz::require(write(pair.ends[1], data + sent, piece) == ssize_t(piece), "the socket takes a piece");
            sent += piece;
            if (sent == size)
                pair.closeWriter();
        } else if (pair.ends[1] >= 0) {
            pair.closeWriter();
        }
        for (;;) {
            SorbexLink::MessageRecord* record = nullptr;
            const int result = SorbexLink::readMessageFromSocket(pair.ends[0], &incoming, 3, &record);
            if (result == SorbexLink::kNothingToRead)
                break;
            if (result != 0) {
                refused = true;
                break;
            }
            Tev::Fuzz::require(record && record->text && record->text[record->header.textLength] == '\0',
                               "a message read is whole");
            checkResent(*record);
            SorbexLink::releaseMessage(record);
        }
        if (sent == size && !refused) {
            // Everything sent and nothing refused: the stream ended in the
            // middle of a message or between two, and the next read says so.
            SorbexLink::MessageRecord* record = nullptr;
            Tev::Fuzz::require(SorbexLink::readMessageFromSocket(pair.ends[0], &incoming, 3, &record) == 8,
                               "a closed stream is refused");
            refused = true;
        }
    }
    SorbexLink::releaseIncoming(&incoming);
    return 0;
}
