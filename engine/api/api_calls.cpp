// The flat interface's calls: argument checks and result codes, delegating
// the work to the engine's internals. Nothing throws across this boundary.
#include "engine/api/api_calls.h"

#include "engine/schedule/cache_transfer.h"
#include "engine/handle/command_queue.h"
#include "engine/handle/engine_context.h"
#include "engine/handle/engine_handle.h"
#include "engine/handle/render_loop.h"

#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

namespace sorbex {

namespace {

// The version record stores pointers to these arrays, not copies. They have static storage, so the
// strings stay readable after the call returns, and a caller must not free them.
const char platform_name[] = "OpenGL 3.x";
const char empty_tag[] = "";
const char build_date[] = "Dec 19 2019";

// Valid indexes run from 0 to output_count - 1, so a binary with no outputs refuses index 0 too.
bool has_output_index(const engine_handle* h, uint32_t index) { return index < h->binary.output_count; }

// Takes queue_lock itself, so it must not be called with that mutex already held. The answer is a
// snapshot: the lock is released on return, and the handle may start or stop afterwards.
bool is_running(engine_handle* h)
{
    std::lock_guard<std::mutex> guard(h->queue_lock);
    return (h->state_bits & state_running) != 0;
}

} // namespace


// Writes only the fields that the caller's API version covers. With 0x10000 it stops at
// buildIdentifier, 0x10001 adds platformAgain and engineApiVersion, and 0x10008 adds binaryFormat
// as well. Fields beyond the caller's version keep whatever the caller had in them, so a record
// allocated without them is not overrun.
void api_fill_version(engine_version_record* record, uint32_t apiVersion, uint32_t platform, const char* platformName)
{
    if (!record)
        return;
    record->platform = platform;
    record->platformName = platformName;
    record->major = 7;
    record->minor = 2;
    record->patch = 8;
    record->tag = empty_tag;
    record->buildDate = build_date;
    record->buildIdentifier = 0x325BB244u;
    if (apiVersion >= 0x10001) {
        record->platformAgain = platform;
        record->engineApiVersion = engine_api_version;
    }
    if (apiVersion >= 0x10008)
        record->binaryFormat = binary_format_number;
}

void api_get_current_version_impl(engine_version_record* record, uint32_t apiVersion)
{
    api_fill_version(record, apiVersion, engine_platform, platform_name);
}

void api_get_current_version(engine_version_record* record)
{
    // 0x10000 is below both version thresholds, so this call never touches the last three fields
    // of the record.
    api_get_current_version_impl(record, 0x10000);
}

uint32_t api_context_init_impl(engine_context** out, void* device, uint32_t apiVersion, int32_t platform)
{
    return context_init(out, device, apiVersion, platform);
}

uint32_t api_context_init(engine_context** out, void* device)
{
    return context_init(out, device, 0x10000, -1);
}

uint32_t api_context_release(engine_context* context)
{
    return context_release(context);
}

// Slots 0 to 13 are accepted. The pointer replaces the previous one without a check of its
// signature, so the caller must match the signature of the slot. A null clears the slot, and for
// slot 7 that makes api_handle_start refuse an own-thread start.
uint32_t api_context_set_callback(engine_context* context, uint32_t slot, sorbex_callback function)
{
    if (!is_engine_context(context))
        return SORBEX_BAD_CONTEXT;
    if (slot >= SORBEX_CALLBACK_SLOTS)
        return SORBEX_INVALID_ARGUMENT;
    context->callbacks[slot] = function;
    return SORBEX_OK;
}

uint32_t api_context_memory_free(engine_context* context, void* block)
{
    if (!is_engine_context(context))
        return SORBEX_BAD_CONTEXT;
    engine_release(*context, block);
    return SORBEX_OK;
}

uint32_t api_context_texture_release(engine_context* context, uint32_t* texture)
{
    if (!is_engine_context(context))
        return SORBEX_BAD_CONTEXT;
    if (!texture || *texture == 0)
        return SORBEX_INVALID_ARGUMENT;
    if (context->no_graphics_device)
        return SORBEX_NO_GRAPHICS_DEVICE;
    // Deletes in whichever OpenGL context is current on the calling thread, so the host must have
    // the right one current. The caller's variable is then zeroed, and a second call with it
    // returns 16 instead of deleting a name that OpenGL may have reused.
    glDeleteTextures(1, texture);
    *texture = 0;
    return SORBEX_OK;
}

uint32_t api_context_restore_states(engine_context* context)
{
    if (!is_engine_context(context))
        return SORBEX_BAD_CONTEXT;
    if (context->no_graphics_device)
        return SORBEX_NO_GRAPHICS_DEVICE;
    // gl_device_restore reports success as 0, and every other result is folded into the one
    // graphics failure code.
    return gl_device_restore(context->gl) == 0 ? SORBEX_OK : SORBEX_GRAPHICS_FAILED;
}

void* api_context_get_opaque_graphics_device(engine_context* context)
{
    // A null result is the only sign of a bad context here, as the return type has no room for a
    // code.
    return is_engine_context(context) ? context->opaque_device : nullptr;
}

void api_context_join_children_thread(engine_context* context)
{
    // With no result to return, a bad context is ignored silently.
    if (is_engine_context(context))
        context_join_children(*context);
}

// The checks run in a fixed order, so a null out wins over a bad context, and a bad context over a
// null or misaligned binary. None of these early returns writes to out.
uint32_t api_handle_init(engine_handle** out, engine_context* context, const void* binary, size_t size,
                         const resource_settings* settings)
{
    if (!out)
        return SORBEX_BAD_HANDLE;
    if (!is_engine_context(context))
        return SORBEX_BAD_CONTEXT;
    if (!binary)
        return SORBEX_INVALID_ARGUMENT;
    // The binary must start on a 16-byte boundary: address 0x1010 passes, while 0x1008 leaves 8
    // and is refused.
    if (reinterpret_cast<uintptr_t>(binary) % 16 != 0)
        return SORBEX_BINARY_MISALIGNED;
    return handle_init(context, out, binary, size, settings);
}

// Here and in the other handle calls only a null handle is refused. There is no test like
// is_engine_context, so a caller must not pass a handle again once it has been released.
uint32_t api_handle_release(engine_handle* handle)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    return handle_release(handle);
}

