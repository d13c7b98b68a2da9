/*
 * Turns a pixel format known at run time into a sampler type compiled for that format.
 * createGenericSampler() checks the surface, converts its row pitch from bytes to whole elements
 * and picks one template combination. From then on sample() maps to fetch(), which finds the
 * stored element through the addressing type and passes it to the converter, where channel order
 * and scaling to float are settled. The sampler keeps a raw pointer into the surface, so the
 * surface has to outlive it.
 */
#include "graphics/GenericSampler.h"

#include "image/core/Half.h"

#include <array>
#include <cmath>
#include <type_traits>
#include <cstdlib>
#include <new>

namespace Tev::Surfaces {

// Serves every sampler made through `new`, whatever its template arguments, and throws instead of
// returning null.
void* IGenericSampler::operator new(size_t size)
{
    // Samplers hold four-float vectors: 16-byte aligned blocks.
    const size_t rounded = (size + 15) / 16 * 16;
    // std::aligned_alloc expects a size that is a multiple of the alignment, hence the rounding:
    // 72 bytes become (72 + 15) / 16 * 16 = 80.
    void* block = std::aligned_alloc(16, rounded);
    if (!block)
        throw std::bad_alloc();
    return block;
}

// Has to stay paired with operator new above: blocks from std::aligned_alloc are released with
// std::free. The virtual destructor makes a delete through IGenericSampler arrive here.
void IGenericSampler::operator delete(void* pointer) { std::free(pointer); }

namespace {

// Any width and height, origin at the bottom-left pixel.
struct SAAnySizeBottomLeft {
    static int64_t elementIndex(uint32_t height, int32_t stride, int32_t x, int32_t y)
    {
        // Row 0 in memory is the top row while y counts from the bottom. With height 4 and stride
        // 10, (2, 0) gives (4 - 0 - 1) * 10 + 2 = 32, in the last stored row. The cast comes first
        // so that the whole product is computed in 64 bits.
        return (int64_t(height) - y - 1) * stride + x;
    }
};

// The stored components are handed on unchanged.
struct SamplerDecoderPassthru {
    // Returns a reference into the surface's own memory, so the result is valid only while the
    // pixels are.
    template <class Element>
    static const Element& decode(const Element& element)
    {
        return element;
    }
};


// Declared without a body: a component type lacking its own specialisation below fails to link
// instead of being scaled wrongly.
template <class T>
float componentValue(T value);

template <>
float componentValue<uint8_t>(uint8_t value)
{
    // Full range maps to 0..1: 255 gives exactly 1, 51 gives 0.2.
    return float(value) / 255.f;
}

template <>
float componentValue<uint16_t>(uint16_t value)
{
    return float(value) / 65535.f;
}

template <>
float componentValue<float>(float value)
{
    // Not scaled or clamped, so values below 0 or above 1 reach the caller as stored.
    return value;
}

// Half components are stored in a type of their own so that they are not
// taken for 16-bit integers.
struct Half {
    // Elements are read straight from the surface's bytes, so this struct must not grow beyond the
    // bits it wraps.
    TevHalf16 bits;
};

template <>
float componentValue<Half>(Half value)
{
    return halfToFloat(value.bits);
}

// One stored element to the four-float colour, by the channel layout of the
// format: grey, grey and alpha, RGB, BGR, RGBA or BGRA.
enum class Layout { Grey, GreyAlpha, Rgb, Bgr, Rgba, Bgra };

// Only the branch of the chosen layout is compiled. The layout must fit the element's component
// count C: Rgba or Bgra with C = 3 would index e[3] past the element.
template <Layout layout>
struct NearestSamplingConverter {
    template <class T, size_t C>
    static SamplerColor convert(const std::array<T, C>& e)
    {
        SamplerColor c;
        if constexpr (layout == Layout::Grey) {
            c.r = c.g = c.b = componentValue(e[0]);
            // Layouts without a stored alpha are reported as opaque.
            c.a = 1.f;
        } else if constexpr (layout == Layout::GreyAlpha) {
            c.r = c.g = c.b = componentValue(e[0]);
            c.a = componentValue(e[1]);
        } else if constexpr (layout == Layout::Rgb) {
            c.r = componentValue(e[0]);
            c.g = componentValue(e[1]);
            c.b = componentValue(e[2]);
            c.a = 1.f;
        } else if constexpr (layout == Layout::Bgr) {
            // Stored blue first: the bytes {0, 51, 255} come out as r = 1, g = 0.2, b = 0.
            c.r = componentValue(e[2]);
            c.g = componentValue(e[1]);
            c.b = componentValue(e[0]);
            c.a = 1.f;
        } else if constexpr (layout == Layout::Rgba) {
            c.r = componentValue(e[0]);
            c.g = componentValue(e[1]);
            c.b = componentValue(e[2]);
            c.a = componentValue(e[3]);
        } else {
            c.r = componentValue(e[2]);
            c.g = componentValue(e[1]);
            c.b = componentValue(e[0]);
            c.a = componentValue(e[3]);
        }
        return c;
    }
};

// The nearest lookup over elements of type `Element`.
template <class Element, class Addressing, class Decoded, class Decoder>
struct SurfaceSamplerNearest {
    static const Decoded& read(const Element* pixels, uint32_t height, int32_t stride, int32_t x, int32_t y)
    {
        return Decoder::decode(pixels[Addressing::elementIndex(height, stride, x, y)]);
    }
};

template <uint32_t format, class Lookup, class Converter>
class GenericSampler final : public IGenericSampler {
public:
    using Element = typename std::remove_cv_t<std::remove_reference_t<decltype(Lookup::read(nullptr, 0, 0, 0, 0))>>;

