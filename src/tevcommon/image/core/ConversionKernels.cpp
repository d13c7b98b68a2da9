/*
 * Converts rows of packed components between 8-bit, 16-bit, half and float storage. Each pair of
 * different types has a scalar rule, a small struct whose apply function is run by one shared row
 * loop. On x86 some pairs also have a vector kernel that works in blocks and then finishes the end
 * of the row itself. Callers look a kernel up by its two type codes and get null when there is
 * none. The vector lookup and the pitch test go through the same table search, so both depend on
 * the processor features in the same way.
 */
#include "image/core/ConversionKernels.h"

#include "image/core/CpuFeatures.h"
#include "image/core/Half.h"
#include "image/core/PixelLoop.h"
#include "image/core/SurfaceDescription.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Guards the vector kernels and their table together; on other processors the vector lookups find
// nothing and the scalar kernels remain.
#define TEV_HAVE_X86_VECTORS 1
#endif

namespace Tev::Surfaces::Detail {

namespace {

// 0.003921569 and 1.5259022e-5: the floats nearest to 1/255 and 1/65535.
constexpr float InverseU8 = 0.003921569f;
constexpr float InverseU16 = 1.5259022e-5f;

// Goes through load and store, which copy bytes, so neither row needs to be aligned for its type.
// A count of 0 touches no memory, which lets the vector kernels call this for an empty tail.
template <class Convert, class From, class To>
void scalarRow(const uint8_t* source, uint8_t* destination, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        store<To>(destination + i * sizeof(To), Convert::apply(load<From>(source + i * sizeof(From))));
}

// 257 is 65535 / 255, so the ends of the range map exactly: 0 stays 0, 128 becomes 32896 and 255
// becomes 65535.
struct U8ToU16 {
    static uint16_t apply(uint8_t v) { return static_cast<uint16_t>(v * 257); }
};
// Truncation needs a zero or a normal half. The smallest nonzero input gives 1/255, far above
// 2^-14, so every byte qualifies.
struct U8ToHalf {
    static TevHalf16 apply(uint8_t v) { return truncatingHalf(static_cast<float>(v) * InverseU8); }
};
// Divides, while vectorU8ToFloat multiplies by the rounded reciprocal, so the two may differ in
// the last bit of the float.
struct U8ToFloat {
    static float apply(uint8_t v) { return static_cast<float>(v) / 255.0f; }
};
// Keeps the high byte without rounding, so 0x80FF becomes 0x80. This exactly undoes U8ToU16.
struct U16ToU8 {
    static uint8_t apply(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
};
// Without the special case, the input 1 has float bits 0x37800080; shifted right by 13 and masked
// with 0x3FFF they leave 0x3C00, which is the half for 1.0 instead of a value near zero.
struct U16ToHalf {
    // 1 lies below the normal half range, where truncation is not exact.
    static TevHalf16 apply(uint16_t v) { return truncatingHalf(static_cast<float>(v == 1 ? 0 : v) * InverseU16); }
};
struct U16ToFloat {
    static float apply(uint16_t v) { return static_cast<float>(v) / 65535.0f; }
};
struct HalfToU8 {
    static uint8_t apply(TevHalf16 h) { return halfToUInt8(h); }
};
struct HalfToU16 {
    static uint16_t apply(TevHalf16 h) { return halfToUInt16(h); }
};
struct HalfToFloat {
    static float apply(TevHalf16 h) { return halfToFloat(h); }
};
// Rounds to nearest: 0.5 becomes 127.5 + 0.5 and is cut to 128.
struct FloatToU8 {
    static uint8_t apply(float x) { return floatToUInt8(x); }
};
struct FloatToU16 {
    static uint16_t apply(float x) { return floatToUInt16(x); }
};
struct FloatToHalf {
    static TevHalf16 apply(float x) { return floatToHalf(x); }
};

// The returned order is also the row and column order of the table in scalarComponentKernel;
// change both together.
int typeIndex(uint32_t type)
{
    switch (type) {
    case CT_U8:
        return 0;
    case CT_U16:
        return 1;
    case CT_HALF:
        return 2;
    case CT_FLOAT:
        return 3;
    default:
        return -1;
    }
}

#ifdef TEV_HAVE_X86_VECTORS

// The unaligned loads and stores accept rows at any address. After the shift each lane is at most
// 255, so the saturating pack never changes a value.
__attribute__((target("sse2"))) void vectorU16ToU8(const uint8_t* source, uint8_t* destination, size_t count)
{
    size_t i = 0;
    // Whole blocks only: a count of 20 runs one block of 16 and leaves 4 components to the scalar
    // tail.
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i)), 8);
        const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i + 16)), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(a, b));
    }
    scalarRow<U16ToU8, uint16_t, uint8_t>(source + 2 * i, destination + i, count - i);
}

