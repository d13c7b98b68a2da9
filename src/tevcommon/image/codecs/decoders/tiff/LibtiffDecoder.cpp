/*
 * Decodes TIFF files through libtiff. The tags are gathered into a Layout and checked, readSamples
 * unpacks strips or tiles into one interleaved buffer, and bitmapOf turns that into a FreeImage
 * bitmap, taking each pixel through doubles of 0..1. The check on the layout stands before both
 * steps, and they rely on it for whole-byte samples, a size above zero and a sample count that
 * fits the colours. libtiffTakesLayout answers from the directory alone which files should come
 * here.
 */
#include "image/codecs/decoders/tiff/LibtiffDecoder.h"

#include "image/codecs/header/DeclaredImageSize.h"
#include "image/codecs/header/TiffDirectory.h"
#include "image/codecs/decoders/tiff/TiffDevice.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace Tev::Image::Plugins {

namespace {

constexpr uint16_t BitsPerSampleTag = 258;
constexpr uint16_t PhotometricTag = 262;
constexpr uint16_t SamplesPerPixelTag = 277;
constexpr uint16_t PlanarConfigTag = 284;
constexpr uint16_t TileOffsetsTag = 324;
constexpr uint16_t SampleFormatTag = 339;

// `data` is the string given along with the handler. Only the first message is kept, as later ones
// tend to follow from it, and text past 511 bytes is cut. Returning 1 tells libtiff the message is
// dealt with, so its global handler stays out.
int errorHandler(TIFF*, void* data, const char* module, const char* format, va_list arguments)
{
    auto* reason = static_cast<QString*>(data);
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (reason->isEmpty())
        *reason = QString::fromUtf8(module ? module : "TIFF") + QStringLiteral(": ") + QString::fromUtf8(text);
    return 1;
}

int warningHandler(TIFF*, void*, const char*, const char*, va_list)
{
    // Warnings are dropped, and the 1 keeps them from libtiff's global handler.
    return 1;
}

// What the decoder knows of the image once its tags are read. The values here stand until a tag,
// or libtiff's default for it, replaces them.
struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 1;
    uint16_t bits = 8;
    uint16_t format = SAMPLEFORMAT_UINT;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t planar = PLANARCONFIG_CONTIG;
    // Taken from the first extra sample's kind; it has an effect only together with `alpha`.
    bool associatedAlpha = false;
    // Set when a pixel has exactly one sample more than its colours, which then is its last.
    bool alpha = false;
    // Cyan, magenta, yellow and black samples, given as RGB.
    bool cmyk = false;
    // A palette's colours of 8 bits, red, green and blue for each index.
    std::vector<uint8_t> palette;
};

