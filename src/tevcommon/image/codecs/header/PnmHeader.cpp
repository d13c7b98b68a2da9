#include "image/codecs/header/PnmHeader.h"

#include <QByteArray>

namespace Tev::Image::Plugins {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// White space and comments, then at least one digit; false otherwise or for
// a number past 2^31 - 1.
bool number(const QByteArray& head, int& at, uint64_t& value, bool carriageReturnEndsComments)
{
    const int start = at;
    while (at < head.size() && (isSpace(head[at]) || head[at] == '#')) {
        if (head[at] == '#') {
            // A comment runs to the end of its line, where the decoder that
            // reads the file ends it: a comment ended elsewhere here would
            // let the decoder read other numbers than those judged.
            while (at < head.size() && head[at] != '\n' && !(carriageReturnEndsComments && head[at] == '\r'))
                ++at;
            continue;
        }
        ++at;
    }
    if (at == start || at >= head.size() || head[at] < '0' || head[at] > '9')
        return false;
    value = 0;
    while (at < head.size() && head[at] >= '0' && head[at] <= '9') {
        value = value * 10 + uint64_t(head[at++] - '0');
        if (value > uint64_t(INT32_MAX))
            return false;
    }
    return true;
}

} // namespace

PnmHeader readPnmHeader(QIODevice& device)
{
    PnmHeader header;
    const QByteArray head = device.peek(4096);
    if (head.size() < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '6')
        return header;
    header.kind = head[1] - '0';
    // Plain bitmaps are read by our own decoder, which ends a comment at a
    // carriage return too, as the format does; FreeImage's decoder of the
    // other kinds ends one at a line feed only.
    const bool carriageReturnEndsComments = header.kind == 1;
    int at = 2;
    if (!number(head, at, header.width, carriageReturnEndsComments)
        || !number(head, at, header.height, carriageReturnEndsComments))
        return header;
    if (header.kind != 1 && header.kind != 4
        && (!number(head, at, header.largest, carriageReturnEndsComments) || header.largest == 0
            || header.largest > 65535))
        return header;
    // One white space character ends the header.
    if (at >= head.size() || !isSpace(head[at]) || header.width == 0 || header.height == 0)
        return header;
    header.samplesAt = at + 1;
    header.read = true;
    return header;
}

} // namespace Tev::Image::Plugins