__attribute__((target("sse2"))) void vectorU8ToU16(const uint8_t* source, uint8_t* destination, size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        // v x 257 is the byte repeated in both halves of the 16-bit lane.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i + 16), _mm_unpackhi_epi8(v, v));
    }
    scalarRow<U8ToU16, uint8_t, uint16_t>(source + i, destination + 2 * i, count - i);
}

// Widens each byte to 32 bits by interleaving with zero twice, because the float conversion takes
// 32-bit integers. parts[k] then holds components 4k to 4k + 3 of the block, in order.
__attribute__((target("sse2"))) void vectorU8ToFloat(const uint8_t* source, uint8_t* destination, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128 scale = _mm_set1_ps(InverseU8);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i low = _mm_unpacklo_epi8(v, zero);
        const __m128i high = _mm_unpackhi_epi8(v, zero);
        const __m128i parts[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                  _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
        for (int k = 0; k < 4; ++k)
            _mm_storeu_ps(reinterpret_cast<float*>(destination + 4 * (i + 4 * k)),
                          _mm_mul_ps(_mm_cvtepi32_ps(parts[k]), scale));
    }
    // The tail multiplies by the same constant instead of using U8ToFloat, whose division could
    // give equal bytes different floats within one row.
    for (; i < count; ++i)
        store<float>(destination + 4 * i, static_cast<float>(source[i]) * InverseU8);
}

// The truncating half of v x (1/255) computed on four lanes: the same float
// product and the same bit selection as the scalar rule, so identical results.
__attribute__((target("sse2"))) void vectorU8ToHalf(const uint8_t* source, uint8_t* destination, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128 scale = _mm_set1_ps(InverseU8);
    const __m128i lowMask = _mm_set1_epi32(0x3FFF);
    const __m128i highMask = _mm_set1_epi32(0xC000);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i low = _mm_unpacklo_epi8(v, zero);
        const __m128i high = _mm_unpackhi_epi8(v, zero);
        const __m128i parts[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                  _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
        __m128i halves[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i bits = _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(parts[k]), scale));
            // For the byte 255 the product rounds to 1.0, bits 0x3F800000. The shift by 13 and the
            // low mask give 0x3C00, the high mask adds nothing, and the result is the half 1.0.
            halves[k] = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(bits, 13), lowMask),
                                     _mm_and_si128(_mm_srli_epi32(bits, 16), highMask));
        }
        // Every lane is below 0x8000, so the signed pack keeps it.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i), _mm_packs_epi32(halves[0], halves[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i + 16), _mm_packs_epi32(halves[2], halves[3]));
    }
    scalarRow<U8ToHalf, uint8_t, TevHalf16>(source + i, destination + 2 * i, count - i);
}

// Widens eight components to two groups of four. Interleaving with zero keeps values above 32767
// positive for the signed integer conversion.
__attribute__((target("sse2"))) void vectorU16ToFloat(const uint8_t* source, uint8_t* destination, size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128 scale = _mm_set1_ps(InverseU16);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
        _mm_storeu_ps(reinterpret_cast<float*>(destination + 4 * i),
                      _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)), scale));
        _mm_storeu_ps(reinterpret_cast<float*>(destination + 4 * i + 16),
                      _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)), scale));
    }
    // Uses the reciprocal as the blocks do, so a value converts alike wherever it stands in the
    // row.
    for (; i < count; ++i)
        store<float>(destination + 4 * i, static_cast<float>(load<uint16_t>(source + 2 * i)) * InverseU16);
}