// Every sample of the image, interleaved, top row first, native byte order.
bool readSamples(TIFF* tiff, const Layout& layout, std::vector<uint8_t>& samples, QString& reason)
{
    // Whole bytes only: the caller lets through 8, 16, 32 and 64 bits.
    const size_t sampleBytes = layout.bits / 8;
    const size_t pixelBytes = sampleBytes * layout.samples;
    samples.assign(size_t(layout.width) * layout.height * pixelBytes, 0);
    // With one sample a pixel, separate planes and interleaved samples are the same bytes, so the
    // simpler copy serves.
    const bool separate = layout.planar == PLANARCONFIG_SEPARATE && layout.samples > 1;
    const uint16_t planes = separate ? layout.samples : 1;
    // In separate planes a tile or strip holds one sample for each pixel, not the whole pixel.
    const size_t chunkPixelBytes = separate ? sampleBytes : pixelBytes;
    // Copies the rows of one tile or strip of `plane`, `chunkWidth` pixels a
    // row, to the image at `left`, `top`.
    const auto place = [&](const uint8_t* chunk, uint32_t chunkWidth, uint32_t left, uint32_t top, uint32_t rows,
                           uint16_t plane) {
        // Tiles at the right and bottom edges reach past the image. At width 100 with tiles of 64,
        // the second one gives 36 columns, while its rows still lie 64 pixels apart.
        const uint32_t columns = std::min(chunkWidth, layout.width - left);
        rows = std::min(rows, layout.height - top);
        for (uint32_t y = 0; y < rows; ++y) {
            const uint8_t* from = chunk + size_t(y) * chunkWidth * chunkPixelBytes;
            uint8_t* to = samples.data() + (size_t(top + y) * layout.width + left) * pixelBytes;
            if (!separate) {
                std::memcpy(to, from, columns * pixelBytes);
                continue;
            }
            // Starts at the plane's own sample and then steps by whole pixels: plane 2 of 8-bit
            // RGB fills bytes 2, 5, 8 and so on.
            to += plane * sampleBytes;
            for (uint32_t x = 0; x < columns; ++x, from += sampleBytes, to += pixelBytes)
                std::memcpy(to, from, sampleBytes);
        }
    };
    if (TIFFIsTiled(tiff)) {
        uint32_t tileWidth = 0;
        uint32_t tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        const tmsize_t tileBytes = TIFFTileSize(tiff);
        // The buffer has to cover all that `place` may read from it. The tile's size comes from
        // the file and may exceed the image's, which the memory budget was held against, so it has
        // a limit of its own, 256 MiB.
        if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0
            || uint64_t(tileBytes) < uint64_t(tileWidth) * tileHeight * chunkPixelBytes
            || uint64_t(tileBytes) > (uint64_t(256) << 20)) {
            reason = QStringLiteral("its tiles of %1 x %2 pixels do not read").arg(tileWidth).arg(tileHeight);
            return false;
        }
        std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
        for (uint16_t plane = 0; plane < planes; ++plane) {
            for (uint32_t top = 0; top < layout.height; top += tileHeight) {
                for (uint32_t left = 0; left < layout.width; left += tileWidth) {
                    const ttile_t index = TIFFComputeTile(tiff, left, top, 0, plane);
                    // No reason is set here; the caller then gives libtiff's message, or a general
                    // one.
                    if (TIFFReadEncodedTile(tiff, index, tile.data(), tileBytes) < 0)
                        return false;
                    place(tile.data(), tileWidth, left, top, tileHeight, plane);
                }
            }
        }
        return true;
    }
    uint32_t rowsPerStrip = layout.height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // libtiff's default for a missing tag is a huge number that means one strip for the image, so
    // it is cut to the height. A 0 becomes 1, as it divides below.
    rowsPerStrip = std::max<uint32_t>(1, std::min(rowsPerStrip, layout.height));
    const tmsize_t stripBytes = TIFFStripSize(tiff);
    if (stripBytes <= 0 || uint64_t(stripBytes) < uint64_t(layout.width) * rowsPerStrip * chunkPixelBytes) {
        reason = QStringLiteral("its strips do not read");
        return false;
    }
    std::vector<uint8_t> strip(static_cast<size_t>(stripBytes));
    // Rounded up: 100 rows in strips of 16 make 7 strips, the last of 4 rows.
    const uint32_t stripsPerPlane = (layout.height + rowsPerStrip - 1) / rowsPerStrip;
    for (uint16_t plane = 0; plane < planes; ++plane) {
        for (uint32_t index = 0; index < stripsPerPlane; ++index) {
            const uint32_t top = index * rowsPerStrip;
            const uint32_t rows = std::min(rowsPerStrip, layout.height - top);
            const tmsize_t wanted = tmsize_t(size_t(rows) * layout.width * chunkPixelBytes);
            // The strips of one plane follow those of the plane before: with 7 to a plane, strip 3
            // of plane 2 is number 17. Only the rows inside the image are asked for, and fewer
            // bytes than that mean the data is cut short.
            if (TIFFReadEncodedStrip(tiff, plane * stripsPerPlane + index, strip.data(), wanted) < wanted) {
                if (reason.isEmpty())
                    reason = QStringLiteral("the file ends before its image does");
                return false;
            }
            place(strip.data(), layout.width, 0, top, rows, plane);
        }
    }
    return true;
}

// One sample as a float of 0..1 for integers, as stored for floats.
double sampleValue(const uint8_t* p, const Layout& layout)
{
    // Values are copied out with memcpy because the byte buffer promises no alignment for wider
    // types.
    if (layout.format == SAMPLEFORMAT_IEEEFP) {
        if (layout.bits == 64) {
            double v;
            std::memcpy(&v, p, 8);
            return v;
        }
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    if (layout.bits == 8)
        return *p / 255.0;
    // A double holds every 32-bit integer exactly, so nothing is lost before the division.
    if (layout.bits == 32) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v / 4294967295.0;
    }
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v / 65535.0;
}

