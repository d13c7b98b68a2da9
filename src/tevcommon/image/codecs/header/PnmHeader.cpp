#include "image/codecs/header/PnmHeader.h"

#include <QByteArray>

#include <algorithm>

namespace Tev::Image::Plugins {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// From a '#' to the end of its line, left at the carriage return or line
// feed that ends it.
void skipComment(const QByteArray& head, int& at)
{
    while (at < head.size() && head[at] != '\n' && head[at] != '\r')
        ++at;
}

// White space and comments, then at least one digit; false otherwise or for
// a number past 2^31 - 1.
bool number(const QByteArray& head, int& at, uint64_t& value)
{
    const int start = at;
    while (at < head.size() && (isSpace(head[at]) || head[at] == '#')) {
        if (head[at] == '#') {
            skipComment(head, at);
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

// The header read from `head`; `ranOut` tells that it ran to the end of
// `head` before it ended.
PnmHeader readFrom(const QByteArray& head, bool& ranOut)
{
    PnmHeader header;
    ranOut = false;
    if (head.size() < 3 || head[0] != 'P' || head[1] < '1' || head[1] > '6')
        return header;
    header.kind = head[1] - '0';
    int at = 2;
    const auto failed = [&]() {
        ranOut = at >= head.size();
        return header;
    };
    if (!number(head, at, header.width) || !number(head, at, header.height))
        return failed();
    if (header.kind != 1 && header.kind != 4
        && (!number(head, at, header.largest) || header.largest == 0 || header.largest > 65535))
        return failed();
    // One white space character ends the header; a comment glued to the
    // last number ends at it.
    if (at < head.size() && head[at] == '#')
        skipComment(head, at);
    if (at >= head.size() || !isSpace(head[at]) || header.width == 0 || header.height == 0)
        return failed();
    header.samplesAt = at + 1;
    header.read = true;
    return header;
}

} // namespace

PnmHeader readPnmHeader(QIODevice& device)
{
    // Comments may make a header of any length (ImageMagick copies a
    // picture's comment into it): what the file holds bounds it, read in
    // growing steps so that a short header costs a short read.
    const qint64 available = device.size() - device.pos();
    for (qint64 step = 4096;; step *= 2) {
        const qint64 length = std::min<qint64>(std::min<qint64>(step, available), INT32_MAX - 1);
        bool ranOut = false;
        const PnmHeader header = readFrom(device.peek(length), ranOut);
        if (header.read || !ranOut || length >= available || length == INT32_MAX - 1)
            return header;
    }
}

} // namespace Tev::Image::Plugins
