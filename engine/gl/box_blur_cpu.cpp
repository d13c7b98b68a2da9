/*
 * Blurs float images in CPU memory with a box of fractional radius, in two passes of running sums.
 * separable_box_blur_cpu describes the row pass, from the image to scratch, and then the column
 * pass, from scratch back to the image. run_bands cuts a pass into bands, hands them to the pool
 * and waits, so the columns start on finished rows. Both passes follow one scheme: output the sum
 * plus the two end pixels weighted by the fraction, then add the pixel entering the box and take
 * off the one leaving. Bands share one atomic flag for sums that are not finite.
 */
#include "engine/gl/box_blur_cpu.h"

#include "engine/threads/cpu_features.h"
#include "engine/threads/worker_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace sorbex {

namespace {

// Sizes the array in run_bands and caps its job count, since a band's index is also the number of
// the pool member it goes to.
constexpr unsigned max_blur_jobs = worker_pool::max_members;

// Where pixel k of a line of n lands once the ends tile or repeat.
inline uint32_t line_index(int64_t k, uint32_t n, bool wrap)
{
    // The remainder takes the sign of k, so a negative one is moved up by n: for n = 8, k = -1 and
    // k = -9 both give 7, and k = 8 gives 0. Without wrap, -1 gives 0 and 8 gives 7. n must not be
    // 0.
    if (wrap) {
        const int64_t m = k % int64_t(n);
        return uint32_t(m < 0 ? m + n : m);
    }
    return uint32_t(std::clamp<int64_t>(k, 0, int64_t(n) - 1));
}

// One band of a pass: lines [first, end) of the pass's direction.
struct blur_band {
    // The column pass needs source and target to be different buffers: it still reads rows above
    // the one it is writing.
    const float* source = nullptr;
    float* target = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned channels = 0;
    box_line box;
    bool wrap = false;
    bool wide = false; // AVX
    // Counts rows in the row pass, but single floats of a row in the column pass.
    uint32_t first = 0;
    uint32_t end = 0;
    // Set when a running sum met a value that is not finite: a sum that
    // subtracts an infinity leaves a NaN behind it, so the result is not
    // the box filter's.
    std::atomic<bool>* not_finite = nullptr;
};

#if defined(__SSE2__)
// The running sum along one extended row of four-channel pixels, the four
// channels side by side in two pairs of doubles.
void walk_four_channels(const float* E, size_t far, uint32_t n, double* acc, double f, double s, float* out)
{
    // On entry acc is the sum of the box centred on pixel 0, while E starts at pixel -w - 1. The
    // final sum goes back to acc for the caller's finite test.
    __m128d lo = _mm_loadu_pd(acc), hi = _mm_loadu_pd(acc + 2);
    const __m128d fraction = _mm_set1_pd(f), scale = _mm_set1_pd(s);
    for (uint32_t x = 0; x < n; ++x) {
        // For w = 2, far is 24 floats: at x = 0, `at` is pixel -3, at + far is pixel 3 and at + 4
        // is pixel -2, the first of the five pixels of full weight.
        const float* at = E + size_t(x) * 4;
        const __m128 before = _mm_loadu_ps(at);
        const __m128 after = _mm_loadu_ps(at + far);
        const __m128 leaving = _mm_loadu_ps(at + 4);
        const __m128d afterLo = _mm_cvtps_pd(after), afterHi = _mm_cvtps_pd(_mm_movehl_ps(after, after));
        __m128d sumLo = lo, sumHi = hi;
        // With a whole radius the end pixels have no weight. Skipping them also avoids 0 x
        // infinity, which would be a NaN.
        if (f > 0.0) {
            sumLo = _mm_add_pd(sumLo, _mm_mul_pd(fraction, _mm_add_pd(_mm_cvtps_pd(before), afterLo)));
            sumHi = _mm_add_pd(sumHi,
                               _mm_mul_pd(fraction, _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(before, before)), afterHi)));
        }
        const __m128 lowOut = _mm_cvtpd_ps(_mm_mul_pd(sumLo, scale));
        const __m128 highOut = _mm_cvtpd_ps(_mm_mul_pd(sumHi, scale));
        _mm_storeu_ps(out + size_t(x) * 4, _mm_movelh_ps(lowOut, highOut));
        // Moves the box on to x + 1. The weighted ends went into sumLo and sumHi only, so they
        // never build up in the running sum.
        lo = _mm_add_pd(lo, _mm_sub_pd(afterLo, _mm_cvtps_pd(leaving)));
        hi = _mm_add_pd(hi, _mm_sub_pd(afterHi, _mm_cvtps_pd(_mm_movehl_ps(leaving, leaving))));
    }
    _mm_storeu_pd(acc, lo);
    _mm_storeu_pd(acc + 2, hi);
}

