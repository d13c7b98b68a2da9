#include "image/codecs/decoders/bmp/BmpPaletteDecoder.h"

#include "image/codecs/header/DeclaredImageSize.h"
#include "image/codecs/decoders/bmp/BmpHeader.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Tev::Image::Plugins {

namespace {

struct BitmapUnloader {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using OwnedBitmap = std::unique_ptr<FIBITMAP, BitmapUnloader>;

bool runLength(const BmpHeader& header)
{
    return (header.compression == BmpRle8 && header.bits == 8) || (header.compression == BmpRle4 && header.bits == 4);
}

// The run-length data, a byte at a time through a buffer of its own.
class RunLengthBytes {
public:
    explicit RunLengthBytes(QIODevice& device)
        : m_device(device)
    {
    }

    bool next(uint8_t& byte)
    {
        if (m_at == m_buffer.size()) {
            m_buffer = m_device.read(64 * 1024);
            m_at = 0;
            if (m_buffer.isEmpty())
                return false;
        }
        byte = uint8_t(m_buffer[m_at++]);
        return true;
    }

private:
    QIODevice& m_device;
    QByteArray m_buffer;
    int m_at = 0;
};

// Decodes the runs into an 8-bit bitmap already cleared to the palette's
// first colour, which the pixels that the codes skip keep. Pixels of a run
// past its row's end are dropped and the codes after the last row are not
// read, as other decoders do; no pixel is written outside the bitmap.
bool decodeRuns(QIODevice& device, const BmpHeader& header, FIBITMAP* bitmap, QString& reason)
{
    const bool nibbles = header.compression == BmpRle4;
    const uint64_t width = uint64_t(header.width);
    const uint64_t height = uint64_t(header.height);
    RunLengthBytes data(device);
    uint64_t x = 0;
    uint64_t y = 0;
    auto rowAt = [&](uint64_t line) {
        return FreeImage_GetScanLine(bitmap, int(header.topDown ? height - 1 - line : line));
    };
    // The pixel of a run's or an absolute block's i-th place.
    auto put = [&](uint8_t* row, uint64_t i, uint8_t byte) {
        if (x + i < width)
            row[x + i] = nibbles ? (i & 1 ? byte & 0x0F : byte >> 4) : byte;
    };
    while (y < height) {
        uint8_t count = 0;
        uint8_t value = 0;
        if (!data.next(count) || !data.next(value)) {
            reason = QStringLiteral("the file ends before its image does");
            return false;
        }
        if (count > 0) {
            uint8_t* row = rowAt(y);
            for (uint64_t i = 0; i < count; ++i)
                put(row, i, value);
            x = std::min<uint64_t>(x + count, width);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            return true;
        } else if (value == 2) { // move right and up
            uint8_t right = 0;
            uint8_t up = 0;
            if (!data.next(right) || !data.next(up)) {
                reason = QStringLiteral("the file ends before its image does");
                return false;
            }
            x = std::min<uint64_t>(x + right, width);
            y += up;
        } else { // a block of `value` pixels as they are, padded to two bytes
            const uint64_t bytes = nibbles ? (value + 1u) / 2 : value;
            uint8_t* row = rowAt(y);
            for (uint64_t j = 0; j < bytes + (bytes & 1); ++j) {
                uint8_t byte = 0;
                if (!data.next(byte)) {
                    reason = QStringLiteral("the file ends before its image does");
                    return false;
                }
                if (j >= bytes)
                    continue;
                if (nibbles) {
                    put(row, 2 * j, byte);
                    if (2 * j + 1 < value)
                        put(row, 2 * j + 1, byte);
                } else {
                    put(row, j, byte);
                }
            }
            x = std::min<uint64_t>(x + value, width);
        }
    }
    return true;
}

} // namespace

bool bmpPaletteDecoderTakes(QIODevice& device)
{
    const BmpHeader header = readBmpHeader(device);
    if (!header.read)
        return false;
    if (runLength(header))
        return true;
    return header.compression == BmpRgb && (header.headerSize == 108 || header.headerSize == 124)
        && (header.bits == 1 || header.bits == 4 || header.bits == 8);
}

FIBITMAP* decodeBmpWithPalette(QIODevice& device, QString& reason)
{
    const qint64 start = device.pos();
    const BmpHeader header = readBmpHeader(device);
    if (!header.read || header.palette.empty()) {
        reason = QStringLiteral("its header is no BMP header of palette pixels");
        return nullptr;
    }
    if (header.width <= 0 || header.height == 0 || header.height > INT32_MAX) {
        reason = QStringLiteral("it declares an image of %1 x %2 pixels").arg(header.width).arg(header.height);
        return nullptr;
    }
    // A table cut short leaves pixels no colour of the file's own; the file
    // is damaged, and another decoder would take the pixels' bytes for it.
    if (header.heldEntries < header.declaredEntries) {
        reason = QStringLiteral("its colour table holds %1 of the %2 entries its header declares")
                     .arg(header.heldEntries)
                     .arg(header.declaredEntries);
        return nullptr;
    }
    const bool runs = runLength(header);
    const unsigned bits = runs ? 8 : header.bits;
    if (saturatingProduct({uint64_t(header.width), uint64_t(header.height), bits}) / 8 > decodedBytesBudget()) {
        reason = QStringLiteral("the image declares %1 x %2 pixels, more than this machine's memory allows an image")
                     .arg(header.width)
                     .arg(header.height);
        return nullptr;
    }
    const uint64_t stored = uint64_t(std::max<qint64>(0, device.size() - start));
    const uint64_t rowBytes = (uint64_t(header.width) * header.bits + 31) / 32 * 4;
    if (header.pixelsAt > stored
        || (!runs && saturatingProduct({rowBytes, uint64_t(header.height)}) > stored - header.pixelsAt)) {
        reason = QStringLiteral("the file ends before its image does");
        return nullptr;
    }
    // FreeImage clears the pixels and the palette of a new bitmap.
    OwnedBitmap bitmap(FreeImage_Allocate(int(header.width), int(header.height), int(bits)));
    if (!bitmap) {
        reason = QStringLiteral("not enough memory for the image");
        return nullptr;
    }
    std::copy(header.palette.begin(), header.palette.end(), FreeImage_GetPalette(bitmap.get()));
    if (!device.seek(start + header.pixelsAt)) {
        reason = QStringLiteral("the file ends before its image does");
        return nullptr;
    }
    if (runs)
        return decodeRuns(device, header, bitmap.get(), reason) ? bitmap.release() : nullptr;
    // Rows as the file stores them, padded to four bytes as a bitmap's are.
    const unsigned pitch = FreeImage_GetPitch(bitmap.get());
    for (int64_t stored_y = 0; stored_y < header.height; ++stored_y) {
        const QByteArray row = device.read(qint64(rowBytes));
        if (uint64_t(row.size()) != rowBytes) {
            reason = QStringLiteral("the file ends before its image does");
            return nullptr;
        }
        const int64_t line = header.topDown ? header.height - 1 - stored_y : stored_y;
        std::memcpy(FreeImage_GetScanLine(bitmap.get(), int(line)), row.constData(),
                    std::min<size_t>(pitch, size_t(rowBytes)));
    }
    return bitmap.release();
}

} // namespace Tev::Image::Plugins
