// oneTBB first: Qt's "emit" keyword macro breaks its headers.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "image/codecs/freeimage/FreeimageSurfaceCodec.h"

#include "image/codecs/decoders/tiff/AssociatedAlpha.h"
#include "image/codecs/header/DecodedPixelCount.h"
#include "image/codecs/header/ExrHeader.h"
#include "image/codecs/decoders/exr/ExrSurfaceReader.h"
#include "image/codecs/header/DeclaredImageSize.h"
#include "image/codecs/header/UndecodableLayout.h"
#include "image/codecs/freeimage/FreeimageContext.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/header/ImageOrientation.h"
#include "image/codecs/header/ImageShapeRule.h"
#include "image/codecs/decoders/OwnDecoders.h"

#include "core/files/FileUtils.h"
#include "image/codecs/freeimage/PixelBlockCache.h"
#include "image/codecs/freeimage/PngBandWriter.h"
#include "image/codecs/header/ReadLayoutPatches.h"
#include "image/codecs/decoders/tga/TGAGrayscaleCodec.h"
#include "image/codecs/decoders/tiff/LibtiffMessages.h"
#include "image/codecs/decoders/tiff/TiffAlphaSample.h"
#include "image/core/CpuFeatures.h"

#include <lcms2.h>

#include <tmmintrin.h>

#include <QBuffer>
#include <QDebug>
#include <QIODevice>
#include <QSizeF>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace Tev::Image::Plugins {

using namespace Tev::Surfaces;
using Tev::Image::Codec::SurfaceCodecOptions;

namespace {

// Whether the TIFF loader said, on this thread, that a strip did not decode.
thread_local bool t_tiffStripUndecoded = false;

unsigned DLL_CALLCONV readProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    if (size == 0)
        return 0;
    const qint64 wanted = static_cast<qint64>(size) * count;
    qint64 got = static_cast<QIODevice*>(handle)->read(static_cast<char*>(buffer), wanted);
    if (got < 0)
        got = 0;
    // Format probes compare fixed-size signatures: a file shorter than one
    // must compare as zeros, not as whatever the buffer held before.
    const qint64 hole = std::min<qint64>(wanted - got, 64 * 1024);
    if (hole > 0)
        std::memset(static_cast<char*>(buffer) + got, 0, static_cast<size_t>(hole));
    return static_cast<unsigned>(got / size);
}

using TrackedInput = FreeimageSurfaceCodec::TrackedInput;

unsigned DLL_CALLCONV trackedReadProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    auto* input = static_cast<TrackedInput*>(handle);
    if (size == 0 || count == 0)
        return 0;
    const qint64 wanted = static_cast<qint64>(size) * count;
    qint64 got = input->device->read(static_cast<char*>(buffer), wanted);
    if (got < 0)
        got = 0;
    if (got < wanted) {
        input->readPastEnd = true;
        if (got == 0)
            input->readAfterEnd = true;
    }
    return static_cast<unsigned>(got / size);
}

unsigned DLL_CALLCONV writeProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    if (size == 0)
        return 0;
    const qint64 put = static_cast<QIODevice*>(handle)->write(static_cast<const char*>(buffer),
                                                              static_cast<qint64>(size) * count);
    return put <= 0 ? 0 : static_cast<unsigned>(put / size);
}

int DLL_CALLCONV seekProc(fi_handle handle, long offset, int origin)
{
    auto* device = static_cast<QIODevice*>(handle);
    qint64 position = offset;
    if (origin == SEEK_CUR)
        position += device->pos();
    else if (origin == SEEK_END)
        position += device->size();
    else if (origin != SEEK_SET)
        return 1;
    if (position < 0)
        return 1;
    return device->seek(position) ? 0 : 1;
}

long DLL_CALLCONV tellProc(fi_handle handle)
{
    return static_cast<long>(static_cast<QIODevice*>(handle)->pos());
}

int DLL_CALLCONV trackedSeekProc(fi_handle handle, long offset, int origin)
{
    return seekProc(static_cast<TrackedInput*>(handle)->device, offset, origin);
}

long DLL_CALLCONV trackedTellProc(fi_handle handle)
{
    return tellProc(static_cast<TrackedInput*>(handle)->device);
}

// Formats whose decoders ask for exactly the bytes a complete file holds, so
// that a read past the end can only mean a truncated file. Other decoders
// (JPEG, JPEG 2000...) read in fixed-size blocks and end every file, whole or
// not, with a short read; they see the count they got and finish the image
// with defined pixels.
bool readsExactSizes(FREE_IMAGE_FORMAT formatId)
{
    switch (formatId) {
    case FIF_BMP:
    case FIF_EXR:
    case FIF_GIF:
    case FIF_HDR:
    case FIF_ICO:
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PFM:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PNG:
    case FIF_PPM:
    case FIF_PPMRAW:
    case FIF_TARGA:
    case FIF_TIFF:
    case FIF_WEBP:
    case FIF_XPM:
        return true;
    default:
        return false;
    }
}

