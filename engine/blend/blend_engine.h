// The blending engines, built on the OpenGL engine: the same flat interface,
// reporting the "blend" platform, rendering on a private headless OpenGL
// context on the caller's thread (a render on the engine's own thread is not
// offered), and handing image outputs back as pixel records in memory.
// Image inputs are taken as pixel records or as textures of the caller's
// context, which are read back. One engine per library copy, like the
// context it wraps; its calls are serialised by one lock.
#pragma once

#include "engine/blend/SorbexBlend.h"

#include <cstdint>

namespace sorbex::blend {

void get_version(engine_version_record* record, uint32_t apiVersion);

uint32_t context_init(engine_context** out, void* device, uint32_t apiVersion, int32_t platform);
uint32_t context_release(engine_context* context);
uint32_t context_set_callback(engine_context* context, uint32_t slot, sorbex_callback function);
// Frees the pixels of an output record; 16 for a record without pixels or
// of another platform.
uint32_t context_texture_release(engine_context* context, uint32_t* texture);
uint32_t context_restore_states(engine_context* context);

uint32_t handle_init(engine_handle** out, engine_context* context, const void* binary, size_t size,
                     const resource_settings* settings);
uint32_t handle_release(engine_handle* handle);
uint32_t handle_start(engine_handle* handle, uint32_t flags);
// Image outputs go to `destination` as an array of SorbexTexture records.
uint32_t handle_get_outputs(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t count,
                            void* destination);
uint32_t handle_transfer_cache(engine_handle* destination, engine_handle* source, const void* mapping);

} // namespace sorbex::blend
