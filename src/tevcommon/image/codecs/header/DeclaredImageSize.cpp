#include "image/codecs/header/DeclaredImageSize.h"

#include "image/codecs/header/ExrHeader.h"
#include "image/codecs/header/JpegFrameHeader.h"
#include "image/codecs/header/PnmHeader.h"
#include "image/codecs/header/TiffDirectory.h"

#include <QByteArray>
#include <QList>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>

namespace Tev::Image::Plugins {

namespace {

constexpr uint64_t DeflateMaximumRatio = 1032;
constexpr uint64_t MaximumDecodedBytes = uint64_t(4) << 30;

} // namespace

uint64_t saturatingProduct(std::initializer_list<uint64_t> factors)
{
    uint64_t product = 1;
    for (const uint64_t factor : factors) {
        if (factor == 0)
            return 0;
        product = product > UINT64_MAX / factor ? UINT64_MAX : product * factor;
    }
    return product;
}

namespace {

uint32_t bigEndian32(const QByteArray& bytes, int at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16
        | uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

uint64_t pngMinimum(const QByteArray& head)
{
    // Signature, then the IHDR chunk: length, type, width, height, bit depth,
    // colour type.
    if (head.size() < 26 || head.mid(12, 4) != "IHDR")
        return 0;
    const uint64_t width = bigEndian32(head, 16);
    const uint64_t height = bigEndian32(head, 20);
    const unsigned depth = uint8_t(head[24]);
    unsigned channels = 0;
    switch (uint8_t(head[25])) {
    case 0: // grey
    case 3: // palette
        channels = 1;
        break;
    case 2: // RGB
        channels = 3;
        break;
    case 4: // grey and alpha
        channels = 2;
        break;
    case 6: // RGBA
        channels = 4;
        break;
    default:
        return 0;
    }
    // Interlaced or not, every pixel's bits are in the filtered rows. Each
    // size is below 2^31 but their product is not below 2^64.
    const uint64_t rawBytes = saturatingProduct({width, height, channels, depth}) / 8;
    return rawBytes / DeflateMaximumRatio;
}

// The frame as the decoder reads it: a walk of our own had stopped at a
// marker it took for one with a segment running past the end of the file,
// where the decoder reads on to a frame of 30,000 x 30,000 pixels.
uint64_t jpegMinimum(QIODevice& device)
{
    const JpegFrameHeader frame = readJpegFrameHeader(device);
    if (!frame.read || frame.components.empty())
        return 0;
    unsigned maxH = 1;
    unsigned maxV = 1;
    for (const JpegFrameHeader::Component& component : frame.components) {
        maxH = std::max(maxH, component.horizontal);
        maxV = std::max(maxV, component.vertical);
    }
    // The component with the most blocks decides.
    uint64_t blocks = 0;
    for (const JpegFrameHeader::Component& component : frame.components) {
        const uint64_t columns = (uint64_t(frame.width) * std::max(1u, component.horizontal) + maxH - 1) / maxH;
        const uint64_t rows = (uint64_t(frame.height) * std::max(1u, component.vertical) + maxV - 1) / maxV;
        blocks = std::max(blocks, (columns + 7) / 8 * ((rows + 7) / 8));
    }
    // Arithmetic coding has no shortest code: a bit for every eight blocks
    // is taken as its densest, far past what photographs reach.
    return frame.arithmetic ? blocks / 64 : blocks / 8;
}

uint64_t tgaMinimum(const QByteArray& head)
{
    if (head.size() < 18)
        return 0;
    // Run-length types are counted by the reader before it decodes them.
    const unsigned imageType = uint8_t(head[2]);
    if (imageType == 9 || imageType == 10 || imageType == 11)
        return 0;
    // Every other type is read as raw pixels: those the format has are, and
    // the decoder makes the whole bitmap of any other before it finds the
    // type unknown, whatever the colour map fields say; so it does for type
    // 0, which holds no pixels at all.
    const unsigned bitsPerPixel = uint8_t(head[16]);
    const uint64_t width = uint64_t(uint8_t(head[12])) | uint64_t(uint8_t(head[13])) << 8;
    const uint64_t height = uint64_t(uint8_t(head[14])) | uint64_t(uint8_t(head[15])) << 8;
    return width * height * std::max(1u, (bitsPerPixel + 7) / 8);
}

uint32_t littleEndian32(const QByteArray& bytes, int at)
{
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8
        | uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

uint64_t bmpMinimum(const QByteArray& head)
{
    // The file header, then the size of the information header. An OS/2 1.x
    // header of 12 bytes has 16-bit sizes and no compression: every row is
    // stored (the decoder makes the whole bitmap before it reads one).
    if (head.size() < 26 || !head.startsWith("BM"))
        return 0;
    if (littleEndian32(head, 14) == 12) {
        const uint64_t width = uint64_t(uint8_t(head[18])) | uint64_t(uint8_t(head[19])) << 8;
        const uint64_t height = uint64_t(uint8_t(head[20])) | uint64_t(uint8_t(head[21])) << 8;
        const unsigned bitsPerPixel = uint8_t(head[24]) | unsigned(uint8_t(head[25])) << 8;
        return saturatingProduct({(width * bitsPerPixel + 31) / 32 * 4, height});
    }
    // Only those of Windows 3 and later carry 32-bit sizes, a compression and
    // the rows uncompressed unless it says otherwise.
    if (head.size() < 34 || littleEndian32(head, 14) < 40)
        return 0;
    const uint32_t compression = littleEndian32(head, 30);
    const uint64_t width = std::abs(int64_t(int32_t(littleEndian32(head, 18))));
    // A negative height stores the rows top down.
    const uint64_t height = std::abs(int64_t(int32_t(littleEndian32(head, 22))));
    // Run-length rows: a run stands for at most 255 pixels in two bytes, but
    // the codes that end a line or the bitmap, or move ahead, leave every
    // pixel they pass at the palette's first colour, so that one code of
    // two bytes may stand for the whole image (61 x 8,388,651 pixels in a
    // file of 64 bytes). Such pixels are counted at deflate's densest.
    if (compression == 1 || compression == 2)
        return saturatingProduct({width, height}) / DeflateMaximumRatio;
    // Only uncompressed rows and bit fields have a size fixed by the header.
    if (compression != 0 && compression != 3)
        return 0;
    const unsigned bitsPerPixel = uint8_t(head[28]) | unsigned(uint8_t(head[29])) << 8;
    const uint64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    // 2^33 bytes a row times 2^31 rows does not fit 64 bits.
    return saturatingProduct({rowBytes, height});
}

// An icon's first image, the one the decoder reads: a PNG stream counted as
// PNG files are, or a bitmap header whose height counts its colour rows and
// its rows of the transparency mask, both stored uncompressed and padded to
// 4 bytes (the decoder makes the bitmap before it reads a row).
uint64_t icoMinimum(QIODevice& device)
{
    const qint64 start = device.pos();
    const QByteArray head = device.peek(22);
    if (head.size() < 22 || littleEndian32(head, 0) != 0x00010000u)
        return 0;
    const uint64_t offset = littleEndian32(head, 18);
    if (offset + 40 > uint64_t(device.size() - start) || !device.seek(start + qint64(offset)))
        return 0; // refused by its layout
    const QByteArray image = device.read(40);
    if (image.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8)))
        return offset + pngMinimum(image);
    const uint64_t width = std::abs(int64_t(int32_t(littleEndian32(image, 4))));
    const uint64_t rows = std::abs(int64_t(int32_t(littleEndian32(image, 8)))) / 2;
    const unsigned bitsPerPixel = uint8_t(image[14]) | unsigned(uint8_t(image[15])) << 8;
    const uint64_t colourRow = (width * bitsPerPixel + 31) / 32 * 4;
    const uint64_t maskRow = (width + 31) / 32 * 4;
    return offset + 40 + saturatingProduct({colourRow + maskRow, rows});
}

// How many decoded bytes one stored byte of an EXR chunk can stand for, by
// compression; 0 for those without a bound counted here.
uint64_t exrMaximumRatio(unsigned compression)
{
    switch (compression) {
    case 0: // none
        return 1;
    case 1: // RLE: two bytes repeat one 128 times
        return 64;
    case 2: // ZIP, one line
    case 3: // ZIP, sixteen lines
    case 5: // PXR24: deflate of the reordered samples
        return DeflateMaximumRatio;
    case 4: // PIZ: a Huffman code of a bit at least for a run of zeros of at
            // most 258 wavelet values of 16 bits, so far below deflate's
        return DeflateMaximumRatio;
    case 6: // B44, B44A: three bytes for a flat block of 16 half samples
    case 7:
        return 11;
    case 8: // DWAA, DWAB: a DC value for each 8 x 8 block, then deflate
    case 9:
        return 64 * DeflateMaximumRatio;
    default:
        return 0;
    }
}

// A scan-line EXR: its headers, then a table of one 8-byte offset for each
// chunk of lines the data window declares (the reader allocates that table
// before reading anything else), then each chunk: its first line and size
// in 8 bytes and the channels' samples through the compression's densest
// coding (the decoder allocates the whole image before it reads a chunk).
uint64_t exrMinimum(QIODevice& device)
{
    const ExrHeader header = readExrHeader(device);
    if (!header.fits || !header.singleScanLineImage)
        return 0;
    const int64_t lines = int64_t(header.box[3]) - header.box[1] + 1;
    const int64_t width = int64_t(header.box[2]) - header.box[0] + 1;
    if (lines <= 0)
        return 0;
    static const int perChunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    int linesPerChunk = 256;
    if (header.compression < sizeof(perChunk) / sizeof(perChunk[0]))
        linesPerChunk = perChunk[header.compression];
    const uint64_t chunks = (uint64_t(lines) + linesPerChunk - 1) / linesPerChunk;
    uint64_t samples = 0;
    if (width > 0) {
        for (const ExrChannel& channel : header.channels) {
            // Subsampled channels hold a sample for every xSampling-th
            // column of every ySampling-th line.
            const uint64_t columns = uint64_t(width) / uint64_t(std::max(1, channel.xSampling));
            const uint64_t rows = uint64_t(lines) / uint64_t(std::max(1, channel.ySampling));
            samples = std::min<uint64_t>(UINT64_MAX >> 4,
                                         samples + saturatingProduct({columns, rows, channel.pixelType == 1 ? 2u : 4u}));
        }
    }
    const uint64_t ratio = exrMaximumRatio(header.compression);
    const uint64_t data = ratio == 0 ? 0 : (samples + ratio - 1) / ratio;
    return uint64_t(header.end) + chunks * 16 + data;
}

// How many decoded bytes one stored byte of a TIFF strip or tile can stand
// for, by compression; 0 for those without a bound worth counting (fax codes
// take a bit for a whole row, zstd and LZMA far more than deflate).
uint64_t tiffMaximumRatio(uint32_t compression)
{
    switch (compression) {
    case 1: // none
        return 1;
    case 32773: // PackBits: two bytes repeat one 128 times
        return 64;
    case 8: // deflate
    case 32946:
        return DeflateMaximumRatio;
    case 5: // LZW: a code of nine bits or more, a string of at most 4096 bytes
    case 6: // JPEG: a bit at least for each 8 x 8 block of the full-size
    case 7: // component, 64 pixels of up to eight 8-bit samples
        return 4096;
    default:
        return 0;
    }
}

uint64_t tiffMinimum(QIODevice& device)
{
    TiffDirectory directory(device);
    if (!directory.read())
        return 0;
    constexpr uint16_t WidthTag = 256, HeightTag = 257, BitsPerSampleTag = 258, CompressionTag = 259,
                       PhotometricTag = 262, StripOffsetsTag = 273, SamplesPerPixelTag = 277, TileWidthTag = 322,
                       TileLengthTag = 323, TileOffsetsTag = 324;
    const uint16_t offsetsTag = directory.holds(TileOffsetsTag) ? TileOffsetsTag : StripOffsetsTag;
    if (!directory.holds(offsetsTag))
        return 0; // the decoder refuses it
    // Every strip's (or tile's) bytes lie between the lowest offset and the
    // end of the file, an offset past the end backs no pixel at all.
    const uint64_t firstData = directory.lowest(offsetsTag, 0);
    const uint64_t ratio = tiffMaximumRatio(directory.value(CompressionTag, 1));
    if (ratio == 0)
        return firstData + 1;
    // YCbCr pixels may store their two chroma samples once for up to 4 x 4
    // pixels: only the luma sample (and the extra ones) is counted for each.
    uint64_t samples = directory.value(SamplesPerPixelTag, 1);
    if (directory.value(PhotometricTag, 0) == 6 && samples >= 3)
        samples -= 2;
    // A tiled image is stored and decoded a whole tile at a time, the last
    // tiles of its rows and columns running past its sides: the tiles'
    // pixels are counted (a 16 x 16 image in one deflate tile of 65520 x
    // 65520 pixels, a file of 212 bytes, cost the decoder 12 GB).
    uint64_t width = directory.value(WidthTag, 0);
    uint64_t height = directory.value(HeightTag, 0);
    const uint64_t tileWidth = directory.value(TileWidthTag, 0);
    const uint64_t tileLength = directory.value(TileLengthTag, 0);
    if (offsetsTag == TileOffsetsTag && tileWidth > 0 && tileLength > 0) {
        width = (width + tileWidth - 1) / tileWidth * tileWidth;
        height = (height + tileLength - 1) / tileLength * tileLength;
    }
    // Width and height of up to 2^32 each, samples and bits of up to 2^16:
    // the product saturates, no file being that long anyway.
    const uint64_t bits =
        saturatingProduct({width, height, samples, uint64_t(directory.value(BitsPerSampleTag, 1))});
    return firstData + (bits / 8 + ratio - 1) / ratio;
}

// The samples after the header: a character at least for each one of the
// text forms (digits of plain bitmaps may run together), every byte of the
// binary ones.
uint64_t pnmMinimum(QIODevice& device)
{
    const PnmHeader header = readPnmHeader(device);
    if (!header.read)
        return 0;
    const uint64_t channels = header.kind == 3 || header.kind == 6 ? 3 : 1;
    const uint64_t at = uint64_t(header.samplesAt);
    switch (header.kind) {
    case 4:
        return at + saturatingProduct({(header.width + 7) / 8, header.height});
    case 5:
    case 6:
        return at + saturatingProduct({header.width, header.height, channels, header.largest > 255 ? 2u : 1u});
    default:
        return at + saturatingProduct({header.width, header.height, channels});
    }
}

// A GIF's first image, the one the decoder reads, as it places it on the
// logical screen: the screen's size, grown to hold the image where its
// descriptor places it, and where the descriptor ends (from the device
// position, which is left past it); -1 when the walk over the colour tables
// and the extensions' blocks finds no descriptor.
qint64 gifFirstImage(QIODevice& device, GifPlacement& placement, GifWalkEnd* end = nullptr)
{
    GifWalkEnd ignored;
    GifWalkEnd& stop = end ? *end : ignored;
    stop = GifWalkEnd::FileEnd;
    const qint64 start = device.pos();
    const QByteArray screen = device.read(13);
    if (screen.size() != 13)
        return -1;
    // The decoder reads no other version.
    if (!screen.startsWith("GIF87a") && !screen.startsWith("GIF89a")) {
        stop = GifWalkEnd::NoSignature;
        return -1;
    }
    const auto word = [](const QByteArray& bytes, int at) {
        return uint64_t(uint8_t(bytes[at])) | uint64_t(uint8_t(bytes[at + 1])) << 8;
    };
    const auto skipColourTable = [&device](uint8_t packed) {
        return (packed & 0x80) == 0 || device.seek(device.pos() + (qint64(3) << ((packed & 7) + 1)));
    };
    if (!skipColourTable(uint8_t(screen[10])))
        return -1;
    for (;;) {
        char introducer = 0;
        if (!device.getChar(&introducer))
            return -1;
        if (uint8_t(introducer) == 0x21) {
            char label = 0;
            if (!device.getChar(&label))
                return -1;
            for (;;) {
                char size = 0;
                if (!device.getChar(&size))
                    return -1;
                if (size == 0)
                    break;
                if (!device.seek(device.pos() + uint8_t(size)))
                    return -1;
            }
            continue;
        }
        if (uint8_t(introducer) != 0x2C) {
            // The trailer, or a byte no block starts with: the decoder stops
            // there too.
            stop = uint8_t(introducer) == 0x3B ? GifWalkEnd::Trailer : GifWalkEnd::UnknownBlock;
            return -1;
        }
        const QByteArray descriptor = device.read(9);
        if (descriptor.size() != 9)
            return -1;
        placement.left = word(descriptor, 0);
        placement.top = word(descriptor, 2);
        placement.width = word(descriptor, 4);
        placement.height = word(descriptor, 6);
        placement.screenWidth = std::max(word(screen, 6), placement.left + placement.width);
        placement.screenHeight = std::max(word(screen, 8), placement.top + placement.height);
        stop = GifWalkEnd::Image;
        return device.pos() - start;
    }
}

// The first image's LZW codes, of 12 bits at most, stand for strings of at
// most 4096 pixels, about 2730 pixels a byte (found by fuzzing: 2 KB
// declaring 49,236 x 11,787 pixels, 2.3 GB once decoded); the screen the
// decoder places it on is counted so too, the part the image leaves clear
// costing as much memory.
uint64_t gifMinimum(QIODevice& device)
{
    GifPlacement placement;
    const qint64 descriptorEnd = gifFirstImage(device, placement);
    return descriptorEnd < 0 ? 0 : uint64_t(descriptorEnd) + placement.screenWidth * placement.screenHeight / 2730;
}

// A Radiance file's size from its resolution line, the one after the
// header's empty line ("-Y <rows> +X <columns>" in any of its signs), and
// where its pixels start; nothing for a header that does not read (and for
// the column-by-column orientation, which is refused by its layout).
struct RadianceLayout {
    uint64_t width = 0;
    uint64_t height = 0;
    qint64 pixelsAt = 0;
};

// A number of decimal digits alone, below 2^31.
bool decimal(const QByteArray& text, uint64_t& value)
{
    if (text.isEmpty() || text.size() > 10)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return value <= uint64_t(INT32_MAX);
}

std::optional<RadianceLayout> radianceLayout(QIODevice& device)
{
    const QByteArray head = device.peek(64 * 1024);
    if (!head.startsWith("#?"))
        return std::nullopt;
    const int blank = head.indexOf("\n\n");
    if (blank < 0)
        return std::nullopt;
    const int lineStart = blank + 2;
    const int lineEnd = head.indexOf('\n', lineStart);
    if (lineEnd < 0)
        return std::nullopt;
    const QList<QByteArray> words = head.mid(lineStart, lineEnd - lineStart).simplified().split(' ');
    const auto axis = [](const QByteArray& word, char name) {
        return word.size() == 2 && (word[0] == '-' || word[0] == '+') && word[1] == name;
    };
    RadianceLayout layout;
    if (words.size() != 4 || !axis(words[0], 'Y') || !axis(words[2], 'X') || !decimal(words[1], layout.height)
        || !decimal(words[3], layout.width))
        return std::nullopt;
    layout.pixelsAt = lineEnd + 1;
    return layout;
}

// The decoder reads a line as run-length coded when it is 8 to 32767 pixels
// wide and its first line starts with the marker of such lines (2, 2, then a
// width below 32768), else every pixel in 4 bytes. A coded line holds its
// 4-byte marker and each of its four components in runs of at most 127
// bytes, 2 bytes a run (old-style repeats of a pixel, which can stand for a
// whole image in a few bytes, the decoder does not take: it reads such
// files as 4 bytes a pixel).
uint64_t hdrMinimum(QIODevice& device)
{
    const std::optional<RadianceLayout> layout = radianceLayout(device);
    if (!layout)
        return 0;
    const QByteArray first = device.peek(layout->pixelsAt + 4).mid(int(layout->pixelsAt));
    const bool runLength = layout->width >= 8 && layout->width <= 0x7FFF && first.size() == 4 && first[0] == 2
        && first[1] == 2 && (uint8_t(first[2]) & 0x80) == 0;
    if (runLength)
        return uint64_t(layout->pixelsAt) + saturatingProduct({layout->height, 4 + 4 * 2 * ((layout->width + 126) / 127)});
    return uint64_t(layout->pixelsAt) + saturatingProduct({layout->width, layout->height, 4});
}

// A PFM header: "PF" (colour) or "Pf" (grey), the width, the height and the
// scale, each after white space, and one white-space byte before the
// samples. `channels` is 0 when it does not read.
struct PfmLayout {
    uint64_t width = 0;
    uint64_t height = 0;
    unsigned channels = 0;
    qint64 samplesAt = 0;
};

PfmLayout pfmLayout(QIODevice& device)
{
    PfmLayout layout;
    const QByteArray head = device.peek(256);
    if (head.size() < 3 || head[0] != 'P' || (head[1] != 'F' && head[1] != 'f'))
        return layout;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    int at = 2;
    QByteArray fields[3];
    for (QByteArray& field : fields) {
        if (at >= head.size() || !space(head[at]))
            return layout;
        while (at < head.size() && space(head[at]))
            ++at;
        const int start = at;
        while (at < head.size() && !space(head[at]))
            ++at;
        field = head.mid(start, at - start);
    }
    bool scaleRead = false;
    fields[2].toFloat(&scaleRead);
    if (!decimal(fields[0], layout.width) || !decimal(fields[1], layout.height) || !scaleRead || at >= head.size())
        return layout;
    layout.channels = head[1] == 'F' ? 3 : 1;
    layout.samplesAt = at + 1;
    return layout;
}

// Every sample in 4 bytes: a PFM's size is exact.
uint64_t pfmMinimum(QIODevice& device)
{
    const PfmLayout layout = pfmLayout(device);
    if (layout.channels == 0)
        return 0;
    return uint64_t(layout.samplesAt) + saturatingProduct({layout.width, layout.height, layout.channels, 4});
}

// Streams that code a flat picture, or none, in next to no bytes (a JPEG
// 2000 packet of one bit for a whole resolution level, a WebP backward
// reference of 4096 pixels in a few bits) are held to a byte for this many
// samples, far below any picture's stream: a damaged or hostile file of a
// few hundred bytes otherwise has the decoder commit gigabytes for a size
// it declares (a flat colour's file that dense is refused too). A picture of
// at most 2048 x 2048 pixels is held to nothing more: it costs the decoder a
// hundred megabytes at most whatever its file, and a flat mask or colour
// fill that small is a few dozen bytes as the real tools write it.
constexpr uint64_t FlatStreamSamplesPerByte = DensityBoundSamplesPerByte;
constexpr uint64_t FlatStreamFreePixels = DensityBoundFreeSide * DensityBoundFreeSide;

// The bytes a stream of that many samples of that many pixels must hold at
// least beside its header's.
uint64_t flatStreamMinimum(uint64_t pixels, uint64_t samples)
{
    return pixels <= FlatStreamFreePixels ? 0 : samples / FlatStreamSamplesPerByte;
}

// A JPEG 2000 codestream's size marker, the first after its start (in a JP2
// file within its header boxes): its components' samples on the grid their
// subsampling gives.
uint64_t jpeg2000Samples(QIODevice& device, qint64& sizeEnd, ImageShape* shape)
{
    const QByteArray head = device.peek(64 * 1024);
    const int siz = head.indexOf(QByteArray("\xFF\x4F\xFF\x51", 4));
    if (siz < 0 || head.size() < siz + 4 + 38)
        return 0;
    const int at = siz + 4;
    const unsigned length = unsigned(uint8_t(head[at])) << 8 | uint8_t(head[at + 1]);
    const uint64_t xSize = bigEndian32(head, at + 4);
    const uint64_t ySize = bigEndian32(head, at + 8);
    const uint64_t xOrigin = bigEndian32(head, at + 12);
    const uint64_t yOrigin = bigEndian32(head, at + 16);
    const unsigned components = unsigned(uint8_t(head[at + 36])) << 8 | uint8_t(head[at + 37]);
    if (xSize <= xOrigin || ySize <= yOrigin || head.size() < at + 38 + 3 * int(components))
        return 0;
    if (shape)
        *shape = ImageShape{xSize - xOrigin, ySize - yOrigin};
    uint64_t samples = 0;
    for (unsigned c = 0; c < components; ++c) {
        const uint64_t dx = std::max(1, int(uint8_t(head[at + 38 + 3 * int(c) + 1])));
        const uint64_t dy = std::max(1, int(uint8_t(head[at + 38 + 3 * int(c) + 2])));
        const uint64_t columns = (xSize + dx - 1) / dx - (xOrigin + dx - 1) / dx;
        const uint64_t rows = (ySize + dy - 1) / dy - (yOrigin + dy - 1) / dy;
        samples = std::min<uint64_t>(UINT64_MAX >> 1, samples + saturatingProduct({columns, rows}));
    }
    sizeEnd = at + qint64(length);
    return samples;
}

uint64_t jpeg2000Minimum(QIODevice& device)
{
    qint64 sizeEnd = 0;
    ImageShape shape;
    const uint64_t samples = jpeg2000Samples(device, sizeEnd, &shape);
    if (samples == 0)
        return 0;
    return uint64_t(sizeEnd) + flatStreamMinimum(saturatingProduct({shape.width, shape.height}), samples);
}

// A WebP file's picture size: of its extended header's canvas, or of its
// lossy frame header or lossless stream's header; and the bytes its RIFF
// header says the file holds.
struct WebpLayout {
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t riffBytes = 0;
};

// The picture size of a lossy ("VP8 ") or lossless ("VP8L") chunk, from its
// first 18 bytes (its name and size, then its frame's header).
std::optional<ImageShape> webpFrameSize(const QByteArray& chunk)
{
    if (chunk.size() < 18)
        return std::nullopt;
    const auto byte = [&chunk](int at) { return uint64_t(uint8_t(chunk[at])); };
    if (chunk.startsWith("VP8 ")) {
        if (chunk.mid(11, 3) != QByteArray("\x9D\x01\x2A", 3))
            return std::nullopt;
        return ImageShape{(byte(14) | byte(15) << 8) & 0x3FFF, (byte(16) | byte(17) << 8) & 0x3FFF};
    }
    if (chunk.startsWith("VP8L")) {
        if (byte(8) != 0x2F)
            return std::nullopt;
        const uint64_t bits = byte(9) | byte(10) << 8 | byte(11) << 16 | byte(12) << 24;
        return ImageShape{(bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1};
    }
    return std::nullopt;
}

std::optional<WebpLayout> webpLayout(QIODevice& device)
{
    const QByteArray head = device.peek(30);
    if (head.size() < 30 || !head.startsWith("RIFF") || head.mid(8, 4) != "WEBP")
        return std::nullopt;
    WebpLayout layout;
    layout.riffBytes = uint64_t(littleEndian32(head, 4)) + 8;
    if (head.mid(12, 4) == "VP8X") {
        const auto byte = [&head](int at) { return uint64_t(uint8_t(head[at])); };
        layout.width = (byte(24) | byte(25) << 8 | byte(26) << 16) + 1;
        layout.height = (byte(27) | byte(28) << 8 | byte(29) << 16) + 1;
        return layout;
    }
    const std::optional<ImageShape> frame = webpFrameSize(head.mid(12));
    if (!frame)
        return std::nullopt;
    layout.width = frame->width;
    layout.height = frame->height;
    return layout;
}

// The bytes the RIFF header declares (a cut file is refused before the
// decoder allocates its picture), and past 2048 x 2048 pixels at least a byte
// for each 4096 of them.
uint64_t webpMinimum(QIODevice& device)
{
    const std::optional<WebpLayout> layout = webpLayout(device);
    if (!layout)
        return 0;
    const uint64_t pixels = saturatingProduct({layout->width, layout->height});
    return std::max(layout->riffBytes, 30 + flatStreamMinimum(pixels, pixels));
}

// The rows of a BMP's header: 16-bit sizes in an OS/2 1.x header of 12
// bytes, signed 32-bit ones in every later one (a negative height stores
// the rows top down).
std::optional<ImageShape> bmpShape(const QByteArray& head)
{
    if (head.size() < 26 || !head.startsWith("BM"))
        return std::nullopt;
    const uint32_t headerSize = littleEndian32(head, 14);
    if (headerSize == 12) {
        return ImageShape{uint64_t(uint8_t(head[18])) | uint64_t(uint8_t(head[19])) << 8,
                          uint64_t(uint8_t(head[20])) | uint64_t(uint8_t(head[21])) << 8};
    }
    if (headerSize < 16)
        return std::nullopt;
    return ImageShape{uint64_t(std::abs(int64_t(int32_t(littleEndian32(head, 18))))),
                      uint64_t(std::abs(int64_t(int32_t(littleEndian32(head, 22)))))};
}

} // namespace

uint64_t minimumStoredBytes(FREE_IMAGE_FORMAT format, QIODevice& device)
{
    const qint64 start = device.pos();
    uint64_t minimum = 0;
    if (format == FIF_PNG) {
        const QByteArray head = device.peek(26);
        if (head.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8)))
            minimum = pngMinimum(head);
    } else if (format == FIF_JPEG) {
        minimum = jpegMinimum(device);
    } else if (format == FIF_TARGA) {
        minimum = tgaMinimum(device.peek(18));
    } else if (format == FIF_BMP) {
        minimum = bmpMinimum(device.peek(34));
    } else if (format == FIF_EXR) {
        minimum = exrMinimum(device);
    } else if (format == FIF_TIFF) {
        minimum = tiffMinimum(device);
    } else if (format == FIF_ICO) {
        minimum = icoMinimum(device);
    } else if (format == FIF_GIF) {
        minimum = gifMinimum(device);
    } else if (format == FIF_PBM || format == FIF_PBMRAW || format == FIF_PGM || format == FIF_PGMRAW
               || format == FIF_PPM || format == FIF_PPMRAW) {
        minimum = pnmMinimum(device);
    } else if (format == FIF_HDR) {
        minimum = hdrMinimum(device);
    } else if (format == FIF_PFM) {
        minimum = pfmMinimum(device);
    } else if (format == FIF_J2K || format == FIF_JP2) {
        minimum = jpeg2000Minimum(device);
    } else if (format == FIF_WEBP) {
        minimum = webpMinimum(device);
    }
    device.seek(start);
    return minimum;
}

