// The engine's process-wide state: the host's callbacks, the worker pool, the
// memory accounting shared by all handles and the list of live handles. There
// is one per process; init and release must not race with other engine calls.
#pragma once

#include "engine/api/SorbexEngine.h"
#include "engine/api/engine_constants.h"
#include "engine/gl/gl_device.h"
#include "engine/gl/graph_program_cache.h"
#include "engine/threads/parallel_section.h"
#include "engine/threads/small_object_pool.h"
#include "engine/threads/worker_pool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace sorbex {

struct render_job;

// What one evaluation step of an output job does; installed by the node
// scheduler. Returns true when the job is finished.
using evaluation_step_fn = bool (*)(engine_handle* handle, render_job* job);

} // namespace sorbex

struct engine_context {
    std::atomic<uint32_t> in_use{0};
    sorbex_callback callbacks[SORBEX_CALLBACK_SLOTS] = {};
    engine_handle* handles = nullptr;
    uint32_t no_graphics_device = 0;
    uint64_t worker_count = 0;
    uint32_t api_version = 0;
    // Platforms (bit n for platform n) of the linked binaries handles accept;
    // an engine built on this one may read binaries stamped with its own.
    uint64_t binary_platforms = uint64_t(1) << sorbex::engine_platform;
    void* opaque_device = nullptr;
    // Memory held by the context for all handles, by kind (0 main, 1 graphics).
    uint64_t shared_usage[2] = {0, 0};
    sorbex::small_object_pool small_objects;
    sorbex::worker_pool pool;
    // Shared by the CPU passes that split their element loops (one at a time,
    // on the rendering thread).
    sorbex::parallel_section parallel;
    sorbex::evaluation_step_fn evaluation_step = nullptr;
    // The OpenGL back end; set up only for a context made with a device.
    sorbex::gl_device gl;
    // Pixel processors' programs from linked binaries; entries live in
    // small_objects.
    sorbex::graph_program_cache graph_programs;
    // Held while a handle renders or frees results: the state cache, texture
    // pool, program cache, uniform ring, worker pool and shared usage are
    // the context's, so handles of one context render one at a time.
    // Recursive, so that a callback may render another handle on the same
    // thread.
    std::recursive_mutex render_lock;
};

namespace sorbex {

// The one context slot of the process.
engine_context& context_instance();
bool is_engine_context(const engine_context* context);

// Physical processor cores available to the process (never 0 on a working
// machine); falls back to the affinity mask when the topology is unreadable.
uint64_t count_processor_cores();
// min(cores, 32): the pool has this many workers plus the rendering thread.
uint64_t worker_count_for(uint64_t cores);

uint32_t context_init(engine_context** out, void* device, uint32_t apiVersion, int32_t platform);
uint32_t context_release(engine_context* context);
void context_join_children(engine_context& context);

// Every engine allocation goes through callback slot 5 (and release through
// slot 6) when the host set them, else through the platform's aligned
// allocation.
void* engine_allocate(const engine_context& context, size_t size, size_t alignment);
void engine_release(const engine_context& context, void* block);

template <typename T, typename... Args>
T* engine_new(const engine_context& context, Args&&... args)
{
    void* block = engine_allocate(context, sizeof(T), alignof(T) < 8 ? 8 : alignof(T));
    if (!block)
        return nullptr;
    return new (block) T(std::forward<Args>(args)...);
}

template <typename T>
void engine_delete(const engine_context& context, T* object)
{
    if (!object)
        return;
    object->~T();
    engine_release(context, object);
}

} // namespace sorbex
