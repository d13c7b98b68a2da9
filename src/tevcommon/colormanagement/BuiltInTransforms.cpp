/*
 * Converts pixels between sRGB and linear sRGB in place and supplies shader text and cache-id text
 * for each transform. Single colours go through the exact curve with std::pow, whole images
 * through a faster approximation of logarithm and power. applyCurve picks a form that handles one
 * or two pixels per step, depending on the processor. Both forms must keep the same operations in
 * the same order, since the image result is meant to be identical on every machine. The transforms
 * are handed out as shared pointers to static objects.
 */
#include "colormanagement/BuiltInTransforms.h"

#include "image/core/CpuFeatures.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace Tev::ColorManagement {

namespace {

// The two directions mirror each other: 0.07739938 is 1 / 12.92, 0.94786733 is 1 / 1.055 and
// 0.41666666 is 1 / 2.4. The thresholds match too, as 12.92 * 0.0031308 is about 0.04045. A change
// to one side needs its counterpart changed.
constexpr float EncodeThreshold = 0.0031308f;
constexpr float EncodeLinearSlope = 12.92f;
constexpr float EncodeExponent = 0.41666666f;
constexpr float EncodeScale = 1.055f;
constexpr float EncodeOffset = 0.055f;
constexpr float DecodeThreshold = 0.04045f;
constexpr float DecodeLinearSlope = 0.07739938f;
constexpr float DecodeOffset = 0.055f;
constexpr float DecodeScale = 0.94786733f;
constexpr float DecodeExponent = 2.4f;

// For example 0.5 becomes 1.055 * 0.7492 - 0.055, about 0.7354. Negative values take the linear
// branch, so pow never sees a negative base: -0.1 gives -1.292.
float encodeExact(float x)
{
    if (x <= EncodeThreshold)
        return EncodeLinearSlope * x;
    return EncodeScale * std::pow(x, EncodeExponent) - EncodeOffset;
}

// For example 0.5 becomes (0.555 * 0.94786733) to the power 2.4, about 0.214. Negative values stay
// on the linear branch here as well.
float decodeExact(float x)
{
    if (x <= DecodeThreshold)
        return DecodeLinearSlope * x;
    return std::pow((x + DecodeOffset) * DecodeScale, DecodeExponent);
}

// Logarithm and exponent approximations evaluated in single precision, step by
// step, so that every machine produces the same bits.
inline __m128 fastLog2(__m128 x)
{
    const __m128i bits = _mm_castps_si128(x);
    // Read as an integer and scaled by 2^-23, a positive float gives its biased exponent plus its
    // mantissa as a fraction, already a rough logarithm. For 1.0 the bits are 0x3F800000 and y is
    // 127.
    const __m128 y = _mm_mul_ps(_mm_cvtepi32_ps(bits), _mm_set1_ps(1.1920928955078125e-7f));
    // Keeps the mantissa and forces the exponent, which puts m in the range from 0.5 up to 1; the
    // terms below use it to correct the rough value.
    const __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F000000)));
    // Traced for 1.0, where m is 0.5: 127 - 124.2255 - 0.7490 - 2.0255 is about 0, as log2(1)
    // should be. An input of 0 gives about -127 and not minus infinity.
    __m128 result = _mm_sub_ps(y, _mm_set1_ps(124.22551499f));
    result = _mm_sub_ps(result, _mm_mul_ps(_mm_set1_ps(1.498030302f), m));
    result = _mm_sub_ps(result, _mm_div_ps(_mm_set1_ps(1.72587999f), _mm_add_ps(_mm_set1_ps(0.3520887068f), m)));
    return result;
}

