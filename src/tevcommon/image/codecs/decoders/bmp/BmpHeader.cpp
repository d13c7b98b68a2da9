#include "image/codecs/decoders/bmp/BmpHeader.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>

namespace Tev::Image::Plugins {

namespace {

// The file header, the largest information header (version 5) and a full
// colour table after it.
constexpr int LongestHead = 14 + 124 + 12 + 256 * 4;

} // namespace

BmpHeader readBmpHeader(QIODevice& device)
{
    BmpHeader header;
    const QByteArray head = device.peek(LongestHead);
    if (head.size() < 14 + 40 || !head.startsWith("BM"))
        return header;
    const char* bytes = head.constData();
    header.headerSize = qFromLittleEndian<quint32>(bytes + 14);
    // Other sizes belong to OS/2 headers, whose fields are of other widths.
    if (header.headerSize != 40 && header.headerSize != 52 && header.headerSize != 56 && header.headerSize != 108
        && header.headerSize != 124)
        return header;
    header.pixelsAt = qFromLittleEndian<quint32>(bytes + 10);
    header.width = qFromLittleEndian<qint32>(bytes + 18);
    const int64_t height = qFromLittleEndian<qint32>(bytes + 22);
    header.topDown = height < 0;
    header.height = height < 0 ? -height : height;
    header.bits = qFromLittleEndian<quint16>(bytes + 28);
    header.compression = qFromLittleEndian<quint32>(bytes + 30);
    header.read = true;
    if (header.bits == 1 || header.bits == 4 || header.bits == 8) {
        const uint32_t most = 1u << header.bits;
        const uint32_t used = qFromLittleEndian<quint32>(bytes + 46);
        // Three masks follow a version 3 header of bit fields.
        const int at = 14 + int(header.headerSize)
            + (header.headerSize == 40 && header.compression == BmpBitFields ? 12 : 0);
        // The table ends where the pixels start, and where the peeked bytes do.
        const int64_t end = std::min<int64_t>(head.size(), header.pixelsAt);
        const int64_t held = std::max<int64_t>(0, (end - at) / 4);
        header.declaredEntries = used == 0 ? most : std::min(used, most);
        header.heldEntries = uint32_t(std::min<int64_t>(header.declaredEntries, held));
        header.palette.assign(most, RGBQUAD{0, 0, 0, 0});
        for (uint32_t i = 0; i < header.heldEntries; ++i) {
            const char* entry = bytes + at + 4 * int(i);
            header.palette[i].rgbBlue = uint8_t(entry[0]);
            header.palette[i].rgbGreen = uint8_t(entry[1]);
            header.palette[i].rgbRed = uint8_t(entry[2]);
        }
    }
    return header;
}

} // namespace Tev::Image::Plugins
