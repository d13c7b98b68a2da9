/*
 * Vertex buffers are handed out from size buckets and come back to them, so OpenGL objects are
 * created only when no pooled buffer of the right bucket is large enough. Acquire unlinks a
 * fitting buffer or makes a new one, release links it back, and clear deletes what lies in the
 * buckets, leaving buffers still in use alone. Each move also shifts the buffer's size between the
 * context's in-use and cached byte counters.
 */
#include "engine/gl/vertex_buffers.h"

#include "engine/handle/engine_context.h"

#include <epoxy/gl.h>

namespace sorbex {

namespace {

void subtract(uint64_t& counter, uint64_t bytes)
{
    counter = counter > bytes ? counter - bytes : 0;
}

} // namespace

unsigned vertex_bucket_of(uint64_t bytes)
{
    if (bytes == 0)
        return 0;
    unsigned d = 0;
    while ((uint64_t(1) << (d + 1)) <= bytes)
        ++d;
    // 1000 bytes first give 9, but 1024 - 1000 = 24 is under 256, so the bucket becomes 10; 700
    // bytes stay in 9, since 324 is not.
    if (d >= 1 && (uint64_t(1) << (d + 1)) - bytes < (uint64_t(1) << (d - 1)))
        ++d;
    return d < 31 ? d : 31;
}

vertex_buffer* vertex_buffer_acquire(vertex_buffer_pool& pool, uint32_t count, uint32_t stride)
{
    gl_render_context& render = *pool.render;
    const uint64_t bytes = uint64_t(count) * stride;
    if (bytes == 0)
        return nullptr;
    const unsigned d = vertex_bucket_of(bytes);
    vertex_buffer* found = nullptr;
    // One bucket mixes sizes: 512 and 700 bytes are allocated as they are and both land in bucket
    // 9, so each buffer's own size is checked. Walking by link pointer lets a match be unlinked at
    // the head or further on.
    for (vertex_buffer** link = &pool.buckets[d]; *link; link = &(*link)->next) {
        if ((*link)->size >= bytes) {
            found = *link;
            *link = found->next;
            found->next = nullptr;
            subtract(render.cached_gpu_bytes, found->size);
            render.in_use_gpu_bytes += found->size;
            break;
        }
    }
    if (!found) {
        const uint64_t power = uint64_t(1) << d;
        const uint64_t size = power > bytes ? power : bytes;
        if (pool.before_allocation)
            pool.before_allocation(pool.allocation_owner, 1u, size);
        // Allocated before any OpenGL object is made, so running out of memory here leaves nothing
        // to delete.
        found = engine_new<vertex_buffer>(*render.engine);
        if (!found)
            return nullptr;
        found->size = size;
        found->bucket = d;
        GLuint name = 0;
        glGenVertexArrays(1, &name);
        found->vertex_array = name;
        glGenBuffers(1, &name);
        found->buffer = name;
        glBindBuffer(GL_ARRAY_BUFFER, found->buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(found->size), nullptr, GL_DYNAMIC_DRAW);
        render.in_use_gpu_bytes += found->size;
    }
    found->count = count;
    found->stride = stride;
    return found;
}

void vertex_buffer_release(vertex_buffer_pool& pool, vertex_buffer* buffer)
{
    if (!buffer)
        return;
    gl_render_context& render = *pool.render;
    subtract(render.in_use_gpu_bytes, buffer->size);
    render.cached_gpu_bytes += buffer->size;
    buffer->next = pool.buckets[buffer->bucket];
    pool.buckets[buffer->bucket] = buffer;
}

void vertex_buffer_pool_clear(vertex_buffer_pool& pool)
{
    for (vertex_buffer*& head : pool.buckets) {
        while (head) {
            vertex_buffer* buffer = head;
            head = buffer->next;
            GLuint name = buffer->vertex_array;
            glDeleteVertexArrays(1, &name);
            name = buffer->buffer;
            glDeleteBuffers(1, &name);
            subtract(pool.render->cached_gpu_bytes, buffer->size);
            engine_delete(*pool.render->engine, buffer);
        }
    }
}

} // namespace sorbex