// Owns a FreeImage bitmap until released into a surface, and the pixels of
// one whose pixels FreeImage does not own; these outlive the bitmap's header.
struct BitmapDeleter {
    std::shared_ptr<uint8_t> externalPixels;
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using BitmapPtr = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// A bitmap over pixels of our own, left as they come for the caller to fill:
// FreeImage's allocation clears every byte first, a pass over the whole image
// as long as the conversion that then overwrites it, and the block may be one
// an earlier conversion used. Only the padding at the end of each row, which
// no conversion writes but some file formats store, is cleared here.
BitmapPtr bitmapOverNewPixels(FREE_IMAGE_TYPE type, unsigned width, unsigned height, unsigned bitsPerPixel,
                              unsigned redMask = 0, unsigned greenMask = 0, unsigned blueMask = 0)
{
    const size_t rowBytes = (size_t(width) * bitsPerPixel + 7) / 8;
    const size_t pitch = (size_t(width) * bitsPerPixel + 31) / 32 * 4;
    std::shared_ptr<uint8_t> pixels = PixelBlockCache::acquire(pitch * height);
    if (pitch > rowBytes) {
        for (unsigned y = 0; y < height; ++y)
            std::memset(pixels.get() + size_t(y) * pitch + rowBytes, 0, pitch - rowBytes);
    }
    FIBITMAP* header = FreeImage_ConvertFromRawBitsEx(FALSE, pixels.get(), type, static_cast<int>(width),
                                                      static_cast<int>(height), static_cast<int>(pitch), bitsPerPixel,
                                                      redMask, greenMask, blueMask, FALSE);
    if (!header)
        return BitmapPtr();
    return BitmapPtr(header, BitmapDeleter{std::move(pixels)});
}

// Logs why a read fails and notes the reason, without the log's prefix and
// format, for the caller to show to the user.
void refuseRead(const QString& message)
{
    if (!Tev::Image::Codec::SurfaceCodec::callerReportsReadFailures())
        qWarning().noquote() << message;
    QString reason = message;
    reason.remove(QStringLiteral("Freeimage Error>> "));
    const int format = reason.lastIndexOf(QStringLiteral(" (format: "));
    if (format > 0)
        reason.truncate(format);
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    Tev::Image::Codec::SurfaceCodec::noteReadFailure(reason);
}

// Whether a JPEG 2000 file ends with its codestream's end marker, as the
// codestream, last in a JP2 file too, does when it is whole.
bool endsWithCodestreamEnd(QIODevice& device)
{
    const qint64 size = device.size();
    return size >= 2 && device.seek(size - 2) && device.read(2) == QByteArray("\xFF\xD9", 2);
}

// Maps are data: a PNG's gamma chunk does not change the stored values.
int loadFlags(FREE_IMAGE_FORMAT formatId)
{
    // PNG maps keep their stored values whatever their gamma chunk says; a
    // JPEG is decoded with the accurate transform and smooth chroma
    // upsampling, as other decoders read it (the fast mode is up to 0.18 off).
    if (formatId == FIF_PNG)
        return PNG_IGNOREGAMMA;
    return formatId == FIF_JPEG ? JPEG_ACCURATE : 0;
}

// Refuses, from the header alone, an image the program cannot render (see
// imageShapeRefusal), and one that a decoder would allocate and
// clear for without getting anything back: one whose stored bytes are too
// few to hold the pixels it declares (a damaged or hostile 68-byte file can
// declare a billion of them), and one whose decoded pixels would exceed the
// memory budget of the machine.
bool declaresPlausibleSize(FREE_IMAGE_FORMAT formatId, FreeImageIO& io, TrackedInput& input, bool headerMustRead)
{
    QIODevice& device = *input.device;
    const QString format = QString::fromUtf8(FreeImage_GetFormatFromFIF(formatId));
    const qint64 start = device.pos();
    const QString layout = undecodableLayoutReason(formatId, device);
    if (!layout.isEmpty()) {
        refuseRead(QStringLiteral("Freeimage Error>> %1, refused before decoding. (format: %2)")
                       .arg(layout, format));
        return false;
    }
    // An image the program cannot render is refused for its shape first,
    // whatever else is wrong with the file.
    const auto refusedShape = [&format](uint64_t width, uint64_t height) {
        const QString refusal = Tev::Image::Codec::imageShapeRefusal(width, height);
        if (!refusal.isEmpty())
            refuseRead(QStringLiteral("Freeimage Error>> %1, refused before decoding. (format: %2)")
                           .arg(refusal, format));
        return !refusal.isEmpty();
    };
    if (!device.isSequential()) {
        const std::optional<ImageShape> shape = declaredShape(formatId, device);
        if (shape && refusedShape(shape->width, shape->height))
            return false;
        const uint64_t stored = uint64_t(std::max<qint64>(0, device.size() - start));
        const uint64_t needed = minimumStoredBytes(formatId, device);
        if (stored < needed && shape && refusedForTheDensityBoundAlone(formatId, device, stored)) {
            // A sound file may code a flat picture that densely: the words
            // say it is the program's bound, not that the file is damaged.
            const bool webp = formatId == FIF_WEBP;
            refuseRead(QStringLiteral("Freeimage Error>> the image of %1 x %2 pixels is stored in %3 bytes, more "
                                      "densely than the program reads: past %4 x %4 pixels it reads a %5 file "
                                      "only if it holds a byte for every %6 %7, a bound that keeps a small file "
                                      "from making it decode a huge image, refused before decoding. (format: %8)")
                           .arg(shape->width)
                           .arg(shape->height)
                           .arg(stored)
                           .arg(DensityBoundFreeSide)
                           .arg(webp ? QStringLiteral("WebP") : QStringLiteral("JPEG 2000"))
                           .arg(DensityBoundSamplesPerByte)
                           .arg(webp ? QStringLiteral("pixels") : QStringLiteral("samples (a pixel holds one for "
                                                                               "each of its channels)"))
                           .arg(format));
            return false;
        }
        if (stored < needed) {
            refuseRead(QStringLiteral("Freeimage Error>> the image declares more pixels than its %1 bytes "
                                      "can hold: it is too large for its file, refused before decoding. "
                                      "(format: %2)")
                           .arg(stored)
                           .arg(format));
            return false;
        }
    }
    // libpng allocates what a chunk declares before it reads it, and keeps
    // what its texts and profile inflate to, before the header is read.
    if (formatId == FIF_PNG && !device.isSequential()) {
        const PixelCoverage chunks = pngChunkCoverage(device);
        if (chunks == PixelCoverage::Short) {
            refuseRead(QStringLiteral("Freeimage Error>> the file ends before its image does. (format: %1)").arg(format));
            return false;
        }
        if (chunks == PixelCoverage::Overlong) {
            refuseRead(QStringLiteral("Freeimage Error>> a chunk of the file declares more bytes than the file "
                                      "holds, refused before decoding. (format: %1)")
                           .arg(format));
            return false;
        }
        const uint64_t budget = decodedBytesBudget();
        const uint64_t kept = pngKeptMetadataBytes(device, budget);
        if (kept > budget) {
            refuseRead(QStringLiteral("Freeimage Error>> the file's text and profile chunks inflate to more than "
                                      "the %1 MiB this machine's memory allows an image, refused before decoding. "
                                      "(format: %2)")
                           .arg(budget >> 20)
                           .arg(format));
            return false;
        }
    }
    // The EXR reader weighs its decoded size itself, and so do the decoders
    // of our own, whose layouts FreeImage's reader of headers refuses too.
    if (!FreeImage_FIFSupportsNoPixels(formatId) || formatId == FIF_EXR || ownDecoderTakes(formatId, device))
        return true;
    BitmapPtr header(FreeImage_LoadFromHandle(formatId, &io, &input, FIF_LOAD_NOPIXELS | loadFlags(formatId)));
    device.seek(start);
    // A header that asked for bytes past the end of a file read in exact
    // sizes was cut (a TIFF whose directory, after its pixels, is gone), as
    // the full load says of it; the decoder's words do not say so.
    const bool headerCut = !header && readsExactSizes(formatId) && input.readPastEnd;
    input.readPastEnd = false;
    input.readAfterEnd = false;
    if (!header) {
        if (headerMustRead && headerCut)
            refuseRead(QStringLiteral("Freeimage Error>> the file ends before its image does. (format: %1)").arg(format));
        return !headerMustRead; // else the full load reports what is wrong
    }
    if (refusedShape(FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get())))
        return false;
    // Sizes of up to 2^32 each, and 128 bits a pixel: the product saturates.
    const uint64_t bytes = saturatingProduct({FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get()),
                                              std::max<unsigned>(FreeImage_GetBPP(header.get()), 32)})
        / 8;
    const uint64_t budget = decodedBytesBudget();
    if (bytes <= budget)
        return true;
    refuseRead(QStringLiteral("Freeimage Error>> the image declares %1 x %2 pixels, %3 MiB decoded, more "
                              "than the %4 MiB this machine's memory allows an image, refused before "
                              "decoding. (format: %5)")
                   .arg(FreeImage_GetWidth(header.get()))
                   .arg(FreeImage_GetHeight(header.get()))
                   .arg(bytes >> 20)
                   .arg(budget >> 20)
                   .arg(format));
    return false;
}

