/*
 * Scales surfaces along two paths. Surface::resize() sends linear reductions by an exact power of
 * two to reduceByPowerOfTwo(), which repeatedly averages 2 x 2 blocks with vector or scalar code;
 * other sizes and modes go through a FreeImage bitmap, with a detour over a wider format for
 * layouts that freeImageType() doesn't map. On both paths a destination that already has pixels is
 * written in place, and an empty one receives new storage. Failed allocations return quietly, so
 * callers must check hasPixels() on a destination that started empty.
 */
#include "image/core/SurfaceResize.h"

#include "image/core/CpuFeatures.h"
#include "image/core/Half.h"
#include "image/core/ImageLogger.h"
#include "image/core/PixelLoop.h"

#include "core/Exception.h"

#include <FreeImage.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TEV_HAVE_X86_VECTORS 1
#endif

#include <cmath>
#include <memory>
#include <string>

namespace Tev::Surfaces {

using namespace Detail;

namespace {

struct FreeImageUnloader {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using BitmapPtr = std::unique_ptr<FIBITMAP, FreeImageUnloader>;

// Maps a format to the FreeImage type and depth with the same pixel size. On false the outputs are
// untouched; this covers half floats, two-channel layouts and the unknown format.
bool freeImageType(uint32_t format, FREE_IMAGE_TYPE& type, int& bits)
{
    switch (format) {
    case PF_LUM8:
        type = FIT_BITMAP, bits = 8;
        return true;
    case PF_RGB8:
    // RGB and BGR order can share a type: rescaling treats the colour channels alike, and the
    // surface description keeps track of their order.
    case PF_BGR8:
        type = FIT_BITMAP, bits = 24;
        return true;
    case PF_RGBA8:
    case PF_BGRA8:
        type = FIT_BITMAP, bits = 32;
        return true;
    case PF_LUM16:
        type = FIT_UINT16, bits = 16;
        return true;
    case PF_RGB16:
        type = FIT_RGB16, bits = 48;
        return true;
    case PF_RGBA16:
        type = FIT_RGBA16, bits = 64;
        return true;
    case PF_LUM32F:
        type = FIT_FLOAT, bits = 32;
        return true;
    case PF_RGB32F:
        type = FIT_RGBF, bits = 96;
        return true;
    case PF_RGBA32F:
        type = FIT_RGBAF, bits = 128;
        return true;
    default:
        return false;
    }
}

// Index of the highest set bit: 1 gives 0 and 1000 gives 9. Zero also gives 0, so callers rule it
// out beforehand.
uint32_t floorLog2(uint32_t value)
{
    uint32_t result = 0;
    while (value >>= 1)
        ++result;
    return result;
}

template <class T>
struct IntegerAverage {
    static T apply(T tl, T tr, T bl, T br)
    {
        // Adding 1 rather than 2 rounds exact halves down: a sum of 42 gives 43 >> 2 = 10, while
        // 43 gives 11. Summing in 32 bits leaves room for four 16-bit values. The vector code
        // below uses the same rule, and must, because one row can mix both.
        return static_cast<T>((static_cast<uint32_t>(tl) + tr + bl + br + 1) >> 2);
    }
};

struct FloatAverage {
    // Float addition isn't associative, so reordering these terms can change the last bit of a
    // result.
    static float apply(float tl, float tr, float bl, float br) { return (((tr + tl) + bl) + br) * 0.25f; }
};

struct HalfAverage {
    static TevHalf16 apply(TevHalf16 tl, TevHalf16 tr, TevHalf16 bl, TevHalf16 br)
    {
        return floatToHalf((((halfToFloat(tr) + halfToFloat(tl)) + halfToFloat(bl)) + halfToFloat(br)) * 0.25f);
    }
};

#ifdef TEV_HAVE_X86_VECTORS
struct HalfAverageF16C {
    // The target attribute permits F16C instructions in this function alone, whatever the build's
    // baseline. It may run only after cpuFeatures() has reported CpuF16C, as halveBox() checks.
    __attribute__((target("avx,f16c"))) static TevHalf16 apply(TevHalf16 tl, TevHalf16 tr, TevHalf16 bl,
                                                                 TevHalf16 br)
    {
        const __m128 values = _mm_cvtph_ps(_mm_setr_epi16(static_cast<short>(tl), static_cast<short>(tr),
                                                          static_cast<short>(bl), static_cast<short>(br), 0, 0, 0, 0));
        float f[4];
        _mm_storeu_ps(f, values);
        const float average = ((f[0] + f[1]) + (f[2] + f[3])) * 0.25f;
        const __m128i h = _mm_cvtps_ph(_mm_set_ss(average), _MM_FROUND_TO_NEAREST_INT);
        return static_cast<TevHalf16>(_mm_extract_epi16(h, 0));
    }
};
#endif

// Averages each 2 x 2 source block into one pixel, channel by channel. The source must span at
// least twice the output size on both axes, and an odd last row or column is ignored. Both
// surfaces need the same pixel layout, since offsets on either side come from the source format.
template <class Average, class T>
void halveRows(const Surface& source, Surface& destination, uint32_t outputWidth, uint32_t outputHeight)
{
    const uint32_t channels = channelCount(source.pixelFormat());
    const size_t pixel = channels * sizeof(T);
    for (uint32_t y = 0; y < outputHeight; ++y) {
        const uint8_t* top = source.row(2 * y);
        const uint8_t* bottom = source.row(2 * y + 1);
        uint8_t* out = destination.row(y);
        for (uint32_t x = 0; x < outputWidth; ++x) {
            for (uint32_t c = 0; c < channels; ++c) {
                // Byte offset of channel c in the left pixel of the pair. For rgba8 and x = 1 the
                // pair starts at bytes 8 and 12, and the result goes to byte 4.
                const size_t left = (2 * x) * pixel + c * sizeof(T);
                const size_t right = left + pixel;
                store<T>(out + x * pixel + c * sizeof(T),
                         Average::apply(load<T>(top + left), load<T>(top + right), load<T>(bottom + left),
                                        load<T>(bottom + right)));
            }
        }
    }
}

#ifdef TEV_HAVE_X86_VECTORS
// 16 output bytes from 32 bytes of each source row.
__attribute__((target("sse2"))) __m128i halveGroup8(const uint8_t* top, const uint8_t* bottom, uint32_t pixelSize)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sums[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 16 * half));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 16 * half));
        // Bytes are widened to 16 bits and the two rows added first, giving at most 510 per lane;
        // the horizontal step then reaches at most 1020, so nothing overflows or saturates.
        const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero));
        __m128i pairs;
        if (pixelSize == 1) {
            // Neighbours share a 32-bit lane: add its two halves.
            const __m128i mask = _mm_set1_epi32(0xFFFF);
            const __m128i l = _mm_add_epi32(_mm_and_si128(low, mask), _mm_srli_epi32(low, 16));
            const __m128i h = _mm_add_epi32(_mm_and_si128(high, mask), _mm_srli_epi32(high, 16));
            pairs = _mm_packs_epi32(l, h);
        } else {
            // Neighbouring pixels are the two 64-bit halves of a register.
            const __m128i l = _mm_add_epi16(low, _mm_srli_si128(low, 8));
            // With four channels a register of widened values holds two pixels, so shifting by 8
            // bytes puts the right pixel over the left one. Only the low half of each sum is
            // meaningful, and the unpack below joins those halves.
            const __m128i h = _mm_add_epi16(high, _mm_srli_si128(high, 8));
            pairs = _mm_unpacklo_epi64(l, h);
        }
        // The same add-one rounding as IntegerAverage, so pixels from here match those finished by
        // the scalar code.
        sums[half] = _mm_srli_epi16(_mm_add_epi16(pairs, _mm_set1_epi16(1)), 2);
    }
    // Averages are at most 255, so the pack only narrows; sums[0] must come first to keep the
    // pixels in left-to-right order.
    return _mm_packus_epi16(sums[0], sums[1]);
}

