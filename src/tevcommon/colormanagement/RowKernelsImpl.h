// Private: the row-kernel template shared by the colour-space and display
// dispatchers. One instance per layout, alpha-flag pair, view and transform
// step, so that no per-pixel loop tests a format, a flag or a view.
#pragma once

#include "colormanagement/ColorSpaceTransform.h"
#include "colormanagement/HalfRows.h"
#include "colormanagement/PixelFormat.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace Tev::ColorManagement::Kernels {

enum class Component { U8, U16, Half, Float };

template <Component C, int Channels, bool Bgr>
struct Layout {
    static constexpr Component component = C;
    static constexpr int channels = Channels;
    static constexpr bool bgr = Bgr;
    static constexpr bool hasAlpha = Channels == 2 || Channels == 4;
    static constexpr size_t componentBytes = C == Component::U8 ? 1 : (C == Component::Float ? 4 : 2);
    static constexpr size_t pixelBytes = componentBytes * Channels;
};

inline float bitsAsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <Component C>
inline float readComponent(const uint8_t* p)
{
    if constexpr (C == Component::U8) {
        return static_cast<float>(*p) * bitsAsFloat(0x3B808081u);
    } else if constexpr (C == Component::U16) {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return static_cast<float>(v) * bitsAsFloat(0x37800080u);
    } else if constexpr (C == Component::Half) {
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return halfToFloat(v);
    } else {
        float v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
}

template <Component C>
inline float opaqueAlpha()
{
    if constexpr (C == Component::U8)
        return 255.0f * bitsAsFloat(0x3B808081u);
    else if constexpr (C == Component::U16)
        return 65535.0f * bitsAsFloat(0x37800080u);
    else
        return 1.0f;
}

template <class L>
inline __m128 unpackPixel(const uint8_t* p)
{
    constexpr Component C = L::component;
    constexpr size_t b = L::componentBytes;
    if constexpr (L::channels == 1) {
        const float l = readComponent<C>(p);
        return _mm_setr_ps(l, l, l, opaqueAlpha<C>());
    } else if constexpr (L::channels == 2) {
        const float l = readComponent<C>(p);
        return _mm_setr_ps(l, l, l, readComponent<C>(p + b));
    } else {
        const float first = readComponent<C>(p);
        const float green = readComponent<C>(p + b);
        const float third = readComponent<C>(p + 2 * b);
        float alpha;
        if constexpr (L::channels == 4)
            alpha = readComponent<C>(p + 3 * b);
        else
            alpha = opaqueAlpha<C>();
        if constexpr (L::bgr)
            return _mm_setr_ps(third, green, first, alpha);
        else
            return _mm_setr_ps(first, green, third, alpha);
    }
}

template <Component C>
inline void writeComponent(uint8_t* p, float value, int32_t quantised)
{
    if constexpr (C == Component::U8) {
        *p = static_cast<uint8_t>(quantised);
    } else if constexpr (C == Component::U16) {
        const uint16_t v = static_cast<uint16_t>(quantised);
        std::memcpy(p, &v, sizeof v);
    } else if constexpr (C == Component::Half) {
        const uint16_t v = floatToHalf(value);
        std::memcpy(p, &v, sizeof v);
    } else {
        std::memcpy(p, &value, sizeof value);
    }
}

template <class L>
inline void packPixel(__m128 pixel, uint8_t* p)
{
    constexpr Component C = L::component;
    constexpr size_t b = L::componentBytes;
    alignas(16) float values[4];
    alignas(16) int32_t quantised[4] = {0, 0, 0, 0};
    _mm_store_ps(values, pixel);
    if constexpr (C == Component::U8 || C == Component::U16) {
        // max(0, x) keeps a NaN, min(NaN, 1) gives 1: NaN is stored as the largest value.
        const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_setzero_ps(), pixel), _mm_set1_ps(1.0f));
        const float range = C == Component::U8 ? 255.0f : 65535.0f;
        _mm_store_si128(reinterpret_cast<__m128i*>(quantised), _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(range))));
    }
    if constexpr (L::channels == 1) {
        writeComponent<C>(p, values[0], quantised[0]);
    } else if constexpr (L::channels == 2) {
        writeComponent<C>(p, values[0], quantised[0]);
        writeComponent<C>(p + b, values[3], quantised[3]);
    } else {
        const int first = L::bgr ? 2 : 0;
        const int third = L::bgr ? 0 : 2;
        writeComponent<C>(p, values[first], quantised[first]);
        writeComponent<C>(p + b, values[1], quantised[1]);
        writeComponent<C>(p + 2 * b, values[third], quantised[third]);
        if constexpr (L::channels == 4)
            writeComponent<C>(p + 3 * b, values[3], quantised[3]);
    }
}

