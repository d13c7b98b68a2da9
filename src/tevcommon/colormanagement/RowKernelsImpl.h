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
#include <algorithm>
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

// Half rows the transform converts without going through float. The only
// step before the transform is then the clamp (and the channel view), which
// half bits express exactly: colour to [0, FLT_MAX] and alpha to [0, 1], a
// negative zero made positive (as adding the zero offset makes it). A colour
// of +infinity or NaN clamps to FLT_MAX, which no half holds: such a row goes
// through float.
inline uint16_t clampedHalfColour(uint16_t h, bool& needsFloat)
{
    const uint16_t magnitude = h & 0x7FFF;
    if (magnitude > 0x7C00 || h == 0x7C00)
        needsFloat = true;
    return (h & 0x8000) ? 0 : h;
}

inline uint16_t clampedHalfAlpha(uint16_t h)
{
    const uint16_t magnitude = h & 0x7FFF;
    if (magnitude > 0x7C00)
        return 0x3C00;
    if (h & 0x8000)
        return 0;
    return h < 0x3C00 ? h : 0x3C00;
}

template <int View>
inline __m128i halfViewStep(__m128i v)
{
    if constexpr (View == 1)
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 0, 0)), _MM_SHUFFLE(3, 0, 0, 0));
    else if constexpr (View == 2)
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 1, 1)), _MM_SHUFFLE(3, 1, 1, 1));
    else if constexpr (View == 3)
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 2, 2, 2)), _MM_SHUFFLE(3, 2, 2, 2));
    else
        return v;
}

// The clamp on two RGBA half pixels; lanes of `needsFloat` turn all ones
// where a colour is +infinity or NaN.
inline __m128i clampTwoHalfPixels(__m128i v, __m128i& needsFloat)
{
    const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    const __m128i negative = _mm_srai_epi16(v, 15);
    const __m128i magnitude = _mm_and_si128(v, _mm_set1_epi16(0x7FFF));
    const __m128i isNaN = _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(0x7C00));
    const __m128i infinityOrNaN = _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(0x7BFF));
    const __m128i colourNeedsFloat = _mm_or_si128(isNaN, _mm_andnot_si128(negative, infinityOrNaN));
    needsFloat = _mm_or_si128(needsFloat, _mm_andnot_si128(alphaLanes, colourNeedsFloat));
    const __m128i colour = _mm_andnot_si128(negative, v);
    // Positive halves order as signed integers; NaN and +infinity lie above 1.
    const __m128i positiveAlpha = _mm_min_epi16(v, _mm_set1_epi16(0x3C00));
    const __m128i negativeAlpha = _mm_and_si128(isNaN, _mm_set1_epi16(0x3C00));
    const __m128i alpha =
        _mm_or_si128(_mm_and_si128(negative, negativeAlpha), _mm_andnot_si128(negative, positiveAlpha));
    return _mm_or_si128(_mm_and_si128(alphaLanes, alpha), _mm_andnot_si128(alphaLanes, colour));
}

// Reads one row of half pixels of layout L into RGBA half pixels, clamped and
// through the channel view; false when the row needs float.
template <class L, int View>
bool gatherHalfRow(const uint8_t* row, uint32_t width, uint16_t* rgba)
{
    bool needsFloat = false;
    uint32_t x = 0;
    if constexpr (L::channels == 4) {
        __m128i special = _mm_setzero_si128();
        for (; x + 2 <= width; x += 2) {
            const __m128i v = halfViewStep<View>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * x)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 4 * x), clampTwoHalfPixels(v, special));
        }
        needsFloat = _mm_movemask_epi8(special) != 0;
    }
    for (; x < width; ++x) {
        uint16_t c[4] = {0, 0, 0, 0x3C00};
        std::memcpy(c, row + L::pixelBytes * x, L::pixelBytes);
        if constexpr (L::channels == 1) {
            c[1] = c[2] = c[0];
            c[3] = 0x3C00;
        } else if constexpr (L::channels == 2) {
            c[3] = c[1];
            c[1] = c[2] = c[0];
        }
        if constexpr (View >= 1 && View <= 3)
            c[0] = c[1] = c[2] = c[View - 1];
        uint16_t* out = rgba + 4 * x;
        for (int i = 0; i < 3; ++i)
            out[i] = clampedHalfColour(c[i], needsFloat);
        out[3] = clampedHalfAlpha(c[3]);
    }
    return !needsFloat;
}