// 16 output bytes (two rgba16 pixels) from 32 bytes of each source row.
__attribute__((target("sse2"))) __m128i halveGroup16(const uint8_t* top, const uint8_t* bottom)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i out[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 16 * half));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 16 * half));
        // Each 16-byte load is two pixels of four 16-bit channels, so the low unpack yields the
        // left pixel and the high one the right. The sum holds the whole 2 x 2 block, one 32-bit
        // lane per channel.
        const __m128i sum = _mm_add_epi32(
            _mm_add_epi32(_mm_unpacklo_epi16(t, zero), _mm_unpackhi_epi16(t, zero)),
            _mm_add_epi32(_mm_unpacklo_epi16(b, zero), _mm_unpackhi_epi16(b, zero)));
        out[half] = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1)), 2);
    }
    // Unsigned pack with SSE2's signed one: shift into the signed range and back.
    const __m128i bias = _mm_set1_epi32(32768);
    // For example, 65535 becomes 32767, which fits, and flipping the top bit afterwards gives
    // 0xFFFF; 0 becomes -32768 and returns to 0. Without the bias, averages above 32767 would be
    // clamped.
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(out[0], bias), _mm_sub_epi32(out[1], bias));
    return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
}
#endif

} // namespace

// Scalar entry point that selects the averaging rule by component type. It relies on the caller
// for sizes and matching layouts, and writes nothing for an unknown format.
void halveBox(const Surface& source, Surface& destination, uint32_t outputWidth, uint32_t outputHeight)
{
    switch (componentType(source.pixelFormat())) {
    case CT_U8:
        halveRows<IntegerAverage<uint8_t>, uint8_t>(source, destination, outputWidth, outputHeight);
        break;
    case CT_U16:
        halveRows<IntegerAverage<uint16_t>, uint16_t>(source, destination, outputWidth, outputHeight);
        break;
    case CT_HALF:
#ifdef TEV_HAVE_X86_VECTORS
        // Checked at run time because the F16C variant is compiled in on x86 whether or not the
        // processor supports it; otherwise control drops to the software conversion below.
        if (cpuFeatures() & CpuF16C) {
            halveRows<HalfAverageF16C, TevHalf16>(source, destination, outputWidth, outputHeight);
            break;
        }
#endif
        halveRows<HalfAverage, TevHalf16>(source, destination, outputWidth, outputHeight);
        break;
    case CT_FLOAT:
        halveRows<FloatAverage, float>(source, destination, outputWidth, outputHeight);
        break;
    default:
        break;
    }
}

