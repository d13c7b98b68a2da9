// Box blurs of fractional radius over float pixels in CPU memory, for
// drivers that rasterise on the processor: there one pass over memory with
// running sums beats any number of draws. The work is cut into bands for the
// engine's worker pool; the calling thread must be the pool's member 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorbex {

class worker_pool;

// Tightly packed rows of `channels` floats per pixel.
struct float_plane {
    float* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned channels = 0;
};

// The box of radius r (clamped below at 0, NaN counts as 0, and above at the
// line's length): the pixels within floor(r) weigh 1, the two at floor(r) + 1
// the fraction r - floor(r), all divided by 2r + 1. Beyond the ends the line
// tiles when `wrap`, else the end pixel repeats.
struct box_line {
    uint32_t inner = 0;    // floor(r)
    float fraction = 0.0f; // r - floor(r)
    double scale = 1.0;    // 1 / (2r + 1)
};
box_line box_line_of(float radius, uint32_t length);

// Whether this processor (and its operating system) runs AVX code.
bool processor_has_avx();

// Blurs `image` along x with radius rx, then along y with radius ry, through
// `scratch` (an image of the same size); the result is in `image`. Bands run
// on the first `jobs` members of the pool (the caller's share included).
// False when a value that is not finite entered a running sum: the image
// then holds no usable result.
// `wide` sums four doubles at a time, which needs AVX; the narrower form
// gives the same values.
bool separable_box_blur_cpu(worker_pool& pool, unsigned jobs, const float_plane& image, float* scratch, float rx,
                            float ry, bool wrapX, bool wrapY, bool wide = processor_has_avx());

} // namespace sorbex