// The bitmap type: 8-bit grey, 24-bit or 32-bit BGR(A) for 8-bit samples;
// 16-bit grey, RGB16 or RGBA16 for 16-bit ones (grey and alpha as RGBA);
// float grey, RGBF or RGBAF for wider ones and floats.
FIBITMAP* bitmapOf(const Layout& layout, const std::vector<uint8_t>& samples)
{
    // The samples of a pixel before its alpha, and whether they make grey.
    const unsigned colours = layout.palette.empty() ? layout.samples - (layout.alpha ? 1 : 0) : 1;
    // A palette image also has one sample a pixel but gives three colours, so it is kept apart
    // from grey.
    const bool grey = colours == 1 && layout.palette.empty();
    const bool withAlpha = layout.alpha;
    const bool eightBits = layout.format == SAMPLEFORMAT_UINT && layout.bits == 8;
    const bool sixteenBits = layout.format == SAMPLEFORMAT_UINT && layout.bits == 16;
    FREE_IMAGE_TYPE type = FIT_BITMAP;
    unsigned bpp = 0;
    if (eightBits) {
        bpp = grey && !withAlpha ? 8 : withAlpha ? 32 : 24;
    } else if (sixteenBits) {
        type = grey && !withAlpha ? FIT_UINT16 : withAlpha ? FIT_RGBA16 : FIT_RGB16;
        bpp = grey && !withAlpha ? 16 : withAlpha ? 64 : 48;
    } else {
        type = grey && !withAlpha ? FIT_FLOAT : withAlpha ? FIT_RGBAF : FIT_RGBF;
        bpp = grey && !withAlpha ? 32 : withAlpha ? 128 : 96;
    }
    FIBITMAP* bitmap = FreeImage_AllocateT(type, int(layout.width), int(layout.height), int(bpp));
    if (!bitmap)
        return nullptr;
    // An 8-bit bitmap is indexed; this ramp makes index i stand for grey level i.
    if (type == FIT_BITMAP && bpp == 8) {
        RGBQUAD* palette = FreeImage_GetPalette(bitmap);
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    }
    const size_t sampleBytes = layout.bits / 8;
    const size_t pixelBytes = sampleBytes * layout.samples;
    const unsigned outChannels = grey && !withAlpha ? 1 : withAlpha ? 4 : 3;
    // White at 0 is turned round for integers, whose range is known; floats have no fixed largest
    // value to subtract from.
    const bool invert = layout.photometric == PHOTOMETRIC_MINISWHITE && layout.format != SAMPLEFORMAT_IEEEFP;
    for (uint32_t y = 0; y < layout.height; ++y) {
        uint8_t* line = FreeImage_GetScanLine(bitmap, int(layout.height - 1 - y));
        const uint8_t* from = samples.data() + size_t(y) * layout.width * pixelBytes;
        for (uint32_t x = 0; x < layout.width; ++x, from += pixelBytes) {
            // Alpha starts opaque, and a colour that no sample fills stays 0.
            double value[4] = {0, 0, 0, 1};
            if (!layout.palette.empty()) {
                // The palette holds 256 triples, so any index byte lies inside it.
                for (unsigned c = 0; c < 3; ++c)
                    value[c] = layout.palette[size_t(*from) * 3 + c] / 255.0;
            } else if (layout.cmyk) {
                // Samples tell the amount of ink, so light is what they leave: cyan 0.25 with
                // black 0.5 gives red 0.75 * 0.5 = 0.375.
                const double black = 1.0 - sampleValue(from + 3 * sampleBytes, layout);
                for (unsigned c = 0; c < 3; ++c)
                    value[c] = (1.0 - sampleValue(from + c * sampleBytes, layout)) * black;
            } else {
                for (unsigned c = 0; c < colours && c < 3; ++c)
                    value[c] = sampleValue(from + c * sampleBytes, layout);
            }
            // Must come before the grey is copied to green and blue below, or those would keep the
            // unturned value.
            if (invert)
                value[0] = 1.0 - value[0];
            if (grey)
                value[1] = value[2] = value[0];
            if (withAlpha) {
                // Alpha follows the colours: sample 1 for grey, 3 for RGB, 4 for CMYK.
                value[3] = sampleValue(from + colours * sampleBytes, layout);
                // Colours premultiplied by their alpha are given back straight;
                // float ones may stand above 1.
                if (layout.associatedAlpha && value[3] > 0)
                    for (int c = 0; c < 3; ++c)
                        value[c] = layout.format == SAMPLEFORMAT_IEEEFP ? value[c] / value[3]
                                                                        : std::min(1.0, value[c] / value[3]);
            }
            if (eightBits) {
                uint8_t* p = line + size_t(x) * (bpp / 8);
                if (bpp == 8) {
                    // Integer samples stay within 0..1 up to here, so the cast cannot overflow;
                    // the half rounds to nearest, 0.5 giving 128.
                    p[0] = uint8_t(value[0] * 255.0 + 0.5);
                    continue;
                }
                p[FI_RGBA_RED] = uint8_t(value[0] * 255.0 + 0.5);
                p[FI_RGBA_GREEN] = uint8_t(value[1] * 255.0 + 0.5);
                p[FI_RGBA_BLUE] = uint8_t(value[2] * 255.0 + 0.5);
                if (bpp == 32)
                    p[FI_RGBA_ALPHA] = uint8_t(value[3] * 255.0 + 0.5);
            } else if (sixteenBits) {
                auto* p = reinterpret_cast<uint16_t*>(line) + size_t(x) * outChannels;
                for (unsigned c = 0; c < outChannels; ++c)
                    p[c] = uint16_t(value[c == outChannels - 1 && withAlpha ? 3 : c] * 65535.0 + 0.5);
            } else {
                // Integers of 32 bits arrive here as 0..1, and floats of 64 bits are narrowed to
                // 32.
                auto* p = reinterpret_cast<float*>(line) + size_t(x) * outChannels;
                for (unsigned c = 0; c < outChannels; ++c)
                    p[c] = float(value[c == outChannels - 1 && withAlpha ? 3 : c]);
            }
        }
    }
    return bitmap;
}

} // namespace

