/*
 * Two functions work in turn on one BMP: the first peeks at the header and says whether its layout
 * is one for this decoder, the second parses the header again, checks it and turns the rows into a
 * FreeImage bitmap. The second keeps nothing from the first and tests bits and compression by
 * itself, since the first accepts an OS/2 header by its size alone. Header numbers come through
 * one bounded little-endian reader. Refusals that depend on the header come before the bitmap is
 * allocated; after that only a short row ends the decoding.
 */
#include "image/codecs/decoders/bmp/BmpMaskDecoder.h"

#include "image/codecs/header/DeclaredImageSize.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Tev::Image::Plugins {

namespace {

constexpr uint32_t Uncompressed = 0;
constexpr uint32_t BitFields = 3;
constexpr uint32_t AlphaBitFields = 6;

// A field that runs past the end of the bytes reads as 0, just like a stored 0.
uint32_t little(const QByteArray& bytes, int at, int size)
{
    if (at + size > bytes.size())
        return 0;
    const char* from = bytes.constData() + at;
    return size == 2 ? qFromLittleEndian<quint16>(from) : qFromLittleEndian<quint32>(from);
}

// OS/2 2.x headers are 16 to 64 bytes long; Windows ones 40, 52, 56, 108
// and 124.
bool os2Header(uint32_t size)
{
    return size >= 16 && size <= 64 && size != 40 && size != 52 && size != 56;
}

// A colour mask: where its bits start, and the largest value they hold.
struct Channel {
    uint32_t mask = 0;
    unsigned shift = 0;
    uint32_t largest = 0;

    explicit Channel(uint32_t bits)
        : mask(bits)
    {
        // An absent mask leaves largest at 0, which of() tests before it divides; the loop below
        // would find no set bit to stop at.
        if (mask == 0)
            return;
        while (!(mask >> shift & 1u))
            ++shift;
        // The mask 0x03E0 gives a shift of 5 and a largest value of 31.
        largest = mask >> shift;
    }

    uint8_t of(uint32_t pixel) const
    {
        if (largest == 0)
            return 0;
        // Scales to 0..255 with rounding: 16 of 31 gives (16 * 255 + 15) / 31 = 132. The product
        // needs 64 bits because a mask may be up to 32 bits wide.
        return uint8_t((uint64_t((pixel & mask) >> shift) * 255 + largest / 2) / largest);
    }
};

} // namespace

bool bmpMaskDecoderTakes(QIODevice& device)
{
    const QByteArray head = device.peek(54);
    // The bit count ends at byte 30 and the compression at byte 34. The shortest OS/2 header, 14 +
    // 16 bytes in, has only the first, so the longer test waits until OS/2 headers are dealt with.
    if (head.size() < 30 || !head.startsWith("BM"))
        return false;
    const uint32_t headerSize = little(head, 14, 4);
    if (os2Header(headerSize))
        return true;
    if (headerSize < 40 || head.size() < 34)
        return false;
    const uint32_t bits = little(head, 28, 2);
    const uint32_t compression = little(head, 30, 4);
    // The FreeImage decoder takes colour rows behind no later header than
    // version 3.
    if (compression == Uncompressed && (headerSize == 108 || headerSize == 124))
        return bits == 16 || bits == 24 || bits == 32;
    return (compression == BitFields || compression == AlphaBitFields) && (bits == 16 || bits == 32);
}