inline __m128 selectLanes(__m128 mask, __m128 ifTrue, __m128 ifFalse)
{
    return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}

inline __m128 alphaLaneMask() { return _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0)); }

template <int View>
inline __m128 viewStep(__m128 v)
{
    if constexpr (View == 1)
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 0, 0));
    else if constexpr (View == 2)
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 1, 1));
    else if constexpr (View == 3)
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 2, 2));
    else if constexpr (View == 4)
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    else
        return v;
}

// Half rows go through float in whole rows: the vector conversions give the
// same bits as converting one value at a time, at a fraction of the cost.
// Other layouts are read and written in place, one pixel at a time.
template <class L>
using WorkLayout = std::conditional_t<L::component == Component::Half, Layout<Component::Float, L::channels, L::bgr>, L>;

// Where a half row's floats live: four-channel pixels in the scratch row
// itself, narrower ones in the second half of the scratch.
template <class L>
inline float* halfComponents(float* scratch, uint32_t width)
{
    return L::channels == 4 ? scratch : scratch + static_cast<size_t>(width) * 4;
}

// View 4 (alpha) never calls the transform.
template <class L, bool Unpremultiply, bool Premultiply, int View>
void runRows(const ColorSpaceTransform* transform, uint32_t width, uint32_t rows, __m128 scale, __m128 offset,
             int64_t rowPitch, uint8_t* data, float* scratch)
{
    using W = WorkLayout<L>;
    constexpr bool viaFloatRow = L::component == Component::Half;
    const size_t componentCount = static_cast<size_t>(width) * L::channels;
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 upper = _mm_setr_ps(FLT_MAX, FLT_MAX, FLT_MAX, 1.0f);
    const __m128 alphaMask = alphaLaneMask();
    uint8_t* row = data;
    for (uint32_t y = 0; y < rows; ++y, row += rowPitch) {
        uint8_t* pixels = row;
        if constexpr (viaFloatRow) {
            float* components = halfComponents<L>(scratch, width);
            halfRowToFloat(row, components, componentCount);
            pixels = reinterpret_cast<uint8_t*>(components);
        }
        const uint8_t* source = pixels;
        float* out = scratch;
        for (uint32_t x = 0; x < width; ++x, source += W::pixelBytes, out += 4) {
            __m128 v = unpackPixel<W>(source);
            if constexpr (Unpremultiply && L::hasAlpha) {
                const __m128 alpha = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
                __m128 factor = selectLanes(_mm_cmpeq_ps(alpha, zero), one, _mm_rcp_ps(alpha));
                factor = selectLanes(alphaMask, one, factor);
                v = _mm_mul_ps(v, factor);
            }
            v = viewStep<View>(v);
            v = _mm_add_ps(_mm_mul_ps(v, scale), offset);
            v = _mm_min_ps(_mm_max_ps(zero, v), upper);
            _mm_storeu_ps(out, v);
        }
        if constexpr (View != 4) {
            // The scratch row's own pitch: OpenColorIO rejects a row pitch
            // shorter than the row, as the image's pitch is for 8-bit pixels.
            if (transform)
                transform->apply(width, 1, static_cast<int64_t>(width) * 4 * sizeof(float), scratch);
        }
        uint8_t* target = pixels;
        const float* in = scratch;
        for (uint32_t x = 0; x < width; ++x, target += W::pixelBytes, in += 4) {
            __m128 v = _mm_loadu_ps(in);
            if constexpr (Premultiply && L::hasAlpha) {
                const __m128 alpha = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
                v = _mm_mul_ps(v, selectLanes(alphaMask, one, alpha));
            }
            packPixel<W>(v, target);
        }
        if constexpr (viaFloatRow)
            floatRowToHalf(reinterpret_cast<const float*>(pixels), row, componentCount);
    }
}