namespace {

bool takesLayout(TiffDirectory& directory)
{
    // The tags can be asked for only once the directory has been read.
    if (!directory.read())
        return false;
    // A missing photometric tag counts as 1, black at 0, and so as grey.
    const uint32_t photometric = directory.value(PhotometricTag, 1);
    const uint32_t samples = directory.value(SamplesPerPixelTag, 1);
    const uint32_t bits = directory.value(BitsPerSampleTag, 1);
    const uint32_t format = directory.value(SampleFormatTag, 1);
    const bool grey = photometric <= 1;
    // Grey with a second sample, at depths that decodeWithLibtiff takes too; 32-bit integers are
    // left out.
    if (grey && samples == 2 && (bits == 8 || bits == 16 || (bits == 32 && format == 3)))
        return true;
    // Without the tag a pixel has one sample; FreeImage takes four of 8 bits
    // then (a palette's index too), reading each strip four times past its
    // end into the picture.
    if (!directory.holds(SamplesPerPixelTag) && bits == 8)
        return true;
    // Tiled files that keep each sample in a plane of its own.
    if (directory.holds(TileOffsetsTag) && directory.value(PlanarConfigTag, 1) == 2 && samples > 1)
        return true;
    // FreeImage reads no colour of 32-bit integers (it fails "Memory
    // allocation failed") and no CMYK with an alpha sample. (Grey ones it
    // reads, as their numbers.)
    if (format == 1 && bits == 32 && samples >= 3)
        return true;
    // Photometric 5 is ink separation: four inks and one sample more.
    if (photometric == 5 && samples == 5)
        return true;
    return format == 3 && bits == 64;
}

} // namespace

bool libtiffTakesLayout(QIODevice& device)
{
    const qint64 start = device.pos();
    // The directory is read through libtiff, as the decoder reads it.
    TiffDirectory directory(device);
    const bool takes = takesLayout(directory);
    // The device goes back to where it was whatever the answer, so the decoder chosen next starts
    // at the file's beginning.
    device.seek(start);
    return takes;
}

