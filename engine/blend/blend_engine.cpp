#include "engine/blend/blend_engine.h"

#include "engine/api/api_calls.h"
#include "engine/blend/blend_gl.h"
#include "engine/blend/blend_images.h"
#include "engine/api/engine_constants.h"
#include "engine/handle/engine_context.h"
#include "engine/handle/engine_handle.h"
#include "engine/passes/input_image_pass.h"

#include <epoxy/gl.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace sorbex::blend {

namespace {

const char platform_name[] = "blend";

// A host image input lent to the image input pass as a record naming a
// texture of the current (private) context, or, when the host's record could
// not be read, as one the pass fails its node for (the reason already
// written). The input's value slot points at the lease's record between the
// lock and unlock callbacks and gets the host's record back afterwards.
struct input_lease {
    uint32_t record = 0; // the texture record lent: its name alone
    uint32_t name = 0;
    bool used = false;
    const void** slot = nullptr;
    const void* original = nullptr;
};

struct blend_engine {
    std::recursive_mutex lock;
    private_context gl;
    sorbex_callback host[SORBEX_CALLBACK_SLOTS] = {};
    // Lock and unlock pair up inside one node pass, so one lease is live at
    // a time; the rest is margin.
    std::array<input_lease, 8> leases;
};

blend_engine& engine()
{
    static blend_engine instance;
    return instance;
}

// Runs `call` with the private context current when the context has a
// graphics device; 19 when it cannot be made current.
template <typename Call>
uint32_t on_device(const engine_context* context, Call&& call)
{
    blend_engine& e = engine();
    if (!context || context->no_graphics_device || !e.gl.valid()) {
        std::lock_guard<std::recursive_mutex> guard(e.lock);
        return call();
    }
    const context_scope scope(e.lock, e.gl);
    if (!scope.ok())
        return SORBEX_GRAPHICS_FAILED;
    return call();
}

// Host callbacks called while the engine renders: the host's function, then
// the private context made current again in case the host switched.
template <uint32_t Slot, typename Function, typename... Args>
void forward(Args... args)
{
    if (const auto host = reinterpret_cast<Function>(engine().host[Slot]))
        host(args...);
    context_scope::reassert();
}

sorbex_callback forwarder(uint32_t slot)
{
    switch (slot) {
    case 0: return reinterpret_cast<sorbex_callback>(&forward<0, sorbex_progress_callback, engine_handle*, uint32_t, uint32_t>);
    case 2: return reinterpret_cast<sorbex_callback>(&forward<2, sorbex_output_callback, engine_handle*, uint32_t, void*>);
    case 3: return reinterpret_cast<sorbex_callback>(&forward<3, sorbex_budget_callback, engine_handle*, uint32_t>);
    case 4: return reinterpret_cast<sorbex_callback>(&forward<4, sorbex_job_done_callback, engine_handle*, void*>);
    case 11:
        return reinterpret_cast<sorbex_callback>(
            &forward<11, sorbex_host_cache_callback, engine_handle*, uint32_t, uint32_t, void*, size_t>);
    case 12:
        return reinterpret_cast<sorbex_callback>(
            &forward<12, sorbex_gpu_work_callback, engine_handle*, void*, uint32_t, uint32_t>);
    case 13:
        return reinterpret_cast<sorbex_callback>(
            &forward<13, sorbex_image_failure_callback, engine_handle*, void*, const char*>);
    default: return nullptr;
    }
}

void lock_input(engine_handle* handle, void* jobUserData, uint32_t input, const void** value, uint32_t* request)
{
    blend_engine& e = engine();
    if (const auto host = reinterpret_cast<sorbex_image_lock_callback>(e.host[9]))
        host(handle, jobUserData, input, value, request);
    context_scope::reassert();
    if (!value || !*value)
        return;
    input_lease* lease = nullptr;
    for (input_lease& l : e.leases)
        if (!l.used) {
            lease = &l;
            break;
        }
    if (!lease) {
        // Out of leases the host's record must not reach the pass, which
        // would take its first bytes for a texture name: the input reads
        // as transparent black this time.
        if (const auto unlock = reinterpret_cast<sorbex_image_unlock_callback>(e.host[10]))
            unlock(handle, jobUserData, input, *value);
        context_scope::reassert();
        *value = nullptr;
        return;
    }
    lease->used = true;
    lease->slot = value;
    lease->original = *value;
    std::string why;
    // The push said what the host's record holds, and so how much of it is
    // the host's to read: a texture name alone, or a pixel record.
    lease->name = image_input_holds_pixels(*handle, input) ? upload_pixels(*value, why)
                                                           : upload_host_texture(*value, why);
    lease->record = lease->name;
    if (lease->name) {
        handle->image_lock = image_lock_outcome::engine_texture;
    } else {
        report_unreadable_image_input(handle, jobUserData, input, why.c_str());
        handle->image_lock = image_lock_outcome::refused;
    }
    *value = &lease->record;
}

void unlock_input(engine_handle* handle, void* jobUserData, uint32_t input, const void* value)
{
    blend_engine& e = engine();
    const void* hostValue = value;
    for (input_lease& l : e.leases) {
        if (!l.used || &l.record != value)
            continue;
        if (l.name) {
            GLuint name = l.name;
            glDeleteTextures(1, &name);
        }
        *l.slot = l.original;
        hostValue = l.original;
        l = input_lease{};
        break;
    }
    if (const auto host = reinterpret_cast<sorbex_image_unlock_callback>(e.host[10]))
        host(handle, jobUserData, input, hostValue);
    context_scope::reassert();
}

void install_callbacks(engine_context& context)
{
    blend_engine& e = engine();
    for (auto& slot : e.host)
        slot = nullptr;
    for (input_lease& l : e.leases)
        l = input_lease{};
    context.callbacks[9] = reinterpret_cast<sorbex_callback>(&lock_input);
    context.callbacks[10] = reinterpret_cast<sorbex_callback>(&unlock_input);
}

// The output index a GetOutputs call names (by index or by uid).
uint32_t output_index(const engine_handle& handle, uint32_t flags, uint32_t index)
{
    if (!(flags & SORBEX_OUTPUTS_BY_UID))
        return index;
    for (uint32_t i = 0; i < handle.binary.output_count; ++i)
        if (handle.binary.output(i).uid == index)
            return i;
    return index;
}

} // namespace

