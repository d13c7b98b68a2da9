/*
 * Runs one bitmap job from encoded bytes to stored pixels. The entry point holds a single shared
 * surface pointer, and each helper either replaces what it points to or leaves it alone, so every
 * step sees the size and format the step before it left. The order matters: precision is chosen
 * after canvas placement and colour conversion, and channels are dropped last, as rows are packed
 * or compressed. The arrays indexed by stored precision (bits, bytes, formats) must stay in step
 * with each other and with the table that picks the index.
 */
#include "cooker/assembly/BitmapPreparation.h"

#include "cooker/assembly/JpegBlockEncoder.h"

#include "colormanagement/ColorManagementEngine.h"
#include "colormanagement/ParallelApply.h"
#include "colormanagement/PixelFormat.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/core/Surface.h"

#include <QBuffer>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Tev::Cooker::Detail {

namespace {

using Tev::Surfaces::Surface;
using Tev::Surfaces::SurfaceSPtr;

// These bits are ORed with a channel code of 1 to 3, so they must leave the two lowest bits free.
constexpr uint32_t kPrecisionBits[4] = {0, 4, 16, 32};
constexpr uint32_t kBytesPerChannel[4] = {1, 2, 2, 4};
// Working pixel format by stored precision: colour / one channel.
constexpr uint32_t kColourFormat[4] = {Tev::Surfaces::PF_RGBA8, Tev::Surfaces::PF_RGBA16, Tev::Surfaces::PF_RGBA16F,
                                       Tev::Surfaces::PF_RGBA32F};
// Sources with one or two channels end up here, so a second channel is not stored.
constexpr uint32_t kGreyFormat[4] = {Tev::Surfaces::PF_LUM8, Tev::Surfaces::PF_LUM16, Tev::Surfaces::PF_LUM16F,
                                     Tev::Surfaces::PF_LUM32F};

// Gives the row of the table in storedPrecisionFor. Formats not listed fall into class 0, which is
// stored with 8 bits whatever is requested.
uint32_t sourceClass(uint32_t format)
{
    switch (format) {
    case 7: case 9: case 10: return 1;
    case 11: case 13: case 14: return 2;
    case 15: case 17: case 18: return 3;
    default: return 0;
    }
}

// The layout code of the colour kernels for a surface format.
uint32_t layoutCode(uint32_t format)
{
    return Tev::ColorManagement::pixelFormatFromSurfaceFormat(format);
}

// A few bytes of header can declare an image of gigabytes; the cook reads no
// image whose pixels would take more than this, even as eight-bit RGBA.
constexpr uint64_t kMaxDecodedBytes = uint64_t(1) << 30;

// Reads only the header, where the format lets Qt tell the size without
// decoding; formats it cannot size go on to the codec's own checks.
bool declaresReadableSize(QIODevice& device, const QByteArray& formatHint)
{
    // Reading the size moves the device, so it is rewound below before the codec starts from the
    // first byte.
    QImageReader reader(&device, formatHint);
    const QSize size = reader.size();
    device.seek(0);
    if (!size.isValid())
        return true;
    // The factors are widened before multiplying, because a 32-bit product could wrap and let a
    // huge image pass. 16384 x 16384 x 4 is exactly the limit and is still accepted.
    return uint64_t(size.width()) * uint64_t(size.height()) * 4 <= kMaxDecodedBytes;
}

bool decode(const BitmapEncodeJob& job, SurfaceSPtr& surface)
{
    if (job.data == nullptr || job.size <= 0 || job.size > std::numeric_limits<int>::max())
        return false;
    // Wraps the caller's bytes without copying them, so job.data has to stay alive until decoding
    // ends. The length is an int here, hence the upper bound checked above.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(job.data), static_cast<int>(job.size));
    QBuffer device(&bytes);
    if (!device.open(QIODevice::ReadOnly))
        return false;
    if (!declaresReadableSize(device, job.formatHint))
        return false;
    auto codec = Tev::Image::Codec::SurfaceCodecManager::instance().codecForReading(&device, job.formatHint);
    if (!codec || !codec->read(surface, nullptr))
        return false;
    return surface && surface->hasPixels();
}

void placeOnCanvas(const BitmapEncodeJob& job, SurfaceSPtr& surface)
{
    // The canvas shows through where the image does not cover it, so it
    // needs an alpha channel even when the image has none.
    const uint32_t format = surface->pixelFormat();
    if (!Tev::Surfaces::hasAlpha(format)) {
        // Adds one channel of the same component type: one channel becomes two, three become four.
        const uint32_t withAlpha = Tev::Surfaces::formatFor(Tev::Surfaces::componentType(format),
                                                            Tev::Surfaces::channelCount(format) + 1);
        Surface converted;
        surface->convertTo(converted, withAlpha);
        surface = Tev::Surfaces::makeSurfaceSPtr(converted);
    }
    Surface canvas;
    Tev::Surfaces::SurfaceDescription description(job.supportSize, surface->pixelFormat());
    description.alphaFormat = Tev::Surfaces::AF_STRAIGHT;
    description.colorSpace = surface->colorSpace();
    canvas.allocate(description, Tev::Surfaces::SurfaceAlignment);
    const float v = job.clearColorBlack ? 0.0f : 1.0f;
    // Alpha starts at zero, so uncovered areas are transparent, yet they still carry black or
    // white. That colour matters to later steps that ignore alpha.
    canvas.fill(v, v, v, 0.0f);
    surface->pasteIntoClipped(canvas, job.offset.x(), job.offset.y());
    surface = Tev::Surfaces::makeSurfaceSPtr(canvas);
}

// Expects job.colorEngine to be set, which the caller checks. With no transform, or one that
// changes nothing, the surface keeps its format; otherwise it leaves here in the promoted format,
// which then decides the stored precision.
void convertColourSpace(const BitmapEncodeJob& job, SurfaceSPtr& surface)
{
    const std::string target = job.colorEngine->getDefaultColorSpaceName();
    const auto transform = job.colorEngine->getColorSpaceTransform(job.colorSpace, target);
    if (!transform || transform->isNoOp())
        return;
    Surface promoted;
    surface->convertTo(promoted, Tev::Surfaces::promotedFormat(surface->pixelFormat()));
    // Rows are converted in place on the task pool, each task its own run.
    Tev::ColorManagement::applyToPixelsInParallel(*transform, promoted.width(), promoted.height(),
                                                  layoutCode(promoted.pixelFormat()), job.premultipliedAlpha ? 1 : 0,
                                                  promoted.pitch(), promoted.data());
    surface = Tev::Surfaces::makeSurfaceSPtr(promoted);
}

// If resizing yields no pixels, the surface stays as it was, at its old size.
void resizeTo(SurfaceSPtr& surface, uint32_t width, uint32_t height, bool bilinear)
{
    if (surface->width() == width && surface->height() == height)
        return;
    Surface resized;
    surface->resize(resized, width, height, bilinear ? 1 : 0);
    if (resized.hasPixels())
        surface = Tev::Surfaces::makeSurfaceSPtr(resized);
}

void convertFormat(SurfaceSPtr& surface, uint32_t format)
{
    if (surface->pixelFormat() == format)
        return;
    Surface converted;
    surface->convertTo(converted, format);
    surface = Tev::Surfaces::makeSurfaceSPtr(converted);
}

// Expects 8-bit components: one channel when grayscale is set, four otherwise.
bool encodeJpeg(const Surface& surface, bool grayscale, uint8_t quality, std::vector<uint8_t>& out)
{
    JpegEncoderSettings settings;
    settings.grayscale = grayscale ? 1 : 0;
    settings.width = static_cast<uint16_t>(surface.width());
    settings.height = static_cast<uint16_t>(surface.height());
    settings.quality = quality;
    if (grayscale) {
        settings.pitch = static_cast<uint64_t>(surface.pitch());
        return JpegBlockEncoder(settings).encode(out, surface.data());
    }
    // The surface is RGBA: the encoder wants three bytes a pixel.
    const size_t rowBytes = (3 * size_t(surface.width()) + 7) / 8 * 8;
    std::vector<uint8_t> rgb(rowBytes * surface.height());
    for (uint32_t y = 0; y < surface.height(); ++y) {
        const uint8_t* source = surface.row(y);
        uint8_t* target = rgb.data() + y * rowBytes;
        for (uint32_t x = 0; x < surface.width(); ++x)
            std::memcpy(target + 3 * x, source + 4 * x, 3);
    }
    settings.pitch = rowBytes;
    return JpegBlockEncoder(settings).encode(out, rgb.data());
}

// Writes rows back to back, without the surface's pitch padding. The surface must already hold
// components of the given precision, and at least as many channels as requested.
void packRows(const Surface& surface, uint32_t channels, uint32_t precision, std::vector<uint8_t>& out)
{
    const size_t componentBytes = kBytesPerChannel[precision];
    // For example, 3 half-float channels at width 256 take 3 x 2 x 256 = 1536 bytes.
    const size_t rowBytes = channels * componentBytes * surface.width();
    out.resize(rowBytes * surface.height());
    const size_t sourceChannels = Tev::Surfaces::channelCount(surface.pixelFormat());
    for (uint32_t y = 0; y < surface.height(); ++y) {
        const uint8_t* source = surface.row(y);
        uint8_t* target = out.data() + y * rowBytes;
        if (channels == sourceChannels) {
            std::memcpy(target, source, rowBytes);
            continue;
        }
        const size_t pixelBytes = channels * componentBytes;
        const size_t sourcePixelBytes = sourceChannels * componentBytes;
        // Copies only the leading channels of each pixel, which drops the alpha of an RGBA surface
        // when three are wanted.
        for (uint32_t x = 0; x < surface.width(); ++x)
            std::memcpy(target + x * pixelBytes, source + x * sourcePixelBytes, pixelBytes);
    }
}

} // namespace

