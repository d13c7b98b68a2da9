// One-directional box blurs along texture v of fractional radius, and copies
// of an input through a coordinate transform. Render thread only.
#pragma once

#include "engine/gl/pass_blocks.h"

namespace sorbex {

struct pass_input {
    sampler_desc sampler;
    uint32_t target = 0x0DE1; // GL_TEXTURE_2D
    uint32_t unit = 0;
    gl_state_cache* state = nullptr;
    texture_view* view = nullptr;
    float channels[4] = {0, 0, 0, 1};
};

// Offset of the side taps of the small blur, in v: (c / (c + 1) + 1) / 2^h.
float small_blur_offset(float radius, unsigned log2Height);

// Flag of box_blur: the image tiles along v, so rows beyond one edge come
// from the other; without it rows beyond the edges repeat the edge row.
constexpr uint32_t box_blur_wrap_rows = 2;

// Levels of the row pyramid for a radius above 2: min(h, floor(log2(2r - 2)))
// with r = ceil(radius).
unsigned box_blur_levels(float radius, unsigned log2Height);

// Radius up to 2 in one pass, larger radii from a row pyramid; null when a
// pass fails.
texture_view* box_blur(gl_render_context& render, float radius, const texture_desc& target, const pass_input& input,
                       const float* transform, uint32_t flags);
texture_view* box_blur_small(gl_render_context& render, float radius, const texture_desc& target,
                             const pass_input& input, const float* transform, float offsetV);
// A row pyramid of `levels` levels in one target of the descriptor's size:
// level i (averages of 2^i rows) in the 2^(h-i) rows after level i - 1.
// Without the sampled bit in the descriptor, levels after the first are made
// on the CPU.
texture_view* reduce_rows(gl_render_context& render, unsigned levels, const texture_desc& target,
                          const pass_input& input, const float* transform);
// Makes levels 2 to `levels` of a pyramid whose level 1 is drawn, on the
// CPU, and uploads the whole pyramid as a new sampled texture; the given
// pyramid is released either way. Null when a step fails.
texture_view* reduce_rows_cpu(gl_render_context& render, unsigned levels, texture_view* pyramid);
texture_view* box_blur_large(gl_render_context& render, float radius, const texture_desc& target,
                             const pass_input& input, const float* transform, texture_view& reduced, unsigned levels,
                             uint32_t flags);
// One box blur along v read from `source` (the input itself, or its row
// pyramid of `levels` levels), for the shear blurs whose image tiles in
// some directions only. type holds the tiling bits of the image (bit 0 along
// v, bit 1 across): with both set rows wrap around and each wrap moves u by
// edgeParam; type 2 leaves rows beyond the edges out; other types repeat the
// edge rows. A non-zero edgeValue draws only the rows within reach of one
// edge (top when positive, bottom when negative) and there sums only the
// rows beyond it: for type 2, whose image tiles along v, the rows that come
// round from the other edge (in the same column, the caller moves it by the
// shear), for other types the repeated edge row. The rest of the target is
// cleared to zero.
texture_view* box_blur_band(gl_render_context& render, float radius, const texture_desc& target,
                            const pass_input& input, texture_view& source, unsigned levels, uint32_t type,
                            float edgeParam, float edgeValue);
// Blurs the input into results[index]; type 2 also gives one edge band, in
// results[3] (top) when index + (edgeParam > 0) is 1, else in results[2]
// (bottom). False when a pass fails; the slots written by this call are then
// released and null.
bool box_blur_two_sided(gl_render_context& render, texture_view* results[4], unsigned index, float radius,
                        const texture_desc& target, const pass_input& input, unsigned levels, uint32_t type,
                        float edgeParam);
bool transformed_copy(gl_render_context& render, pass_target& target, const pass_input& input,
                      const float* transform);
// A copy through a shear (`transform`, rows moving by weights[0] per unit
// of v about the centre row) re-anchored by weights[1] = +1 or -1: the
// target's point moves along u by -weights[1] x |weights[0]| / 2 first.
bool weighted_copy(gl_render_context& render, pass_target& target, const pass_input& input, const float weights[2],
                   const float* transform);

} // namespace sorbex
