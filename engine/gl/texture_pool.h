// The pool of intermediate and output textures of one engine context, with
// uploads of CPU pixels and read-backs into CPU memory. Render thread only.
#pragma once

#include "engine/gl/gl_context.h"
#include "engine/gl/pixel_format.h"

#include <cstdint>

namespace sorbex {

struct texture_view;

struct sampler_cache {
    int32_t min_filter = 0;
    int32_t mag_filter = 0;
    int32_t wrap_s = 0;
    int32_t wrap_t = 0;
    int32_t base_level = 0;
    int32_t max_level = 0;
    float border[4] = {0, 0, 0, 0};
    // The texture's last level: samplers never reach past it, so a texture
    // without a full chain stays complete under mipmap filtering.
    int32_t level_limit = 1000;
};

struct gpu_texture {
    gpu_texture* next = nullptr;
    gpu_texture* prev = nullptr; // null while not on a bucket list
    bool listed = false;
    texture_view* views = nullptr;
    uint32_t key = 0;
    uint8_t occupancy = 0;
    texture_desc desc;
    uint32_t name = no_gl_name;
    uint8_t* memory = nullptr;
    sampler_cache sampler;
};

struct texture_view {
    gpu_texture* texture = nullptr;
    texture_view* prev = nullptr;
    texture_view* next = nullptr;
    uint8_t channel_mask = 0;
};

struct texture_pool {
    gl_render_context* render = nullptr;
    gpu_texture* buckets[16][16] = {};
    // Told before a new texture adds memory of a kind (0 main, 1 graphics),
    // so the handle rendering on this thread can make room within its
    // budget first; it may release other textures to the pool.
    void (*before_allocation)(void* owner, unsigned kind, uint64_t bytes) = nullptr;
    void* allocation_owner = nullptr;
};

// Channel request bit: the view must have a texture of its own.
constexpr unsigned channel_request_exclusive = 0x80;

uint32_t pool_key_of(const texture_desc& desc);
// Usage after the implied bits and the format's capabilities are added.
uint8_t effective_usage(const format_caps& caps, const texture_desc& desc);
bool is_cpu_only(uint8_t usage);
unsigned usable_channels(uint8_t format);
unsigned view_channel_count(const texture_view& view);

texture_view* texture_pool_acquire(texture_pool& pool, const texture_desc& desc, unsigned channelRequest,
                                   texture_view* const* exclusions, unsigned exclusionCount);
void texture_pool_release(texture_pool& pool, texture_view* view);
void texture_pool_purge(texture_pool& pool);
void texture_pool_destroy(texture_pool& pool);
// The OpenGL texture now belongs to the API user, and the context keeps no
// binding of it; returns its name.
uint32_t texture_hand_over(texture_pool& pool, texture_view* view);

void texture_create(gpu_texture& texture, gl_render_context& render, const texture_desc& desc);
void texture_upload_level(gpu_texture& texture, const void* pixels, const pixel_region& source, unsigned level);
texture_view* texture_upload(gl_render_context& render, uint8_t usage, const void* pixels, const pixel_region& region,
                             unsigned channelMask);
texture_view* texture_copy_to_gpu(gl_render_context& render, uint8_t usage, const texture_view& source);
// Reads level 0 of a GPU texture (the view's channels) into CPU pixels.
void texture_read_back(gl_render_context& render, const texture_view& view, void* destination,
                       const pixel_region& destinationRegion, unsigned destinationMask);

// Pixels of an output delivered in CPU memory; the memory is the engine's
// (alignment 16) and goes to the API user with the output.
struct cpu_image_output {
    uint8_t log2_width = 0;
    uint8_t log2_height = 0;
    uint8_t format = 0;
    void* memory = nullptr;
    size_t bytes = 0;
};

// The delivered format of an output: 8-bit and 16-bit stay, half and float
// become float; four channels when all are asked for (mask 15), else one.
uint8_t output_delivery_format(uint8_t format, unsigned outputMask);
// Reads level 0 of the view into fresh engine memory; false when memory runs
// out.
bool output_read_back(gl_render_context& render, const texture_view& view, unsigned outputMask,
                      cpu_image_output& output);

} // namespace sorbex