// One row step of the column pass over `count` floats: out = (acc + f x
// (before + after)) x s, then acc moves on by after - leaving.
void step_columns(double* acc, const float* before, const float* after, const float* leaving, float* out,
                  uint32_t count, double f, double s)
{
    const __m128d fraction = _mm_set1_pd(f), scale = _mm_set1_pd(s);
    uint32_t j = 0;
    // Up to three floats are left for the loop below: a count of 6 is 4 here and 2 there.
    for (; j + 4 <= count; j += 4) {
        const __m128 a = _mm_loadu_ps(after + j);
        const __m128 l = _mm_loadu_ps(leaving + j);
        const __m128d aLo = _mm_cvtps_pd(a), aHi = _mm_cvtps_pd(_mm_movehl_ps(a, a));
        __m128d lo = _mm_loadu_pd(acc + j), hi = _mm_loadu_pd(acc + j + 2);
        __m128d sumLo = lo, sumHi = hi;
        if (f > 0.0) {
            const __m128 b = _mm_loadu_ps(before + j);
            sumLo = _mm_add_pd(sumLo, _mm_mul_pd(fraction, _mm_add_pd(_mm_cvtps_pd(b), aLo)));
            sumHi = _mm_add_pd(sumHi, _mm_mul_pd(fraction, _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(b, b)), aHi)));
        }
        _mm_storeu_ps(out + j, _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(sumLo, scale)),
                                             _mm_cvtpd_ps(_mm_mul_pd(sumHi, scale))));
        lo = _mm_add_pd(lo, _mm_sub_pd(aLo, _mm_cvtps_pd(l)));
        hi = _mm_add_pd(hi, _mm_sub_pd(aHi, _mm_cvtps_pd(_mm_movehl_ps(l, l))));
        _mm_storeu_pd(acc + j, lo);
        _mm_storeu_pd(acc + j + 2, hi);
    }
    for (; j < count; ++j) {
        const double ends = f > 0.0 ? f * (double(before[j]) + double(after[j])) : 0.0;
        out[j] = float((acc[j] + ends) * s);
        acc[j] += double(after[j]) - double(leaving[j]);
    }
}

// The same two walks four doubles at a time, for processors with AVX; the
// arithmetic is the same, so the results are too.
__attribute__((target("avx"))) void walk_four_channels_avx(const float* E, size_t far, uint32_t n, double* acc,
                                                           double f, double s, float* out)
{
    // Reached only when the band's `wide` is set, which separable_box_blur_cpu does after asking
    // processor_has_avx; elsewhere these instructions would stop the program.
    __m256d sum4 = _mm256_loadu_pd(acc);
    const __m256d fraction = _mm256_set1_pd(f), scale = _mm256_set1_pd(s);
    for (uint32_t x = 0; x < n; ++x) {
        const float* at = E + size_t(x) * 4;
        const __m256d after = _mm256_cvtps_pd(_mm_loadu_ps(at + far));
        __m256d total = sum4;
        if (f > 0.0)
            total = _mm256_add_pd(total, _mm256_mul_pd(fraction, _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(at)), after)));
        _mm_storeu_ps(out + size_t(x) * 4, _mm256_cvtpd_ps(_mm256_mul_pd(total, scale)));
        sum4 = _mm256_add_pd(sum4, _mm256_sub_pd(after, _mm256_cvtps_pd(_mm_loadu_ps(at + 4))));
    }
    _mm256_storeu_pd(acc, sum4);
}