bool refusedForTheDensityBoundAlone(FREE_IMAGE_FORMAT format, QIODevice& device, uint64_t stored)
{
    const qint64 start = device.pos();
    bool alone = false;
    if (format == FIF_J2K || format == FIF_JP2) {
        qint64 sizeEnd = 0;
        ImageShape shape;
        const uint64_t samples = jpeg2000Samples(device, sizeEnd, &shape);
        const uint64_t flat = flatStreamMinimum(saturatingProduct({shape.width, shape.height}), samples);
        alone = samples != 0 && flat != 0 && stored >= uint64_t(sizeEnd) && stored < uint64_t(sizeEnd) + flat;
    } else if (format == FIF_WEBP) {
        if (const std::optional<WebpLayout> layout = webpLayout(device)) {
            const uint64_t pixels = saturatingProduct({layout->width, layout->height});
            const uint64_t flat = flatStreamMinimum(pixels, pixels);
            alone = flat != 0 && stored >= layout->riffBytes && stored < 30 + flat;
        }
    }
    device.seek(start);
    return alone;
}

GifWalkEnd gifFirstImageWalkEnd(QIODevice& device)
{
    const qint64 start = device.pos();
    GifPlacement placement;
    GifWalkEnd end = GifWalkEnd::FileEnd;
    gifFirstImage(device, placement, &end);
    device.seek(start);
    return end;
}