inline __m128 fastPow2(__m128 p)
{
    // Truncation rounds towards zero, so a negative p needs 1 added to keep its fractional part
    // from being negative: for -1.5, w is -1 and z is -0.5 + 1 = 0.5.
    const __m128 offset = _mm_and_ps(_mm_cmplt_ps(p, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128 lowest = _mm_set1_ps(-126.0f);
    const __m128 belowLowest = _mm_cmplt_ps(p, lowest);
    // Clamps to -126, the exponent of the smallest normal float. Below that the integer built at
    // the end could turn negative and set the sign bit.
    const __m128 clipp = _mm_or_ps(_mm_and_ps(belowLowest, lowest), _mm_andnot_ps(belowLowest, p));
    const __m128 w = _mm_cvtepi32_ps(_mm_cvttps_epi32(clipp));
    const __m128 z = _mm_add_ps(_mm_sub_ps(clipp, w), offset);
    __m128 s = _mm_add_ps(_mm_div_ps(_mm_set1_ps(27.7280233f), _mm_sub_ps(_mm_set1_ps(4.84252568f), z)),
                          _mm_add_ps(_mm_set1_ps(121.2740575f), clipp));
    s = _mm_sub_ps(s, _mm_mul_ps(_mm_set1_ps(1.49012907f), z));
    // The reverse of the bit trick in fastLog2: s is the biased exponent plus fraction, and times
    // 2^23 it is the bit pattern of the result. For p = 0, s is about 127, which gives the bits of
    // about 1.0.
    return _mm_castsi128_ps(_mm_cvttps_epi32(_mm_mul_ps(s, _mm_set1_ps(8388608.0f))));
}

// Takes each lane from one side or the other by bit mask; the mask lanes must be all ones or all
// zeros, as the comparisons produce them.
inline __m128 select(__m128 mask, __m128 ifTrue, __m128 ifFalse)
{
    return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}

inline __m128 keepAlpha(__m128 converted, __m128 original)
{
    // _mm_set_epi32 lists the highest lane first, so the -1 stands for lane 3, the alpha of an
    // RGBA pixel.
    const __m128 alphaMask = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    return select(alphaMask, original, converted);
}

// Both branches are computed for all four lanes and the mask then picks one. The logarithm of a
// negative value is meaningless but does no harm, because such lanes take the linear result. Alpha
// runs through the curve too and is put back at the end.
inline __m128 encodeFast(__m128 x)
{
    const __m128 linear = _mm_mul_ps(_mm_set1_ps(EncodeLinearSlope), x);
    const __m128 power = fastPow2(_mm_mul_ps(fastLog2(x), _mm_set1_ps(EncodeExponent)));
    const __m128 curve = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(EncodeScale), power), _mm_set1_ps(EncodeOffset));
    return keepAlpha(select(_mm_cmple_ps(x, _mm_set1_ps(EncodeThreshold)), linear, curve), x);
}

inline __m128 decodeFast(__m128 x)
{
    const __m128 linear = _mm_mul_ps(_mm_set1_ps(DecodeLinearSlope), x);
    const __m128 shifted = _mm_mul_ps(_mm_add_ps(x, _mm_set1_ps(DecodeOffset)), _mm_set1_ps(DecodeScale));
    // The power is formed as 2^(2.4 * log2(shifted)), the approximate counterpart of the std::pow
    // call in decodeExact.
    const __m128 curve = fastPow2(_mm_mul_ps(fastLog2(shifted), _mm_set1_ps(DecodeExponent)));
    return keepAlpha(select(_mm_cmple_ps(x, _mm_set1_ps(DecodeThreshold)), linear, curve), x);
}

// The same steps on two pixels at once. Only AVX, never FMA: a fused
// multiply-add would round differently from the four-lane form.
__attribute__((target("avx"))) inline __m256 select8(__m256 mask, __m256 ifTrue, __m256 ifFalse)
{
    return _mm256_or_ps(_mm256_and_ps(mask, ifTrue), _mm256_andnot_ps(mask, ifFalse));
}

// AVX alone has no 256-bit integer AND or OR, which came with AVX2. Integer masks are therefore
// kept as float bit patterns and combined with the float instructions.
__attribute__((target("avx"))) inline __m256 bitPattern8(int bits) { return _mm256_castsi256_ps(_mm256_set1_epi32(bits)); }

// Must stay step for step the same as fastLog2, constants and order included; otherwise a pixel's
// value would depend on the processor.
__attribute__((target("avx"))) inline __m256 fastLog2x8(__m256 x)
{
    const __m256 y = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_castps_si256(x)), _mm256_set1_ps(1.1920928955078125e-7f));
    const __m256 m = _mm256_or_ps(_mm256_and_ps(x, bitPattern8(0x007FFFFF)), bitPattern8(0x3F000000));
    __m256 result = _mm256_sub_ps(y, _mm256_set1_ps(124.22551499f));
    result = _mm256_sub_ps(result, _mm256_mul_ps(_mm256_set1_ps(1.498030302f), m));
    result = _mm256_sub_ps(result,
                           _mm256_div_ps(_mm256_set1_ps(1.72587999f), _mm256_add_ps(_mm256_set1_ps(0.3520887068f), m)));
    return result;
}

