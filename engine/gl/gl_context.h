// The engine's OpenGL back end on the host's current context: first set-up and
// restore, the format capability table and the cache through which every pass
// changes OpenGL state (render thread only; no lock).
#pragma once

#include "engine/gl/pixel_format.h"

#include <cstdint>

struct engine_context;

namespace sorbex {

struct texture_pool;
struct program_cache;
struct vertex_buffer_pool;
struct gl_render_context;

constexpr uint32_t blend_key_none = 0xFFFF88;
constexpr uint32_t no_gl_name = 0xFFFFFFFFu;

struct gl_state_cache {
    gl_render_context* render = nullptr;
    int32_t max_texture_level = 0;
    uint32_t framebuffer = no_gl_name;
    int32_t viewport_width = -1;
    int32_t viewport_height = -1;
    uint32_t colour_mask = 15;
    uint32_t scissor_enabled = 0;
    int32_t scissor[4] = {0, 0, 0, 0};
    uint32_t blending_enabled = 0;
    uint32_t current_program = no_gl_name;
    uint32_t active_texture_unit = 0;
    // The highest unit made active (from 0), and the texture attached to
    // the framebuffer: what state_forget_texture looks through.
    uint32_t highest_texture_unit = 0;
    uint32_t attached_texture = no_gl_name;
    uint32_t vertex_array = no_gl_name;
    uint32_t bound_vertex_array = 0;
};

// One byte of usage_bits per uncompressed format class, index component x 4 +
// channel index (0: one, 1: two, 2: four channels).
struct format_caps {
    uint8_t bytes[16] = {};
};

constexpr uint8_t block_format_caps = 0xDA;

struct gl_render_context {
    gl_state_cache* state = nullptr;
    uint32_t blend_key = blend_key_none;
    format_caps caps;
    texture_pool* textures = nullptr;
    program_cache* programs = nullptr;
    engine_context* engine = nullptr;
    uint64_t cached_cpu_bytes = 0;
    uint64_t cached_gpu_bytes = 0;
    // Level-0 bytes of pooled textures that have a user, CPU-only and GPU.
    uint64_t in_use_cpu_bytes = 0;
    uint64_t in_use_gpu_bytes = 0;
    // The driver draws on the processor: passes that have a CPU form where
    // that wins use it.
    bool cpu_rasteriser = false;
};

// Index into format_caps of an uncompressed format, or -1.
int format_caps_index(uint8_t format);
// The capability byte of a format (0xDA for block formats, 0 when unknown).
uint8_t caps_of(const format_caps& caps, uint8_t format);

// Adapter information read from the current context: the PCI vendor id when
// the driver reports it, else 0.
uint32_t adapter_vendor_id();
// Whether a GL_RENDERER string names one of Mesa's rasterisers that run on
// the processor; false for null.
bool renderer_rasterises_on_cpu(const char* renderer);

// Fills the table from the OpenGL internal-format query; 0 on success.
uint32_t probe_format_caps(format_caps& caps);
// Adjusts a probed table: 16-bit blending follows the four-channel format,
// the vendor rule for 0x10DE adapters, and no two-channel GPU formats beyond
// 8-bit.
void finish_format_caps(format_caps& caps, uint32_t vendorId);

// The format to use for a texture request, or 0 when there is none.
uint8_t pick_supported_format(const format_caps& caps, const texture_desc& desc);

// floor(log2(value)) capped at 14; values below 1 give 0.
int32_t max_texture_level_for(int32_t maxTextureSize);

// Version check of a GL_VERSION text; hasExtensions says whether both the
// uniform-buffer and buffer-storage extensions are present.
bool version_supported(const char* version, bool hasExtensions);

// 0 on success, 1 on failure. first != 0 is the first set-up of the context.
uint32_t gl_context_setup(gl_state_cache& state, gl_render_context& render, uint32_t first);
// Deletes the framebuffer and vertex array of the engine.
void gl_context_teardown(gl_state_cache& state);

// State changes, each sent to OpenGL only when it differs from the cache.
void state_viewport(gl_state_cache& state, int32_t width, int32_t height);
void state_colour_mask(gl_state_cache& state, uint32_t mask);
void state_scissor(gl_state_cache& state, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void state_use_program(gl_state_cache& state, uint32_t program);
void state_active_texture(gl_state_cache& state, uint32_t unit);
// Detaches the texture from the framebuffer and unbinds it from every unit
// that has it bound. A texture handed to the host is deleted in another
// context of the share group, and the driver frees it only once no context
// holds it: this context, which may render nothing more for long, would.
void state_forget_texture(gl_state_cache& state, uint32_t name);
void state_blend_off(gl_state_cache& state);

} // namespace sorbex