// Returns false before writing anything when the format or processor isn't supported, so the
// caller can run halveBox() on the same surfaces instead. True means that the whole output is
// done, including row ends.
bool halveBoxVector(const Surface& source, Surface& destination, uint32_t outputWidth, uint32_t outputHeight)
{
#ifdef TEV_HAVE_X86_VECTORS
    const uint32_t format = source.pixelFormat();
    if (format != PF_LUM8 && format != PF_RGBA8 && format != PF_BGRA8 && format != PF_RGBA16)
        return false;
    if (!(cpuFeatures() & CpuSSE2))
        return false;
    const uint32_t pixel = bytesPerPixel(format);
    const size_t outputBytes = static_cast<size_t>(outputWidth) * pixel;
    // Each group turns 32 bytes of two source rows into 16 output bytes. An rgba8 output 10 pixels
    // wide has 40 bytes, hence 2 groups; these cover 8 pixels, and the last 2 are averaged from
    // source columns 16 to 19.
    const size_t groups = outputBytes / 16;
    for (uint32_t y = 0; y < outputHeight; ++y) {
        const uint8_t* top = source.row(2 * y);
        const uint8_t* bottom = source.row(2 * y + 1);
        uint8_t* out = destination.row(y);
        for (size_t g = 0; g < groups; ++g) {
            const __m128i result = format == PF_RGBA16 ? halveGroup16(top + 32 * g, bottom + 32 * g)
                                                       : halveGroup8(top + 32 * g, bottom + 32 * g, pixel);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * g), result);
        }
        // The rest of the row goes through the scalar rule: whole groups there
        // could read past the end of the source block.
        const uint32_t done = static_cast<uint32_t>(groups * 16 / pixel);
        if (done < outputWidth) {
            const Surface sourceRest = source.region(2 * done, 2 * y, 2 * (outputWidth - done), 2);
            Surface destinationRest = destination.region(done, y, outputWidth - done, 1);
            halveBox(sourceRest, destinationRest, outputWidth - done, 1);
        }
    }
    return true;
#else
    (void)source;
    (void)destination;
    (void)outputWidth;
    (void)outputHeight;
    return false;
#endif
}

