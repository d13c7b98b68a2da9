// The pieces every GPU pass is built from: the pass target, sampler
// application, the full-screen triangle and the copy pass through which
// format and channel changes go. Render thread only.
#pragma once

#include "engine/gl/texture_pool.h"

#include <cstdint>

namespace sorbex {

struct sampler_desc {
    uint8_t wrap = 0;     // bit 0 repeat u, bit 1 repeat v, bit 2 border colour
    uint8_t filter = 0;   // low nibble linear magnification, high nibble linear minification
    uint8_t mip_mode = 0; // 0 nearest level, 1 linear between levels, 2 no mipmapping
    uint8_t level = 255;  // 255 all levels, else only that level
    float border[4] = {0, 0, 0, 0};
};

const sampler_desc& default_sampler();
const sampler_desc& copy_sampler();

struct pass_target {
    gl_render_context* render = nullptr;
    gpu_texture* texture = nullptr;
    texture_view* view = nullptr;
    uint8_t colour_mask = 0;
    texture_desc requested;
    int32_t scissor[4] = {0, 0, 0, 0}; // y1 == 0: no scissor
    uint32_t flags = 0;
};

constexpr uint32_t target_attached = 1;
constexpr uint32_t target_skip_mips = 2;

// Attaches a texture to colour attachment 0 of the engine framebuffer.
void state_bind_framebuffer_texture(gl_state_cache& state, uint32_t texture);

bool acquire_pass_target(pass_target& target, gl_render_context& render, const texture_desc& requested,
                         texture_view* const* exclusions, unsigned exclusionCount);
void bind_target(pass_target& target);
void finish_target(pass_target& target);
void apply_sampler(uint32_t glTarget, const sampler_desc& sampler, sampler_cache& cache);
void draw_triangle(gl_state_cache& state);
// transform: nine floats (three rows) or null; sampler may be null.
bool draw_copy_pass(gl_render_context& render, pass_target& target, gpu_texture& source, unsigned sourceMask,
                    const float* transform, const sampler_desc* sampler);
texture_view* copy_to_new_target(gl_render_context& render, const texture_desc& requested, gpu_texture& source,
                                 unsigned sourceMask);
texture_view* ensure_usage(gl_render_context& render, uint8_t wanted, texture_view& view);
// A texture of the destination's channel count and type drawn from the view
// when a direct read cannot give it; null when none is needed.
texture_view* convert_for_read_back(gl_render_context& render, const texture_view& view,
                                    const pixel_region& destination, unsigned destinationMask);

// Draws a 1 x 1 copy between two textures of the pool. The driver keeps the
// last draw's framebuffer and textures in its own state until the context
// draws again, and llvmpipe frees a texture only once no context's state
// holds it: after a job, the host's outputs are deleted in another context
// of the share group while this one may idle for long.
void park_context(gl_render_context& render);

// The channel vector of a remapping copy.
void remap_channel_vector(unsigned sourceMask, unsigned targetMask, float out[4]);

} // namespace sorbex