FIBITMAP* decodeWithLibtiff(QIODevice& device, QString& reason)
{
    TiffDevice file(device, device.pos());
    // Declared before the TIFF handle, because the error handler writes into it for as long as
    // that handle is open.
    QString libraryReason;
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                        TIFFOpenOptionsFree);
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorHandler, &libraryReason);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warningHandler, nullptr);
    // The "m" turns memory mapping off, so the data comes through the device's read calls.
    const TiffHandle tiff = file.open("rm", options.get());
    const auto fail = [&](const QString& why) -> FIBITMAP* {
        // libtiff's own message is closer to the cause, so it wins over the general one.
        reason = !libraryReason.isEmpty() ? libraryReason : why;
        return nullptr;
    };
    if (!tiff)
        return fail(QStringLiteral("the TIFF header does not read"));
    Layout layout;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &layout.height);
    // The defaulted calls fill in the format's value for a missing tag. Missing bits become 1,
    // which the layout check below refuses.
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &layout.format);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &layout.planar);
    // Without the tag the sample count decides: 3 or more is taken for RGB, fewer for grey with
    // black at 0.
    if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &layout.photometric))
        layout.photometric = layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0 && extraKinds)
        layout.associatedAlpha = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE;
    const bool rgb = layout.photometric == PHOTOMETRIC_RGB;
    // A palette image of another shape leaves the palette empty and is then refused below, as its
    // photometric is none of the three taken there.
    if (layout.photometric == PHOTOMETRIC_PALETTE && layout.samples == 1 && layout.bits == 8
        && layout.format == SAMPLEFORMAT_UINT) {
        uint16_t* red = nullptr;
        uint16_t* green = nullptr;
        uint16_t* blue = nullptr;
        if (!TIFFGetField(tiff.get(), TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            return fail(QStringLiteral("its palette does not read"));
        // Colours of 16 bits to the nearest 8-bit level, or of 8 as some old
        // writers stored them.
        const auto below256 = [](const uint16_t* map) {
            return std::all_of(map, map + 256, [](uint16_t v) { return v < 256; });
        };
        // All three maps must stay below 256 to count as 8-bit ones; a single larger entry makes
        // every entry a 16-bit level.
        const bool eightBitMap = below256(red) && below256(green) && below256(blue);
        // 257 is 65535 / 255, and adding 128 rounds: 32768 gives 128, 65535 gives 255.
        const auto narrowed = [eightBitMap](uint16_t v) { return uint8_t(eightBitMap ? v : (v + 128) / 257); };
        for (int i = 0; i < 256; ++i) {
            layout.palette.push_back(narrowed(red[i]));
            layout.palette.push_back(narrowed(green[i]));
            layout.palette.push_back(narrowed(blue[i]));
        }
    }
    const bool palette = !layout.palette.empty();
    uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_INKSET, &inks);
    // Separations with other inks are not set as CMYK, and so fail the check below.
    layout.cmyk = layout.photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK;
    const unsigned colours = grey ? 1 : layout.cmyk ? 4 : 3;
    const bool integer =
        layout.format == SAMPLEFORMAT_UINT && (layout.bits == 8 || layout.bits == 16 || layout.bits == 32);
    const bool floating = layout.format == SAMPLEFORMAT_IEEEFP && (layout.bits == 32 || layout.bits == 64);
    // A palette was checked when it was read. Otherwise a pixel may hold its colours and at most
    // one sample more: RGB passes with 3 or 4 samples and not with 2 or 5.
    if (!palette
        && ((!grey && !rgb && !layout.cmyk) || (!integer && !floating) || layout.samples < colours
            || layout.samples > colours + 1))
        return fail(QStringLiteral("its layout of %1 samples of %2 bits (photometric %3) is not one the TIFF "
                                   "decoder takes")
                        .arg(layout.samples)
                        .arg(layout.bits)
                        .arg(layout.photometric));
    layout.alpha = !palette && layout.samples == colours + 1;
    if (layout.width == 0 || layout.height == 0)
        return fail(QStringLiteral("it declares an image of %1 x %2 pixels").arg(layout.width).arg(layout.height));
    // The samples read, and the bitmap made of them.
    const uint64_t bytes = saturatingProduct({layout.width, layout.height, layout.samples, uint64_t(layout.bits / 8)})
        + saturatingProduct({layout.width, layout.height, 16});
    // Sixteen bytes are the widest pixel bitmapOf makes, four floats. The samples count too, since
    // both buffers exist together while it runs.
    if (bytes > decodedBytesBudget())
        return fail(QStringLiteral("the image declares %1 x %2 pixels, more than this machine's memory allows an "
                                   "image")
                        .arg(layout.width)
                        .arg(layout.height));
    std::vector<uint8_t> samples;
    QString readReason;
    if (!readSamples(tiff.get(), layout, samples, readReason))
        return fail(readReason.isEmpty() ? QStringLiteral("its pixel data does not read") : readReason);
    // The one null it returns is a failed allocation.
    FIBITMAP* bitmap = bitmapOf(layout, samples);
    if (!bitmap)
        return fail(QStringLiteral("not enough memory for the image"));
    return bitmap;
}

} // namespace Tev::Image::Plugins