// Halves the source the given number of times, with only the last level writing to destination.
// Width and height should be divisible by 2 to the power of halvings, as resize() ensures;
// otherwise odd edges are dropped on the way.
void reduceByPowerOfTwo(const Surface& source, Surface& destination, uint32_t halvings)
{
    if (!source.hasPixels() || halvings == 0)
        return;
    Surface current = source.view();
    Surface temporaries[2];
    const uint32_t pixel = bytesPerPixel(source.pixelFormat());
    for (uint32_t level = 0; level < halvings; ++level) {
        const uint32_t outputWidth = current.width() >> 1;
        const uint32_t outputHeight = current.height() >> 1;
        SurfaceDescription description = source.description();
        description.width = outputWidth;
        description.height = outputHeight;
        // Rounds the row up to 16 bytes, the multiple that the alignment test below asks for: 5
        // rgba8 pixels take 20 bytes and get a pitch of 32.
        description.pitch = static_cast<int64_t>((static_cast<uint64_t>(pixel) * outputWidth + 15) & ~uint64_t(15));
        const bool last = level + 1 == halvings;
        // Two temporaries alternate so that no level writes into the surface it reads. From the
        // third level on they are reused without a new allocation, since each level needs less
        // room than the one two before it.
        Surface& output = last ? destination : temporaries[level % 2];
        if (!output.hasPixels())
            output.allocate(description, SurfaceAlignment);
        if (!output.hasPixels())
            return;
        // A reused temporary still describes its earlier, larger size, so its memory is viewed
        // through this level's description. The destination keeps its own pitch.
        Surface outputView = last ? output.view() : Surface(output.data(), description);
        // A caller's destination may be larger than the result but not smaller, and its pixel size
        // must match because the averaging writes source-sized pixels.
        if (last && (outputView.width() < outputWidth || outputView.height() < outputHeight ||
                     bytesPerPixel(outputView.pixelFormat()) != pixel)) {
            Tev::Exception::throwParameterException<6>(
                Tev::Image::imageLogger(), "Surface",
                "Tev::Surfaces::reduceByPowerOfTwo(): destination of " + std::to_string(outputView.width()) + " x " +
                    std::to_string(outputView.height()) + " cannot take " + std::to_string(outputWidth) + " x " +
                    std::to_string(outputHeight));
        }
        const auto aligned = [](const Surface& s) {
            const int64_t p = s.pitch() < 0 ? -s.pitch() : s.pitch();
            // Bottom-up surfaces qualify too, as the length test uses the absolute pitch. Failing
            // this test costs speed only: the scalar path computes the same values for these
            // formats.
            return p >= 32 && s.pitch() % 16 == 0 && reinterpret_cast<uintptr_t>(s.data()) % 16 == 0;
        };
        const uint32_t format = source.pixelFormat();
        const bool vectorFormat = format == PF_LUM8 || format == PF_RGBA8 || format == PF_BGRA8 || format == PF_RGBA16;
        if (!(vectorFormat && aligned(current) && aligned(outputView) &&
              halveBoxVector(current, outputView, outputWidth, outputHeight)))
            halveBox(current, outputView, outputWidth, outputHeight);
        // The view refers to memory owned by a temporary or by destination, both of which outlive
        // the loop, so passing it on copies no pixels.
        current = std::move(outputView);
    }
}

// Copies the source into a bitmap, rescales that, and either copies the result into an existing
// destination or hands the new bitmap over to an empty one. Unmapped formats, zero sizes and
// failed allocations leave the destination unchanged.
void resizeWithFreeImage(const Surface& source, Surface& destination, std::pair<uint32_t, uint32_t> size, int mode)
{
    FREE_IMAGE_TYPE type = FIT_UNKNOWN;
    int bits = 0;
    if (!source.hasPixels() || size.first == 0 || size.second == 0 ||
        !freeImageType(source.pixelFormat(), type, bits))
        return;
    BitmapPtr image(FreeImage_AllocateT(type, static_cast<int>(source.width()), static_cast<int>(source.height()),
                                        bits, 0, 0, 0));
    if (!image)
        return;
    SurfaceDescription imageDescription = source.description();
    // FreeImage pads its rows, so its pitch replaces the source's. It also regards the first row
    // in memory as the bottom one; the image is therefore upside down to the library, but the
    // result is read back the same way, so the flip cancels out.
    imageDescription.pitch = FreeImage_GetPitch(image.get());
    Surface imageView(FreeImage_GetBits(image.get()), imageDescription);
    source.copyPixelsTo(imageView);

    BitmapPtr rescaled(FreeImage_Rescale(image.get(), static_cast<int>(size.first), static_cast<int>(size.second),
                                         mode == ResizeLinear ? FILTER_BILINEAR : FILTER_BOX));
    // Frees the input copy early, so it doesn't occupy memory while the result is copied out.
    image.reset();
    if (!rescaled)
        return;
    SurfaceDescription result = source.description();
    result.width = size.first;
    result.height = size.second;
    result.pitch = FreeImage_GetPitch(rescaled.get());
    if (destination.hasPixels()) {
        const Surface rescaledView(FreeImage_GetBits(rescaled.get()), result);
        rescaledView.copyPixelsTo(destination);
        return;
    }
    // Ownership leaves the smart pointer here because the surface uses the bitmap's own memory.
    // The callback passed with it is what unloads the bitmap, so keeping the unique_ptr as owner
    // would free the pixels on return.
    FIBITMAP* adopted = rescaled.release();
    destination = Surface(FreeImage_GetBits(adopted), result, [adopted]() { FreeImage_Unload(adopted); });
}

