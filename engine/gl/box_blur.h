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
texture_view* reduce_rows(gl_render_context& render, unsigned levels, const texture_desc& target,
                          const pass_input& input, const float* transform);
texture_view* box_blur_large(gl_render_context& render, float radius, const texture_desc& target,
                             const pass_input& input, const float* transform, texture_view& reduced, unsigned levels,
                             uint32_t flags);
bool transformed_copy(gl_render_context& render, pass_target& target, const pass_input& input,
                      const float* transform);
bool weighted_copy(gl_render_context& render, pass_target& target, const pass_input& input, const float weights[2],
                   const float* transform);

} // namespace sorbex
