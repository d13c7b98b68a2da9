#include "colormanagement/HalfRows.h"

#include "colormanagement/PixelFormat.h"
#include "image/core/CpuFeatures.h"

#include <immintrin.h>

#include <cstring>

namespace Tev::ColorManagement {

namespace {

void halfToFloatScalarRow(const uint8_t* in, float* out, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        uint16_t h;
        std::memcpy(&h, in + 2 * i, sizeof h);
        out[i] = halfToFloat(h);
    }
}

void floatToHalfScalarRow(const float* in, uint8_t* out, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint16_t h = floatToHalf(in[i]);
        std::memcpy(out + 2 * i, &h, sizeof h);
    }
}

// The scalar decode, four lanes at a time: the half's exponent and mantissa
// placed in a float and rebiased by 2^112, which keeps subnormals exact.
__attribute__((target("sse2"))) inline __m128 decodeFour(__m128i halves32)
{
    const __m128i magnitudeBits = _mm_slli_epi32(_mm_and_si128(halves32, _mm_set1_epi32(0x7FFF)), 13);
    const __m128 magnitude = _mm_mul_ps(_mm_castsi128_ps(magnitudeBits), _mm_set1_ps(5.192296858534828e33f));
    const __m128i special = _mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(magnitude, _mm_set1_ps(65536.0f))),
                                          _mm_set1_epi32(0x7F800000));
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(halves32, _mm_set1_epi32(0x8000)), 16);
    return _mm_castsi128_ps(_mm_or_si128(_mm_or_si128(_mm_castps_si128(magnitude), special), sign));
}

__attribute__((target("sse2"))) void halfToFloatSSE2Row(const uint8_t* in, float* out, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        _mm_storeu_ps(out + i, decodeFour(_mm_unpacklo_epi16(h, zero)));
        _mm_storeu_ps(out + i + 4, decodeFour(_mm_unpackhi_epi16(h, zero)));
    }
    halfToFloatScalarRow(in + 2 * i, out + i, count - i);
}

// The converter quietens signalling NaNs; the scalar decode keeps every NaN
// bit as it is, so blocks holding a NaN or an infinity take the scalar way.
__attribute__((target("avx,f16c"))) void halfToFloatF16CRow(const uint8_t* in, float* out, size_t count)
{
    const __m128i exponentMask = _mm_set1_epi16(0x7C00);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(h, exponentMask), exponentMask)) != 0) {
            halfToFloatScalarRow(in + 2 * i, out + i, 8);
            continue;
        }
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(h));
    }
    halfToFloatScalarRow(in + 2 * i, out + i, count - i);
}

// The scalar encode, four lanes at a time: normal halves round in integer
// steps (adding just under half a unit plus the kept bit gives ties to
// even), subnormal halves by a float addition that lines their unit up with
// the last mantissa bit of 0.5, which rounds ties to even as well.
__attribute__((target("sse2"))) inline __m128i encodeFour(__m128 values)
{
    const __m128i bits = _mm_castps_si128(values);
    const __m128i sign = _mm_and_si128(bits, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    const __m128i magnitude = _mm_xor_si128(bits, sign);
    // Every magnitude is below 2^31, so the signed comparisons order them right.
    const __m128i isNaN = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7F800000));
    const __m128i overflows = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x477FEFFF));
    const __m128i isSubnormal = _mm_cmplt_epi32(magnitude, _mm_set1_epi32(0x38800000));

    const __m128i odd = _mm_and_si128(_mm_srli_epi32(magnitude, 13), _mm_set1_epi32(1));
    const __m128i normal = _mm_srli_epi32(
        _mm_add_epi32(_mm_add_epi32(magnitude, _mm_set1_epi32(static_cast<int>(0xFFFu - 0x38000000u))), odd), 13);
    const __m128 magic = _mm_set1_ps(0.5f);
    const __m128i subnormal =
        _mm_sub_epi32(_mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(magnitude), magic)), _mm_castps_si128(magic));

    __m128i half = _mm_or_si128(_mm_and_si128(isSubnormal, subnormal), _mm_andnot_si128(isSubnormal, normal));
    const __m128i special = _mm_or_si128(_mm_and_si128(isNaN, _mm_set1_epi32(0x7E00)),
                                         _mm_andnot_si128(isNaN, _mm_set1_epi32(0x7C00)));
    half = _mm_or_si128(_mm_and_si128(overflows, special), _mm_andnot_si128(overflows, half));
    return _mm_or_si128(half, _mm_srli_epi32(sign, 16));
}

// Sign-extends the low 16 bits of each lane so that the saturating pack keeps them.
__attribute__((target("sse2"))) inline __m128i packLow16(__m128i low, __m128i high)
{
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16), _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
}

__attribute__((target("sse2"))) void floatToHalfSSE2Row(const float* in, uint8_t* out, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i low = encodeFour(_mm_loadu_ps(in + i));
        const __m128i high = encodeFour(_mm_loadu_ps(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packLow16(low, high));
    }
    floatToHalfScalarRow(in + i, out + 2 * i, count - i);
}

bool hasF16C() { return (Tev::Surfaces::cpuFeatures() & Tev::Surfaces::CpuF16C) != 0; }

} // namespace

void halfRowToFloat(const uint8_t* in, float* out, size_t count)
{
    static const HalfToFloatRow chosen = hasF16C() ? &halfToFloatF16CRow : &halfToFloatSSE2Row;
    chosen(in, out, count);
}

void floatRowToHalf(const float* in, uint8_t* out, size_t count) { floatToHalfSSE2Row(in, out, count); }

namespace HalfRowVariants {

HalfToFloatRow halfToFloatF16C() { return hasF16C() ? &halfToFloatF16CRow : nullptr; }
HalfToFloatRow halfToFloatSSE2() { return &halfToFloatSSE2Row; }
HalfToFloatRow halfToFloatScalar() { return &halfToFloatScalarRow; }
FloatToHalfRow floatToHalfSSE2() { return &floatToHalfSSE2Row; }
FloatToHalfRow floatToHalfScalar() { return &floatToHalfScalarRow; }

} // namespace HalfRowVariants

} // namespace Tev::ColorManagement
