/*
 * Links the parts of the device to each other, sets them up on the current context and releases
 * them again, with the ready flag guarding restore and release.
 */
#include "engine/gl/gl_device.h"

namespace sorbex {

// Each part is reset before its pointers are filled in, as the reset would clear them. They point
// into the device itself, so it must stay at the same address afterwards.
uint32_t gl_device_setup(gl_device& device, engine_context& engine)
{
    device.state = gl_state_cache{};
    device.render = gl_render_context{};
    device.render.state = &device.state;
    device.render.engine = &engine;
    device.render.textures = &device.textures;
    device.render.programs = &device.programs;
    device.textures = texture_pool{};
    device.textures.render = &device.render;
    program_cache_init(device.programs, device.render);
    device.vertex_buffers = vertex_buffer_pool{};
    device.vertex_buffers.render = &device.render;
    if (gl_context_setup(device.state, device.render, 1) != 0)
        return 1;
    device.ready = true;
    return 0;
}

uint32_t gl_device_restore(gl_device& device)
{
    if (!device.ready)
        return 1;
    return gl_context_setup(device.state, device.render, 0);
}

void gl_device_release(gl_device& device)
{
    if (!device.ready)
        return;
    release_programs(device.programs);
    vertex_buffer_pool_clear(device.vertex_buffers);
    texture_pool_destroy(device.textures);
    gl_context_teardown(device.state);
    uniform_ring_destroy();
    device.ready = false;
}

} // namespace sorbex
