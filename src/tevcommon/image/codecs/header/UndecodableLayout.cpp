#include "image/codecs/header/UndecodableLayout.h"

#include "image/codecs/header/DecodedPixelCount.h"
#include "image/codecs/header/DeclaredImageSize.h"
#include "image/codecs/header/ExrHeader.h"
#include "image/codecs/header/PnmHeader.h"
#include "image/codecs/decoders/tga/TgaGreyAlphaDecoder.h"
#include "image/codecs/header/TiffDirectory.h"
#include "image/codecs/decoders/bmp/BmpHeader.h"

#include <QtEndian>

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace Tev::Image::Plugins {

namespace {

constexpr uint16_t BitsPerSampleTag = 258;
constexpr uint16_t CompressionTag = 259;
constexpr uint16_t PhotometricTag = 262;
constexpr uint16_t SamplesPerPixelTag = 277;
constexpr uint16_t PlanarConfigTag = 284;
constexpr uint16_t TileWidthTag = 322;
constexpr uint16_t TileLengthTag = 323;
constexpr uint16_t TileOffsetsTag = 324;
// Our decoder's bound on a tile's decoded bytes.
constexpr uint64_t LargestTileBytes = uint64_t(256) << 20;

QString tiffReason(QIODevice& device)
{
    TiffDirectory directory(device);
    if (!directory.read())
        return QString();
    const uint32_t bits = directory.value(BitsPerSampleTag, 1);
    const uint32_t samples = directory.value(SamplesPerPixelTag, 1);
    const uint32_t photometric = directory.value(PhotometricTag, 0);
    const bool grey = !directory.holds(PhotometricTag) || photometric <= 1;
    if (grey && bits == 1 && samples > 1)
        return QStringLiteral("its grey pixels have %1 one-bit samples each, a layout the TIFF decoder cannot take")
            .arg(samples);
    // Nor of any other kind: the decoder ends the process on an assertion
    // (found by fuzzing: a photometric tag of a wrong count, which the
    // library ignores, made the pixels not grey here).
    if (bits == 1 && samples > 1)
        return QStringLiteral("its pixels have %1 one-bit samples each, a layout the TIFF decoder cannot take")
            .arg(samples);
    // libtiff has no decoder of its own for the compression (JPEG 2000 or
    // JPEG XL in this build, or a number no scheme has): our decoder fails
    // each strip after allocating the whole image, FreeImage ignores the
    // failures and delivers a black picture as the file's (216 bytes
    // declaring 16000 x 16000 pixels cost it 5 GB).
    const uint32_t compression = directory.value(CompressionTag, COMPRESSION_NONE);
    if (!TIFFIsCODECConfigured(uint16_t(compression)))
        return QStringLiteral("its pixels are coded with compression scheme %1, which the TIFF decoder cannot read")
            .arg(compression);
    // A tile is decoded whole into a buffer of its own, whatever part of it
    // the image covers: FreeImage allocated 12 GB for one deflate tile of
    // 65520 x 65520 pixels on a 16 x 16 image (the bytes the file must hold
    // for it are counted elsewhere, and held by a file of 13 MB). Both
    // decoders take tiles of our decoder's bound.
    if (directory.holds(TileOffsetsTag)) {
        const uint64_t planeSamples = directory.value(PlanarConfigTag, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE
            ? 1
            : samples;
        const uint64_t tileBytes =
            saturatingProduct({directory.value(TileWidthTag, 0), directory.value(TileLengthTag, 0), planeSamples, bits})
            / 8;
        if (tileBytes > LargestTileBytes)
            return QStringLiteral("its tiles of %1 x %2 pixels are larger than the TIFF decoder reads")
                .arg(directory.value(TileWidthTag, 0))
                .arg(directory.value(TileLengthTag, 0));
    }
    return QString();
}

bool oneOf(unsigned value, std::initializer_list<unsigned> allowed)
{
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The TGA header's fields against the layouts the format defines: the
// decoder sizes its reads from them without checking, and a pixel or colour
// map depth of another value makes it read past its own buffers.
QString tgaReason(QIODevice& device)
{
    const QByteArray head = device.peek(18);
    if (head.size() < 18)
        return QString();
    const unsigned colourMapType = uint8_t(head[1]);
    const unsigned imageType = uint8_t(head[2]);
    const unsigned colourMapDepth = uint8_t(head[7]);
    const unsigned width = unsigned(uint8_t(head[12])) | unsigned(uint8_t(head[13])) << 8;
    const unsigned height = unsigned(uint8_t(head[14])) | unsigned(uint8_t(head[15])) << 8;
    const unsigned pixelDepth = uint8_t(head[16]);
    if (!oneOf(imageType, {1, 2, 3, 9, 10, 11}))
        return QStringLiteral("its image type %1 is none of the TGA format's").arg(imageType);
    if (colourMapType > 1)
        return QStringLiteral("its colour map type %1 is none of the TGA format's").arg(colourMapType);
    if (width == 0 || height == 0)
        return QStringLiteral("it declares an image of %1 x %2 pixels").arg(width).arg(height);
    const bool mapped = imageType == 1 || imageType == 9;
    const bool grey = imageType == 3 || imageType == 11;
    if (mapped && colourMapType != 1)
        return QStringLiteral("its colour-mapped pixels come without a colour map");
    if (colourMapType == 1 && !oneOf(colourMapDepth, {15, 16, 24, 32}))
        return QStringLiteral("its colour map has %1-bit entries, a depth the TGA format does not have")
            .arg(colourMapDepth);
    const bool depthKnown = mapped || grey ? oneOf(pixelDepth, {8, 16}) : oneOf(pixelDepth, {15, 16, 24, 32});
    if (!depthKnown)
        return QStringLiteral("its pixels have %1 bits, a depth the TGA format does not have for image type %2")
            .arg(pixelDepth)
            .arg(imageType);
    // The decoder reads run-length data through a buffer of the stored bytes
    // a row holds on average, and takes a pixel's bytes from it whole: where
    // runs go on across rows so that a row holds fewer bytes than a pixel,
    // it reads past that buffer into its pixels (and on a buffer of none,
    // into the heap, which it may then damage). Grey and alpha is read by our
    // own decoder; data that does not hold the image's runs is refused for
    // that after this check.
    if (imageType >= 9 && !tgaGreyAlphaDecoderTakes(device) && rleTgaCoverage(device) == PixelCoverage::Whole) {
        const unsigned colourMapLength = unsigned(uint8_t(head[5])) | unsigned(uint8_t(head[6])) << 8;
        const qint64 pixelsAt = 18 + qint64(uint8_t(head[0]))
            + (colourMapType == 1 ? qint64(colourMapLength) * ((colourMapDepth + 7) / 8) : 0);
        const qint64 stored = std::max<qint64>(0, device.size() - device.pos() - pixelsAt);
        const unsigned pixelBytes = (pixelDepth + 7) / 8;
        if (stored / height < pixelBytes)
            return QStringLiteral("its run-length data holds %1 bytes for %2 rows of %3-byte pixels, runs across "
                                  "rows the TGA decoder misreads")
                .arg(stored)
                .arg(height)
                .arg(pixelBytes);
    }
    return QString();
}

uint32_t little(const QByteArray& bytes, int at, int size)
{
    const char* from = bytes.constData() + at;
    return size == 2 ? qFromLittleEndian<quint16>(from) : qFromLittleEndian<quint32>(from);
}

// The icon directory and the header of the image the decoder takes (the
// first): it allocates the directory at the count the file states and the
// bitmap at the header's depth, and reads the pixels at a row size of its
// own, so a depth an icon does not have makes it write past the bitmap.
QString icoReason(QIODevice& device)
{
    const qint64 start = device.pos();
    const QByteArray head = device.peek(22);
    // What the decoder does not take as an icon it refuses on its own.
    if (head.size() < 6 || little(head, 0, 2) != 0 || little(head, 2, 2) != 1)
        return QString();
    const uint64_t stored = uint64_t(std::max<qint64>(0, device.size() - start));
    const uint32_t count = little(head, 4, 2);
    if (count == 0)
        return QStringLiteral("it lists no image");
    if (6 + 16 * uint64_t(count) > stored)
        return QStringLiteral("its directory of %1 images is longer than the file").arg(count);
    const uint64_t bytes = little(head, 14, 4);
    const uint64_t offset = little(head, 18, 4);
    if (offset > stored || bytes > stored - offset)
        return QStringLiteral("its first image lies beyond the end of the file");
    if (!device.seek(start + qint64(offset)))
        return QStringLiteral("its first image lies beyond the end of the file");
    const QByteArray image = device.read(40);
    if (image.startsWith(QByteArray("\x89PNG\r\n\x1A\n", 8)))
        return QString();
    if (image.size() < 40)
        return QStringLiteral("its first image's header is cut short");
    const auto width = int32_t(little(image, 4, 4));
    const auto height = int32_t(little(image, 8, 4));
    const uint32_t planes = little(image, 12, 2);
    const uint32_t bits = little(image, 14, 2);
    if (little(image, 0, 4) < 40 || planes != 1 || !oneOf(bits, {1, 4, 8, 16, 24, 32}) || width <= 0 || height <= 0)
        return QStringLiteral("its first image is of %1 x %2 pixels of %3 bits in %4 planes, none an icon has")
            .arg(width)
            .arg(height / 2)
            .arg(bits)
            .arg(planes);
    return QString();
}

// A tiled EXR: the reader makes a buffer of a whole tile for each tile it
// decodes, whatever part of the tile the data window covers, so a tile far
// larger than the image (8 x 18,219,016 pixels over 32 x 24 in a file of 4
// KB) makes it allocate gigabytes. Tiles larger than the image are refused
// when their buffer would pass 64 MiB.
QString exrReason(QIODevice& device)
{
    const ExrHeader header = readExrHeader(device);
    if (!header.fits || !header.tiled || !header.hasTiles)
        return QString();
    uint64_t pixelBytes = 0;
    for (const ExrChannel& channel : header.channels)
        pixelBytes += channel.pixelType == 1 ? 2 : 4;
    const uint64_t width = uint64_t(std::max<int64_t>(0, int64_t(header.box[2]) - header.box[0] + 1));
    const uint64_t height = uint64_t(std::max<int64_t>(0, int64_t(header.box[3]) - header.box[1] + 1));
    const uint64_t tileWidth = header.tileSize[0], tileHeight = header.tileSize[1];
    const uint64_t tileBytes = saturatingProduct({tileWidth, tileHeight, std::max<uint64_t>(pixelBytes, 1)});
    if ((tileWidth <= width && tileHeight <= height) || tileBytes <= (uint64_t(64) << 20))
        return QString();
    return QStringLiteral("its tiles of %1 x %2 pixels are larger than its image of %3 x %4 pixels")
        .arg(tileWidth)
        .arg(tileHeight)
        .arg(width)
        .arg(height);
}

// A PNM header that does not follow the format's grammar: the decoder
// reads numbers out of any bytes (found by fuzzing: sizes of gigabytes, and
// writes past its row buffer, from files of 43 bytes).
QString pnmReason(QIODevice& device)
{
    if (readPnmHeader(device).read)
        return QString();
    return QStringLiteral("its header does not give the image's size as the PNM format does");
}

// A GIF whose first image the decoder does not reach, or reaches without
// pixels: the check judged no image, or one of none, where the decoder gave
// up in its own words ("Invalid magic number", "Invalid GIF block found",
// "DIB allocation failed").
QString gifReason(QIODevice& device)
{
    switch (gifFirstImageWalkEnd(device)) {
    case GifWalkEnd::NoSignature:
        return QStringLiteral("it does not begin as a GIF file of version 87a or 89a does");
    case GifWalkEnd::Trailer:
        return QStringLiteral("its blocks end before its first image");
    case GifWalkEnd::UnknownBlock:
        return QStringLiteral("a byte before its first image starts no block of the GIF format");
    case GifWalkEnd::FileEnd:
        return QString(); // a cut file, which its stored bytes tell
    case GifWalkEnd::Image:
        break;
    }
    const std::optional<GifPlacement> placement = gifFirstImagePlacement(device);
    if (!placement || (placement->width > 0 && placement->height > 0))
        return QString();
    return QStringLiteral("its first image is of %1 x %2 pixels").arg(placement->width).arg(placement->height);
}

// A WebP file whose chunks its decoder refuses though its first chunk
// reads: one running past the RIFF data, or the one image of an extended
// file on a canvas of another size (the check judged the canvas, the
// decoder's "Failed to create mux object from file" said nothing of why).
QString webpReason(QIODevice& device)
{
    const std::optional<WebpChunks> chunks = webpChunks(device);
    if (!chunks)
        return QString();
    if (chunks->overrun)
        return QStringLiteral("a chunk of the file declares more bytes than the file holds");
    if (chunks->extended && !chunks->animated && chunks->canvas && chunks->image
        && (chunks->canvas->width != chunks->image->width || chunks->canvas->height != chunks->image->height))
        return QStringLiteral("its canvas of %1 x %2 pixels and its image of %3 x %4 pixels disagree")
            .arg(chunks->canvas->width)
            .arg(chunks->canvas->height)
            .arg(chunks->image->width)
            .arg(chunks->image->height);
    return QString();
}

// Radiance and PFM headers that do not follow their formats' grammar, of
// which the decoders read sizes all the same.
QString radianceReason(QIODevice& device)
{
    if (radianceHeaderReads(device))
        return QString();
    return QStringLiteral("its resolution line does not give the image's size as the Radiance format does");
}

QString pfmReason(QIODevice& device)
{
    if (pfmHeaderReads(device))
        return QString();
    return QStringLiteral("its header does not give the image's size as the PFM format does");
}

QString bmpCompressionName(uint32_t compression)
{
    switch (compression) {
    case BmpRgb:
        return QStringLiteral("uncompressed");
    case BmpRle8:
        return QStringLiteral("run-length of 8 bits");
    case BmpRle4:
        return QStringLiteral("run-length of 4 bits");
    case BmpBitFields:
        return QStringLiteral("colour masks");
    case 4:
        return QStringLiteral("JPEG");
    case 5:
        return QStringLiteral("PNG");
    case BmpAlphaBitFields:
        return QStringLiteral("colour and alpha masks");
    default:
        return QStringLiteral("compression %1").arg(compression);
    }
}

// A version 4 or 5 header: our decoders read each layout the format gives
// such headers, and the library's decoder, which gets the rest, refuses
// them only as an "Invalid file format".
QString bmpReason(QIODevice& device)
{
    const BmpHeader header = readBmpHeader(device);
    if (!header.read || (header.headerSize != 108 && header.headerSize != 124))
        return QString();
    const uint32_t bits = header.bits;
    const bool known = header.compression == BmpRgb ? oneOf(bits, {1, 4, 8, 16, 24, 32})
        : header.compression == BmpRle8             ? bits == 8
        : header.compression == BmpRle4             ? bits == 4
        : header.compression == BmpBitFields || header.compression == BmpAlphaBitFields ? oneOf(bits, {16, 32})
                                                                                          : false;
    if (known)
        return QString();
    return QStringLiteral("its version %1 header declares pixels of %2 bits, %3, a layout the BMP decoders do not "
                          "read")
        .arg(header.headerSize == 108 ? 4 : 5)
        .arg(bits)
        .arg(bmpCompressionName(header.compression));
}

} // namespace

QString undecodableLayoutReason(FREE_IMAGE_FORMAT format, QIODevice& device)
{
    const bool pnm = format == FIF_PBM || format == FIF_PBMRAW || format == FIF_PGM || format == FIF_PGMRAW
        || format == FIF_PPM || format == FIF_PPMRAW;
    if ((format != FIF_TIFF && format != FIF_TARGA && format != FIF_ICO && format != FIF_EXR && format != FIF_BMP
         && format != FIF_HDR && format != FIF_PFM && format != FIF_GIF && format != FIF_WEBP && !pnm)
        || device.isSequential())
        return QString();
    const qint64 start = device.pos();
    QString reason = pnm                   ? pnmReason(device)
        : format == FIF_GIF                ? gifReason(device)
        : format == FIF_WEBP               ? webpReason(device)
        : format == FIF_HDR                ? radianceReason(device)
        : format == FIF_PFM                ? pfmReason(device)
        : format == FIF_TIFF               ? tiffReason(device)
        : format == FIF_TARGA              ? tgaReason(device)
        : format == FIF_EXR                ? exrReason(device)
        : format == FIF_BMP                ? bmpReason(device)
                                           : icoReason(device);
    device.seek(start);
    return reason;
}

} // namespace Tev::Image::Plugins