    // `stride` counts elements, not bytes, because m_pixels is indexed as an Element array.
    GenericSampler(const Surface& surface, int32_t stride)
        : m_pixels(reinterpret_cast<const Element*>(surface.data()))
        , m_width(surface.width())
        , m_height(surface.height())
        , m_stride(stride)
        , m_size{float(surface.width()), float(surface.height()), 0.f, 0.f}
        , m_surface(&surface)
    {
    }

    SamplerColor fetch(int32_t x, int32_t y) const override
    {
        return Converter::convert(Lookup::read(m_pixels, m_height, m_stride, x, y));
    }

    SamplerColor sample(float u, float v) const override
    {
        // No clamping takes place: with a width of 4, u = 0.5 gives column 2, while u = 1 would
        // give column 4, one past the row. floor() also sends a slightly negative u to -1, not to
        // column 0.
        const auto x = int32_t(std::floor(u * m_size[0]));
        const auto y = int32_t(std::floor(v * m_size[1]));
        return fetch(x, y);
    }

private:
    const Element* m_pixels;
    uint32_t m_width;
    uint32_t m_height;
    int32_t m_stride;
    alignas(16) std::array<float, 4> m_size;
    const Surface* m_surface;
};

template <uint32_t format, class T, size_t C, Layout layout>
using SamplerOf = GenericSampler<format,
                                 SurfaceSamplerNearest<std::array<T, C>, SAAnySizeBottomLeft, std::array<T, C>,
                                                       SamplerDecoderPassthru>,
                                 NearestSamplingConverter<layout>>;

template <uint32_t format, class T, size_t C, Layout layout>
IGenericSampler* make(const Surface& surface, int32_t stride)
{
    // The constructor casts the surface's bytes to an array of these elements, so padding inside
    // std::array would shift every pixel after the first.
    static_assert(sizeof(std::array<T, C>) == sizeof(T) * C, "elements are packed");
    return new SamplerOf<format, T, C, layout>(surface, stride);
}

} // namespace

// The order of the checks matters: the format is validated before its pixel size is looked up, and
// the size before it is used as a divisor.
IGenericSampler* createGenericSampler(const Surface& surface)
{
    const uint32_t format = surface.pixelFormat();
    if (format == PF_UNKNOWN || format > PF_RGBA32F || !surface.hasPixels())
        return nullptr;
    const int64_t pixelBytes = bytesPerPixel(format);
    // A pitch of 0 is taken to mean rows without padding.
    const int64_t pitch = surface.pitch() != 0 ? surface.pitch() : int64_t(surface.width()) * pixelBytes;
    // The zero test must stay first, since it guards the modulo. A 5-pixel row of 3-byte pixels
    // padded from 15 to 16 bytes is refused, as 16 % 3 = 1 leaves no whole stride.
    if (pixelBytes == 0 || pitch % pixelBytes != 0)
        return nullptr;
    const auto stride = int32_t(pitch / pixelBytes);
    // Each case ties a format number to its component type, count and channel order. A further
    // format needs a case here and a higher upper limit in the check above.
    switch (format) {
    case 1: return make<1, uint8_t, 1, Layout::Grey>(surface, stride);
    case 2: return make<2, uint8_t, 2, Layout::GreyAlpha>(surface, stride);
    case 3: return make<3, uint8_t, 3, Layout::Rgb>(surface, stride);
    case 4: return make<4, uint8_t, 3, Layout::Bgr>(surface, stride);
    case 5: return make<5, uint8_t, 4, Layout::Rgba>(surface, stride);
    case 6: return make<6, uint8_t, 4, Layout::Bgra>(surface, stride);
    case 7: return make<7, uint16_t, 1, Layout::Grey>(surface, stride);
    case 8: return make<8, uint16_t, 2, Layout::GreyAlpha>(surface, stride);
    case 9: return make<9, uint16_t, 3, Layout::Rgb>(surface, stride);
    case 10: return make<10, uint16_t, 4, Layout::Rgba>(surface, stride);
    case 11: return make<11, Half, 1, Layout::Grey>(surface, stride);
    case 12: return make<12, Half, 2, Layout::GreyAlpha>(surface, stride);
    case 13: return make<13, Half, 3, Layout::Rgb>(surface, stride);
    case 14: return make<14, Half, 4, Layout::Rgba>(surface, stride);
    case 15: return make<15, float, 1, Layout::Grey>(surface, stride);
    case 16: return make<16, float, 2, Layout::GreyAlpha>(surface, stride);
    case 17: return make<17, float, 3, Layout::Rgb>(surface, stride);
    case 18: return make<18, float, 4, Layout::Rgba>(surface, stride);
    default: return nullptr;
    }
}

} // namespace Tev::Surfaces
