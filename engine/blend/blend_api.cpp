// The exported functions of a blending engine library: the flat interface's
// names bound to the blending engine, or straight to the engine's calls where
// the platform changes nothing. Built into the statically linked engine with
// hidden symbols and into the shared library with an export list.
#include "engine/api/SorbexEngine.h"

#include "engine/api/api_calls.h"
#include "engine/blend/blend_engine.h"

// The calls the blending engine takes over; every other export reaches the
// engine's call through the using-directive.
namespace api_routes {
using namespace sorbex;

static void api_get_current_version_impl(engine_version_record* record, uint32_t apiVersion)
{
    blend::get_version(record, apiVersion);
}

static void api_get_current_version(engine_version_record* record)
{
    blend::get_version(record, 0x10000);
}

static uint32_t api_context_init_impl(engine_context** out, void* device, uint32_t apiVersion, int32_t platform)
{
    return blend::context_init(out, device, apiVersion, platform);
}

static uint32_t api_context_init(engine_context** out, void* device)
{
    return blend::context_init(out, device, 0x10000, -1);
}

static uint32_t api_context_release(engine_context* context)
{
    return blend::context_release(context);
}

static uint32_t api_context_set_callback(engine_context* context, uint32_t slot, sorbex_callback function)
{
    return blend::context_set_callback(context, slot, function);
}

static uint32_t api_context_texture_release(engine_context* context, uint32_t* texture)
{
    return blend::context_texture_release(context, texture);
}

static uint32_t api_context_restore_states(engine_context* context)
{
    return blend::context_restore_states(context);
}

static uint32_t api_handle_init(engine_handle** out, engine_context* context, const void* binary, size_t size,
                                const resource_settings* settings)
{
    return blend::handle_init(out, context, binary, size, settings);
}

static uint32_t api_handle_release(engine_handle* handle)
{
    return blend::handle_release(handle);
}

static uint32_t api_handle_start(engine_handle* handle, uint32_t flags)
{
    return blend::handle_start(handle, flags);
}

static uint32_t api_handle_get_outputs(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t count,
                                       void* destination)
{
    return blend::handle_get_outputs(handle, flags, index, count, destination);
}

static uint32_t api_handle_transfer_cache(engine_handle* destination, engine_handle* source, const void* mapping)
{
    return blend::handle_transfer_cache(destination, source, mapping);
}

} // namespace api_routes

#include "engine/api/api_exports.inc"
