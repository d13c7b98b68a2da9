#include "image/codecs/header/ReadLayoutPatches.h"

#include <QByteArray>
#include <QList>

namespace Tev::Image::Plugins {

namespace {

// The markers up to the first scan, walked as libjpeg walks them: a marker it
// does not know has no segment for it (the FreeImage decoder goes on past it),
// and it stops at what ends its header.
std::vector<BytePatch> hiddenExifBlocks(QIODevice& device)
{
    std::vector<BytePatch> patches;
    if (device.read(2) != QByteArray("\xFF\xD8", 2))
        return patches;
    for (;;) {
        char c = 0;
        do {
            if (!device.getChar(&c))
                return patches;
        } while (uint8_t(c) != 0xFF);
        do {
            if (!device.getChar(&c))
                return patches;
        } while (uint8_t(c) == 0xFF);
        const uint8_t code = uint8_t(c);
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;
        if (code == 0xD8 || code == 0xD9 || code == 0xDA)
            return patches;
        const bool withSegment = (code >= 0xC0 && code <= 0xCF) || code == 0xDB || code == 0xDC || code == 0xDD
            || (code >= 0xE0 && code <= 0xEF) || code == 0xFE;
        if (!withSegment)
            continue;
        const QByteArray lengthBytes = device.read(2);
        if (lengthBytes.size() != 2)
            return patches;
        const int length = int(uint8_t(lengthBytes[0])) << 8 | int(uint8_t(lengthBytes[1]));
        // A length that does not count itself gives no segment: libjpeg reads
        // on from after it, to the next marker.
        if (length < 2)
            continue;
        const qint64 data = device.pos();
        if (code == 0xE1 && device.peek(6) == QByteArray("Exif\0\0", 6))
            patches.push_back({data, QByteArrayLiteral("_")});
        if (!device.seek(data + length - 2))
            return patches;
    }
}

// The resolution line after the header's empty line: "-Y <rows> +X
// <columns>" is the one the decoder reads; and the header's pixel format,
// of which it reads RGB only.
ReadLayout radianceOrientation(QIODevice& device)
{
    ReadLayout layout;
    const qint64 start = device.pos();
    const QByteArray head = device.peek(64 * 1024);
    const int blank = head.indexOf("\n\n");
    if (blank < 0)
        return layout;
    const int lineStart = blank + 2;
    const int lineEnd = head.indexOf('\n', lineStart);
    if (lineEnd < 0)
        return layout;
    // The decoder takes RGB pixels only, and fails an XYZ file's header as
    // invalid.
    for (const QByteArray& variable : head.left(blank).split('\n')) {
        if (variable.startsWith("FORMAT=") && variable.trimmed() != "FORMAT=32-bit_rle_rgbe") {
            layout.refusal = QStringLiteral("its pixels are stored as \"%1\", not as RGB, which is all the "
                                            "Radiance decoder reads")
                                 .arg(QString::fromLatin1(variable.trimmed().mid(7)));
            return layout;
        }
    }
    const QByteArray line = head.mid(lineStart, lineEnd - lineStart);
    const QList<QByteArray> words = line.split(' ');
    if (words.size() != 4)
        return layout;
    const QByteArray& first = words[0];
    const QByteArray& second = words[2];
    const auto isAxis = [](const QByteArray& word, char axis) {
        return word.size() == 2 && (word[0] == '-' || word[0] == '+') && word[1] == axis;
    };
    if (isAxis(first, 'X') && isAxis(second, 'Y')) {
        layout.refusal = QStringLiteral("its pixels are stored column by column (\"%1\"), an orientation the "
                                        "Radiance decoder cannot take")
                             .arg(QString::fromLatin1(line));
        return layout;
    }
    if (!isAxis(first, 'Y') || !isAxis(second, 'X'))
        return layout;
    const qint64 at = start + lineStart;
    if (first[0] == '+') {
        layout.patches.push_back({at, QByteArrayLiteral("-")});
        layout.flipRows = true;
    }
    if (second[0] == '-') {
        layout.patches.push_back({at + first.size() + 1 + words[1].size() + 1, QByteArrayLiteral("+")});
        layout.flipColumns = true;
    }
    return layout;
}

// The signature of a TGA 2.0 footer, the file's last 18 bytes: the decoder
// then reads the extension area's postage stamp, whose declared rows it
// copies whatever the bytes stored for it (a stamp of 255 x 255 pixels in 16
// bytes ended the program with SIGSEGV). Nothing of the program uses the
// stamp or the extension area; without the signature the decoder reads the
// file as of version 1, which it also is.
std::vector<BytePatch> hiddenTgaFooter(QIODevice& device)
{
    static const QByteArray signature("TRUEVISION-XFILE.\0", 18);
    const qint64 at = device.size() - signature.size();
    if (at < device.pos() + 18 || !device.seek(at) || device.read(signature.size()) != signature)
        return {};
    return {{at, QByteArrayLiteral("_")}};
}

// A colour map of 15-bit entries is stored as one of 16-bit entries whose
// top bit is left unused: the decoder reads the 16-bit one in colour, but
// takes the pixels of the other for grey and, run-length coded, writes past
// its buffer. Told 16, it reads the same two bytes of each entry, and the top
// bit is no alpha to it.
std::vector<BytePatch> fifteenBitTgaMap(QIODevice& device)
{
    const QByteArray head = device.peek(18);
    if (head.size() < 18 || uint8_t(head[1]) != 1 || uint8_t(head[7]) != 15)
        return {};
    return {{device.pos() + 7, QByteArray(1, char(16))}};
}

// The entries of an 8-bit colour-mapped TGA's map of 15-, 16-, 24- or 32-bit
// entries whose first index is above 0 (its entries stand for the pixel
// values from that index on). The decoder places 32-bit entries at their
// indexes but leaves out the last ones as it does the others.
void offsetTgaMap(QIODevice& device, ReadLayout& layout)
{
    const QByteArray head = device.peek(18);
    if (head.size() < 18 || uint8_t(head[1]) != 1 || (uint8_t(head[2]) != 1 && uint8_t(head[2]) != 9)
        || uint8_t(head[16]) != 8)
        return;
    const unsigned first = uint8_t(head[3]) | unsigned(uint8_t(head[4])) << 8;
    const unsigned length = uint8_t(head[5]) | unsigned(uint8_t(head[6])) << 8;
    const unsigned entryBits = uint8_t(head[7]);
    if (first == 0 || length == 0 || first + length > 256
        || (entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32))
        return;
    const int entryBytes = entryBits == 32 ? 4 : entryBits == 24 ? 3 : 2;
    const QByteArray stored = device.peek(18 + uint8_t(head[0]) + int(length) * entryBytes).mid(18 + uint8_t(head[0]));
    if (stored.size() != int(length) * entryBytes)
        return;
    const auto byte = [&stored](int at) { return unsigned(uint8_t(stored[at])); };
    for (unsigned i = 0; i < length; ++i) {
        const int at = int(i) * entryBytes;
        RGBQUAD entry{};
        entry.rgbReserved = 255;
        if (entryBytes >= 3) {
            entry.rgbBlue = BYTE(byte(at));
            entry.rgbGreen = BYTE(byte(at + 1));
            entry.rgbRed = BYTE(byte(at + 2));
            if (entryBytes == 4)
                entry.rgbReserved = BYTE(byte(at + 3));
        } else {
            const unsigned value = byte(at) | byte(at + 1) << 8;
            entry.rgbRed = BYTE((value >> 10 & 31) * 255 / 31);
            entry.rgbGreen = BYTE((value >> 5 & 31) * 255 / 31);
            entry.rgbBlue = BYTE((value & 31) * 255 / 31);
        }
        layout.mapEntries.push_back(entry);
    }
    layout.mapFirst = first;
    layout.mapAlpha = entryBytes == 4;
}

} // namespace

ReadLayout readLayoutFor(FREE_IMAGE_FORMAT format, QIODevice& device)
{
    ReadLayout layout;
    if (device.isSequential())
        return layout;
    const qint64 start = device.pos();
    if (format == FIF_JPEG)
        layout.patches = hiddenExifBlocks(device);
    else if (format == FIF_HDR)
        layout = radianceOrientation(device);
    else if (format == FIF_TARGA) {
        layout.patches = fifteenBitTgaMap(device);
        offsetTgaMap(device, layout);
        const std::vector<BytePatch> footer = hiddenTgaFooter(device);
        layout.patches.insert(layout.patches.end(), footer.begin(), footer.end());
    }
    device.seek(start);
    return layout;
}

} // namespace Tev::Image::Plugins