uint32_t api_handle_push_outputs(engine_handle* handle, uint32_t flags, const uint32_t* list,
                                 uint32_t count, void* userData)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    return push_outputs(*handle, flags, list, count, userData);
}

uint32_t api_handle_push_set_input(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t type,
                                   const void* value, void* userData)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    return push_set_input(*handle, flags, index, type, value, userData);
}

uint32_t api_handle_flush(engine_handle* handle)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    return push_flush(*handle);
}

uint32_t api_handle_start(engine_handle* handle, uint32_t flags)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    // Tested before slot 7, so a context without a graphics device returns 24 whatever the flags
    // and callbacks are.
    if (handle->context->no_graphics_device)
        return SORBEX_NO_GRAPHICS_DEVICE;
    // The engine makes no context current itself: on its own thread only the
    // host's slot 7 can, and without it every GL call would go nowhere.
    if ((flags & SORBEX_START_OWN_THREAD) && !handle->context->callbacks[7]) {
        std::fprintf(stderr, "sorbexHandleStart: no OpenGL context would be made current on the handle's own thread "
                             "(callback slot 7 is not set); nothing was started\n");
        return SORBEX_OUTPUT_NOT_AVAILABLE;
    }
    return handle_start(*handle, flags);
}

uint32_t api_handle_stop(engine_handle* handle, uint32_t flags)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    return push_stop(*handle, flags);
}

uint32_t api_handle_switch_hard(engine_handle* handle, uint32_t flags, const resource_settings* settingsNow,
                                const resource_settings* settingsLater, uint32_t delayMicroseconds)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    // Refused before anything is queued. api_handle_stop has no such test, so a stop can be pushed
    // without a graphics device.
    if (handle->context->no_graphics_device)
        return SORBEX_NO_GRAPHICS_DEVICE;
    return push_switch(*handle, flags, settingsNow, settingsLater, delayMicroseconds);
}

uint32_t api_handle_get_state(engine_handle* handle, void** currentJobUserData, uint32_t* stateBits)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    get_state(*handle, currentJobUserData, stateBits);
    return SORBEX_OK;
}

uint32_t api_handle_get_outputs(engine_handle* handle, uint32_t flags, uint32_t index, uint32_t count,
                                void* destination)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    return handle_get_outputs(*handle, flags, index, count, destination);
}