// Clamped to [0, 1] with NaN mapped to 0 (maxps returns its second operand
// when one side is NaN), scaled, + 0.5 and truncated: the scalar rule exactly.
__attribute__((target("sse2"))) inline __m128i scaledTruncated(__m128 x, __m128 scale)
{
    const __m128 clamped = _mm_min_ps(_mm_max_ps(x, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    // With the clamp applied first, the sum is at most 65535.5 for the scales used here, well
    // inside the range of the 32-bit conversion.
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, scale), _mm_set1_ps(0.5f)));
}

__attribute__((target("sse2"))) void vectorFloatToU8(const uint8_t* source, uint8_t* destination, size_t count)
{
    const __m128 scale = _mm_set1_ps(255.0f);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128i parts[4];
        for (int k = 0; k < 4; ++k)
            parts[k] =
                scaledTruncated(_mm_loadu_ps(reinterpret_cast<const float*>(source + 4 * (i + 4 * k))), scale);
        // Inputs are already within 0 to 255, so the signed pack to 16 bits and the unsigned pack
        // to 8 bits only narrow them.
        const __m128i low = _mm_packs_epi32(parts[0], parts[1]);
        const __m128i high = _mm_packs_epi32(parts[2], parts[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(low, high));
    }
    scalarRow<FloatToU8, float, uint8_t>(source + 4 * i, destination + i, count - i);
}

// Needs SSE4.1 for the unsigned 32-to-16-bit pack; the signed pack of SSE2 would cut every result
// above 32767.
__attribute__((target("sse4.1"))) void vectorFloatToU16(const uint8_t* source, uint8_t* destination, size_t count)
{
    const __m128 scale = _mm_set1_ps(65535.0f);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = scaledTruncated(_mm_loadu_ps(reinterpret_cast<const float*>(source + 4 * i)), scale);
        const __m128i b = scaledTruncated(_mm_loadu_ps(reinterpret_cast<const float*>(source + 4 * i + 16)), scale);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i), _mm_packus_epi32(a, b));
    }
    scalarRow<FloatToU16, float, uint16_t>(source + 4 * i, destination + 2 * i, count - i);
}

__attribute__((target("avx,f16c"))) void vectorFloatToHalf(const uint8_t* source, uint8_t* destination, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(source + 4 * i));
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(source + 4 * i + 16));
        const __m128i ha = _mm_cvtps_ph(a, _MM_FROUND_TO_NEAREST_INT);
        const __m128i hb = _mm_cvtps_ph(b, _MM_FROUND_TO_NEAREST_INT);
        // Each conversion leaves its four halves in the low 64 bits of a register, so joining the
        // two low parts gives eight in order.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i), _mm_unpacklo_epi64(ha, hb));
    }
    // The tail uses the same instruction on one value at a time. The scalar floatToHalf turns
    // every NaN into 0x7E00 plus sign, while the instruction keeps upper payload bits, so mixing
    // them would make NaN results depend on the position in the row.
    for (; i < count; ++i) {
        const __m128i h = _mm_cvtps_ph(_mm_set_ss(load<float>(source + 4 * i)), _MM_FROUND_TO_NEAREST_INT);
        store<TevHalf16>(destination + 2 * i, static_cast<TevHalf16>(_mm_extract_epi16(h, 0)));
    }
}

__attribute__((target("avx,f16c"))) void vectorHalfToFloat(const uint8_t* source, uint8_t* destination, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
        _mm_storeu_ps(reinterpret_cast<float*>(destination + 4 * i), _mm_cvtph_ps(h));
        // The conversion reads only the low four halves, so the upper four are shifted down by 8
        // bytes first.
        _mm_storeu_ps(reinterpret_cast<float*>(destination + 4 * i + 16), _mm_cvtph_ps(_mm_srli_si128(h, 8)));
    }
    scalarRow<HalfToFloat, TevHalf16, float>(source + 2 * i, destination + 4 * i, count - i);
}

#endif

// One vector kernel with the conditions for using it. The pitch minimums are in bytes and compared
// without sign.
struct VectorEntry {
    uint32_t from;
    uint32_t to;
    uint32_t feature;
    int64_t minimumSourcePitch;
    int64_t minimumDestinationPitch;
    ComponentRowKernel kernel;
};