// A GIF's first frame where it is shown, on its logical screen, the rest of
// the screen clear (FreeImage's own placing of frames, its playback, writes
// past its buffers on damaged files).
BitmapPtr placedOnScreen(FIBITMAP* frame, const GifPlacement& placement)
{
    BitmapPtr colours(FreeImage_ConvertTo32Bits(frame));
    if (!colours)
        return colours;
    // Cleared as allocated: transparent black.
    BitmapPtr screen(FreeImage_Allocate(int(placement.screenWidth), int(placement.screenHeight), 32,
                                        FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
    if (!screen || !FreeImage_Paste(screen.get(), colours.get(), int(placement.left), int(placement.top), 256))
        return BitmapPtr();
    return screen;
}

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

template <typename Component, int SourceChannels, int TargetChannels>
BitmapPtr copyChannels(FIBITMAP* source, FREE_IMAGE_TYPE targetType, unsigned targetBpp, Component opaque)
{
    const unsigned width = FreeImage_GetWidth(source);
    const unsigned height = FreeImage_GetHeight(source);
    BitmapPtr target = bitmapOverNewPixels(targetType, width, height, targetBpp);
    if (!target)
        return target;
    for (unsigned y = 0; y < height; ++y) {
        const auto* from = reinterpret_cast<const Component*>(FreeImage_GetScanLine(source, static_cast<int>(y)));
        auto* to = reinterpret_cast<Component*>(FreeImage_GetScanLine(target.get(), static_cast<int>(y)));
        for (unsigned x = 0; x < width; ++x, from += SourceChannels, to += TargetChannels) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            if (TargetChannels == 4)
                to[3] = opaque;
        }
    }
    return target;
}

void widenPixels(const uint8_t* from, uint8_t* to, unsigned count)
{
    for (unsigned x = 0; x < count; ++x, from += 3, to += 4) {
        to[FI_RGBA_BLUE] = from[FI_RGBA_BLUE];
        to[FI_RGBA_GREEN] = from[FI_RGBA_GREEN];
        to[FI_RGBA_RED] = from[FI_RGBA_RED];
        to[FI_RGBA_ALPHA] = 0xFF;
    }
}

// Four pixels per step, each sixteen-byte load staying inside the row; gives
// how many pixels it widened.
__attribute__((target("ssse3"))) unsigned widenPixelsBySixteenBytes(const uint8_t* from, uint8_t* to, unsigned count)
{
    static_assert(FI_RGBA_BLUE == 0 && FI_RGBA_GREEN == 1 && FI_RGBA_RED == 2 && FI_RGBA_ALPHA == 3,
                  "24-bit and 32-bit pixels share the order of their colour bytes");
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    unsigned x = 0;
    for (; x + 6 <= count; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * x), _mm_or_si128(_mm_shuffle_epi8(pixels, spread), opaque));
    }
    return x;
}

// The same bytes as FreeImage_ConvertTo32Bits gives for a 24-bit bitmap (alpha
// 255), split by rows over the pool: the widening otherwise costs as much as
// decoding a JPEG.
BitmapPtr widenedTo32Bits(FIBITMAP* source)
{
    const unsigned width = FreeImage_GetWidth(source);
    const unsigned height = FreeImage_GetHeight(source);
    BitmapPtr target = bitmapOverNewPixels(FIT_BITMAP, width, height, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                           FI_RGBA_BLUE_MASK);
    if (!target)
        return target;
    const bool bySixteenBytes = (cpuFeatures() & CpuSSSE3) != 0;
    tbb::parallel_for(tbb::blocked_range<unsigned>(0, height), [&](const tbb::blocked_range<unsigned>& rows) {
        for (unsigned y = rows.begin(); y != rows.end(); ++y) {
            const uint8_t* from = FreeImage_GetScanLine(source, static_cast<int>(y));
            uint8_t* to = FreeImage_GetScanLine(target.get(), static_cast<int>(y));
            const unsigned done = bySixteenBytes ? widenPixelsBySixteenBytes(from, to, width) : 0;
            widenPixels(from + 3 * done, to + 4 * done, width - done);
        }
    });
    FreeImage_SetDotsPerMeterX(target.get(), FreeImage_GetDotsPerMeterX(source));
    FreeImage_SetDotsPerMeterY(target.get(), FreeImage_GetDotsPerMeterY(source));
    FreeImage_CloneMetadata(target.get(), source);
    return target;
}

// Converts band by band on the pool when no dithering is involved (same
// component type), else in one pass so the dither pattern stays whole.
void convertRows(const Surface& source, Surface& destination)
{
    if (componentType(source.pixelFormat()) != componentType(destination.pixelFormat())) {
        source.convertInto(destination, 255);
        return;
    }
    constexpr uint32_t BandRows = 64;
    const uint32_t bands = (source.height() + BandRows - 1) / BandRows;
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, bands), [&](const tbb::blocked_range<uint32_t>& range) {
        for (uint32_t band = range.begin(); band != range.end(); ++band) {
            const uint32_t top = band * BandRows;
            const uint32_t rows = std::min(BandRows, source.height() - top);
            const Surface from = source.region(0, top, source.width(), rows);
            Surface to = destination.region(0, top, destination.width(), rows);
            from.convertInto(to, 255);
        }
    });
}

int qualityFlag(const SurfaceCodecOptions::Values& values, const char* formatKey)
{
    QVariant quality = values.value(QStringLiteral("Quality"));
    if (!quality.isValid())
        quality = values.value(QLatin1String(formatKey));
    if (!quality.isValid())
        return 0;
    bool ok = false;
    const int number = quality.toInt(&ok);
    return ok ? std::clamp(number, 0, 100) : 0;
}

bool isTrue(const SurfaceCodecOptions::Values& values, const char* key)
{
    const QVariant value = values.value(QLatin1String(key));
    return value.isValid() && value.toBool();
}

QString choice(const SurfaceCodecOptions::Values& values, const char* key)
{
    const QVariant value = values.value(QLatin1String(key));
    return value.isValid() ? value.toString() : QString();
}

QSizeF physicalSize(const SurfaceCodecOptions* options)
{
    const QVariant size = options->values.value(QStringLiteral("physical_size"));
    return size.canConvert<QSizeF>() ? size.toSizeF() : QSizeF();
}

void attachTag(FIBITMAP* bitmap, FREE_IMAGE_MDMODEL model, const char* key, const QByteArray& bytes)
{
    FITAG* tag = FreeImage_CreateTag();
    if (!tag)
        return;
    FreeImage_SetTagKey(tag, key);
    FreeImage_SetTagType(tag, FIDT_ASCII);
    FreeImage_SetTagCount(tag, static_cast<DWORD>(bytes.size()));
    FreeImage_SetTagLength(tag, static_cast<DWORD>(bytes.size()));
    FreeImage_SetTagValue(tag, bytes.constData());
    FreeImage_SetMetadata(model, bitmap, key, tag);
    FreeImage_DeleteTag(tag);
}

void writeXmpPacket(FIBITMAP* bitmap, const SurfaceCodecOptions* options)
{
    const unsigned width = FreeImage_GetWidth(bitmap);
    const unsigned height = FreeImage_GetHeight(bitmap);
    int dpiX = 72;
    int dpiY = 72;
    const QSizeF size = physicalSize(options);
    if (!size.isEmpty()) {
        dpiX = static_cast<int>(width * 2.54 / size.width() + 0.5);
        dpiY = static_cast<int>(height * 2.54 / size.height() + 0.5);
    }
    const QString packet =
        QStringLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Sorbex Crucivel XMP\">"
                       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                       "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                       "<xmp:CreatorTool>Sorbex Crucivel</xmp:CreatorTool>"
                       "</rdf:Description>"
                       "<rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\">"
                       "<exif:ExifVersion>0220</exif:ExifVersion>"
                       "<exif:PixelXDimension>%1</exif:PixelXDimension>"
                       "<exif:PixelYDimension>%2</exif:PixelYDimension>"
                       "</rdf:Description>"
                       "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\">"
                       "<tiff:ImageWidth>%1</tiff:ImageWidth>"
                       "<tiff:ImageLength>%2</tiff:ImageLength>"
                       "<tiff:XResolution>%3</tiff:XResolution>"
                       "<tiff:YResolution>%4</tiff:YResolution>"
                       "<tiff:ResolutionUnit>2</tiff:ResolutionUnit>"
                       "</rdf:Description>"
                       "</rdf:RDF>"
                       "</x:xmpmeta>"
                       "<?xpacket end=\"w\"?>")
            .arg(width)
            .arg(height)
            .arg(dpiX)
            .arg(dpiY);
    attachTag(bitmap, FIMD_XMP, "XMLPacket", packet.toUtf8());
}