__attribute__((target("avx"))) inline __m256 fastPow2x8(__m256 p)
{
    // _CMP_LT_OS is the same comparison as _mm_cmplt_ps, including false for NaN, so both widths
    // choose alike.
    const __m256 offset = _mm256_and_ps(_mm256_cmp_ps(p, _mm256_setzero_ps(), _CMP_LT_OS), _mm256_set1_ps(1.0f));
    const __m256 lowest = _mm256_set1_ps(-126.0f);
    const __m256 clipp = select8(_mm256_cmp_ps(p, lowest, _CMP_LT_OS), lowest, p);
    const __m256 w = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(clipp));
    const __m256 z = _mm256_add_ps(_mm256_sub_ps(clipp, w), offset);
    __m256 s = _mm256_add_ps(_mm256_div_ps(_mm256_set1_ps(27.7280233f), _mm256_sub_ps(_mm256_set1_ps(4.84252568f), z)),
                             _mm256_add_ps(_mm256_set1_ps(121.2740575f), clipp));
    s = _mm256_sub_ps(s, _mm256_mul_ps(_mm256_set1_ps(1.49012907f), z));
    return _mm256_castsi256_ps(_mm256_cvttps_epi32(_mm256_mul_ps(s, _mm256_set1_ps(8388608.0f))));
}

__attribute__((target("avx"))) inline __m256 keepAlpha8(__m256 converted, __m256 original)
{
    // Unlike the four-lane form this uses setr, which lists the lowest lane first: lanes 3 and 7
    // are the alphas of the two pixels.
    return select8(_mm256_castsi256_ps(_mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1)), original, converted);
}

__attribute__((target("avx"))) inline __m256 encodeFast8(__m256 x)
{
    const __m256 linear = _mm256_mul_ps(_mm256_set1_ps(EncodeLinearSlope), x);
    const __m256 power = fastPow2x8(_mm256_mul_ps(fastLog2x8(x), _mm256_set1_ps(EncodeExponent)));
    const __m256 curve = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(EncodeScale), power), _mm256_set1_ps(EncodeOffset));
    return keepAlpha8(select8(_mm256_cmp_ps(x, _mm256_set1_ps(EncodeThreshold), _CMP_LE_OS), linear, curve), x);
}

__attribute__((target("avx"))) inline __m256 decodeFast8(__m256 x)
{
    const __m256 linear = _mm256_mul_ps(_mm256_set1_ps(DecodeLinearSlope), x);
    const __m256 shifted = _mm256_mul_ps(_mm256_add_ps(x, _mm256_set1_ps(DecodeOffset)), _mm256_set1_ps(DecodeScale));
    const __m256 curve = fastPow2x8(_mm256_mul_ps(fastLog2x8(shifted), _mm256_set1_ps(DecodeExponent)));
    return keepAlpha8(select8(_mm256_cmp_ps(x, _mm256_set1_ps(DecodeThreshold), _CMP_LE_OS), linear, curve), x);
}

// The curve is a template argument, so the compiler can inline it into the loop.
template <__m128 (*Curve)(__m128)>
void applyCurveFour(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels)
{
    // rowPitch counts bytes, hence the byte pointer. With a width of 3 a row holds 48 bytes; a
    // pitch of 64 skips the 16 bytes of padding without touching them.
    uint8_t* row = reinterpret_cast<uint8_t*>(pixels);
    for (uint32_t y = 0; y < height; ++y, row += rowPitch) {
        float* pixel = reinterpret_cast<float*>(row);
        for (uint32_t x = 0; x < width; ++x, pixel += 4)
            _mm_storeu_ps(pixel, Curve(_mm_loadu_ps(pixel)));
    }
}

template <__m128 (*Curve)(__m128), __m256 (*CurveEight)(__m256)>
__attribute__((target("avx"))) void applyCurveEight(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels)
{
    uint8_t* row = reinterpret_cast<uint8_t*>(pixels);
    for (uint32_t y = 0; y < height; ++y, row += rowPitch) {
        float* pixel = reinterpret_cast<float*>(row);
        uint32_t x = 0;
        // Two RGBA pixels are eight floats. With a width of 5 the loop handles pixels 0 to 3 and
        // the four-lane curve below takes pixel 4, since another eight-float step would run past
        // the row.
        for (; x + 2 <= width; x += 2, pixel += 8)
            _mm256_storeu_ps(pixel, CurveEight(_mm256_loadu_ps(pixel)));
        if (x < width)
            _mm_storeu_ps(pixel, Curve(_mm_loadu_ps(pixel)));
    }
}

template <__m128 (*Curve)(__m128), __m256 (*CurveEight)(__m256)>
void applyCurve(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels)
{
    // The processor is asked once per curve, on first use. The AVX form may only be reached
    // through this test, as its instructions fault on a processor without them.
    static const bool twoPixelsAtOnce = (Tev::Surfaces::cpuFeatures() & Tev::Surfaces::CpuAVX) != 0;
    if (twoPixelsAtOnce)
        applyCurveEight<Curve, CurveEight>(width, height, rowPitch, pixels);
    else
        applyCurveFour<Curve>(width, height, rowPitch, pixels);
}

// Passes the characters without the terminating zero.
void addText(CacheIdHasher& hasher, const char* text) { hasher.update(text, std::strlen(text)); }

const char* const NoLut = "no 3d lut";