void get_version(engine_version_record* record, uint32_t apiVersion)
{
    api_fill_version(record, apiVersion, SORBEX_PLATFORM_BLEND, platform_name);
}

uint32_t context_init(engine_context** out, void* device, uint32_t apiVersion, int32_t platform)
{
    if (!out)
        return SORBEX_INVALID_ARGUMENT;
    if (apiVersion < 0x10000 || apiVersion > 0x1FFFF)
        return SORBEX_UNSUPPORTED_API_VERSION;
    if (platform != -1 && platform != int32_t(SORBEX_PLATFORM_BLEND))
        return SORBEX_UNSUPPORTED_PLATFORM;
    blend_engine& e = engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    if (is_engine_context(&context_instance()))
        return SORBEX_CONTEXT_IN_USE;
    uint32_t result = SORBEX_OK;
    if (!device) {
        result = api_context_init_impl(out, nullptr, apiVersion, -1);
    } else {
        // The device's platform data says nothing to an engine that draws
        // into its own context; only its presence asks for graphics.
        if (!e.gl.create())
            return SORBEX_GRAPHICS_FAILED;
        const context_scope scope(e.lock, e.gl);
        result = scope.ok() ? api_context_init_impl(out, device, apiVersion, -1) : uint32_t(SORBEX_GRAPHICS_FAILED);
    }
    if (result != SORBEX_OK) {
        e.gl.destroy();
        return result;
    }
    // Binaries linked for this platform, and those linked for the OpenGL
    // engine it renders with.
    (*out)->binary_platforms |= uint64_t(1) << SORBEX_PLATFORM_BLEND;
    install_callbacks(**out);
    return SORBEX_OK;
}

uint32_t context_release(engine_context* context)
{
    blend_engine& e = engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    if (!is_engine_context(context))
        return SORBEX_BAD_CONTEXT;
    const uint32_t result = on_device(context, [&] { return api_context_release(context); });
    // Destroyed once no longer current anywhere.
    e.gl.destroy();
    for (auto& slot : e.host)
        slot = nullptr;
    return result;
}

