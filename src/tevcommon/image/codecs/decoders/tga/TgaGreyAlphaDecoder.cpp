/*
 * Reads a TGA of grey and alpha byte pairs into a 32-bit bitmap with the grey repeated in red,
 * green and blue. The pixels are first gathered in file order in one buffer, raw or from
 * run-length packets, and then placed by the descriptor's origin bits. The size is held against
 * the memory budget before either buffer exists, and the bitmap is made last, so no earlier
 * refusal has one to free.
 */
#include "image/codecs/decoders/tga/TgaGreyAlphaDecoder.h"

#include "image/codecs/header/DeclaredImageSize.h"

#include <QByteArray>

#include <cstring>
#include <vector>

namespace Tev::Image::Plugins {

namespace {

// The bytes at `at` and `at` + 1 must both exist; the header's callers make sure of its 18 bytes
// first. 0x40 0x01 gives 320.
unsigned little16(const QByteArray& bytes, int at)
{
    return unsigned(uint8_t(bytes[at])) | unsigned(uint8_t(bytes[at + 1])) << 8;
}

} // namespace

bool tgaGreyAlphaDecoderTakes(QIODevice& device)
{
    const QByteArray head = device.peek(18);
    if (head.size() < 18)
        return false;
    const unsigned type = uint8_t(head[2]);
    // Types 3 and 11 are raw and run-length grey; byte 16 holds the bits of a pixel, here grey and
    // alpha together.
    return (type == 3 || type == 11) && uint8_t(head[16]) == 16;
}

FIBITMAP* decodeTgaGreyAlpha(QIODevice& device, QString& reason)
{
    const QByteArray head = device.read(18);
    if (head.size() < 18) {
        reason = QStringLiteral("its header is cut short");
        return nullptr;
    }
    const unsigned idLength = uint8_t(head[0]);
    const unsigned mapType = uint8_t(head[1]);
    const bool runLength = uint8_t(head[2]) == 11;
    const unsigned mapLength = little16(head, 5);
    const unsigned mapDepth = uint8_t(head[7]);
    const unsigned width = little16(head, 12);
    const unsigned height = little16(head, 14);
    const unsigned descriptor = uint8_t(head[17]);
    if (width == 0 || height == 0) {
        reason = QStringLiteral("it declares an image of %1 x %2 pixels").arg(width).arg(height);
        return nullptr;
    }
    // The stored pixels, and the bitmap of four bytes a pixel made of them.
    if (saturatingProduct({width, height, 6}) > decodedBytesBudget()) {
        reason = QStringLiteral("the image declares %1 x %2 pixels, more than this machine's memory allows an image")
                     .arg(width)
                     .arg(height);
        return nullptr;
    }
    // Past the image's name and any colour map, which grey pixels do not use.
    const qint64 skipped = qint64(idLength) + (mapType == 1 ? qint64(mapLength) * ((mapDepth + 7) / 8) : 0);
    // A map of 256 entries of 24 bits behind a name of 10 bytes puts the pixels 10 + 768 bytes on.
    if (!device.seek(device.pos() + skipped)) {
        reason = QStringLiteral("the file ends before its image does");
        return nullptr;
    }
    const size_t count = size_t(width) * height;
    std::vector<uint8_t> pixels(count * 2);
    if (!runLength) {
        if (device.read(reinterpret_cast<char*>(pixels.data()), qint64(pixels.size())) != qint64(pixels.size())) {
            reason = QStringLiteral("the file ends before its image does");
            return nullptr;
        }
    } else {
        // Counts pixels over the whole image and not by row, so a packet that runs on into the
        // next row is read as well.
        size_t done = 0;
        while (done < count) {
            char packet = 0;
            if (!device.getChar(&packet)) {
                reason = QStringLiteral("the file ends before its image does");
                return nullptr;
            }
            const size_t length = size_t(uint8_t(packet) & 0x7F) + 1;
            // Checked before anything is stored, since the buffer ends at `count`: with 8 of 10
            // pixels done, a packet of 3 is refused.
            if (done + length > count) {
                reason = QStringLiteral("a run of the image's data goes on past its last pixel");
                return nullptr;
            }
            const bool repeated = (uint8_t(packet) & 0x80) != 0;
            // A repeated packet stores its pixel once, in two bytes; a raw one stores all of them.
            // 0x83 repeats one pixel 4 times, 0x03 is followed by 8 bytes.
            const qint64 wanted = repeated ? 2 : qint64(2 * length);
            if (device.read(reinterpret_cast<char*>(pixels.data() + 2 * done), wanted) != wanted) {
                reason = QStringLiteral("the file ends before its image does");
                return nullptr;
            }
            // The first pixel was read straight into its place, so the copies start at the second.
            if (repeated)
                for (size_t i = 1; i < length; ++i)
                    std::memcpy(pixels.data() + 2 * (done + i), pixels.data() + 2 * done, 2);
            done += length;
        }
    }
    FIBITMAP* bitmap = FreeImage_Allocate(int(width), int(height), 32);
    if (!bitmap) {
        reason = QStringLiteral("not enough memory for the image");
        return nullptr;
    }
    // Bit 5 of the descriptor stores the top row first, bit 4 the right
    // column first; the bitmap's rows are bottom up.
    const bool topFirst = (descriptor & 0x20) != 0;
    const bool rightFirst = (descriptor & 0x10) != 0;
    for (unsigned y = 0; y < height; ++y) {
        uint8_t* line = FreeImage_GetScanLine(bitmap, int(topFirst ? height - 1 - y : y));
        const uint8_t* from = pixels.data() + size_t(y) * width * 2;
        for (unsigned x = 0; x < width; ++x, from += 2) {
            // Each pixel is stored grey first, then alpha. Only the target column is mirrored, the
            // source runs straight on.
            uint8_t* to = line + 4 * size_t(rightFirst ? width - 1 - x : x);
            to[FI_RGBA_RED] = to[FI_RGBA_GREEN] = to[FI_RGBA_BLUE] = from[0];
            to[FI_RGBA_ALPHA] = from[1];
        }
    }
    return bitmap;
}

} // namespace Tev::Image::Plugins