template <class L, int View>
void runFormat(const ColorSpaceTransform* transform, uint32_t width, uint32_t rows, int32_t unpremultiplyInput,
               int32_t premultiplyOutput, __m128 scale, __m128 offset, int64_t rowPitch, uint8_t* data, float* scratch)
{
    if constexpr (L::hasAlpha) {
        if (unpremultiplyInput) {
            if (premultiplyOutput)
                runRows<L, true, true, View>(transform, width, rows, scale, offset, rowPitch, data, scratch);
            else
                runRows<L, true, false, View>(transform, width, rows, scale, offset, rowPitch, data, scratch);
        } else {
            if (premultiplyOutput)
                runRows<L, false, true, View>(transform, width, rows, scale, offset, rowPitch, data, scratch);
            else
                runRows<L, false, false, View>(transform, width, rows, scale, offset, rowPitch, data, scratch);
        }
    } else {
        runRows<L, false, false, View>(transform, width, rows, scale, offset, rowPitch, data, scratch);
    }
}

template <int View>
void dispatchRows(const ColorSpaceTransform* transform, uint32_t width, uint32_t rows, PixelFormat format,
                  int32_t unpremultiplyInput, int32_t premultiplyOutput, const float* channelScale,
                  const float* channelOffset, int64_t rowPitch, uint8_t* data)
{
    if (format > LastPixelFormat)
        return;
    const __m128 scale = _mm_loadu_ps(channelScale);
    const __m128 offset = _mm_loadu_ps(channelOffset);
    // Half rows of one to three channels keep their floats after the row of four-float pixels.
    const bool narrowHalf = format >= 11 && format <= 13;
    const std::unique_ptr<float[]> scratch(new float[static_cast<size_t>(width) * (narrowHalf ? 8 : 4)]);
    float* s = scratch.get();
    const int32_t u = unpremultiplyInput;
    const int32_t p = premultiplyOutput;
    using C = Component;
    switch (format) {
    case 0: runFormat<Layout<C::U8, 1, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 1: runFormat<Layout<C::U8, 2, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 2: runFormat<Layout<C::U8, 3, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 3: runFormat<Layout<C::U8, 3, true>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 4: runFormat<Layout<C::U8, 4, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 5:
    case 6: runFormat<Layout<C::U8, 4, true>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 7: runFormat<Layout<C::U16, 1, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 8: runFormat<Layout<C::U16, 2, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 9: runFormat<Layout<C::U16, 3, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 10: runFormat<Layout<C::U16, 4, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 11: runFormat<Layout<C::Half, 1, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 12: runFormat<Layout<C::Half, 2, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 13: runFormat<Layout<C::Half, 3, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 14: runFormat<Layout<C::Half, 4, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 15: runFormat<Layout<C::Float, 1, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 16: runFormat<Layout<C::Float, 2, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 17: runFormat<Layout<C::Float, 3, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    case 18: runFormat<Layout<C::Float, 4, false>, View>(transform, width, rows, u, p, scale, offset, rowPitch, data, s); break;
    default: break;
    }
}

} // namespace Tev::ColorManagement::Kernels