uint32_t bitsPerPixelOf(uint32_t pixelFormat)
{
    return bytesPerPixel(pixelFormat) * 8;
}

FREE_IMAGE_TYPE allocationTypeOf(uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case PF_LUM8:
    case PF_RGB8:
    case PF_BGR8:
    case PF_RGBA8:
    case PF_BGRA8:
        return FIT_BITMAP;
    case PF_LUM16:
        return FIT_UINT16;
    case PF_RGB16:
        return FIT_RGB16;
    case PF_RGBA16:
        return FIT_RGBA16;
    case PF_LUM32F:
        return FIT_FLOAT;
    case PF_RGB32F:
        return FIT_RGBF;
    case PF_RGBA32F:
        return FIT_RGBAF;
    default:
        return FIT_UNKNOWN;
    }
}

// A bitmap header over the surface's own rows when they already are the
// bitmap the writer needs: the pixel format wanted, rows stored bottom-up (a
// negative pitch, as every surface this codec reads has) and no padding. The
// writers only read the pixels, so the copy into a fresh bitmap is skipped.
BitmapPtr bitmapOverSurfaceRows(const Surface& surface, FREE_IMAGE_TYPE type, uint32_t format)
{
    if (surface.pixelFormat() != format || surface.pitch() >= 0 || surface.height() == 0)
        return BitmapPtr();
    const unsigned bitsPerPixel = bitsPerPixelOf(format);
    const int64_t rowBytes = int64_t(surface.width()) * bitsPerPixel / 8;
    const int64_t pitch = (int64_t(surface.width()) * bitsPerPixel + 31) / 32 * 4;
    if (rowBytes != pitch || -surface.pitch() != pitch || pitch > INT32_MAX)
        return BitmapPtr();
    uint8_t* bottomRow = surface.row(surface.height() - 1);
    return BitmapPtr(FreeImage_ConvertFromRawBitsEx(FALSE, bottomRow, type, static_cast<int>(surface.width()),
                                                    static_cast<int>(surface.height()), static_cast<int>(pitch),
                                                    bitsPerPixel, 0, 0, 0, FALSE));
}

// `Surface::hasTransparency` judges the four-channel layouts only; grey with
// alpha is judged by the same rule on its four-channel widening, so that its
// transparent pixels keep their alpha where the writer could drop it.
bool hasTransparentPixel(const Surface& surface)
{
    const uint32_t format = surface.pixelFormat();
    if (channelCount(format) != 2)
        return surface.hasTransparency();
    const uint32_t widened = format == PF_LUMALPHA8 ? PF_RGBA8
        : format == PF_LUMALPHA16                    ? PF_RGBA16
        : format == PF_LUMALPHA16F                   ? PF_RGBA16F
                                                     : PF_RGBA32F;
    Surface wide;
    surface.convertTo(wide, widened);
    return wide.hasTransparency();
}

BitmapPtr convertedDepth(FIBITMAP* bitmap, unsigned depth)
{
    switch (depth) {
    case 1:
        return BitmapPtr(FreeImage_Threshold(bitmap, 128));
    case 4:
        return BitmapPtr(FreeImage_ConvertTo4Bits(bitmap));
    case 8:
        return BitmapPtr(FreeImage_ConvertToGreyscale(bitmap));
    case 16:
        return BitmapPtr(FreeImage_ConvertTo16Bits555(bitmap));
    case 24:
        return BitmapPtr(FreeImage_ConvertTo24Bits(bitmap));
    default:
        return BitmapPtr(FreeImage_ConvertTo32Bits(bitmap));
    }
}

} // namespace

FreeimageSurfaceCodec::FreeimageSurfaceCodec(const QWeakPointer<FreeimageContext>& context, QIODevice* device,
                                             const QByteArray& format)
    : m_context(context)
    , m_device(device)
    , m_format(format)
{
    FreeImage_SetOutputMessage(&FreeimageSurfaceCodec::onFreeImageMessage);
    routeLibtiffMessagesToLog();
}

FreeimageSurfaceCodec::~FreeimageSurfaceCodec() = default;

FreeImageIO FreeimageSurfaceCodec::makeTrackedIO()
{
    FreeImageIO io;
    io.read_proc = &trackedReadProc;
    io.write_proc = nullptr;
    io.seek_proc = &trackedSeekProc;
    io.tell_proc = &trackedTellProc;
    return io;
}

FreeImageIO FreeimageSurfaceCodec::makeDeviceIO()
{
    FreeImageIO io;
    io.read_proc = &readProc;
    io.write_proc = &writeProc;
    io.seek_proc = &seekProc;
    io.tell_proc = &tellProc;
    return io;
}

void FreeimageSurfaceCodec::onFreeImageMessage(FREE_IMAGE_FORMAT format, const char* message)
{
    // The TIFF loader fills a strip libtiff could not decode (damaged data, a
    // stream cut short) with black and still gives the picture, saying only
    // this.
    if (format == FIF_TIFF && message && std::strncmp(message, "Warning: parsing error", 22) == 0)
        t_tiffStripUndecoded = true;
    // The plug-ins end some messages with a line feed, which the window
    // showed as a line of its own.
    refuseRead(QStringLiteral("Freeimage Error>> %1. (format: %2)")
                   .arg(QString::fromUtf8(message ? message : "").trimmed(),
                        QString::fromUtf8(FreeImage_GetFormatFromFIF(format))));
}

bool FreeimageSurfaceCodec::read(SurfaceSPtr& surface, SurfaceCodecOptions* options)
{
    // The decoders are C and C++ libraries that may throw (std::bad_alloc for
    // a size read from a damaged header); nothing of that may escape a codec.
    try {
        return decode(surface, options);
    } catch (const std::bad_alloc&) {
        refuseRead(QStringLiteral("Freeimage Error>> not enough memory to read the image. (format: %1)")
                       .arg(QString::fromLatin1(m_format)));
    } catch (const std::exception& error) {
        refuseRead(QStringLiteral("Freeimage Error>> %1. (format: %2)")
                       .arg(QString::fromUtf8(error.what()), QString::fromLatin1(m_format)));
    } catch (...) {
        refuseRead(QStringLiteral("Freeimage Error>> unknown failure while reading. (format: %1)")
                       .arg(QString::fromLatin1(m_format)));
    }
    return false;
}

bool FreeimageSurfaceCodec::passesChecksBeforeDecoding()
{
    m_checksOnly = true;
    SurfaceSPtr none;
    const qint64 start = m_device ? m_device->pos() : 0;
    const bool passes = read(none, nullptr);
    m_checksOnly = false;
    if (m_device)
        m_device->seek(start);
    return passes;
}