uint32_t context_set_callback(engine_context* context, uint32_t slot, sorbex_callback function)
{
    blend_engine& e = engine();
    std::lock_guard<std::recursive_mutex> guard(e.lock);
    if (!is_engine_context(context))
        return SORBEX_BAD_CONTEXT;
    if (slot >= SORBEX_CALLBACK_SLOTS)
        return SORBEX_INVALID_ARGUMENT;
    e.host[slot] = function;
    if (slot == 9 || slot == 10)
        return SORBEX_OK;
    const sorbex_callback forwarding = forwarder(slot);
    context->callbacks[slot] = function && forwarding ? forwarding : function;
    return SORBEX_OK;
}

uint32_t context_texture_release(engine_context* context, uint32_t* texture)
{
    if (!is_engine_context(context))
        return SORBEX_BAD_CONTEXT;
    auto* record = reinterpret_cast<SorbexTexture*>(texture);
    // A record of another platform holds a texture name, not memory of ours.
    if (!record || record->platform != SORBEX_PLATFORM_BLEND || !record->pixels)
        return SORBEX_INVALID_ARGUMENT;
    engine_release(*context, record->pixels);
    record->pixels = nullptr;
    return SORBEX_OK;
}

uint32_t context_restore_states(engine_context* context)
{
    if (!is_engine_context(context))
        return SORBEX_BAD_CONTEXT;
    if (context->no_graphics_device)
        return SORBEX_NO_GRAPHICS_DEVICE;
    return on_device(context, [&] { return api_context_restore_states(context); });
}

uint32_t handle_init(engine_handle** out, engine_context* context, const void* binary, size_t size,
                     const resource_settings* settings)
{
    const engine_context* device = is_engine_context(context) ? context : nullptr;
    return on_device(device, [&] { return api_handle_init(out, context, binary, size, settings); });
}

uint32_t handle_release(engine_handle* handle)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    return on_device(handle->context, [&] { return api_handle_release(handle); });
}

uint32_t handle_start(engine_handle* handle, uint32_t flags)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    if (handle->context->no_graphics_device)
        return SORBEX_NO_GRAPHICS_DEVICE;
    if (flags & SORBEX_START_OWN_THREAD)
        return SORBEX_INVALID_ARGUMENT;
    return on_device(handle->context, [&] { return api_handle_start(handle, flags); });
}

uint32_t handle_get_outputs(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t count,
                            void* destination)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    if (flags & SORBEX_READ_NUMERIC)
        return api_handle_get_outputs(handle, flags, index, count, destination);
    // Checked before anything is sized by the count.
    if (!(flags & SORBEX_OUTPUTS_BY_UID) && uint64_t(index) + count > handle->binary.output_count)
        return SORBEX_INDEX_OUT_OF_RANGE;
    return on_device(handle->context, [&]() -> uint32_t {
        const uint32_t wanted = (flags & SORBEX_OUTPUTS_BY_UID) ? 1 : count;
        std::vector<uint32_t> names(wanted ? wanted : 1, 0);
        const uint32_t result =
            api_handle_get_outputs(handle, flags, index, count, destination ? names.data() : nullptr);
        if (result != SORBEX_OK)
            return result;
        auto* records = static_cast<SorbexTexture*>(destination);
        const uint32_t first = output_index(*handle, flags, index);
        uint32_t filled = 0;
        for (uint32_t i = 0; i < wanted; ++i) {
            if (filled == i &&
                read_output(*handle->context, names[i], handle->binary.output(first + i).api_pixel_format,
                            records[i]))
                ++filled;
            GLuint name = names[i];
            glDeleteTextures(1, &name);
        }
        if (filled == wanted)
            return SORBEX_OK;
        // All or nothing: the records already filled give their pixels back.
        for (uint32_t i = 0; i < filled; ++i) {
            engine_release(*handle->context, records[i].pixels);
            records[i].pixels = nullptr;
        }
        return uint32_t(SORBEX_GRAPHICS_FAILED);
    });
}

uint32_t handle_transfer_cache(engine_handle* destination, engine_handle* source, const void* mapping)
{
    const engine_context* context = destination ? destination->context : nullptr;
    return on_device(context, [&] { return api_handle_transfer_cache(destination, source, mapping); });
}

} // namespace sorbex::blend