// The generated function takes the lut3d sampler without reading it, so its signature matches the
// one the linear-to-sRGB shader declares.
std::string passThroughFunction(const ShaderDescription& description)
{
    return "vec4 " + description.functionName + "(in vec4 inPixel, const sampler3D lut3d)\n"
           "{\n"
           "    return inPixel;\n"
           "}\n";
}

template <class T>
ColorSpaceTransformSPtr sharedInstance()
{
    static const T instance{};
    // The object is static, so the deleter must do nothing; the default one would call delete on
    // memory that never came from new. Each call makes a separate reference count, but the
    // pointers for one type are equal.
    return ColorSpaceTransformSPtr(&instance, [](const ColorSpaceTransform*) {});
}

} // namespace

std::string NoOpColorSpaceTransform::getGpuShaderText(const ShaderDescription& description) const
{
    return passThroughFunction(description);
}

void NoOpColorSpaceTransform::hashGpuShaderTextCacheId(const ShaderDescription&, CacheIdHasher& hasher) const
{
    addText(hasher, "no op color transform shader");
}

void NoOpColorSpaceTransform::hashGpuLut3DCacheId(const ShaderDescription&, CacheIdHasher& hasher) const
{
    addText(hasher, NoLut);
}

// Changes three floats in place and expects no alpha. This is the exact curve, so a colour may
// differ slightly from the same colour converted by apply().
void sRGBToLinearsRGBColorSpaceTransform::applyRGB(float* rgb) const
{
    for (int i = 0; i < 3; ++i)
        rgb[i] = decodeExact(rgb[i]);
}

void sRGBToLinearsRGBColorSpaceTransform::apply(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels) const
{
    applyCurve<decodeFast, decodeFast8>(width, height, rowPitch, pixels);
}

std::string sRGBToLinearsRGBColorSpaceTransform::getGpuShaderText(const ShaderDescription& description) const
{
    return passThroughFunction(description);
}

void sRGBToLinearsRGBColorSpaceTransform::hashGpuShaderTextCacheId(const ShaderDescription&, CacheIdHasher& hasher) const
{
    addText(hasher, "srgb to linear srgb color transform shader");
}

void sRGBToLinearsRGBColorSpaceTransform::hashGpuLut3DCacheId(const ShaderDescription&, CacheIdHasher& hasher) const
{
    addText(hasher, NoLut);
}

void LinearsRGBTosRGBColorSpaceTransform::applyRGB(float* rgb) const
{
    for (int i = 0; i < 3; ++i)
        rgb[i] = encodeExact(rgb[i]);
}

void LinearsRGBTosRGBColorSpaceTransform::apply(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels) const
{
    applyCurve<encodeFast, encodeFast8>(width, height, rowPitch, pixels);
}

std::string LinearsRGBTosRGBColorSpaceTransform::getGpuShaderText(const ShaderDescription& description) const
{
    // Uses the same threshold and constants as encodeExact, so the two have to be changed
    // together. Alpha passes through unconverted.
    return "float linear_srgb_to_srgb(float x)\n"
           "{\n"
           "\treturn (x <= 0.0031308) ? 12.92 * x : 1.055 * pow(x, 1.0 / 2.4) - 0.055;\n"
           "}\n"
           "\n"
           "vec4 " + description.functionName + "(in vec4 inPixel, const sampler3D lut3d)\n"
           "{\n"
           "    vec4 outPixel = vec4(\n"
           "        linear_srgb_to_srgb(inPixel.r),\n"
           "        linear_srgb_to_srgb(inPixel.g),\n"
           "        linear_srgb_to_srgb(inPixel.b),\n"
           "        inPixel.a);\n"
           "    return outPixel;\n"
           "}\n";
}

// Hashes a fixed phrase and not the shader text itself, so editing that text does not change what
// is hashed.
void LinearsRGBTosRGBColorSpaceTransform::hashGpuShaderTextCacheId(const ShaderDescription&, CacheIdHasher& hasher) const
{
    addText(hasher, "linear srgb to srgb color transform shader");
}

void LinearsRGBTosRGBColorSpaceTransform::hashGpuLut3DCacheId(const ShaderDescription&, CacheIdHasher& hasher) const
{
    addText(hasher, NoLut);
}

ColorSpaceTransformSPtr noOpTransform() { return sharedInstance<NoOpColorSpaceTransform>(); }

ColorSpaceTransformSPtr sRGBToLinearsRGBTransform() { return sharedInstance<sRGBToLinearsRGBColorSpaceTransform>(); }

ColorSpaceTransformSPtr linearsRGBTosRGBTransform() { return sharedInstance<LinearsRGBTosRGBColorSpaceTransform>(); }

} // namespace Tev::ColorManagement
