/*
 * Walks the file's sections in their stored order through a DeviceCursor, checking the fixed
 * fields and noting offsets without loading layer or image data. Each length is read and then
 * skipped over, so a header that readPsdHeader returns describes sections that lie inside the
 * device. The PsdHeader methods then derive from those fields how the merged image is to be
 * decoded and how large the file must at least be.
 */
#include "psdreader/PsdHeader.h"

#include <QIODevice>

#include <algorithm>
#include <string>

namespace PsdParse {

namespace {

// Big-endian fields of the device from where it stands, refusing every read
// past its end.
class DeviceCursor {
public:
    // Positions count from where the device stands now, not from its beginning. The device is held
    // by reference and must outlive the cursor.
    explicit DeviceCursor(QIODevice& device) : m_device(device), m_start(device.pos()) {}

    uint64_t position() const { return uint64_t(m_device.pos() - m_start); }
    uint64_t size() const { return uint64_t(std::max<qint64>(0, m_device.size() - m_start)); }
    // Clamped, so a position beyond the size leaves 0 instead of wrapping to a huge unsigned
    // number.
    uint64_t remaining() const { return size() - std::min(size(), position()); }

    void need(uint64_t count, const char* what) const
    {
        if (count > remaining())
            throw PsdFormatError(std::string("the file ends inside the ") + what);
    }
    void skip(uint64_t count, const char* what)
    {
        need(count, what);
        if (!m_device.seek(m_device.pos() + qint64(count)))
            throw PsdFormatError(std::string("the file ends inside the ") + what);
    }
    QByteArray bytes(uint64_t count, const char* what)
    {
        need(count, what);
        const QByteArray read = m_device.read(qint64(count));
        // need() goes by the device's reported size; the read itself can still fail or come up
        // short, which is treated as the end of the file.
        if (uint64_t(read.size()) != count)
            throw PsdFormatError(std::string("the file ends inside the ") + what);
        return read;
    }
    uint64_t number(int size, const char* what)
    {
        const QByteArray read = bytes(uint64_t(size), what);
        uint64_t value = 0;
        // The cast to uint8_t matters where char is signed: a byte of 0x80 or more would be
        // sign-extended and set all the higher bits. The bytes 00 00 01 02 give 258.
        for (const char byte : read)
            value = value << 8 | uint8_t(byte);
        return value;
    }
    uint16_t u16(const char* what) { return uint16_t(number(2, what)); }
    uint32_t u32(const char* what) { return uint32_t(number(4, what)); }

private:
    QIODevice& m_device;
    qint64 m_start;
};

} // namespace

uint32_t PsdHeader::colorChannels() const
{
    return colorMode == ModeRgb ? 3 : colorMode == ModeCmyk ? 4 : 1;
}

// An 8-bit RGB image with 5 channels gives 4 planes when raw and 5 otherwise.
PlaneGeometry PsdHeader::compositeGeometry() const
{
    PlaneGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    geometry.depth = depth;
    geometry.planes = compositeCompression == CompressionRaw ? colorChannels() + (compositeHasAlpha() ? 1 : 0)
                                                             : channelCount;
    geometry.rowLengthBytes = largeDocument ? 4 : 2;
    return geometry;
}

// A raw 100 by 100 RGB image of 8 bits and 3 channels stores 30000 bytes; with its compression
// field at offset 1000 the file needs 31002. If the file ended before that field,
// compositeCompression is still 0, so the sum is that of a raw image.
uint64_t PsdHeader::compositeMinimumFileBytes() const
{
    const uint64_t stored = leastStoredBytes(compositeCompression, compositeGeometry());
    return stored == 0 ? 0 : compositeOffset + 2 + stored;
}

// The order of the reads is the file's layout and cannot be changed. Value checks come after the
// run of fixed fields, so a file cut off inside them is reported as ending early.
PsdHeader readPsdHeader(QIODevice& device)
{
    PsdHeader header;
    DeviceCursor cursor(device);
    header.fileSize = cursor.size();
    if (cursor.bytes(4, "header") != "8BPS")
        throw PsdFormatError("not a PSD file (no 8BPS signature)");
    const uint16_t version = cursor.u16("header");
    // Version 2 is the large document format: the same structure with
    // wider section lengths, channel lengths and PackBits row lengths.
    if (version != 1 && version != 2)
        throw PsdFormatError("unsupported PSD version " + std::to_string(version));
    header.largeDocument = version == 2;
    cursor.skip(6, "header");
    header.channelCount = cursor.u16("header");
    // The file stores the height before the width.
    header.height = cursor.u32("header");
    header.width = cursor.u32("header");
    header.depth = cursor.u16("header");
    header.colorMode = cursor.u16("header");
    if (header.channelCount < 1 || header.channelCount > 56)
        throw PsdFormatError("impossible channel count " + std::to_string(header.channelCount));
    if (header.width < 1 || header.height < 1 || header.width > MaximumDimension || header.height > MaximumDimension)
        throw PsdFormatError("impossible document size");
    // The colour modes not read are named before the depth is weighed: a
    // Bitmap document is of one bit a channel, which no other mode has.
    switch (header.colorMode) {
    case ModeGrayscale:
    case ModeRgb:
    case ModeCmyk:
        break;
    case ModeIndexed:
        if (header.depth != 8)
            throw PsdFormatError("indexed colour of " + std::to_string(header.depth) + " bits per channel");
        break;
    case ModeBitmap:
        throw PsdFormatError("its colour mode is Bitmap (one bit a pixel), which the program does not read");
    case ModeMultichannel:
        throw PsdFormatError("its colour mode is Multichannel, which the program does not read");
    case ModeDuotone:
        throw PsdFormatError("its colour mode is Duotone, which the program does not read");
    case ModeLab:
        throw PsdFormatError("its colour mode is Lab, which the program does not read");
    default:
        throw PsdFormatError("unknown colour mode " + std::to_string(header.colorMode));
    }
    if (header.depth != 8 && header.depth != 16 && header.depth != 32)
        throw PsdFormatError("unsupported bits per channel " + std::to_string(header.depth));
    // Comes after the switch, since colorChannels() answers 1 for the modes refused there too.
    if (header.channelCount < header.colorChannels())
        throw PsdFormatError("fewer channels than the colour mode needs");

    const uint32_t colorDataLength = cursor.u32("colour mode data");
    if (header.colorMode == ModeIndexed) {
        // The table is 3 runs of 256 bytes, hence exactly 768.
        if (colorDataLength != 768)
            throw PsdFormatError("an indexed colour table of " + std::to_string(colorDataLength) + " bytes");
        header.palette = cursor.bytes(768, "colour mode data");
    } else {
        cursor.skip(colorDataLength, "colour mode data");
    }
    const uint32_t resourcesLength = cursor.u32("image resources");
    cursor.skip(resourcesLength, "image resources");
    header.layerAndMaskLength = cursor.number(header.largeDocument ? 8 : 4, "layer and mask information");
    header.layerAndMaskBegin = cursor.position();
    // The skip throws if the section runs past the end, so PsdFileReader can lay a range over it
    // without testing again.
    cursor.skip(header.layerAndMaskLength, "layer and mask information");
    header.compositeOffset = cursor.position();
    // A file that ends here is still accepted: compositeCompressionRead stays false, and the
    // reader's compositePlanes throws if the merged image is asked for.
    if (cursor.remaining() >= 2) {
        header.compositeCompression = cursor.u16("merged image data");
        header.compositeCompressionRead = true;
    }
    return header;
}

} // namespace PsdParse