// Takes the target size from the destination; if either side is zero, resize() returns without
// doing anything.
void resizeInto(const Surface& source, Surface& destination, int mode)
{
    source.resize(destination, destination.width(), destination.height(), mode);
}

void Surface::resize(Surface& destination, std::pair<uint32_t, uint32_t> size, int mode) const
{
    const uint32_t targetWidth = size.first;
    const uint32_t targetHeight = size.second;
    if (!m_data || targetWidth == 0 || targetHeight == 0 || width() == 0 || height() == 0)
        return;
    if (mode == ResizeLinear) {
        // The widths suggest a number of halvings, which the test below confirms for both axes.
        // 1024 x 768 to 256 x 192 gives 10 - 8 = 2, and both sides shifted by 2 match; 1000 to 300
        // gives 1, but 600 isn't 1000, so FreeImage takes over. The value is signed because
        // enlarging makes it negative, and k >= 1 must be tested before the shifts.
        const int64_t k = static_cast<int64_t>(floorLog2(width())) - floorLog2(targetWidth);
        if (k >= 1 && static_cast<uint64_t>(targetWidth) << k == width() &&
            static_cast<uint64_t>(targetHeight) << k == height()) {
            reduceByPowerOfTwo(*this, destination, static_cast<uint32_t>(k));
            return;
        }
    }
    const uint32_t format = pixelFormat();
    const uint32_t type = componentType(format);
    const uint32_t channels = channelCount(format);
    if (type == CT_HALF || channels == 2) {
        // Half becomes float and two channels become four, each giving a format that
        // freeImageType() accepts: lumalpha16f goes through rgba32f, and lumalpha8 through rgba8.
        const uint32_t wideFormat = formatFor(type == CT_HALF ? CT_FLOAT : type, channels == 2 ? 4 : channels);
        Surface widened;
        convertTo(widened, wideFormat, 0);
        // Left empty on purpose, so that resizeWithFreeImage() hands over its bitmap instead of
        // copying; destination isn't touched until the rescale has succeeded.
        Surface rescaled;
        resizeWithFreeImage(widened, rescaled, size, mode);
        if (!rescaled.hasPixels())
            return;
        if (!destination.hasPixels())
            destination.allocate(SurfaceDescription(rescaled.width(), rescaled.height(), format), SurfaceAlignment);
        rescaled.convertInto(destination, 0);
        return;
    }
    resizeWithFreeImage(*this, destination, size, mode);
}

void Surface::resize(Surface& destination, uint32_t targetWidth, uint32_t targetHeight, int mode) const
{
    resize(destination, std::make_pair(targetWidth, targetHeight), mode);
}

// Scales to the largest size that keeps the proportions and stays inside the box, which also
// enlarges small sources. The derived side is rounded down, and if it reaches 0, resize() produces
// nothing.
void Surface::resizeToFit(Surface& destination, std::pair<uint32_t, uint32_t> box, int mode) const
{
    const uint32_t w = width();
    const uint32_t h = height();
    if (w == 0 || h == 0)
        return;
    // 64-bit products: the unsigned 32-bit ones wrap for large boxes.
    const uint64_t boxWidth = box.first;
    const uint64_t boxHeight = box.second;
    // Cross-multiplied comparison of the two aspect ratios, true when width is the limit. For 1920
    // x 1080 in a 400 x 400 box, 768000 > 432000, so the width is 400 and the height 400 * 1080 /
    // 1920 = 225.
    if (boxHeight * w > boxWidth * h)
        resize(destination, box.first, static_cast<uint32_t>(boxWidth * h / w), mode);
    else
        resize(destination, static_cast<uint32_t>(boxHeight * w / h), box.second, mode);
}

void Surface::resizeToFit(Surface& destination, uint32_t boxWidth, uint32_t boxHeight, int mode) const
{
    resizeToFit(destination, std::make_pair(boxWidth, boxHeight), mode);
}

} // namespace Tev::Surfaces