bool FreeimageSurfaceCodec::decode(SurfaceSPtr& surface, SurfaceCodecOptions* options)
{
    const QSharedPointer<FreeimageContext> context = m_context.toStrongRef();
    if (!context || !m_device)
        return false;
    FreeImageIO io = makeDeviceIO();
    FREE_IMAGE_FORMAT formatId = FreeImage_GetFileTypeFromHandle(&io, m_device, 0);
    if (formatId == FIF_UNKNOWN) {
        if (m_format.isEmpty())
            return false;
        formatId = FREE_IMAGE_FORMAT(Tev::CrucBase::FileUtils::freeImageFormatFromFileName(QByteArray("file." + m_format)));
        if (formatId == FIF_UNKNOWN)
            return false;
    }
    // Only the formats the factory offers: PSD and DDS files go to their own
    // readers, and the loaders of the other formats FreeImage knows are not
    // fit for files from outside.
    if (!FreeimageSurfaceCodecFactory::isReadable(formatId)) {
        const QString refusal = FreeimageSurfaceCodecFactory::readRefusal(formatId);
        if (!refusal.isEmpty())
            refuseRead(refusal);
        return false;
    }
    // Read before the EXIF blocks are hidden from the decoder below.
    const int orientation = storedOrientation(formatId, *m_device);
    // libpng compares the signature it asked for whatever the read gave.
    if (formatId == FIF_PNG && m_device->peek(8) != QByteArray("\x89PNG\r\n\x1A\n", 8)) {
        refuseRead(QStringLiteral("Freeimage Error>> the file does not begin with the PNG signature. (format: PNG)"));
        return false;
    }
    ReadLayout readLayout = readLayoutFor(formatId, *m_device);
    if (!readLayout.refusal.isEmpty()) {
        refuseRead(QStringLiteral("Freeimage Error>> %1, refused before decoding. (format: %2)")
                       .arg(readLayout.refusal, QString::fromUtf8(FreeImage_GetFormatFromFIF(formatId))));
        return false;
    }
    std::optional<PatchedDevice> patched;
    if (!readLayout.patches.empty())
        patched.emplace(*m_device, std::move(readLayout.patches));
    QIODevice* const device = patched ? &*patched : m_device;
    // The EXR reader allocates each header value at the size the file
    // declares: a kilobyte could otherwise make it commit gigabytes.
    if (formatId == FIF_EXR && !readExrHeader(*device).fits) {
        refuseRead(QStringLiteral("Freeimage Error>> the EXR header states sizes beyond the end of the file. (format: EXR)"));
        return false;
    }
    const qint64 start = device->pos();
    TrackedInput input;
    input.device = device;
    FreeImageIO trackedIo = makeTrackedIO();
    BitmapPtr bitmap;
    PixelCoverage coverage = PixelCoverage::NotChecked;
    bool associatedAlpha = false;
    std::optional<GifPlacement> gifPlacement;
    {
        const std::shared_ptr<void> loadLock = context->lockForLoading(formatId);
        if (!declaresPlausibleSize(formatId, trackedIo, input, m_checksOnly))
            return false;
        // Where the stored data cannot deliver every pixel, the decoders fill
        // the rest from memory they never wrote; the count of what the data
        // holds tells a damaged file from a whole one (after the declared
        // size, so that a file far too short for it is refused for that).
        if (formatId == FIF_TARGA)
            coverage = rleTgaCoverage(*device);
        else if (formatId == FIF_EXR)
            coverage = exrChunkCoverage(*device);
        else if (formatId == FIF_GIF)
            coverage = gifBlockCoverage(*device);
        // Every read of a PNG walks its chunks first: the decoder finds a cut
        // file itself, but it allocates what a chunk declares before it
        // reads it, a cut file or not.
        else if (formatId == FIF_PNG)
            coverage = pngChunkCoverage(*device);
        if (coverage == PixelCoverage::Short) {
            refuseRead(QStringLiteral("Freeimage Error>> the file ends before its image does. (format: %1)")
                           .arg(QString::fromUtf8(FreeImage_GetFormatFromFIF(formatId))));
            return false;
        }
        if (coverage == PixelCoverage::Overlong) {
            refuseRead(QStringLiteral("Freeimage Error>> a chunk of the file declares more bytes than the file "
                                      "holds, refused before decoding. (format: %1)")
                           .arg(QString::fromUtf8(FreeImage_GetFormatFromFIF(formatId))));
            return false;
        }
        if (coverage == PixelCoverage::Unrecoverable) {
            refuseRead(QStringLiteral("Freeimage Error>> the file's table of chunks starts with an entry "
                                      "where no chunk can be, a table its reader cannot rebuild, refused "
                                      "before decoding. (format: %1)")
                           .arg(QString::fromUtf8(FreeImage_GetFormatFromFIF(formatId))));
            return false;
        }
        if (coverage == PixelCoverage::Overrun) {
            refuseRead(QStringLiteral("Freeimage Error>> a run of the image's data goes on past its last "
                                      "pixel, refused before decoding. (format: %1)")
                           .arg(QString::fromUtf8(FreeImage_GetFormatFromFIF(formatId))));
            return false;
        }
        // FreeImage's EXR loader writes outside its bitmap for a data window
        // above the display window's top, and reads no channels but R, G, B,
        // A and Y of half or float samples.
        if (formatId == FIF_EXR) {
            QString refusal;
            surface = readExrSurface(*m_device, refusal, m_checksOnly);
            if (!refusal.isEmpty())
                refuseRead(QStringLiteral("Freeimage Error>> %1. (format: EXR)").arg(refusal));
            return m_checksOnly ? refusal.isEmpty() : static_cast<bool>(surface);
        }
        if (m_checksOnly)
            return true;
        // The checks above read the header through the device.
        device->seek(start);
        // Said of an earlier file read on this thread, it is no word of this one.
        t_tiffStripUndecoded = false;
        if (ownDecoderTakes(formatId, *device)) {
            QString reason;
            bitmap.reset(decodeWithOwnDecoder(formatId, *device, reason));
            if (!bitmap) {
                refuseRead(QStringLiteral("Freeimage Error>> %1. (format: %2)")
                               .arg(reason, QString::fromUtf8(FreeImage_GetFormatFromFIF(formatId))));
                return false;
            }
        } else {
            // FreeImage gives a TIFF's associated alpha as stored, and a GIF's
            // first frame without the screen it is placed on.
            associatedAlpha = formatId == FIF_TIFF && tiffStoresAssociatedAlpha(*device);
            if (formatId == FIF_GIF)
                gifPlacement = gifFirstImagePlacement(*device);
            bitmap.reset(FreeImage_LoadFromHandle(formatId, &trackedIo, &input, loadFlags(formatId)));
        }
    }
    // A decoder that ran out of bytes fills the rest of the image from memory
    // it never wrote: a truncated file is an error, not a picture. The RLE
    // TGA decoder reads ahead past the end of whole files too, and so does
    // the EXR one when it rebuilds a damaged offset table (it looks for a
    // chunk after the last); their files were judged by their pixel count
    // above.
    const bool judgedByPixelCount =
        (formatId == FIF_TARGA || formatId == FIF_EXR) && coverage == PixelCoverage::Whole;
    if (!bitmap) {
        // The decoders give up on a cut file in words that do not say so
        // ("Failed to decode image!", "RGBE read error", "data is invalid"):
        // one that asked for bytes past the end of a file it reads in exact
        // sizes, or a JPEG 2000 file without its codestream's end, was cut.
        const bool cut = readsExactSizes(formatId)
            ? input.readPastEnd && !judgedByPixelCount
            : (formatId == FIF_J2K || formatId == FIF_JP2) && !endsWithCodestreamEnd(*device);
        if (cut)
            refuseRead(QStringLiteral("Freeimage Error>> the file ends before its image does. (format: %1)")
                           .arg(QString::fromUtf8(FreeImage_GetFormatFromFIF(formatId))));
        return false;
    }
    // The JPEG decoder reads in blocks, so a whole file ends with a short
    // read too; but it stops at the end-of-image marker, and only a file cut
    // before that marker makes it ask again once everything was read (it
    // then finishes the picture with made-up data).
    const bool ranOutOfBytes = readsExactSizes(formatId) ? input.readPastEnd && !judgedByPixelCount
                                                         : formatId == FIF_JPEG && input.readAfterEnd;
    if (ranOutOfBytes) {
        refuseRead(QStringLiteral("Freeimage Error>> the file ends before its image does. (format: %1)")
                       .arg(QString::fromUtf8(FreeImage_GetFormatFromFIF(formatId))));
        return false;
    }
    // libtiff's words for the strip are in the log; a picture with a black
    // band where the photograph's data was is no picture of it.
    if (formatId == FIF_TIFF && t_tiffStripUndecoded) {
        refuseRead(QStringLiteral("Freeimage Error>> the file is damaged: part of its pixel data does not decode. "
                                  "(format: TIFF)"));
        return false;
    }
    if (!readLayout.mapEntries.empty() && FreeImage_GetBPP(bitmap.get()) == 8) {
        if (RGBQUAD* palette = FreeImage_GetPalette(bitmap.get())) {
            for (size_t i = 0; i < readLayout.mapEntries.size(); ++i)
                palette[readLayout.mapFirst + i] = readLayout.mapEntries[i];
        }
        // The alpha of the entries it left out was left opaque.
        if (readLayout.mapAlpha && FreeImage_IsTransparent(bitmap.get())) {
            std::vector<BYTE> alpha(256, 255);
            const BYTE* table = FreeImage_GetTransparencyTable(bitmap.get());
            const unsigned count = std::min(256u, FreeImage_GetTransparencyCount(bitmap.get()));
            if (table)
                std::copy(table, table + count, alpha.begin());
            for (size_t i = 0; i < readLayout.mapEntries.size(); ++i)
                alpha[readLayout.mapFirst + i] = readLayout.mapEntries[i].rgbReserved;
            FreeImage_SetTransparencyTable(bitmap.get(), alpha.data(), 256);
        }
    }
    // PFM rows are stored bottom row first, and the decoder takes them for
    // top row first like those of the other formats.
    if (formatId == FIF_PFM)
        readLayout.flipRows = !readLayout.flipRows;
    if (readLayout.flipRows)
        FreeImage_FlipVertical(bitmap.get());
    if (readLayout.flipColumns)
        FreeImage_FlipHorizontal(bitmap.get());
    if (associatedAlpha)
        straightenAlpha(bitmap.get());
    if (gifPlacement && FreeImage_GetWidth(bitmap.get()) == gifPlacement->width
        && FreeImage_GetHeight(bitmap.get()) == gifPlacement->height
        && (gifPlacement->width != gifPlacement->screenWidth || gifPlacement->height != gifPlacement->screenHeight)) {
        bitmap = placedOnScreen(bitmap.get(), *gifPlacement);
        if (!bitmap)
            return false;
    }

    const FIICCPROFILE* iccProfile = FreeImage_GetICCProfile(bitmap.get());
    const ProfilePtr srgbProfile(cmsCreate_sRGBProfile());
    const ProfilePtr embeddedProfile(iccProfile && iccProfile->data && iccProfile->size > 0
                                         ? cmsOpenProfileFromMem(iccProfile->data, iccProfile->size)
                                         : nullptr);

    SurfaceDescription description(FreeImage_GetWidth(bitmap.get()), FreeImage_GetHeight(bitmap.get()), PF_UNKNOWN);
    // Radiance and PFM files hold linear radiance by their formats' own
    // definition, as an EXR does: the photograph's layer encodes them.
    if (formatId == FIF_HDR || formatId == FIF_PFM)
        description.colorSpace = CS_LINEAR;
    cmsUInt32Number layout = 0;
    const FREE_IMAGE_TYPE imageType = FreeImage_GetImageType(bitmap.get());
    switch (imageType) {
    case FIT_BITMAP:
        if (FreeImage_GetColorType(bitmap.get()) == FIC_MINISBLACK && !FreeImage_IsTransparent(bitmap.get())) {
            description.pixelFormat = PF_LUM8;
            description.alphaFormat = AF_OPAQUE;
            if (FreeImage_GetBPP(bitmap.get()) != 8)
                bitmap.reset(FreeImage_ConvertTo8Bits(bitmap.get()));
            layout = TYPE_GRAY_8;
        } else {
            description.pixelFormat = PF_BGRA8;
            // A palette with a transparency table carries alpha as well as a
            // true alpha channel does.
            description.alphaFormat = FreeImage_GetColorType(bitmap.get()) == FIC_RGBALPHA
                    || FreeImage_IsTransparent(bitmap.get())
                ? AF_STRAIGHT
                : AF_OPAQUE;
            if (FreeImage_GetBPP(bitmap.get()) == 24)
                bitmap = widenedTo32Bits(bitmap.get());
            else if (FreeImage_GetBPP(bitmap.get()) != 32)
                bitmap.reset(FreeImage_ConvertTo32Bits(bitmap.get()));
            layout = TYPE_BGRA_8;
        }
        break;
    case FIT_UINT16:
    case FIT_INT16:
        description.pixelFormat = PF_LUM16;
        description.alphaFormat = AF_OPAQUE;
        if (imageType == FIT_INT16)
            description.flags |= SurfaceFlagSigned16;
        layout = TYPE_GRAY_16;
        break;
    case FIT_UINT32:
    case FIT_INT32:
        description.pixelFormat = PF_LUM32F;
        description.alphaFormat = AF_OPAQUE;
        bitmap.reset(FreeImage_ConvertToType(bitmap.get(), FIT_FLOAT, TRUE));
        layout = TYPE_GRAY_FLT;
        break;
    case FIT_FLOAT:
        description.pixelFormat = PF_LUM32F;
        description.alphaFormat = AF_OPAQUE;
        layout = TYPE_GRAY_FLT;
        break;
    case FIT_RGB16:
        description.pixelFormat = PF_RGBA16;
        description.alphaFormat = AF_OPAQUE;
        bitmap = copyChannels<uint16_t, 3, 4>(bitmap.get(), FIT_RGBA16, 64, 65535);
        layout = TYPE_RGBA_16;
        break;
    case FIT_RGBA16:
        description.pixelFormat = PF_RGBA16;
        description.alphaFormat = AF_STRAIGHT;
        layout = TYPE_RGBA_16;
        break;
    case FIT_RGBF:
        description.pixelFormat = PF_RGBA32F;
        description.alphaFormat = AF_OPAQUE;
        bitmap = copyChannels<float, 3, 4>(bitmap.get(), FIT_RGBAF, 128, 1.0f);
        layout = TYPE_RGBA_FLT;
        break;
    case FIT_RGBAF:
        description.pixelFormat = PF_RGBA32F;
        description.alphaFormat = AF_STRAIGHT;
        layout = TYPE_RGBA_FLT;
        break;
    default:
        return false;
    }

    bool matches = false;
    if (bitmap) {
        const FREE_IMAGE_TYPE finalType = FreeImage_GetImageType(bitmap.get());
        const unsigned bpp = FreeImage_GetBPP(bitmap.get());
        switch (description.pixelFormat) {
        case PF_LUM8:
            matches = finalType == FIT_BITMAP && bpp == 8 && FreeImage_GetColorType(bitmap.get()) == FIC_MINISBLACK;
            break;
        case PF_BGRA8:
            matches = finalType == FIT_BITMAP && bpp == 32;
            break;
        case PF_LUM16:
            matches = finalType == FIT_UINT16 || finalType == FIT_INT16;
            break;
        case PF_RGBA16:
            matches = finalType == FIT_RGBA16;
            break;
        case PF_LUM32F:
            matches = finalType == FIT_FLOAT;
            break;
        case PF_RGBA32F:
            matches = finalType == FIT_RGBAF;
            break;
        default:
            break;
        }
    }
    if (!matches) {
        qWarning() << " surface type " << description.pixelFormat << " and bitmap type "
                   << (bitmap ? static_cast<int>(FreeImage_GetImageType(bitmap.get())) : 0) << " mismatched !";
        return false;
    }

    if (embeddedProfile && srgbProfile) {
        cmsHTRANSFORM transform = cmsCreateTransform(embeddedProfile.get(), layout, srgbProfile.get(), layout,
                                                     INTENT_PERCEPTUAL, 0);
        if (transform) {
            BitmapPtr clone(FreeImage_Clone(bitmap.get()));
            if (clone) {
                // Row by row: FreeImage pads rows to 4 bytes.
                const unsigned width = FreeImage_GetWidth(bitmap.get());
                for (unsigned y = 0; y < FreeImage_GetHeight(bitmap.get()); ++y)
                    cmsDoTransform(transform, FreeImage_GetScanLine(clone.get(), static_cast<int>(y)),
                                   FreeImage_GetScanLine(bitmap.get(), static_cast<int>(y)), width);
            }
            cmsDeleteTransform(transform);
        }
    }

    // As the photograph is shown: a bitmap that cannot be turned stays as stored.
    if (orientation != 1) {
        if (FIBITMAP* turned = orientedBitmap(bitmap.get(), orientation)) {
            bitmap = BitmapPtr(turned);
            description.width = FreeImage_GetWidth(turned);
            description.height = FreeImage_GetHeight(turned);
        }
    }
    description.pitch = FreeImage_GetPitch(bitmap.get());
    // The pixels, when ours, go with the surface and are freed after the header.
    std::shared_ptr<uint8_t> externalPixels = bitmap.get_deleter().externalPixels;
    FIBITMAP* owned = bitmap.release();
    Surface decoded(FreeImage_GetBits(owned), description, [owned, externalPixels]() { FreeImage_Unload(owned); });
    surface = makeSurfaceSPtr(decoded);
    if (!surface)
        return false;
    surface->flipVertical();

    if (options) {
        FITAG* tag = nullptr;
        if (FreeImage_GetMetadata(FIMD_COMMENTS, owned, "Description", &tag) && tag && FreeImage_GetTagLength(tag) > 0
            && FreeImage_GetTagValue(tag)) {
            const auto* text = static_cast<const char*>(FreeImage_GetTagValue(tag));
            const size_t length = strnlen(text, FreeImage_GetTagLength(tag));
            options->values.insert(QStringLiteral("Description"), QString::fromUtf8(text, static_cast<int>(length)));
        }
    }
    return true;
}