__attribute__((target("avx"))) void step_columns_avx(double* acc, const float* before, const float* after,
                                                     const float* leaving, float* out, uint32_t count, double f,
                                                     double s)
{
    const __m256d fraction = _mm256_set1_pd(f), scale = _mm256_set1_pd(s);
    uint32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(after + j));
        const __m256d sum4 = _mm256_loadu_pd(acc + j);
        __m256d total = sum4;
        if (f > 0.0)
            total = _mm256_add_pd(total, _mm256_mul_pd(fraction, _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(before + j)), a)));
        _mm_storeu_ps(out + j, _mm256_cvtpd_ps(_mm256_mul_pd(total, scale)));
        _mm256_storeu_pd(acc + j, _mm256_add_pd(sum4, _mm256_sub_pd(a, _mm256_cvtps_pd(_mm_loadu_ps(leaving + j)))));
    }
    for (; j < count; ++j) {
        const double ends = f > 0.0 ? f * (double(before[j]) + double(after[j])) : 0.0;
        out[j] = float((acc[j] + ends) * s);
        acc[j] += double(after[j]) - double(leaving[j]);
    }
}

#else
// For builds without SSE2: one float at a time, with the arithmetic of the remainder loops above.
void step_columns(double* acc, const float* before, const float* after, const float* leaving, float* out,
                  uint32_t count, double f, double s)
{
    for (uint32_t j = 0; j < count; ++j) {
        const double ends = f > 0.0 ? f * (double(before[j]) + double(after[j])) : 0.0;
        out[j] = float((acc[j] + ends) * s);
        acc[j] += double(after[j]) - double(leaving[j]);
    }
}
#endif

// Rows [first, end) blurred along x. Each row is first laid out with its
// ends extended, so that the running sum walks it without index checks.
template <unsigned C>
void blur_rows(const blur_band& band, unsigned channels)
{
    // A non-zero C makes the channel count a compile-time constant for the inner loops; C = 0
    // takes it from the argument.
    const unsigned c = C ? C : channels;
    const uint32_t n = band.width;
    const uint32_t w = band.box.inner;
    const double f = band.box.fraction;
    const double s = band.box.scale;
    // Holds pixels -w - 1 to n + w, with pixel p at index p + w + 1. For n = 8 and w = 2 that is
    // 14 pixels, and pixel 0 sits at index 3.
    const size_t extended = size_t(n) + 2 * size_t(w) + 2;
    std::vector<float> line(extended * c);
    std::vector<double> acc(c);
    bool finite = true;
    for (uint32_t y = band.first; y < band.end; ++y) {
        const float* row = band.source + size_t(y) * n * c;
        float* out = band.target + size_t(y) * n * c;
        // The row itself, then what lies beyond its two ends.
        std::copy(row, row + size_t(n) * c, line.data() + (size_t(w) + 1) * c);
        for (size_t e = 0; e <= w; ++e) {
            const float* p = row + size_t(line_index(int64_t(e) - int64_t(w) - 1, n, band.wrap)) * c;
            std::copy(p, p + c, line.data() + e * c);
        }
        for (size_t e = size_t(w) + 1 + n; e < extended; ++e) {
            const float* p = row + size_t(line_index(int64_t(e) - int64_t(w) - 1, n, band.wrap)) * c;
            std::copy(p, p + c, line.data() + e * c);
        }
        const float* E = line.data();
        for (unsigned k = 0; k < c; ++k) {
            double sum = 0.0;
            // Indices 1 to 2w + 1 are pixels -w to w, the full-weight box around pixel 0. Index 0
            // is the left end pixel, which counts only by the fraction.
            for (size_t e = 1; e <= 2 * size_t(w) + 1; ++e)
                sum += E[e * c + k];
            acc[k] = sum;
        }
        const size_t far = (2 * size_t(w) + 2) * c;
#if defined(__SSE2__)
        if (c == 4) {
            if (band.wide)
                walk_four_channels_avx(E, far, n, acc.data(), f, s, out);
            else
                walk_four_channels(E, far, n, acc.data(), f, s, out);
            // Testing the last sum is enough: an infinity or NaN cannot be subtracted out again,
            // and in the course of the walk every pixel of the row enters the sum.
            for (unsigned k = 0; k < c; ++k)
                finite = finite && std::isfinite(acc[k]);
            continue;
        }
#endif
        for (uint32_t x = 0; x < n; ++x) {
            const float* at = E + size_t(x) * c;
            for (unsigned k = 0; k < c; ++k) {
                const double ends = f > 0.0 ? f * (double(at[k]) + double(at[far + k])) : 0.0;
                out[size_t(x) * c + k] = float((acc[k] + ends) * s);
                acc[k] += double(at[far + k]) - double(at[c + k]);
            }
        }
        for (unsigned k = 0; k < c; ++k)
            finite = finite && std::isfinite(acc[k]);
    }
    // Relaxed order suffices, as the flag guards no other data and is read after run_bands has
    // waited for its bands.
    if (!finite)
        band.not_finite->store(true, std::memory_order_relaxed);
}