uint32_t api_handle_get_desc(engine_handle* handle, handle_summary* summary)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    if (!summary)
        return SORBEX_INVALID_ARGUMENT;
    summary->outputCount = handle->binary.output_count;
    summary->inputCount = handle->binary.input_count;
    summary->binaryFormat = uint16_t(handle->binary.format);
    summary->platform = uint8_t(handle->binary.platform);
    return SORBEX_OK;
}

uint32_t api_handle_get_output_desc(engine_handle* handle, uint32_t index, output_summary* summary)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    // The index is tested before the summary pointer, so a bad index with a null summary returns
    // 1, not 16.
    if (!has_output_index(handle, index))
        return SORBEX_INDEX_OUT_OF_RANGE;
    if (!summary)
        return SORBEX_INVALID_ARGUMENT;
    const output_record o = handle->binary.output(index);
    const bool image = o.type == SORBEX_TYPE_IMAGE;
    const uint8_t* record = handle->binary.node_record(o.node);
    const node_frame_layout layout = measure_node(record, handle->binary.node_bytes_available(o.node));
    // The size counts as fixed only if neither the output record nor the node's own layout marks
    // it dynamic. When the layout is unknown, the output record's flag decides alone. Without a
    // fixed size, width and height are reported as 0.
    const bool fixedSize = image && !o.dynamic_size && !(layout.known && layout.has_dynamic_size);
    const node_size size = static_node_size(record);
    summary->uid = o.uid;
    // Sizes are kept as base-2 logarithms: a log2_width of 8 gives 1 << 8 = 256 pixels.
    summary->width = fixedSize ? 1u << size.log2_width : 0;
    summary->height = fixedSize ? 1u << size.log2_height : 0;
    summary->pixelFormat = image ? o.api_pixel_format : 0xFF;
    summary->mipmapLevels = image ? o.mipmap_levels : 0;
    // Loaded once, so the test and the store below use the same value even if the state changes
    // meanwhile. A state above 2 is not reported, and summary->state then keeps what the caller
    // had there, so a caller should preset it.
    const uint8_t state = handle->outputs[index].state.load();
    if (state <= 2)
        summary->state = state;
    // The type is the last field of the record and is written only for contexts of API version
    // 0x10008 or above. For lower versions it stays untouched.
    if (handle->context->api_version >= 0x10008)
        summary->type = o.type;
    return SORBEX_OK;
}

uint32_t api_handle_get_input_desc(engine_handle* handle, uint32_t index, input_summary* summary)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    if (index >= handle->binary.input_count)
        return SORBEX_INDEX_OUT_OF_RANGE;
    if (!summary)
        return SORBEX_INVALID_ARGUMENT;
    const input_record in = handle_input(*handle, index);
    summary->uid = in.uid;
    summary->type = in.type;
    // This points into the handle's pushed values and copies nothing, so the host must treat it as
    // read-only and not keep it beyond the handle's life.
    summary->value = handle->pushed_values + in.value_slot;
    return SORBEX_OK;
}