bool FreeimageSurfaceCodec::canExportBitDepth(int formatId, unsigned bitsPerPixel)
{
    if (!FreeImage_FIFSupportsExportBPP(static_cast<FREE_IMAGE_FORMAT>(formatId), static_cast<int>(bitsPerPixel)))
        return false;
    switch (bitsPerPixel) {
    case 1:
        return formatId != FIF_PGM && formatId != FIF_PGMRAW && formatId != FIF_PPM && formatId != FIF_PPMRAW;
    case 8:
        return formatId != FIF_PBM && formatId != FIF_PBMRAW && formatId != FIF_PPM && formatId != FIF_PPMRAW;
    case 24:
        return formatId != FIF_PBM && formatId != FIF_PBMRAW && formatId != FIF_PGM && formatId != FIF_PGMRAW;
    case 32:
        return formatId != FIF_JPEG;
    default:
        return true;
    }
}

int FreeimageSurfaceCodec::freeImageSaveFlags(int formatId, const SurfaceCodecOptions* options)
{
    if (!options)
        return 0;
    const SurfaceCodecOptions::Values& values = options->values;
    switch (formatId) {
    case FIF_BMP:
        return choice(values, "bmp_compression") == QLatin1String("rle") ? BMP_SAVE_RLE : 0;
    case FIF_JPEG: {
        int flags = qualityFlag(values, "jpg_quality");
        if (isTrue(values, "jpg_progressive"))
            flags |= JPEG_PROGRESSIVE;
        if (isTrue(values, "jpg_optimize"))
            flags |= JPEG_OPTIMIZE;
        return flags;
    }
    case FIF_PNG: {
        int flags = 0;
        if (values.value(QStringLiteral("png_compression")).isValid()) {
            const QString compression = choice(values, "png_compression");
            if (compression == QLatin1String("default"))
                flags = 6;
            else if (compression == QLatin1String("best_speed"))
                flags = 1;
            else if (compression == QLatin1String("best_compression"))
                flags = 9;
            else if (compression == QLatin1String("none"))
                flags = 0x100;
        } else if (values.value(QStringLiteral("CompressionRatio")).isValid()) {
            bool ok = false;
            const int ratio = values.value(QStringLiteral("CompressionRatio")).toInt(&ok);
            if (ok)
                flags = ratio == 0 ? 0x100 : ratio == 1 ? 1 : ratio == 3 ? 9 : 6;
        }
        if (isTrue(values, "png_interlaced"))
            flags |= PNG_INTERLACED;
        return flags;
    }
    case FIF_TARGA:
        return choice(values, "tga_compression") == QLatin1String("rle") ? TARGA_SAVE_RLE : 0;
    case FIF_TIFF: {
        const QString compression = choice(values, "tif_compression");
        if (compression == QLatin1String("none"))
            return TIFF_NONE;
        if (compression == QLatin1String("packbits"))
            return TIFF_PACKBITS;
        if (compression == QLatin1String("deflate"))
            return TIFF_DEFLATE;
        if (compression == QLatin1String("velmora-deflate"))
            return 0x0400; // FreeImage's flag for the alternative deflate tag
        if (compression == QLatin1String("lzw"))
            return TIFF_LZW;
        if (compression == QLatin1String("jpeg"))
            return TIFF_JPEG;
        return 0;
    }
    case FIF_EXR: {
        int flags = isTrue(values, "exr_use_float") ? EXR_FLOAT : 0;
        const QString compression = choice(values, "exr_compression");
        if (compression == QLatin1String("none"))
            flags |= EXR_NONE;
        else if (compression == QLatin1String("zip"))
            flags |= EXR_ZIP;
        else if (compression == QLatin1String("piz"))
            flags |= EXR_PIZ;
        else if (compression == QLatin1String("pxr24"))
            flags |= EXR_PXR24;
        else if (compression == QLatin1String("b44"))
            flags |= EXR_B44;
        if (isTrue(values, "exr_lc"))
            flags |= EXR_LC;
        return flags;
    }
    case FIF_WEBP: {
        int flags = qualityFlag(values, "webp_quality");
        if (isTrue(values, "webp_lossless"))
            flags |= WEBP_LOSSLESS;
        return flags;
    }
    default:
        return 0;
    }
}

