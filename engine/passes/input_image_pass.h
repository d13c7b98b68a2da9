// The image input pass: a host's image input lent as an OpenGL texture, an
// image embedded in the linked graph, or transparent black. Render thread
// only; the lock and unlock callbacks run on it.
#pragma once

#include "engine/passes/node_pass.h"

#include <cstdint>
#include <string>

namespace sorbex {

enum : int32_t { embedded_none_or_raw = 0, embedded_jpeg = 4 };

struct input_image_record {
    node_header header;
    int32_t embedded_kind;
    int32_t alpha_switch;
    int32_t host_input;
    const uint8_t* embedded_data;
    const void** value; // the input's image value pointer in the value area
    uint64_t uid;
    uint64_t embedded_size; // bytes of embedded data, checked against the binary
};

// Bytes raw embedded pixels of a node take: tightly packed rows of its
// format at its size.
uint64_t raw_embedded_bytes(const texture_desc& target);
// The colour and alpha JPEG of embedded JPEG data (a u32 length L, a second
// u32 length A with the alpha switch 2, then L and A bytes); false when the
// lengths do not fit the `size` bytes given.
bool split_embedded_jpeg(const uint8_t* data, uint64_t size, bool withAlpha, const uint8_t*& colour,
                         uint32_t& colourLength, const uint8_t*& alpha, uint32_t& alphaLength);

// What the lock callback is told about the texture the node wants.
#pragma pack(push, 4)
struct image_lock_request {
    const void* pointer = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t api_format = 0;
    uint8_t one = 1;
};
#pragma pack(pop)

// Tells why a node's image could not be made: a line on the standard error
// stream, and the host's image failure callback (slot 13) when it set one,
// with the job's user data.
void report_image_failure(engine_handle* handle, void* jobData, const std::string& reason);
// The failure of the image input `input` of `handle`, whose record cannot be
// read (`why` completes "image input N (uid U) ...").
void report_unreadable_image_input(engine_handle* handle, void* jobData, uint32_t input, const char* why);

// The API format asked of the host for a node's internal format.
uint8_t lock_request_format(uint8_t format);
// Position of the input with this uid in the handle's input table; the
// table's length when none has it.
uint32_t input_index_of(const engine_handle& handle, uint64_t uid);

texture_view* input_image_pass(node_pass_state& state, const scheduler_node& node, const texture_desc& target);

} // namespace sorbex
