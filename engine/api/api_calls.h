// The calls behind every export of the flat interface, with its argument
// checks and result codes, shared by the libraries built on this engine: each
// exports them under the interface's names and adds what its platform needs.
#pragma once

#include "engine/api/SorbexEngine.h"

namespace sorbex {

// The version record as the interface's version asks for it, naming the
// library's platform.
void api_fill_version(engine_version_record* record, uint32_t apiVersion, uint32_t platform, const char* platformName);
// The caller's `apiVersion` is a parameter here, while the next call takes the record alone.
// Neither returns a result code.
void api_get_current_version_impl(engine_version_record* record, uint32_t apiVersion);
void api_get_current_version(engine_version_record* record);
// The return value is taken by the result code, so the context comes back through `out`. Version
// and platform are explicit arguments here, unlike in the shorter call below.
uint32_t api_context_init_impl(engine_context** out, void* device, uint32_t apiVersion, int32_t platform);
uint32_t api_context_init(engine_context** out, void* device);
uint32_t api_context_release(engine_context* context);
uint32_t api_context_set_callback(engine_context* context, uint32_t slot, sorbex_callback function);
uint32_t api_context_memory_free(engine_context* context, void* block);
// The texture is passed by address, not by value, so the caller needs a variable that holds it.
uint32_t api_context_texture_release(engine_context* context, uint32_t* texture);
uint32_t api_context_restore_states(engine_context* context);
// Returns the pointer itself, which leaves no room for a result code.
void* api_context_get_opaque_graphics_device(engine_context* context);
void api_context_join_children_thread(engine_context* context);
// `size` has to come from the caller, because the header of a linked binary as parse_binary reads
// it holds no total length.
uint32_t api_handle_init(engine_handle** out, engine_context* context, const void* binary, size_t size,
                         const resource_settings* settings);
uint32_t api_handle_release(engine_handle* handle);
uint32_t api_handle_push_outputs(engine_handle* handle, uint32_t flags, const uint32_t* list,
                                 uint32_t count, void* userData);
// `value` is untyped, so `type` is the argument that says how to read it.
uint32_t api_handle_push_set_input(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t type,
                                   const void* value, void* userData);
uint32_t api_handle_flush(engine_handle* handle);
uint32_t api_handle_start(engine_handle* handle, uint32_t flags);
uint32_t api_handle_stop(engine_handle* handle, uint32_t flags);
// The delay is in microseconds: 1500 means 1.5 ms.
uint32_t api_handle_switch_hard(engine_handle* handle, uint32_t flags, const resource_settings* settingsNow,
                                const resource_settings* settingsLater, uint32_t delayMicroseconds);
uint32_t api_handle_get_state(engine_handle* handle, void** currentJobUserData, uint32_t* stateBits);
// No byte size accompanies `destination`, so the call cannot compare its room with what `count`
// asks for.
uint32_t api_handle_get_outputs(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t count,
                                void* destination);
uint32_t api_handle_get_desc(engine_handle* handle, handle_summary* summary);
uint32_t api_handle_get_output_desc(engine_handle* handle, uint32_t index, output_summary* summary);
uint32_t api_handle_get_input_desc(engine_handle* handle, uint32_t index, input_summary* summary);
uint32_t api_handle_get_input_image_desc(engine_handle* handle, uint32_t index,
                                         image_input_summary* summary);
uint32_t api_handle_sync_set_label(engine_handle* handle, uint64_t label);
uint32_t api_handle_sync_get_label(engine_handle* handle, uint64_t* label);
engine_context* api_handle_get_parent_context(engine_handle* handle);
// The destination comes first, as in memcpy. Both handles have the same type, so the compiler does
// not notice swapped arguments.
uint32_t api_handle_transfer_cache(engine_handle* destination, engine_handle* source,
                                   const void* mapping);
uint32_t api_handle_set_user_data(engine_handle* handle, void* pointer);
uint32_t api_handle_get_user_data(engine_handle* handle, void** pointer);
// Both limits are exponents: 11 and 10 stand for 2048 by 1024.
uint32_t api_handle_set_max_node_size(engine_handle* handle, uint32_t log2Width, uint32_t log2Height);

} // namespace sorbex
