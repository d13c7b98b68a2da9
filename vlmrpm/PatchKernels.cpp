/*
 * Measures how far two runs of floats differ and gathers the sums for colour adaptation, each in a
 * scalar, an SSE and an AVX2 form with one signature. patchKernels hands out the three functions
 * of a level as a table, so callers pick once and then call through pointers. The patch functions
 * go row by row and stop early at a limit. Wide forms finish leftover floats with narrower steps,
 * so a count needs no padding. No state is kept between calls.
 */
#include "vlmrpm/PatchKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VLMRPM_X86 1
#endif

namespace Velmora::PM {

namespace {

float squaredDifferenceScalar(const float* a, const float* b, std::size_t count)
{
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

// The limit is tested after a whole row, so a result above it can be a partial sum, good only for
// rejecting a candidate. With row sums 3, 4, 5 and a limit of 6 the result is 7 and the third row
// is not read.
float patchSquaredDifferenceScalar(const float* a, std::size_t aStep, const float* b, std::size_t bStep,
                                   std::size_t rows, std::size_t count, float limit)
{
    float sum = 0.0f;
    for (std::size_t r = 0; r < rows; ++r) {
        sum += squaredDifferenceScalar(a + r * aStep, b + r * bStep, count);
        if (sum > limit)
            break;
    }
    return sum;
}

// Adds to what sums already holds, so a patch can be gathered row by row and the wide forms can
// pass their remainder here; a new fit has to start from a zeroed record.
void colorSumsScalar(const float* t, const float* s, std::size_t count, ColorSums& sums)
{
    for (std::size_t i = 0; i < count; ++i) {
        sums.s += s[i];
        sums.ss += s[i] * s[i];
        sums.t += t[i];
        sums.tt += t[i] * t[i];
        sums.st += s[i] * t[i];
    }
}

#ifdef VLMRPM_X86

// For the lanes 1, 2, 3, 4 the upper pair is added to the lower, leaving 4 and 6 in the low lanes;
// 0x55 brings lane 1 down, and 4 + 6 gives 10.
inline float horizontalSum(__m128 v)
{
    __m128 shuffled = _mm_movehl_ps(v, v);
    __m128 sums = _mm_add_ps(v, shuffled);
    shuffled = _mm_shuffle_ps(sums, sums, 0x55);
    return _mm_cvtss_f32(_mm_add_ss(sums, shuffled));
}

// Two accumulators let the additions of one step run independently of each other. For 15 floats
// the first loop takes 8, the second 4 and the last 3. The loads are unaligned ones, because a
// patch row can begin at any pixel.
float squaredDifferenceSse(const float* a, const float* b, std::size_t count)
{
    __m128 acc0 = _mm_setzero_ps();
    __m128 acc1 = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128 d0 = _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i));
        const __m128 d1 = _mm_sub_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4));
        acc0 = _mm_add_ps(acc0, _mm_mul_ps(d0, d0));
        acc1 = _mm_add_ps(acc1, _mm_mul_ps(d1, d1));
    }
    for (; i + 4 <= count; i += 4) {
        const __m128 d = _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i));
        acc0 = _mm_add_ps(acc0, _mm_mul_ps(d, d));
    }
    float sum = horizontalSum(_mm_add_ps(acc0, acc1));
    for (; i < count; ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

float patchSquaredDifferenceSse(const float* a, std::size_t aStep, const float* b, std::size_t bStep,
                                std::size_t rows, std::size_t count, float limit)
{
    float sum = 0.0f;
    for (std::size_t r = 0; r < rows; ++r) {
        sum += squaredDifferenceSse(a + r * aStep, b + r * bStep, count);
        if (sum > limit)
            break;
    }
    return sum;
}

void colorSumsSse(const float* t, const float* s, std::size_t count, ColorSums& sums)
{
    __m128 sumS = _mm_setzero_ps(), sumSS = _mm_setzero_ps(), sumT = _mm_setzero_ps(), sumTT = _mm_setzero_ps(),
           sumST = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 vs = _mm_loadu_ps(s + i);
        const __m128 vt = _mm_loadu_ps(t + i);
        sumS = _mm_add_ps(sumS, vs);
        sumSS = _mm_add_ps(sumSS, _mm_mul_ps(vs, vs));
        sumT = _mm_add_ps(sumT, vt);
        sumTT = _mm_add_ps(sumTT, _mm_mul_ps(vt, vt));
        sumST = _mm_add_ps(sumST, _mm_mul_ps(vs, vt));
    }
    sums.s += horizontalSum(sumS);
    sums.ss += horizontalSum(sumSS);
    sums.t += horizontalSum(sumT);
    sums.tt += horizontalSum(sumTT);
    sums.st += horizontalSum(sumST);
    // The last 0 to 3 floats are added by the scalar form straight into the record.
    colorSumsScalar(t + i, s + i, count - i, sums);
}

// The target attribute compiles just this function for AVX2 and FMA, whatever the rest of the
// build is set to. Running it needs a processor with both.
__attribute__((target("avx2,fma"))) float squaredDifferenceAvx2(const float* a, const float* b, std::size_t count)
{
    __m256 acc = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
        acc = _mm256_fmadd_ps(d, d, acc);
    }
    // The two 128-bit halves are added so that a remainder of 4 to 7 floats can still use one
    // four-wide step; fewer than 8 are left, so an if suffices.
    __m128 folded = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    if (i + 4 <= count) {
        const __m128 d = _mm_sub_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i));
        folded = _mm_fmadd_ps(d, d, folded);
        i += 4;
    }
    float sum = horizontalSum(folded);
    for (; i < count; ++i) {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    return sum;
}

