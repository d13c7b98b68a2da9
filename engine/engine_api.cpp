// The exported functions of the rendering engine library: the flat
// interface's names bound to the engine's calls.
#include "engine/SorbexEngine.h"

#include "engine/api_calls.h"

using namespace sorbex;

extern "C" {

SORBEX_API void sorbexGetCurrentVersionImpl(engine_version_record* record, uint32_t apiVersion)
{
    api_get_current_version_impl(record, apiVersion);
}

SORBEX_API void sorbexGetCurrentVersion(engine_version_record* record)
{
    api_get_current_version(record);
}

SORBEX_API uint32_t sorbexContextInitImpl(engine_context** out, void* device, uint32_t apiVersion, int32_t platform)
{
    return api_context_init_impl(out, device, apiVersion, platform);
}

SORBEX_API uint32_t sorbexContextInit(engine_context** out, void* device)
{
    return api_context_init(out, device);
}

SORBEX_API uint32_t sorbexContextRelease(engine_context* context)
{
    return api_context_release(context);
}

SORBEX_API uint32_t sorbexContextSetCallback(engine_context* context, uint32_t slot, sorbex_callback function)
{
    return api_context_set_callback(context, slot, function);
}

SORBEX_API uint32_t sorbexContextMemoryFree(engine_context* context, void* block)
{
    return api_context_memory_free(context, block);
}

SORBEX_API uint32_t sorbexContextTextureRelease(engine_context* context, uint32_t* texture)
{
    return api_context_texture_release(context, texture);
}

SORBEX_API uint32_t sorbexContextRestoreStates(engine_context* context)
{
    return api_context_restore_states(context);
}

SORBEX_API void*sorbexContextGetOpaqueGraphicsDevice(engine_context* context)
{
    return api_context_get_opaque_graphics_device(context);
}

SORBEX_API void sorbexContextJoinChildrenThread(engine_context* context)
{
    api_context_join_children_thread(context);
}

SORBEX_API uint32_t sorbexHandleInit(engine_handle** out, engine_context* context, const void* binary, size_t size,
                                     const resource_settings* settings)
{
    return api_handle_init(out, context, binary, size, settings);
}

SORBEX_API uint32_t sorbexHandleRelease(engine_handle* handle)
{
    return api_handle_release(handle);
}

SORBEX_API uint32_t sorbexHandlePushOutputs(engine_handle* handle, uint32_t flags, const uint32_t* list,
                                            uint32_t count, void* userData)
{
    return api_handle_push_outputs(handle, flags, list, count, userData);
}

SORBEX_API uint32_t sorbexHandlePushSetInput(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t type,
                                             const void* value, void* userData)
{
    return api_handle_push_set_input(handle, flags, index, type, value, userData);
}

SORBEX_API uint32_t sorbexHandleFlush(engine_handle* handle)
{
    return api_handle_flush(handle);
}

SORBEX_API uint32_t sorbexHandleStart(engine_handle* handle, uint32_t flags)
{
    return api_handle_start(handle, flags);
}

SORBEX_API uint32_t sorbexHandleStop(engine_handle* handle, uint32_t flags)
{
    return api_handle_stop(handle, flags);
}

SORBEX_API uint32_t sorbexHandleSwitchHard(engine_handle* handle, uint32_t flags, const resource_settings* settingsNow,
                                           const resource_settings* settingsLater, uint32_t delayMicroseconds)
{
    return api_handle_switch_hard(handle, flags, settingsNow, settingsLater, delayMicroseconds);
}

SORBEX_API uint32_t sorbexHandleGetState(engine_handle* handle, void** currentJobUserData, uint32_t* stateBits)
{
    return api_handle_get_state(handle, currentJobUserData, stateBits);
}

SORBEX_API uint32_t sorbexHandleGetOutputs(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t count,
                                           void* destination)
{
    return api_handle_get_outputs(handle, flags, index, count, destination);
}

SORBEX_API uint32_t sorbexHandleGetDesc(engine_handle* handle, handle_summary* summary)
{
    return api_handle_get_desc(handle, summary);
}

SORBEX_API uint32_t sorbexHandleGetOutputDesc(engine_handle* handle, uint32_t index, output_summary* summary)
{
    return api_handle_get_output_desc(handle, index, summary);
}

SORBEX_API uint32_t sorbexHandleGetInputDesc(engine_handle* handle, uint32_t index, input_summary* summary)
{
    return api_handle_get_input_desc(handle, index, summary);
}

SORBEX_API uint32_t sorbexHandleGetInputImageDesc(engine_handle* handle, uint32_t index,
                                                  image_input_summary* summary)
{
    return api_handle_get_input_image_desc(handle, index, summary);
}

SORBEX_API uint32_t sorbexHandleSyncSetLabel(engine_handle* handle, uint64_t label)
{
    return api_handle_sync_set_label(handle, label);
}

SORBEX_API uint32_t sorbexHandleSyncGetLabel(engine_handle* handle, uint64_t* label)
{
    return api_handle_sync_get_label(handle, label);
}

SORBEX_API engine_context*sorbexHandleGetParentContext(engine_handle* handle)
{
    return api_handle_get_parent_context(handle);
}

SORBEX_API uint32_t sorbexHandleTransferCache(engine_handle* destination, engine_handle* source,
                                              const void* mapping)
{
    return api_handle_transfer_cache(destination, source, mapping);
}

SORBEX_API uint32_t sorbexHandleSetUserData(engine_handle* handle, void* pointer)
{
    return api_handle_set_user_data(handle, pointer);
}

SORBEX_API uint32_t sorbexHandleGetUserData(engine_handle* handle, void** pointer)
{
    return api_handle_get_user_data(handle, pointer);
}

SORBEX_API uint32_t sorbexHandleSetMaxNodeSize(engine_handle* handle, uint32_t log2Width, uint32_t log2Height)
{
    return api_handle_set_max_node_size(handle, log2Width, log2Height);
}

} // extern "C"
