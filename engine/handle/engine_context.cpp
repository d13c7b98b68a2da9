/*
 * Keeps the process's single engine context, takes it through init and release, and supplies the
 * allocation functions behind it. context_init claims the static object through in_use, resets its
 * fields, starts the worker pool and sets up OpenGL if a device was given; context_release tears
 * this down and clears in_use last. The pool and small_objects allocate through pool_allocate and
 * pool_release, which lead back to engine_allocate and engine_release, so the host's callbacks
 * apply to them as well.
 */
#include "engine/handle/engine_context.h"

#include "engine/schedule/node_scheduler.h"

#include <dirent.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace sorbex {

namespace {

engine_context g_context;

void* pool_allocate(void* owner, size_t size, size_t alignment)
{
    return engine_allocate(*static_cast<engine_context*>(owner), size, alignment < 8 ? 8 : alignment);
}

void pool_release(void* owner, void* block)
{
    engine_release(*static_cast<engine_context*>(owner), block);
}

bool read_int_file(const char* path, long& value)
{
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    const bool ok = std::fscanf(file, "%ld", &value) == 1;
    std::fclose(file);
    return ok;
}

void start_pool(engine_context& context)
{
    pool_allocator allocator;
    allocator.allocate = pool_allocate;
    allocator.release = pool_release;
    allocator.owner = &context;
    context.pool.start(unsigned(context.worker_count + 1), allocator);
}

} // namespace

engine_context& context_instance()
{
    return g_context;
}

// The address is compared first, so a foreign pointer is rejected without being dereferenced.
bool is_engine_context(const engine_context* context)
{
    return context == &g_context && g_context.in_use.load(std::memory_order_acquire) == 1;
}

uint64_t count_processor_cores()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // If the affinity can't be read, only processor 0 is assumed, so the result is 1.
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) {
        CPU_ZERO(&mask);
        CPU_SET(0, &mask);
    }
    // Count distinct physical cores among the processors the process may use;
    // hyper-threads of one core count once.
    std::set<std::pair<long, long>> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &mask))
            continue;
        char path[128];
        long package = 0, core = 0;
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/topology/physical_package_id", cpu);
        const bool havePackage = read_int_file(path, package);
        std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/topology/core_id", cpu);
        if (!havePackage || !read_int_file(path, core))
            return uint64_t(CPU_COUNT(&mask));
        // Core ids can repeat in different packages, so the pair is the key. Four cores with two
        // hyper-threads each give eight processors but four entries, and the result is 4.
        cores.insert({package, core});
    }
    return cores.empty() ? uint64_t(CPU_COUNT(&mask)) : uint64_t(cores.size());
}

uint64_t worker_count_for(uint64_t cores)
{
    return cores < 32 ? cores : 32;
}

void* engine_allocate(const engine_context& context, size_t size, size_t alignment)
{
    if (alignment < 8)
        alignment = 8;
    // The host's callback gets the size as requested, which may be zero and need not be a multiple
    // of the alignment.
    if (context.callbacks[5])
        return reinterpret_cast<sorbex_allocate_callback>(context.callbacks[5])(size, alignment);
    // A zero size becomes one alignment unit, so that null means failure. With alignment 16, a
    // request for 20 bytes is rounded up to 32.
    if (size == 0)
        size = alignment;
    // aligned_alloc wants a size that is a multiple of the alignment.
    size = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, size);
}

void engine_release(const engine_context& context, void* block)
{
    if (!block)
        return;
    if (context.callbacks[6]) {
        reinterpret_cast<sorbex_release_callback>(context.callbacks[6])(block);
        return;
    }
    std::free(block);
}

uint32_t context_init(engine_context** out, void* device, uint32_t apiVersion, int32_t platform)
{
    if (!out)
        return SORBEX_INVALID_ARGUMENT;
    // The upper half of the version must be 1: 0x10003 passes and 0x20000 does not.
    if (apiVersion < 0x10000 || apiVersion > 0x1FFFF)
        return SORBEX_UNSUPPORTED_API_VERSION;
    if (platform != -1 && platform != int32_t(engine_platform))
        return SORBEX_UNSUPPORTED_PLATFORM;
    engine_context& context = g_context;
    // The exchange claims the slot in one step, so two calls can't both find it free. From here
    // on, a failure must give the slot back.
    if (context.in_use.exchange(1, std::memory_order_acq_rel) == 1)
        return SORBEX_CONTEXT_IN_USE;

    context.no_graphics_device = 0;
    context.handles = nullptr;
    // Cleared before the allocators and the pool are set up, so no callback left from an earlier
    // init is used.
    for (auto& slot : context.callbacks)
        slot = nullptr;
    context.worker_count = worker_count_for(count_processor_cores());
    context.shared_usage[0] = context.shared_usage[1] = 0;
    context.opaque_device = nullptr;
    context.small_objects.set_allocator(pool_allocate, pool_release, &context);
    context.graph_programs = graph_program_cache{};
    start_pool(context);
    context.api_version = apiVersion;
    context.binary_platforms = uint64_t(1) << engine_platform;
    context.evaluation_step = nullptr;

    if (!device) {
        context.no_graphics_device = 1;
        *out = &context;
        return SORBEX_OK;
    }
    // context_release accepts the context here because in_use is already 1, and it frees the slot
    // for another attempt.
    if (gl_device_setup(context.gl, context) != 0) {
        context.no_graphics_device = 1;
        context_release(&context);
        return SORBEX_GRAPHICS_FAILED;
    }
    context.evaluation_step = evaluation_step;
    *out = &context;
    return SORBEX_OK;
}

uint32_t context_release(engine_context* context)
{
    if (!is_engine_context(context))
        return SORBEX_BAD_CONTEXT;
    context->pool.stop();
    // The cache entries live in small_objects, so they must go before release_all frees that
    // memory.
    graph_program_cache_clear(context->graph_programs, context->small_objects);
    gl_device_release(context->gl);
    context->small_objects.release_all();
    context->in_use.store(0, std::memory_order_release);
    return SORBEX_OK;
}

// Restarts a running pool with the same worker count and allocator; a pool that isn't started
// stays that way.
void context_join_children(engine_context& context)
{
    if (!context.pool.started())
        return;
    context.pool.stop();
    start_pool(context);
}

} // namespace sorbex