std::optional<WebpChunks> webpChunks(QIODevice& device)
{
    const qint64 start = device.pos();
    const std::optional<WebpLayout> layout = webpLayout(device);
    if (!layout)
        return std::nullopt;
    WebpChunks chunks;
    const QByteArray head = device.peek(21);
    chunks.extended = head.mid(12, 4) == "VP8X";
    chunks.animated = chunks.extended && (uint8_t(head[20]) & 0x02) != 0;
    if (chunks.extended)
        chunks.canvas = ImageShape{layout->width, layout->height};
    const qint64 riffEnd = start + qint64(layout->riffBytes);
    const qint64 fileEnd = device.size();
    qint64 at = start + 12;
    // Each chunk: its name, its size, its data padded to an even size.
    while (at + 8 <= std::min(riffEnd, fileEnd)) {
        if (!device.seek(at))
            break;
        const QByteArray chunk = device.read(18);
        if (chunk.size() < 8)
            break;
        const qint64 dataEnd = at + 8 + qint64(littleEndian32(chunk, 4));
        if (dataEnd > riffEnd) {
            chunks.overrun = true;
            break;
        }
        if (!chunks.image && (chunk.startsWith("VP8 ") || chunk.startsWith("VP8L")))
            chunks.image = webpFrameSize(chunk);
        at = dataEnd + (dataEnd & 1);
    }
    device.seek(start);
    return chunks;
}

