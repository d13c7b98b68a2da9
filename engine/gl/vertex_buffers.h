// Pooled vertex buffers (each with its vertex array) for the passes that draw
// geometry, kept in 32 size buckets. Render thread only.
#pragma once

#include <cstdint>

namespace sorbex {

struct gl_render_context;

struct vertex_buffer {
    vertex_buffer* next = nullptr;
    uint32_t vertex_array = 0;
    uint32_t buffer = 0;
    uint64_t size = 0;
    uint32_t bucket = 0;
    uint32_t count = 0;
    uint32_t stride = 0;
};

struct vertex_buffer_pool {
    gl_render_context* render = nullptr;
    vertex_buffer* buckets[32] = {};
    // Told before a new buffer adds graphics memory (kind 1), as the texture
    // pool tells its own, so the handle rendering on this thread can make
    // room within its budget first.
    void (*before_allocation)(void* owner, unsigned kind, uint64_t bytes) = nullptr;
    void* allocation_owner = nullptr;
};

// floor(log2 bytes), plus 1 when the next power of two wastes less than a
// quarter of it.
unsigned vertex_bucket_of(uint64_t bytes);

// A buffer of at least count x stride bytes, bound to GL_ARRAY_BUFFER when
// new; null when bytes is 0 or memory runs out.
vertex_buffer* vertex_buffer_acquire(vertex_buffer_pool& pool, uint32_t count, uint32_t stride);
// Puts a buffer back into its bucket for reuse.
void vertex_buffer_release(vertex_buffer_pool& pool, vertex_buffer* buffer);
void vertex_buffer_pool_clear(vertex_buffer_pool& pool);

} // namespace sorbex