#ifdef TEV_HAVE_X86_VECTORS
// Each minimum equals what one block of the kernel reads or writes: 8-bit to float takes 16
// components, so 16 source bytes and 64 destination bytes. Keep them in step with the block size
// of the kernel.
const VectorEntry s_vectorEntries[] = {
    {CT_U16, CT_U8, CpuSSE2, 32, 16, &vectorU16ToU8},
    {CT_U8, CT_U16, CpuSSE2, 16, 32, &vectorU8ToU16},
    {CT_U8, CT_FLOAT, CpuSSE2, 16, 64, &vectorU8ToFloat},
    {CT_U8, CT_HALF, CpuSSE2, 16, 32, &vectorU8ToHalf},
    {CT_U16, CT_FLOAT, CpuSSE2, 16, 32, &vectorU16ToFloat},
    {CT_FLOAT, CT_U8, CpuSSE2, 64, 16, &vectorFloatToU8},
    {CT_FLOAT, CT_U16, CpuSSE41, 32, 16, &vectorFloatToU16},
    {CT_FLOAT, CT_HALF, CpuF16C, 32, 16, &vectorFloatToHalf},
    {CT_HALF, CT_FLOAT, CpuF16C, 16, 32, &vectorHalfToFloat},
};
#endif

const VectorEntry* findVectorEntry(uint32_t fromType, uint32_t toType)
{
#ifdef TEV_HAVE_X86_VECTORS
    for (const VectorEntry& entry : s_vectorEntries) {
        // A pair is listed once, so the first match decides: if its feature bit is absent, the
        // search ends with null.
        if (entry.from == fromType && entry.to == toType)
            return (cpuFeatures() & entry.feature) ? &entry : nullptr;
    }
#else
    (void)fromType;
    (void)toType;
#endif
    return nullptr;
}

// Rows stored bottom-up have a negative pitch; only the size matters for the minimums.
int64_t magnitude(int64_t pitch)
{
    return pitch < 0 ? -pitch : pitch;
}

} // namespace

ComponentRowKernel scalarComponentKernel(uint32_t fromType, uint32_t toType)
{
    // Rows are the source type and columns the destination type. The null diagonal means equal
    // types have no kernel, so callers must handle a plain copy themselves.
    static const ComponentRowKernel table[4][4] = {
        {nullptr, &scalarRow<U8ToU16, uint8_t, uint16_t>, &scalarRow<U8ToHalf, uint8_t, TevHalf16>,
         &scalarRow<U8ToFloat, uint8_t, float>},
        {&scalarRow<U16ToU8, uint16_t, uint8_t>, nullptr, &scalarRow<U16ToHalf, uint16_t, TevHalf16>,
         &scalarRow<U16ToFloat, uint16_t, float>},
        {&scalarRow<HalfToU8, TevHalf16, uint8_t>, &scalarRow<HalfToU16, TevHalf16, uint16_t>, nullptr,
         &scalarRow<HalfToFloat, TevHalf16, float>},
        {&scalarRow<FloatToU8, float, uint8_t>, &scalarRow<FloatToU16, float, uint16_t>,
         &scalarRow<FloatToHalf, float, TevHalf16>, nullptr},
    };
    const int from = typeIndex(fromType);
    const int to = typeIndex(toType);
    if (from < 0 || to < 0)
        return nullptr;
    return table[from][to];
}

ComponentRowKernel vectorComponentKernel(uint32_t fromType, uint32_t toType)
{
    const VectorEntry* entry = findVectorEntry(fromType, toType);
    return entry ? entry->kernel : nullptr;
}

bool vectorKernelApplies(uint32_t fromType, uint32_t toType, int64_t sourcePitch, int64_t destinationPitch)
{
    const VectorEntry* entry = findVectorEntry(fromType, toType);
    // The remainder test also works for negative pitches: -64 passes and -24 fails. For 8-bit to
    // float, pitches of 16 and 64 are just enough, while 16 and 48 are refused.
    return entry && sourcePitch % 16 == 0 && destinationPitch % 16 == 0 &&
           magnitude(sourcePitch) >= entry->minimumSourcePitch &&
           magnitude(destinationPitch) >= entry->minimumDestinationPitch;
}

} // namespace Tev::Surfaces::Detail