FIBITMAP* decodeBmpWithMasks(QIODevice& device, QString& reason)
{
    const qint64 start = device.pos();
    const qint64 stored = device.size() - start;
    const QByteArray head = device.peek(14 + 124 + 16 + 1024);
    const uint32_t headerSize = little(head, 14, 4);
    // A header of 16 bytes still holds the width, height and bit count; one under 20 bytes has no
    // compression field and counts as uncompressed.
    if (head.size() < int(14 + std::min<uint32_t>(headerSize, 64)) || headerSize < 16) {
        reason = QStringLiteral("its header is cut short");
        return nullptr;
    }
    const int64_t width = int32_t(little(head, 18, 4));
    const int64_t signedHeight = int32_t(little(head, 22, 4));
    const uint32_t bits = little(head, 28, 2);
    const uint32_t compression = headerSize >= 20 ? little(head, 30, 4) : Uncompressed;
    const uint32_t offset = little(head, 10, 4);
    const int64_t height = std::abs(signedHeight);
    if (width <= 0 || height == 0) {
        reason = QStringLiteral("it declares an image of %1 x %2 pixels").arg(width).arg(height);
        return nullptr;
    }
    uint32_t masks[4] = {0, 0, 0, 0};
    // Uncompressed 16-bit pixels hold five bits a colour, as these masks say.
    const bool fiveBitColours = compression == Uncompressed && bits == 16;
    const bool masked = compression == BitFields || compression == AlphaBitFields || fiveBitColours;
    if (fiveBitColours) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    } else if (masked) {
        // Inside the header from 52 bytes on, after a shorter one.
        const int at = headerSize >= 52 ? 14 + 40 : 14 + int(headerSize);
        // Where no fourth mask is read, the alpha mask stays 0 and the bitmap gets 24 bits.
        const int count = headerSize >= 56 || compression == AlphaBitFields ? 4 : 3;
        for (int i = 0; i < count; ++i)
            masks[i] = little(head, at + 4 * i, 4);
        if (!(bits == 16 || bits == 32)) {
            reason = QStringLiteral("its colour masks come with pixels of %1 bits").arg(bits);
            return nullptr;
        }
    } else if (compression != Uncompressed || !(bits == 8 || bits == 24 || bits == 32)) {
        reason = QStringLiteral("its header comes with pixels of %1 bits of compression %2, which the BMP "
                                "decoder does not take")
                     .arg(bits)
                     .arg(compression);
        return nullptr;
    }
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes.
    const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    // Counted at four bytes a pixel, the larger of the two output formats.
    if (saturatingProduct({uint64_t(width), uint64_t(height), 4}) > decodedBytesBudget()) {
        reason = QStringLiteral("the image declares %1 x %2 pixels, more than this machine's memory allows an image")
                     .arg(width)
                     .arg(height);
        return nullptr;
    }
    // The offset is compared first, so that the subtraction after it cannot wrap below zero.
    if (offset > uint64_t(stored) || saturatingProduct({rowBytes, uint64_t(height)}) > uint64_t(stored) - offset) {
        reason = QStringLiteral("the file ends before its image does");
        return nullptr;
    }
    // The palette of 8-bit pixels: four bytes an entry after the header.
    std::vector<RGBQUAD> palette(256, RGBQUAD{0, 0, 0, 0});
    if (bits == 8) {
        const uint32_t used = headerSize >= 36 ? little(head, 46, 4) : 0;
        // The field ends 36 bytes into the header, and shorter headers lack it. A count of 0 or
        // above 256 stands for the full 256 entries.
        const uint32_t entries = used == 0 || used > 256 ? 256 : used;
        const int at = 14 + int(headerSize);
        for (uint32_t i = 0; i < entries && at + 4 * int(i) + 3 < head.size(); ++i) {
            palette[i].rgbBlue = uint8_t(head[at + 4 * int(i)]);
            palette[i].rgbGreen = uint8_t(head[at + 4 * int(i) + 1]);
            palette[i].rgbRed = uint8_t(head[at + 4 * int(i) + 2]);
        }
    }
    const bool alpha = masked && masks[3] != 0;
    FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(height), alpha ? 32 : 24);
    if (!bitmap) {
        reason = QStringLiteral("not enough memory for the image");
        return nullptr;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), opacity(masks[3]);
    const unsigned outBytes = alpha ? 4 : 3;
    device.seek(start + offset);
    QByteArray row;
    for (int64_t stored_y = 0; stored_y < height; ++stored_y) {
        row = device.read(qint64(rowBytes));
        if (uint64_t(row.size()) != rowBytes) {
            // The bitmap is a bare pointer, so a way out after the allocation must unload it or
            // hand it over.
            FreeImage_Unload(bitmap);
            reason = QStringLiteral("the file ends before its image does");
            return nullptr;
        }
        // Rows are stored bottom up unless the height is negative; the
        // bitmap's are bottom up.
        const int64_t line = signedHeight > 0 ? stored_y : height - 1 - stored_y;
        uint8_t* to = FreeImage_GetScanLine(bitmap, int(line));
        const auto* from = reinterpret_cast<const uint8_t*>(row.constData());
        for (int64_t x = 0; x < width; ++x, to += outBytes) {
            if (masked) {
                const uint32_t pixel = bits == 16 ? qFromLittleEndian<quint16>(from + 2 * x)
                                                  : qFromLittleEndian<quint32>(from + 4 * x);
                to[FI_RGBA_RED] = red.of(pixel);
                to[FI_RGBA_GREEN] = green.of(pixel);
                to[FI_RGBA_BLUE] = blue.of(pixel);
                if (alpha)
                    to[FI_RGBA_ALPHA] = opacity.of(pixel);
            } else if (bits == 8) {
                // A byte reaches entry 255 at most and the table has 256; entries not filled from
                // the file are black.
                const RGBQUAD& entry = palette[from[x]];
                to[FI_RGBA_RED] = entry.rgbRed;
                to[FI_RGBA_GREEN] = entry.rgbGreen;
                to[FI_RGBA_BLUE] = entry.rgbBlue;
            } else {
                // The fourth byte of a 32-bit pixel is skipped, as the output has no alpha here.
                const uint8_t* p = from + x * (bits / 8);
                to[FI_RGBA_BLUE] = p[0];
                to[FI_RGBA_GREEN] = p[1];
                to[FI_RGBA_RED] = p[2];
            }
        }
    }
    // The caller owns the bitmap and has to unload it.
    return bitmap;
}

} // namespace Tev::Image::Plugins
