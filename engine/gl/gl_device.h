// The OpenGL back end embedded in the engine context: state cache, render
// context, texture pool and program cache, set up on the host's current
// context and torn down in dependency order.
#pragma once

#include "engine/gl/gl_context.h"
#include "engine/gl/programs.h"
#include "engine/gl/texture_pool.h"
#include "engine/gl/vertex_buffers.h"

#include <cstdint>

namespace sorbex {

struct gl_device {
    gl_state_cache state;
    gl_render_context render;
    texture_pool textures;
    program_cache programs;
    vertex_buffer_pool vertex_buffers;
    bool ready = false;
};

// First set-up on the current context; 0 on success, 1 on failure (nothing
// is left created then).
uint32_t gl_device_setup(gl_device& device, engine_context& engine);
// The restore part of the set-up; 0 on success.
uint32_t gl_device_restore(gl_device& device);
// Releases programs, vertex buffers, textures, framebuffer, vertex array and uniform ring.
void gl_device_release(gl_device& device);

} // namespace sorbex