bool radianceHeaderReads(QIODevice& device)
{
    return radianceLayout(device).has_value();
}

bool pfmHeaderReads(QIODevice& device)
{
    return pfmLayout(device).channels != 0;
}

std::optional<GifPlacement> gifFirstImagePlacement(QIODevice& device)
{
    const qint64 start = device.pos();
    GifPlacement placement;
    const bool found = gifFirstImage(device, placement) >= 0;
    device.seek(start);
    return found ? std::optional<GifPlacement>(placement) : std::nullopt;
}

uint64_t decodedBytesBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return MaximumDecodedBytes;
    return std::min(MaximumDecodedBytes, uint64_t(pages) * uint64_t(pageSize) / 2);
}

} // namespace Tev::Image::Plugins

namespace Tev::Image::Plugins {

std::optional<ImageShape> declaredShape(FREE_IMAGE_FORMAT format, QIODevice& device)
{
    const qint64 start = device.pos();
    std::optional<ImageShape> shape;
    if (format == FIF_BMP) {
        shape = bmpShape(device.peek(26));
    } else if (format == FIF_TARGA) {
        const QByteArray head = device.peek(18);
        if (head.size() == 18)
            shape = ImageShape{uint64_t(uint8_t(head[12])) | uint64_t(uint8_t(head[13])) << 8,
                               uint64_t(uint8_t(head[14])) | uint64_t(uint8_t(head[15])) << 8};
    } else if (format == FIF_GIF) {
        GifPlacement placement;
        if (gifFirstImage(device, placement) >= 0)
            shape = ImageShape{placement.screenWidth, placement.screenHeight};
    } else if (format == FIF_TIFF) {
        TiffDirectory directory(device);
        if (directory.read() && directory.holds(256) && directory.holds(257))
            shape = ImageShape{directory.value(256, 0), directory.value(257, 0)};
    } else if (format == FIF_EXR) {
        const ExrHeader header = readExrHeader(device);
        if (header.fits)
            shape = ImageShape{uint64_t(std::max<int64_t>(0, int64_t(header.box[2]) - header.box[0] + 1)),
                               uint64_t(std::max<int64_t>(0, int64_t(header.box[3]) - header.box[1] + 1))};
    } else if (format == FIF_PBM || format == FIF_PBMRAW || format == FIF_PGM || format == FIF_PGMRAW
               || format == FIF_PPM || format == FIF_PPMRAW) {
        const PnmHeader header = readPnmHeader(device);
        if (header.read)
            shape = ImageShape{header.width, header.height};
    } else if (format == FIF_HDR) {
        if (const std::optional<RadianceLayout> layout = radianceLayout(device))
            shape = ImageShape{layout->width, layout->height};
    } else if (format == FIF_PFM) {
        const PfmLayout layout = pfmLayout(device);
        if (layout.channels != 0)
            shape = ImageShape{layout.width, layout.height};
    } else if (format == FIF_J2K || format == FIF_JP2) {
        qint64 sizeEnd = 0;
        ImageShape declared;
        if (jpeg2000Samples(device, sizeEnd, &declared) != 0)
            shape = declared;
    } else if (format == FIF_WEBP) {
        if (const std::optional<WebpLayout> layout = webpLayout(device))
            shape = ImageShape{layout->width, layout->height};
    }
    device.seek(start);
    return shape;
}

} // namespace Tev::Image::Plugins
