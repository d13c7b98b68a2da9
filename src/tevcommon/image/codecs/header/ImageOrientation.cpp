/*
 * Finds the orientation value of a JPEG, WebP or TIFF file and turns a bitmap to match it. JPEG
 * and WebP files yield an EXIF block, which is parsed in memory as a small TIFF structure, while a
 * TIFF file goes through its directory reader. Data that does not parse ends up as 1, so the value
 * handed on to the turning step stays within 1 to 8.
 */
#include "image/codecs/header/ImageOrientation.h"

#include "image/codecs/header/JpegFrameHeader.h"
#include "image/codecs/header/TiffDirectory.h"

#include <cstdint>
#include <memory>

namespace Tev::Image::Plugins {

namespace {

constexpr uint16_t OrientationTag = 274;

int checked(uint32_t orientation)
{
    return orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
}

// A WebP file's EXIF chunk (some writers begin it with "Exif\0\0").
QByteArray webpExif(QIODevice& device)
{
    const QByteArray head = device.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WEBP")
        return {};
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray chunk = device.read(8);
        if (chunk.size() != 8)
            return {};
        const uint32_t size = uint32_t(uint8_t(chunk[4])) | uint32_t(uint8_t(chunk[5])) << 8
            | uint32_t(uint8_t(chunk[6])) << 16 | uint32_t(uint8_t(chunk[7])) << 24;
        if (chunk.startsWith("EXIF")) {
            if (size > 1u << 20)
                return {};
            QByteArray exif = device.read(qint64(size));
            return exif.startsWith(QByteArray("Exif\0\0", 6)) ? exif.mid(6) : exif;
        }
        // RIFF pads chunks to an even length without counting the pad byte: a chunk of 5 bytes is
        // passed by moving 6, or the next header would be read one byte early.
        if (!device.seek(device.pos() + qint64(size) + (size & 1)))
            return {};
    }
    return {};
}

} // namespace

int tiffStructureOrientation(const QByteArray& bytes)
{
    if (bytes.size() < 8 || (!bytes.startsWith("II") && !bytes.startsWith("MM")))
        return 1;
    const bool little = bytes[0] == 'I';
    // Does no bounds check, so callers make sure that at + size lies inside the bytes. The bytes
    // 00 06 give 6 under "MM", as 06 00 do under "II".
    const auto number = [&bytes, little](int at, int size) {
        uint32_t value = 0;
        for (int k = 0; k < size; ++k) {
            const uint32_t byte = uint8_t(bytes[at + k]);
            value |= little ? byte << (8 * k) : byte << (8 * (size - 1 - k));
        }
        return value;
    };
    const uint32_t directory = number(4, 4);
    // The size is at least 8 here, so the subtraction cannot wrap. Passing this test leaves room
    // for the two-byte entry count and keeps the offset within an int.
    if (directory > uint32_t(bytes.size()) - 2)
        return 1;
    const uint32_t entries = number(int(directory), 2);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t entry = uint64_t(directory) + 2 + 12 * uint64_t(i);
        if (entry + 12 > uint64_t(bytes.size()))
            return 1;
        // Type 3 is a 16-bit value, stored in the first two bytes of the four-byte value field.
        // Reading all four under "MM" would turn 00 06 00 00 into 393216 instead of 6.
        if (number(int(entry), 2) == OrientationTag && number(int(entry) + 2, 2) == 3)
            return checked(number(int(entry) + 8, 2));
    }
    return 1;
}

int storedOrientation(FREE_IMAGE_FORMAT format, QIODevice& device)
{
    // The position could not be put back after reading a sequential device.
    if (device.isSequential())
        return 1;
    const qint64 start = device.pos();
    int orientation = 1;
    if (format == FIF_JPEG) {
        orientation = tiffStructureOrientation(readJpegFrameHeader(device).exif);
    } else if (format == FIF_WEBP) {
        orientation = tiffStructureOrientation(webpExif(device));
    } else if (format == FIF_TIFF) {
        TiffDirectory directory(device);
        if (directory.read())
            orientation = checked(directory.value(OrientationTag, 1));
    }
    device.seek(start);
    return orientation;
}

FIBITMAP* orientedBitmap(FIBITMAP* bitmap, int orientation)
{
    // FreeImage's turns are counter-clockwise, its flips as the image is seen.
    switch (orientation) {
    // FreeImage flips in place, so the flip is done on a clone and the caller's bitmap stays as it
    // was.
    case 2: {
        FIBITMAP* copy = FreeImage_Clone(bitmap);
        if (copy && !FreeImage_FlipHorizontal(copy)) {
            FreeImage_Unload(copy);
            return nullptr;
        }
        return copy;
    }
    case 3:
        return FreeImage_Rotate(bitmap, 180);
    case 4: {
        FIBITMAP* copy = FreeImage_Clone(bitmap);
        if (copy && !FreeImage_FlipVertical(copy)) {
            FreeImage_Unload(copy);
            return nullptr;
        }
        return copy;
    }
    case 5:
    case 7: {
        // The transposes: a quarter turn, then upside down.
        FIBITMAP* turned = FreeImage_Rotate(bitmap, orientation == 5 ? 90 : 270);
        if (turned && !FreeImage_FlipVertical(turned)) {
            FreeImage_Unload(turned);
            return nullptr;
        }
        return turned;
    }
    case 6:
        return FreeImage_Rotate(bitmap, 270);
    case 8:
        return FreeImage_Rotate(bitmap, 90);
    default:
        return nullptr;
    }
}

} // namespace Tev::Image::Plugins