uint32_t storedPrecisionFor(uint32_t pixelFormat, uint32_t requested)
{
    // Rows are source classes, columns the requested index. A class 0 source gives 0 throughout,
    // and a float request on class 1 or 2 falls back to 1 or 2, so only class 3 is stored as full
    // float.
    static constexpr uint32_t table[4][4] = {{0, 0, 0, 0}, {0, 1, 2, 1}, {0, 1, 2, 2}, {0, 1, 2, 3}};
    return table[sourceClass(pixelFormat)][std::min<uint32_t>(requested, 3)];
}

uint8_t jpegQualityFor(float cookedQuality)
{
    if (cookedQuality <= 0.0f)
        return 75;
    // Adding 0.5 makes the cast round to nearest: 0.856 gives 86.1 and so 86. The cap at 1 keeps
    // the result at 100 or below.
    return static_cast<uint8_t>(std::min(cookedQuality, 1.0f) * 100.0f + 0.5f);
}

bool prepareBitmapResource(BitmapEncodeResult& result, const BitmapEncodeJob& job)
{
    SurfaceSPtr surface;
    if (!decode(job, surface))
        return false;
    // A default QSize is invalid and an empty one has no area; both skip the canvas.
    if (job.supportSize.isValid() && !job.supportSize.isEmpty())
        placeOnCanvas(job, surface);
    if (job.colorEngine && !job.colorSpace.empty())
        convertColourSpace(job, surface);

    const bool jpeg = job.cookedFormat == 4;
    // The JPEG encoder takes 8-bit samples, so the requested precision is ignored for it.
    const uint32_t requested = jpeg ? 0 : static_cast<uint32_t>(std::clamp(job.precision, 0, 3));
    const uint32_t precision = storedPrecisionFor(surface->pixelFormat(), requested);
    // The clamp keeps the shift within 32 bits; a log2 of 8 gives 256 pixels.
    const uint32_t width = 1u << std::clamp(job.log2Width, 0, 30);
    const uint32_t height = 1u << std::clamp(job.log2Height, 0, 30);
    // Half floats are resized before the conversion, at the source precision.
    if (precision == 2 && sourceClass(surface->pixelFormat()) != 2)
        resizeTo(surface, width, height, job.resizeMode);

    const bool hasColour = Tev::Surfaces::channelCount(surface->pixelFormat()) > 2;
    convertFormat(surface, hasColour ? kColourFormat[precision] : kGreyFormat[precision]);

    const bool keepColor = job.color && hasColour;
    // Kept from before the steps below replace the surface, since the choice to store alpha
    // depends on it.
    const uint32_t alphaState = surface->alphaFormat();
    if (hasColour && !keepColor) {
        if (alphaState != Tev::Surfaces::AF_OPAQUE) {
            // Fully transparent areas must not bring their hidden colour along.
            Surface premultiplied;
            surface->premultiply(premultiplied);
            if (premultiplied.hasPixels())
                surface = Tev::Surfaces::makeSurfaceSPtr(premultiplied);
        }
        Surface luminance;
        surface->convertChannels(luminance, 1);
        surface = Tev::Surfaces::makeSurfaceSPtr(luminance);
    }
    // Does nothing when the half-float branch above has already resized the surface.
    resizeTo(surface, width, height, job.resizeMode);
    const bool keepAlpha = keepColor && alphaState != Tev::Surfaces::AF_OPAQUE;

    // Filled apart from `result`, so a failed compression on the way out leaves the caller's value
    // untouched.
    BitmapEncodeResult prepared;
    prepared.storedPrecision = precision;
    if (jpeg) {
        const uint8_t quality = jpegQualityFor(job.cookedQuality);
        if (!encodeJpeg(*surface, !keepColor, quality, prepared.data))
            return false;
        if (keepAlpha) {
            Surface alpha;
            // A JPEG stream here carries one or three channels, so alpha (index 3 of the RGBA
            // surface) goes into a grayscale stream of its own.
            surface->extractChannel(alpha, 3);
            if (!encodeJpeg(alpha, true, quality, prepared.alphaData))
                return false;
        }
        prepared.code = keepAlpha ? 9 : 8;
    } else {
        const uint32_t channels = !keepColor ? 1 : keepAlpha ? 4 : 3;
        // Channel counts 1, 3 and 4 map to codes 1, 2 and 3. Four 16-bit channels thus give 3 | 4
        // = 7.
        const uint32_t channelCode = channels == 1 ? 1 : channels == 3 ? 2 : 3;
        prepared.code = channelCode | kPrecisionBits[precision];
        packRows(*surface, channels, precision, prepared.data);
    }
    result = std::move(prepared);
    return true;
}

} // namespace Tev::Cooker::Detail