__attribute__((target("avx2,fma"))) float patchSquaredDifferenceAvx2(const float* a, std::size_t aStep,
                                                                     const float* b, std::size_t bStep,
                                                                     std::size_t rows, std::size_t count, float limit)
{
    // Rows that are not whole groups of four, or are longer than the four accumulators cover (4 *
    // 8 = 32), go through the row function instead.
    if (count % 4 != 0 || count > 32) {
        float sum = 0.0f;
        for (std::size_t r = 0; r < rows; ++r) {
            sum += squaredDifferenceAvx2(a + r * aStep, b + r * bStep, count);
            if (sum > limit)
                break;
        }
        return sum;
    }
    // Rows of up to 32 floats (a 7 x 7 patch of 4-float pixels is 28): each
    // eighth of a row has its own accumulator through all the rows, so the
    // additions of one row do not wait on each other; the sum so far is
    // folded after each row only for the early end.
    const std::size_t eighths = count / 8;
    // As count is a multiple of 4 here, a remainder is exactly 4: 28 floats make 3 eighths and one
    // quarter, read at offset 24.
    const bool quarter = count % 8 != 0;
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps(), acc2 = _mm256_setzero_ps(),
           acc3 = _mm256_setzero_ps();
    __m128 tail = _mm_setzero_ps();
    float sum = 0.0f;
    for (std::size_t r = 0; r < rows; ++r) {
        const float* pa = a + r * aStep;
        const float* pb = b + r * bStep;
        if (eighths > 0) {
            const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(pa), _mm256_loadu_ps(pb));
            acc0 = _mm256_fmadd_ps(d, d, acc0);
        }
        if (eighths > 1) {
            const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(pa + 8), _mm256_loadu_ps(pb + 8));
            acc1 = _mm256_fmadd_ps(d, d, acc1);
        }
        if (eighths > 2) {
            const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(pa + 16), _mm256_loadu_ps(pb + 16));
            acc2 = _mm256_fmadd_ps(d, d, acc2);
        }
        if (eighths > 3) {
            const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(pa + 24), _mm256_loadu_ps(pb + 24));
            acc3 = _mm256_fmadd_ps(d, d, acc3);
        }
        if (quarter) {
            const std::size_t at = eighths * 8;
            const __m128 d = _mm_sub_ps(_mm_loadu_ps(pa + at), _mm_loadu_ps(pb + at));
            tail = _mm_fmadd_ps(d, d, tail);
        }
        const __m256 wide = _mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3));
        // Assigned, not added: the accumulators already hold the rows so far, and adding would
        // count earlier rows again.
        sum = horizontalSum(
            _mm_add_ps(_mm_add_ps(_mm256_castps256_ps128(wide), _mm256_extractf128_ps(wide, 1)), tail));
        if (sum > limit)
            break;
    }
    return sum;
}

__attribute__((target("avx2,fma"))) float fold(__m256 v)
{
    return horizontalSum(_mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
}

__attribute__((target("avx2,fma"))) void colorSumsAvx2(const float* t, const float* s, std::size_t count,
                                                       ColorSums& sums)
{
    __m256 sumS = _mm256_setzero_ps(), sumSS = _mm256_setzero_ps(), sumT = _mm256_setzero_ps(),
           sumTT = _mm256_setzero_ps(), sumST = _mm256_setzero_ps();
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 vs = _mm256_loadu_ps(s + i);
        const __m256 vt = _mm256_loadu_ps(t + i);
        sumS = _mm256_add_ps(sumS, vs);
        sumSS = _mm256_fmadd_ps(vs, vs, sumSS);
        sumT = _mm256_add_ps(sumT, vt);
        sumTT = _mm256_fmadd_ps(vt, vt, sumTT);
        sumST = _mm256_fmadd_ps(vs, vt, sumST);
    }
    sums.s += fold(sumS);
    sums.ss += fold(sumSS);
    sums.t += fold(sumT);
    sums.tt += fold(sumTT);
    sums.st += fold(sumST);
    // Up to 7 floats remain; the SSE form takes four of them if it can and passes the rest to the
    // scalar form.
    colorSumsSse(t + i, s + i, count - i, sums);
}

#endif

} // namespace

PatchKernels patchKernels(SimdLevel level)
{
#ifdef VLMRPM_X86
    switch (level) {
    case SimdLevel::AVX2: return {squaredDifferenceAvx2, patchSquaredDifferenceAvx2, colorSumsAvx2};
    case SimdLevel::SSE: return {squaredDifferenceSse, patchSquaredDifferenceSse, colorSumsSse};
    case SimdLevel::Scalar: break;
    }
#else
    (void)level;
#endif
    // Reached for Scalar, for a value outside the enumeration, and in builds for processors
    // without the wide forms.
    return {squaredDifferenceScalar, patchSquaredDifferenceScalar, colorSumsScalar};
}

} // namespace Velmora::PM