// An input record holds no image size or format, so these are taken from the node that consumes
// the input. Nodes are scanned in index order and the first match answers, even if several nodes
// read the same input.
uint32_t api_handle_get_input_image_desc(engine_handle* handle, uint32_t index,
                                         image_input_summary* summary)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    if (index >= handle->binary.input_count)
        return SORBEX_INDEX_OUT_OF_RANGE;
    if (!summary)
        return SORBEX_INVALID_ARGUMENT;
    const input_record in = handle_input(*handle, index);
    if (in.type != SORBEX_TYPE_IMAGE)
        return SORBEX_NOT_IMAGE_INPUT;
    // The consumer is the image input node that reads this input's slot.
    for (uint32_t n = 0; n < handle->binary.node_count; ++n) {
        const uint8_t* record = handle->binary.node_record(n);
        const unsigned kind = node_kind(record);
        const node_frame_layout layout = measure_node(record, handle->binary.node_bytes_available(n));
        // Only kinds 32 and 33 with a known layout and bit 3 of byte 2 set are considered. This
        // must come before the slot is read, because bytes 4 to 7 are taken as a slot number only
        // in such a record.
        if ((kind != 32 && kind != 33) || !layout.known || !(record[2] & 0x08))
            continue;
        // Assembled byte by byte, lowest first, so neither the record's alignment nor the host's
        // byte order matters: bytes 04 01 00 00 give 0x104, which is 260.
        const uint32_t slot = uint32_t(record[4]) | (uint32_t(record[5]) << 8) | (uint32_t(record[6]) << 16) |
                              (uint32_t(record[7]) << 24);
        if (slot != in.value_slot)
            continue;
        // Clearing first leaves width and height at 0 when the node's size is dynamic, and sets
        // the reserved field to 0.
        std::memset(summary, 0, sizeof *summary);
        if (!layout.has_dynamic_size) {
            const node_size size = static_node_size(record);
            summary->width = 1u << size.log2_width;
            summary->height = 1u << size.log2_height;
        }
        static const uint8_t component_bits[4] = {0x00, 0x10, 0x50, 0x40};
        // The top two bits of byte 3 pick the table entry, and kind 32 adds 12. With byte 3 equal
        // to 0x80 the index is 2, giving 0x50 for kind 33 and 0x5C for kind 32.
        summary->pixelFormat = uint8_t((kind == 33 ? 0 : 12) + component_bits[record[3] >> 6]);
        summary->mipmapLevels = 1;
        return SORBEX_OK;
    }
    // Reached when the input is an image but no node reads its slot. The summary has not been
    // written in that case.
    return SORBEX_IMAGE_INPUT_UNUSED;
}

uint32_t api_handle_sync_set_label(engine_handle* handle, uint64_t label)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    return push_label(*handle, label);
}

uint32_t api_handle_sync_get_label(engine_handle* handle, uint64_t* label)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    if (!label)
        return SORBEX_INVALID_ARGUMENT;
    // The label is read under queue_lock, the mutex that also covers state_bits in is_running.
    std::lock_guard<std::mutex> guard(handle->queue_lock);
    *label = handle->sync_label;
    return SORBEX_OK;
}

engine_context* api_handle_get_parent_context(engine_handle* handle)
{
    return handle ? handle->context : nullptr;
}

uint32_t api_handle_transfer_cache(engine_handle* destination, engine_handle* source,
                                   const void* mapping)
{
    // Passing the same handle twice is reported as a bad handle, before either running state is
    // looked at.
    if (!destination || !source || destination == source)
        return SORBEX_BAD_HANDLE;
    if (!mapping)
        return SORBEX_INVALID_ARGUMENT;
    // Each test locks and unlocks its own handle in turn, so the two mutexes are never held
    // together here. Neither lock is kept for the transfer, so the host must not start either
    // handle until this call returns.
    if (is_running(destination) || is_running(source))
        return SORBEX_HANDLE_RUNNING;
    return transfer_cache(*destination, *source, mapping);
}

uint32_t api_handle_set_user_data(engine_handle* handle, void* pointer)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    // Kept as given and never dereferenced here. It belongs to the handle as a whole, apart from
    // the userData passed with each push.
    handle->user_data = pointer;
    return SORBEX_OK;
}

uint32_t api_handle_get_user_data(engine_handle* handle, void** pointer)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    if (!pointer)
        return SORBEX_INVALID_ARGUMENT;
    *pointer = handle->user_data;
    return SORBEX_OK;
}

uint32_t api_handle_set_max_node_size(engine_handle* handle, uint32_t log2Width, uint32_t log2Height)
{
    if (!handle)
        return SORBEX_BAD_HANDLE;
    // The limits are logarithms from 0 to 15, so a side may be capped anywhere from 1 to 32768
    // pixels. The range also guarantees that the casts to 8 bits lose nothing.
    if (log2Width > 15 || log2Height > 15)
        return SORBEX_INVALID_ARGUMENT;
    handle->max_log2_width = uint8_t(log2Width);
    handle->max_log2_height = uint8_t(log2Height);
    // The requested limits are stored in every case, but the render copies change here only while
    // the handle is not running. This keeps the sizes from changing under a render loop that is
    // using them.
    if (!is_running(handle)) {
        handle->render_max_log2_width = uint8_t(log2Width);
        handle->render_max_log2_height = uint8_t(log2Height);
    }
    return SORBEX_OK;
}

} // namespace sorbex