// Columns [first, end) of the row's floats (pixel x channel) blurred along y,
// a whole band of them per row step.
void blur_columns(const blur_band& band)
{
    const uint32_t n = band.height;
    const size_t pitch = size_t(band.width) * band.channels;
    // Signed, because box.inner is unsigned and -w has to be negative below.
    const int64_t w = band.box.inner;
    const double f = band.box.fraction;
    const double s = band.box.scale;
    const uint32_t count = band.end - band.first;
    // Start of the band within source row k. Rows beyond the image are resolved here once per row,
    // so this pass needs no extended copy.
    auto row = [&](int64_t k) { return band.source + size_t(line_index(k, n, band.wrap)) * pitch + band.first; };
    std::vector<double> acc(count, 0.0);
    // One sum for each float column, starting with the box around row 0. With the radius at its
    // limit w equals n, and rows count more than once.
    for (int64_t k = -w; k <= w; ++k) {
        const float* r = row(k);
        for (uint32_t j = 0; j < count; ++j)
            acc[j] += r[j];
    }
    for (uint32_t y = 0; y < n; ++y) {
        const float* before = row(int64_t(y) - w - 1);
        const float* after = row(int64_t(y) + w + 1);
        const float* leaving = row(int64_t(y) - w);
        float* out = band.target + size_t(y) * pitch + band.first;
#if defined(__SSE2__)
        if (band.wide) {
            step_columns_avx(acc.data(), before, after, leaving, out, count, f, s);
            continue;
        }
#endif
        step_columns(acc.data(), before, after, leaving, out, count, f, s);
    }
    bool finite = true;
    for (double a : acc)
        finite = finite && std::isfinite(a);
    if (!finite)
        band.not_finite->store(true, std::memory_order_relaxed);
}

void rows_job(pool_item* item)
{
    // Points into the array on run_bands' stack, which lives until the wait at its end is over.
    const blur_band& band = *static_cast<const blur_band*>(item->argument);
    switch (band.channels) {
    case 4: blur_rows<4>(band, 4); break;
    case 1: blur_rows<1>(band, 1); break;
    default: blur_rows<0>(band, band.channels); break;
    }
}

void columns_job(pool_item* item) { blur_columns(*static_cast<const blur_band*>(item->argument)); }