// True when the clamp changes no component of a row of RGBA half pixels, so
// that the transform may convert the row where it lies.
inline bool halfRowIsClamped(const uint8_t* row, uint32_t width)
{
    // Above these magnitudes a colour is infinite or NaN and an alpha exceeds one.
    const __m128i limits = _mm_setr_epi16(0x7BFF, 0x7BFF, 0x7BFF, 0x3C00, 0x7BFF, 0x7BFF, 0x7BFF, 0x3C00);
    __m128i changed = _mm_setzero_si128();
    uint32_t x = 0;
    for (; x + 2 <= width; x += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * x));
        const __m128i magnitude = _mm_and_si128(v, _mm_set1_epi16(0x7FFF));
        changed = _mm_or_si128(changed, _mm_or_si128(_mm_srai_epi16(v, 15), _mm_cmpgt_epi16(magnitude, limits)));
    }
    if (_mm_movemask_epi8(changed) != 0)
        return false;
    for (; x < width; ++x) {
        uint16_t c[4];
        std::memcpy(c, row + 8 * x, sizeof c);
        bool needsFloat = false;
        for (int i = 0; i < 3; ++i) {
            if (clampedHalfColour(c[i], needsFloat) != c[i] || needsFloat)
                return false;
        }
        if (clampedHalfAlpha(c[3]) != c[3])
            return false;
    }
    return true;
}

// Writes RGBA half pixels back into a row of layout L.
template <class L>
void scatterHalfRow(const uint16_t* rgba, uint32_t width, uint8_t* row)
{
    if constexpr (L::channels == 4) {
        std::memcpy(row, rgba, static_cast<size_t>(width) * L::pixelBytes);
    } else {
        for (uint32_t x = 0; x < width; ++x, row += L::pixelBytes) {
            const uint16_t* in = rgba + 4 * x;
            if constexpr (L::channels == 2) {
                const uint16_t pair[2] = {in[0], in[3]};
                std::memcpy(row, pair, sizeof pair);
            } else {
                std::memcpy(row, in, L::pixelBytes);
            }
        }
    }
}

// Rows that the clamp leaves as they are convert in place, several at a time
// (as many as keep a block in cache); any other row is clamped into a
// scratch row, converted there and written back, or goes through float.
template <class L, int View>
void runHalfRows(const ColorSpaceTransform* transform, uint32_t width, uint32_t rows, int64_t rowPitch, uint8_t* data)
{
    constexpr bool inPlace = L::channels == 4 && View == 0;
    const uint32_t blockRows = std::max<uint32_t>(1, 32768 / std::max<uint32_t>(width, 1));
    const size_t rgbaCount = static_cast<size_t>(width) * 4;
    std::unique_ptr<uint16_t[]> halves;
    std::unique_ptr<float[]> floatScratch;
    const __m128 unitScale = _mm_set1_ps(1.0f);
    const __m128 zeroOffset = _mm_setzero_ps();
    uint32_t y = 0;
    while (y < rows) {
        uint8_t* row = data + static_cast<int64_t>(y) * rowPitch;
        if constexpr (inPlace) {
            uint32_t clean = 0;
            while (clean < blockRows && y + clean < rows && halfRowIsClamped(row + clean * rowPitch, width))
                ++clean;
            if (clean > 0) {
                transform->applyHalf(width, clean, rowPitch, row);
                y += clean;
                continue;
            }
        }
        if (!halves)
            halves.reset(new uint16_t[rgbaCount]);
        if (gatherHalfRow<L, View>(row, width, halves.get())) {
            uint8_t* scratch = reinterpret_cast<uint8_t*>(halves.get());
            transform->applyHalf(width, 1, static_cast<int64_t>(rgbaCount * sizeof(uint16_t)), scratch);
            scatterHalfRow<L>(halves.get(), width, row);
        } else {
            if (!floatScratch)
                floatScratch.reset(new float[L::channels == 4 ? rgbaCount : 2 * rgbaCount]);
            runRows<L, false, false, View>(transform, width, 1, unitScale, zeroOffset, rowPitch, row,
                                           floatScratch.get());
        }
        ++y;
    }
}

// Whether half rows may take runHalfRows: the transform has a half way, and
// nothing but the clamp and the view comes before it or after it.
template <int View>
bool takesHalfRows(const ColorSpaceTransform* transform, PixelFormat format, int32_t unpremultiplyInput,
                   int32_t premultiplyOutput, const float* scale, const float* offset)
{
    if (View > 3 || !transform || format < 11 || format > 14 || !transform->hasHalfPath())
        return false;
    const bool hasAlpha = format == 12 || format == 14;
    if (hasAlpha && (unpremultiplyInput || premultiplyOutput))
        return false;
    for (int i = 0; i < 4; ++i) {
        if (scale[i] != 1.0f || offset[i] != 0.0f)
            return false;
    }
    return true;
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
    if (takesHalfRows<View>(transform, format, unpremultiplyInput, premultiplyOutput, channelScale, channelOffset)) {
        using C = Component;
        switch (format) {
        case 11: runHalfRows<Layout<C::Half, 1, false>, View>(transform, width, rows, rowPitch, data); break;
        case 12: runHalfRows<Layout<C::Half, 2, false>, View>(transform, width, rows, rowPitch, data); break;
        case 13: runHalfRows<Layout<C::Half, 3, false>, View>(transform, width, rows, rowPitch, data); break;
        default: runHalfRows<Layout<C::Half, 4, false>, View>(transform, width, rows, rowPitch, data); break;
        }
        return;
    }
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