bool FreeimageSurfaceCodec::write(const SurfaceSPtr& surface, const SurfaceCodecOptions* options)
{
    try {
        return encode(surface, options);
    } catch (const std::bad_alloc&) {
        qWarning().noquote() << QStringLiteral("Freeimage Error>> not enough memory to write the image. (format: %1)")
                                    .arg(QString::fromLatin1(m_format));
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("Freeimage Error>> %1. (format: %2)")
                                    .arg(QString::fromUtf8(error.what()), QString::fromLatin1(m_format));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Freeimage Error>> unknown failure while writing. (format: %1)")
                                    .arg(QString::fromLatin1(m_format));
    }
    return false;
}

bool FreeimageSurfaceCodec::encode(const SurfaceSPtr& surface, const SurfaceCodecOptions* options)
{
    const QSharedPointer<FreeimageContext> context = m_context.toStrongRef();
    if (!context || !m_device)
        return false;
    FreeImage_SetOutputMessage(&FreeimageSurfaceCodec::onFreeImageMessage);
    if (!surface || !surface->hasPixels())
        return false;
    const FREE_IMAGE_FORMAT formatId = FREE_IMAGE_FORMAT(Tev::CrucBase::FileUtils::freeImageFormatFromFileName(QByteArray("file." + m_format)));
    if (formatId == FIF_UNKNOWN)
        return false;

    const uint32_t sourceFormat = surface->pixelFormat();
    std::unique_ptr<ICustomFreeImageCodec> customWriter;
    if (formatId == FIF_TARGA && (sourceFormat == PF_LUM8 || sourceFormat == PF_LUM16 || sourceFormat == PF_LUM32F))
        customWriter = std::make_unique<TGAGrayscaleCodec>();
    const bool dropAlpha = (formatId == FIF_TARGA || formatId == FIF_BMP) && !hasTransparentPixel(*surface);

    int32_t exportType = FIT_UNKNOWN;
    uint32_t targetFormat = PF_UNKNOWN;
    if (customWriter) {
        exportType = customWriter->exportType(surface.data());
        targetFormat = customWriter->targetFormat(surface.data());
    } else if (!context->findExportFormat(formatId, sourceFormat, exportType, targetFormat)) {
        return false;
    }
    if (dropAlpha && channelCount(targetFormat) == 4)
        targetFormat = opaqueFormat(targetFormat);

    const FREE_IMAGE_TYPE allocationType = allocationTypeOf(targetFormat);
    if (allocationType == FIT_UNKNOWN)
        return false;

    // A file format that refuses 32-bit bitmaps would have FreeImage drop the
    // alpha samples in one more pass; dropping them while converting gives the
    // same bytes.
    if (allocationType == FIT_BITMAP && channelCount(targetFormat) == 4 && !canExportBitDepth(formatId, 32)
        && canExportBitDepth(formatId, 24))
        targetFormat = opaqueFormat(targetFormat);

    BitmapPtr bitmap = bitmapOverSurfaceRows(*surface, allocationType, targetFormat);
    if (!bitmap) {
        bitmap = bitmapOverNewPixels(allocationType, surface->width(), surface->height(), bitsPerPixelOf(targetFormat));
        if (!bitmap)
            return false;
        try {
            // Converting straight into the bitmap, through a view whose first row
            // is the bitmap's last, makes the single pass over the pixels.
            SurfaceDescription bitmapDescription(surface->width(), surface->height(), targetFormat);
            bitmapDescription.pitch = FreeImage_GetPitch(bitmap.get());
            Surface bitmapView(FreeImage_GetBits(bitmap.get()), bitmapDescription);
            bitmapView.flipVertical();
            convertRows(*surface, bitmapView);
        } catch (const std::exception&) {
            return false;
        }
    }

    if (FreeImage_GetImageType(bitmap.get()) != exportType) {
        if (exportType == FIT_RGB16)
            bitmap = copyChannels<uint16_t, 4, 3>(bitmap.get(), FIT_RGB16, 48, 0);
        else if (exportType == FIT_RGBF)
            bitmap = copyChannels<float, 4, 3>(bitmap.get(), FIT_RGBF, 96, 0.0f);
        if (!bitmap)
            return false;
    }

    if (FreeImage_GetImageType(bitmap.get()) == FIT_BITMAP) {
        const unsigned depth = FreeImage_GetBPP(bitmap.get());
        unsigned accepted = depth;
        if (!canExportBitDepth(formatId, depth)) {
            accepted = 0;
            for (unsigned candidate : {32u, 24u, 16u, 8u, 4u, 1u}) {
                if (canExportBitDepth(formatId, candidate)) {
                    accepted = candidate;
                    break;
                }
            }
            if (accepted == 0)
                return false;
        }
        if (depth == 8) {
            RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
            for (unsigned i = 0; palette && i < 256; ++i) {
                palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
                palette[i].rgbReserved = 0;
            }
        }
        if (accepted != depth) {
            bitmap = convertedDepth(bitmap.get(), accepted);
            if (!bitmap)
                return false;
        }
    }

    if (options) {
        writeXmpPacket(bitmap.get(), options);
        unsigned dotsPerMeterX = 2834;
        unsigned dotsPerMeterY = 2834;
        const QSizeF size = physicalSize(options);
        if (!size.isEmpty()) {
            dotsPerMeterX = static_cast<unsigned>(FreeImage_GetWidth(bitmap.get()) * 100.0 / size.width());
            dotsPerMeterY = static_cast<unsigned>(FreeImage_GetHeight(bitmap.get()) * 100.0 / size.height());
        }
        FreeImage_SetDotsPerMeterX(bitmap.get(), dotsPerMeterX);
        FreeImage_SetDotsPerMeterY(bitmap.get(), dotsPerMeterY);
        const auto description = options->values.constFind(QStringLiteral("Description"));
        if (description != options->values.cend()) {
            const QByteArray text = description.value().toString().toUtf8();
            if (!text.isEmpty())
                attachTag(bitmap.get(), FIMD_COMMENTS, "Description", text);
        }
    }

    const int flags = freeImageSaveFlags(formatId, options);
    FreeImageIO io = makeDeviceIO();
    if (customWriter)
        return customWriter->save(&io, bitmap.get(), m_device, -1, flags, nullptr);
    if (formatId == FIF_PNG && PngBandWriter::canWrite(bitmap.get(), flags))
        return PngBandWriter::write(bitmap.get(), flags, &io, m_device);
    if (formatId == FIF_TIFF && FreeImage_GetImageType(bitmap.get()) == FIT_RGBAF)
        return saveTiffWithStraightAlpha(bitmap.get(), flags);
    return FreeImage_SaveToHandle(formatId, bitmap.get(), &io, m_device, flags) != FALSE;
}

// FreeImage stores float RGBA as four samples without saying the fourth is
// alpha; the directory is written again to say so. A device that cannot be
// read back gets the file staged in memory first.
bool FreeimageSurfaceCodec::saveTiffWithStraightAlpha(FIBITMAP* bitmap, int flags)
{
    FreeImageIO io = makeDeviceIO();
    const bool readable = m_device->isReadable() && !m_device->isSequential();
    QBuffer staging;
    if (!readable && !staging.open(QIODevice::ReadWrite))
        return false;
    QIODevice& target = readable ? *m_device : staging;
    const qint64 start = target.pos();
    if (FreeImage_SaveToHandle(FIF_TIFF, bitmap, &io, &target, flags) == FALSE)
        return false;
    if (!nameStraightAlphaSample(target, start))
        return false;
    if (readable)
        return true;
    return m_device->write(staging.data()) == staging.size();
}

} // namespace Tev::Image::Plugins