// Cuts [0, total) into at most `jobs` bands (multiples of `step`, which
// keeps column bands on whole pixels) and runs them on the pool.
void run_bands(worker_pool& pool, unsigned jobs, blur_band prototype, uint32_t total, uint32_t step,
               void (*job)(pool_item*))
{
    // A remainder of this division would stay unblurred, so step must divide total.
    const uint32_t units = total / step;
    // No more jobs than units, so that no band is empty, but one job even when total is 0.
    jobs = std::clamp(jobs, 1u, std::min(max_blur_jobs, std::max(units, 1u)));
    std::array<blur_band, max_blur_jobs> bands;
    for (unsigned i = 0; i < jobs; ++i) {
        bands[i] = prototype;
        // Neighbouring bands use the same bound, so there is no gap or overlap: 10 units for 4
        // jobs are cut at 0, 2, 5, 7 and 10. The product needs 64 bits.
        bands[i].first = uint32_t(uint64_t(units) * i / jobs) * step;
        bands[i].end = uint32_t(uint64_t(units) * (i + 1) / jobs) * step;
    }
    // Members above 0 first, so that they start while the caller queues.
    for (unsigned i = jobs; i-- > 0;) {
        pool_item* item = pool.started() ? pool.get_item(i) : nullptr;
        // Without a started pool or a free item the band runs right here, so the pass is complete
        // either way.
        if (!item) {
            pool_item local;
            local.argument = &bands[i];
            job(&local);
            continue;
        }
        item->function = job;
        item->argument = &bands[i];
        pool.submit(item);
    }
    if (pool.started())
        pool.help_and_wait();
}

} // namespace

bool processor_has_avx()
{
#if defined(__SSE2__)
    static const bool avx = (cpu_feature_bits() & cpu_avx) != 0;
    return avx;
#else
    return false;
#endif
}

box_line box_line_of(float radius, uint32_t length)
{
    float r = radius > 0.0f ? radius : 0.0f; // also NaN
    // Bounds the extended line to 3n + 2 pixels and keeps an infinite radius out of the conversion
    // to uint32_t.
    r = std::min(r, float(length));
    box_line line;
    line.inner = uint32_t(std::floor(r));
    line.fraction = r - std::floor(r);
    // The inverse of the total weight: r = 2.25 gives inner 2, fraction 0.25 and 5 x 1 + 2 x 0.25
    // = 5.5 = 2r + 1, so a constant image keeps its value.
    line.scale = 1.0 / (2.0 * double(r) + 1.0);
    return line;
}

bool separable_box_blur_cpu(worker_pool& pool, unsigned jobs, const float_plane& image, float* scratch, float rx,
                            float ry, bool wrapX, bool wrapY, bool wide)
{
    std::atomic<bool> notFinite{false};
    blur_band across;
    across.source = image.pixels;
    across.target = scratch;
    across.width = image.width;
    across.height = image.height;
    across.channels = image.channels;
    across.box = box_line_of(rx, image.width);
    across.wrap = wrapX;
    across.wide = wide && processor_has_avx();
    across.not_finite = &notFinite;
    run_bands(pool, jobs, across, image.height, 1, rows_job);
    // The image still holds its input at this point, since the first pass wrote only to scratch.
    if (notFinite.load())
        return false;

    blur_band down = across;
    down.source = scratch;
    down.target = image.pixels;
    down.box = box_line_of(ry, image.height);
    down.wrap = wrapY;
    // Bands of whole pixels, at least 16 floats wide so that neighbouring
    // bands do not share a cache line's worth of work.
    const uint32_t step = std::max(16u, image.channels);
    const uint32_t floats = image.width * image.channels;
    // The step has to divide `floats`, which image.channels does by construction. A width of 100
    // with 4 channels gives 400 floats in steps of 16; a width of 101 gives 404, which leaves 4
    // over, so the step falls back to 4.
    run_bands(pool, jobs, down, floats, floats % step == 0 ? step : image.channels, columns_job);
    return !notFinite.load();
}

} // namespace sorbex
