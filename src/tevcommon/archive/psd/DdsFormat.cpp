/*
 * Converts between DDS byte streams and surfaces, with a 32-bit pixel type as the middle term:
 * header fields become a type, and the type becomes a surface format. Reading goes through
 * readDdsLayout, which peeks at the header, settles every refusal and leaves the device in place;
 * readDds then steps over the header and fills a local surface. Writing takes the opposite path,
 * from surface format to type to header, and then sends the rows. No state is kept between calls,
 * so the device position is all that carries over. The two type switches and the two code tables
 * mirror each other and must be changed together.
 */
#include "psd/DdsFormat.h"

#include "image/core/ImageLogger.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace Tev::Archive::Dds {

using namespace Tev::Surfaces;

namespace {

// Bits of the flags word at offset 8. Parsing demands height, width and pixel format together,
// while pitch and mip count only say whether their own fields are to be read.
constexpr uint32_t HeaderCaps = 0x1;
constexpr uint32_t HeaderHeight = 0x2;
constexpr uint32_t HeaderWidth = 0x4;
constexpr uint32_t HeaderPitch = 0x8;
constexpr uint32_t HeaderPixelFormat = 0x1000;
constexpr uint32_t HeaderMipCount = 0x20000;

// Bits of the pixel format's flags word at offset 80, separate from the header flags above
// although some values coincide.
constexpr uint32_t PixelAlphaPixels = 0x1;
constexpr uint32_t PixelFourCC = 0x4;
constexpr uint32_t PixelRGB = 0x40;
constexpr uint32_t PixelLuminance = 0x20000;
// A header with a pixel flag outside this set is refused. PixelFourCC is left out because
// parseDdsHeader returns from its FourCC branch before this mask is tested.
constexpr uint32_t PixelAcceptedFlags = PixelAlphaPixels | PixelRGB | 0x8000 | PixelLuminance;

constexpr uint32_t CapsTexture = 0x1000;

// Files larger than this are refused on devices whose size is unknown.
constexpr uint64_t MaximumUnknownSizeBytes = uint64_t(1) << 31;

// Has no bounds check of its own: offset + 4 must lie within the array, so callers test the
// header's size first.
uint32_t readLE32(const QByteArray& bytes, int offset)
{
    uint32_t value = 0;
    // Starts at the highest byte so that each shift makes room for the next lower one: 7C 00 00 00
    // gives 124. The cast to uint8_t keeps bytes from 0x80 up from being sign-extended over the
    // bits already gathered.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

void writeLE32(QByteArray& bytes, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Packs the first character into the lowest byte, the order readLE32 gives the same four bytes, so
// the two results compare directly: "DXT1" is 0x31545844 both ways.
uint32_t fourCC(const char* text)
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

bool isFloatType(uint32_t type)
{
    return (type & DdsFloat) != 0;
}

// DdsRGBA16 has to be named by itself: its value 0x11 is only Dds16Bit and DdsAlpha, with no float
// bit to test.
bool usesFourCC(uint32_t type)
{
    return type == DdsRGBA16 || isFloatType(type);
}

// The inverse of the numeric codes in parseDdsHeader; a code changed in one place only would
// produce files that this reader refuses or takes for another type.
uint32_t fourCCOfType(uint32_t type)
{
    switch (type) {
    case DdsRGBA16: return 36;
    case DdsLum16F: return 111;
    case DdsRGBA16F: return 113;
    case DdsLum32F: return 114;
    case DdsRGBA32F: return 116;
    default: return 0;
    }
}

} // namespace

// A result means that the header was understood, not that the pixels can be read: block-compressed
// types are returned too, and it is surfaceFormatForDdsType that turns them away. Sizes are not
// judged here either.
std::optional<DdsHeaderInfo> parseDdsHeader(const QByteArray& header)
{
    if (header.size() < DdsHeaderSize || header.left(4) != QByteArrayLiteral("DDS "))
        return std::nullopt;
    const uint32_t flags = readLE32(header, 8);
    if ((flags & (HeaderHeight | HeaderWidth | HeaderPixelFormat)) != (HeaderHeight | HeaderWidth | HeaderPixelFormat))
        return std::nullopt;

    DdsHeaderInfo info;
    info.height = readLE32(header, 12);
    info.width = readLE32(header, 16);
    if (flags & HeaderPitch)
        info.pitch = readLE32(header, 20);
    // A stated count of 0 becomes 1, and without the flag the default of 1 stands, so levelCount
    // is at least 1 for the loops that use it.
    if (flags & HeaderMipCount)
        info.levelCount = std::max<uint32_t>(1, readLE32(header, 28));

    const uint32_t pixelFlags = readLE32(header, 80);
    const uint32_t code = readLE32(header, 84);
    const uint32_t bitCount = readLE32(header, 88);
    const uint32_t red = readLE32(header, 92);
    const uint32_t green = readLE32(header, 96);
    const uint32_t blue = readLE32(header, 100);

    // With a FourCC, the code alone decides the type; bit count and masks are not consulted.
    if (pixelFlags & PixelFourCC) {
        switch (code) {
        case 36: info.type = DdsRGBA16; return info;
        case 111: info.type = DdsLum16F; return info;
        case 113: info.type = DdsRGBA16F; return info;
        case 114: info.type = DdsLum32F; return info;
        case 116: info.type = DdsRGBA32F; return info;
        default: break;
        }
        for (const char* text : {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "ATI1", "ATI2"}) {
            if (code == fourCC(text)) {
                info.type = DdsDXT;
                return info;
            }
        }
        return std::nullopt;
    }
    if (pixelFlags & ~PixelAcceptedFlags)
        return std::nullopt;
    if (pixelFlags & PixelLuminance) {
        // Luminance with alpha is a different layout of the same bit count.
        if (pixelFlags & PixelAlphaPixels)
            return std::nullopt;
        if (bitCount == 8)
            info.type = DdsLum8;
        else if (bitCount == 16)
            info.type = DdsLum16;
        else
            return std::nullopt;
        return info;
    }
    if (bitCount != 24 && bitCount != 32)
        return std::nullopt;
    // The type is put together from bits: 32 bits with the alpha flag and red at 0xFF0000 give
    // DdsAlpha | DdsBGR, which is DdsBGRA8. A combination that names no listed type, such as 24
    // bits with alpha (0x81), later maps to PF_UNKNOWN.
    info.type = (bitCount == 24 ? Dds24Bit : 0u) | ((pixelFlags & PixelAlphaPixels) ? DdsAlpha : 0u);
    if (red == 0xFF0000 && green == 0xFF00 && blue == 0xFF)
        info.type |= DdsBGR;
    else if (!(red == 0xFF && green == 0xFF00 && blue == 0xFF0000))
        return std::nullopt;
    return info;
}

// Runs the parser first and, when that or the format table turns the header down, reads the fields
// again to find the reason, since the parser's empty result carries none. The tests go from the
// most specific cause to the general one, so their order decides which message the user sees.
QString ddsRefusal(const QByteArray& header)
{
    if (header.size() < DdsHeaderSize || header.left(4) != QByteArrayLiteral("DDS "))
        return QStringLiteral("the file is too short for a DDS header");
    const auto info = parseDdsHeader(header);
    // Both conditions are needed: a DXT1 header parses successfully as DdsDXT but has no surface
    // format.
    if (info && surfaceFormatForDdsType(info->type) != PF_UNKNOWN)
        return {};
    const uint32_t flags = readLE32(header, 8);
    if ((flags & (HeaderHeight | HeaderWidth | HeaderPixelFormat)) != (HeaderHeight | HeaderWidth | HeaderPixelFormat))
        return QStringLiteral("its DDS header gives no width, height or pixel format");
    const uint32_t pixelFlags = readLE32(header, 80);
    const uint32_t code = readLE32(header, 84);
    const uint32_t bitCount = readLE32(header, 88);
    if (pixelFlags & PixelFourCC) {
        const QByteArray text = header.mid(84, 4);
        if (text == QByteArrayLiteral("DX10")) {
            // The extended header follows the first one; its first field is the DXGI format.
            return QStringLiteral("the DDS file has a DX10 header (DXGI format %1), which the program does not read")
                .arg(header.size() >= DdsHeaderSize + 4 ? QString::number(readLE32(header, DdsHeaderSize))
                                                        : QStringLiteral("unknown"));
        }
        // A code may be a plain number rather than four letters. The value 112 is stored as 70 00
        // 00 00, whose zero bytes are not printable, so it is reported as "112".
        bool printable = true;
        for (char c : text)
            printable = printable && c >= 0x20 && c < 0x7F;
        const QString name = printable ? QString::fromLatin1(text) : QString::number(code);
        // Longer than the parser's list: the BC4 and BC5 codes are not parsed at all, but here
        // they still get the block-compression message instead of the general one.
        for (const char* block : {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "ATI1", "ATI2", "BC4U", "BC4S", "BC5U",
                                  "BC5S"}) {
            if (code == fourCC(block))
                return QStringLiteral("the DDS file is block-compressed (%1), which the program does not read").arg(name);
        }
        return QStringLiteral("the DDS file's pixel format %1 is not one the program reads").arg(name);
    }
    if ((pixelFlags & PixelLuminance) && (pixelFlags & PixelAlphaPixels))
        return QStringLiteral("the DDS file holds luminance with alpha, which the program does not read");
    if (bitCount == 16 && !(pixelFlags & PixelLuminance))
        return QStringLiteral("the DDS file's pixels are of 16 bits with colour masks (such as 5-6-5), which the program "
                              "does not read");
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return QStringLiteral("the DDS file's pixels are of %1 bits, which the program does not read").arg(bitCount);
    return QStringLiteral("the DDS file's colour masks (%1, %2, %3) are not a layout the program reads")
        .arg(QStringLiteral("0x") + QString::number(readLE32(header, 92), 16),
             QStringLiteral("0x") + QString::number(readLE32(header, 96), 16),
             QStringLiteral("0x") + QString::number(readLE32(header, 100), 16));
}

// The header starts out zeroed, so fields not written below, and masks of FourCC types, read as 0.
QByteArray buildDdsHeader(uint32_t width, uint32_t height, uint32_t rowSize, uint32_t levelCount, uint32_t type)
{
    QByteArray header(DdsHeaderSize, '\0');
    header.replace(0, 4, "DDS ");
    const bool floating = isFloatType(type);
    // The stated size leaves out the four signature bytes: 128 - 4 = 124. The 32 at offset 76 is
    // likewise the size of the pixel format block, which ends before offset 108.
    writeLE32(header, 4, 124);
    writeLE32(header, 8, HeaderCaps | HeaderHeight | HeaderWidth | HeaderPixelFormat | (floating ? HeaderPitch : 0));
    writeLE32(header, 12, height);
    writeLE32(header, 16, width);
    writeLE32(header, 20, floating ? 0 : rowSize);
    writeLE32(header, 28, levelCount > 1 ? levelCount : 0);
    writeLE32(header, 76, 32);

    uint32_t pixelFlags = 0;
    uint32_t bitCount = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    // Must come before the luminance test: DdsLum16F and DdsLum32F carry the DdsLuminance bit as
    // well and would otherwise be written as integer luminance.
    if (usesFourCC(type)) {
        pixelFlags = PixelFourCC;
        writeLE32(header, 84, fourCCOfType(type));
    } else if (type & DdsLuminance) {
        pixelFlags = PixelLuminance;
        bitCount = (type & Dds16Bit) ? 16 : 8;
        masks[0] = (type & Dds16Bit) ? 0xFFFF : 0xFF;
    } else {
        pixelFlags = PixelRGB | ((type & DdsAlpha) ? PixelAlphaPixels : 0);
        bitCount = (type & Dds24Bit) ? 24 : 32;
        const bool bgr = (type & DdsBGR) != 0;
        masks[0] = bgr ? 0xFF0000 : 0xFF;
        masks[1] = 0xFF00;
        masks[2] = bgr ? 0xFF : 0xFF0000;
        masks[3] = (type & DdsAlpha) ? 0xFF000000 : 0;
    }
    writeLE32(header, 80, pixelFlags);
    writeLE32(header, 88, bitCount);
    for (int i = 0; i < 4; ++i)
        writeLE32(header, 92 + 4 * i, masks[i]);
    writeLE32(header, 108, CapsTexture);
    return header;
}

// Padded and alpha layouts share a surface format, so the type has to be kept beside the format to
// tell whether the fourth byte means anything; readDds relies on this.
uint32_t surfaceFormatForDdsType(uint32_t type)
{
    switch (type) {
    case DdsRGBX8:
    case DdsRGBA8: return PF_RGBA8;
    case DdsBGRX8:
    case DdsBGRA8: return PF_BGRA8;
    case DdsLum8: return PF_LUM8;
    case DdsLum16: return PF_LUM16;
    case DdsRGB8: return PF_RGB8;
    case DdsBGR8: return PF_BGR8;
    case DdsRGBA16: return PF_RGBA16;
    case DdsRGBA16F: return PF_RGBA16F;
    case DdsLum16F: return PF_LUM16F;
    case DdsRGBA32F: return PF_RGBA32F;
    case DdsLum32F: return PF_LUM32F;
    default: return PF_UNKNOWN;
    }
}

// Four-channel 8-bit formats map to the layouts with alpha, so the padded types are read but never
// written.
std::optional<uint32_t> ddsTypeForSurfaceFormat(uint32_t format)
{
    switch (format) {
    case PF_RGBA8: return DdsRGBA8;
    case PF_BGRA8: return DdsBGRA8;
    case PF_LUM8: return DdsLum8;
    case PF_LUM16: return DdsLum16;
    case PF_RGB8: return DdsRGB8;
    case PF_BGR8: return DdsBGR8;
    case PF_RGBA16: return DdsRGBA16;
    case PF_RGBA16F: return DdsRGBA16F;
    case PF_LUM16F: return DdsLum16F;
    case PF_RGBA32F: return DdsRGBA32F;
    case PF_LUM32F: return DdsLum32F;
    default: return std::nullopt;
    }
}

uint32_t ddsCapabilities(QIODevice* device, const QByteArray& format)
{
    uint32_t flags = 0;
    // The name alone grants writing, in either case of letters. Any other non-empty name ends the
    // query before the device is touched; an empty name leaves the answer to the device's content.
    if (format.toLower() == "dds")
        flags |= 2;
    else if (!format.isEmpty())
        return 0;
    if (!device)
        return flags;
    bool opened = false;
    if (!device->isReadable()) {
        // A device that is open but not readable is left alone, since reopening it would disturb
        // its owner's mode.
        if (device->isOpen() || !device->open(QIODevice::ReadOnly))
            return flags;
        opened = true;
    }
    const qint64 position = device->pos();
    const QByteArray header = device->read(DdsHeaderSize);
    if (header.size() == DdsHeaderSize && header.startsWith("DDS "))
        flags |= 1;
    device->seek(position);
    if (opened)
        device->close();
    return flags;
}

namespace {

// Steps over the mip levels after the first; false, with a warning, when the
// device ends before their last byte (a stated count too large for the file
// stops at the first level that is not there).
// The extent of a mip level: halved per level down to 1. A hostile header
// states more levels than 32, past the width of the shift.
uint32_t levelExtent(uint32_t extent, uint32_t level)
{
    // An extent of 5 gives 2, 1, 1 for levels 1 to 3; the lower bound keeps a narrow image's
    // levels from vanishing while its other side is still being halved.
    return level < 32 ? std::max<uint32_t>(1, extent >> level) : 1;
}

// Expects the device to stand right after the first level, and so starts at level 1.
bool skipLowerLevels(QIODevice& device, const DdsHeaderInfo& info, uint32_t pixelBytes)
{
    for (uint32_t level = 1; level < info.levelCount; ++level) {
        // Widened before multiplying: two extents of 32768 at 16 bytes a pixel make 2^34 bytes,
        // beyond 32 bits.
        const qint64 bytes = qint64(levelExtent(info.width, level)) * levelExtent(info.height, level) * pixelBytes;
        if (device.skip(bytes) != bytes) {
            Tev::Image::imageLogger().warning("DDS")
                << "Tev::Archive::Dds::readDds(): the file ends inside mip level " << level;
            return false;
        }
    }
    return true;
}

// The bytes after the header of the levels the header declares: the
// reader reads the first and steps over the others.
uint64_t levelsBytes(const DdsHeaderInfo& info, uint32_t pixelBytes)
{
    uint64_t bytes = 0;
    // A 4 x 4 image of 4-byte pixels with three levels needs 64 + 16 + 4 = 84 bytes. The loop is
    // capped so that a huge stated count costs no time; the remainder is added by one
    // multiplication.
    for (uint32_t level = 0; level < std::min<uint32_t>(info.levelCount, 32); ++level)
        bytes += uint64_t(levelExtent(info.width, level)) * levelExtent(info.height, level) * pixelBytes;
    // Those past the thirty-second are a pixel each.
    if (info.levelCount > 32)
        bytes += uint64_t(info.levelCount - 32) * pixelBytes;
    return bytes;
}

} // namespace

DdsLayout readDdsLayout(QIODevice& device)
{
    DdsLayout layout;
    // The DX10 header's format field is read along, for the refusal's words.
    const QByteArray header = device.peek(DdsHeaderSize + 4);
    const auto info = header.size() >= DdsHeaderSize ? parseDdsHeader(header) : std::nullopt;
    const uint32_t format = info ? surfaceFormatForDdsType(info->type) : PF_UNKNOWN;
    if (format == PF_UNKNOWN) {
        layout.refusal = ddsRefusal(header);
        return layout;
    }
    // Filled in before the size checks, so a layout refused for its size still tells the caller
    // the declared width and height.
    layout.info = *info;
    // This bound also keeps levelsBytes within 64 bits: one level is at most 65536 x 65536 x 16 =
    // 2^36 bytes.
    if (info->width == 0 || info->height == 0 || info->width > 65536 || info->height > 65536) {
        layout.refusal = QStringLiteral("its DDS header declares an image of %1 x %2 pixels, which no DDS file holds")
                             .arg(info->width)
                             .arg(info->height);
        return layout;
    }
    // A header cannot ask for more pixels than the device holds.
    const uint64_t fileBytes = uint64_t(std::max<qint64>(0, device.size() - device.pos()));
    // The subtraction is clamped so that it cannot wrap below zero. A file of 192 bytes leaves 64
    // after its header, exactly one 4 x 4 level of 4-byte pixels.
    const uint64_t available = device.isSequential() ? MaximumUnknownSizeBytes
                                                     : fileBytes - std::min<uint64_t>(fileBytes, DdsHeaderSize);
    if (levelsBytes(*info, bytesPerPixel(format)) > available) {
        layout.refusal = device.isSequential()
            ? QStringLiteral("the image declares more pixels than the program reads of a DDS stream")
            : QStringLiteral("the image declares more pixels than its %1 bytes can hold: it is too large for its "
                             "file, refused before decoding")
                  .arg(fileBytes);
        return layout;
    }
    // Set last, so a refused layout keeps the format 0.
    layout.format = format;
    return layout;
}

bool readDds(QIODevice& device, SurfaceSPtr& surface, QString* refusal)
{
    const DdsLayout layout = readDdsLayout(device);
    if (!layout.refusal.isEmpty()) {
        Tev::Image::imageLogger().warning("DDS") << "Tev::Archive::Dds::readDds(): " << layout.refusal;
        if (refusal)
            *refusal = layout.refusal;
        return false;
    }
    const auto info = std::optional<DdsHeaderInfo>(layout.info);
    const uint32_t format = layout.format;
    // readDdsLayout only peeked, so the device still stands at the signature.
    device.skip(DdsHeaderSize);
    const uint64_t rowSize = uint64_t(info->width) * bytesPerPixel(format);

    SurfaceDescription description(info->width, info->height, format);
    description.alphaFormat = (info->type & DdsAlpha) ? AF_STRAIGHT : AF_OPAQUE;
    description.colorSpace = CS_SRGB;
    // Decoding goes into a local surface, which leaves the caller's one untouched on each failure
    // below.
    Surface pixels;
    pixels.allocate(description, SurfaceAlignment);
    if (!pixels.hasPixels())
        return false;
    for (uint32_t y = 0; y < info->height; ++y) {
        // Rows are packed in the file, while the surface is allocated with an alignment, so each
        // row is read to its own address.
        if (device.read(reinterpret_cast<char*>(pixels.row(y)), qint64(rowSize)) != qint64(rowSize)) {
            Tev::Image::imageLogger().warning("DDS") << "Tev::Archive::Dds::readDds(): pixel data ends at row " << y;
            return false;
        }
    }
    // Only the first level is read, but a file that ends inside a later one
    // was cut short, and its first level is no more to be trusted.
    if (!skipLowerLevels(device, *info, bytesPerPixel(format)))
        return false;
    // Holds only for DdsRGBX8 and DdsBGRX8, the four-channel types without the alpha bit. Both
    // have 8-bit channels, which is why byte 4 * x + 3 is the right one to set.
    if (channelCount(format) == 4 && !(info->type & DdsAlpha)) {
        // The fourth byte of these layouts is padding, not alpha.
        for (uint32_t y = 0; y < info->height; ++y) {
            uint8_t* row = pixels.row(y);
            for (uint32_t x = 0; x < info->width; ++x)
                row[4 * x + 3] = 255;
        }
    }
    surface = makeSurfaceSPtr(pixels);
    return static_cast<bool>(surface);
}

// Writes a single level. A failure in the row loop leaves the header and the earlier rows on the
// device; undoing that is up to the caller.
bool writeDds(QIODevice& device, const SurfaceSPtr& surface)
{
    if (!surface || !surface->hasPixels())
        return false;
    // Looked up before anything is written, so an unsupported format leaves the device unchanged.
    const auto type = ddsTypeForSurfaceFormat(surface->pixelFormat());
    if (!type) {
        Tev::Image::imageLogger().warning("DDS") << "Tev::Archive::Dds::writeDds(): no DDS layout for "
                                                 << pixelFormatName(surface->pixelFormat());
        return false;
    }
    const qint64 rowSize = static_cast<qint64>(surface->rowBytes());
    const QByteArray header = buildDdsHeader(surface->width(), surface->height(), static_cast<uint32_t>(rowSize), 1, *type);
    if (device.write(header) != header.size())
        return false;
    for (uint32_t y = 0; y < surface->height(); ++y) {
        if (device.write(reinterpret_cast<const char*>(surface->row(y)), rowSize) != rowSize)
            return false;
    }
    return true;
}

} // namespace Tev::Archive::Dds
