// What the per-kind record readers share: the node being decoded, its
// header, its parameter reader, and small helpers for flag bits, inputs and
// storing the decoded record. Each family of node kinds has its reader in a
// file of its own; decode_node picks it by kind. Used by the thread that
// owns the frame.
#pragma once

#include "engine/binary/node_decoder.h"
#include "engine/passes/node_pass.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct engine_handle;

namespace sorbex {

struct node_decode_input {
    engine_handle& handle;
    evaluation_frame& frame;
    uint32_t node;              // index of the node being decoded
    const uint8_t* record;      // its record in the binary
    size_t available;           // bytes of the binary from `record` on
    const node_header& header;  // kind, size, component type and region
    parameter_reader& params;   // positioned after the fixed fields, the
                                // dynamic-size word and the region
};

inline unsigned flag_bits(uint8_t byte, unsigned low, unsigned count)
{
    return (byte >> low) & ((1u << count) - 1);
}

template <typename Record>
void store_record(decoded_node& out, const Record& record)
{
    static_assert(sizeof(Record) <= decoded_record_bytes, "decoded record too large");
    std::memcpy(out.bytes, &record, sizeof record);
}

// Adds a named input; false when it does not come before the node.
inline bool add_node_input(decoded_node& out, uint32_t index, uint32_t node)
{
    if (index >= node || out.input_count >= 3)
        return false;
    out.inputs[out.input_count++] = index;
    return true;
}

// The readers of each family: false for a record they cannot read.
bool decode_image_kinds(node_decode_input& in, decoded_node& out);     // 32, 33
bool decode_transform_kinds(node_decode_input& in, decoded_node& out); // 4, 5, 20-23, 42, 43
bool decode_processor_kinds(node_decode_input& in, decoded_node& out); // 40, 41
bool decode_pattern_kinds(node_decode_input& in, decoded_node& out);   // 8, 9
bool decode_shape_kinds(node_decode_input& in, decoded_node& out);     // 10, 11
bool decode_text_kinds(node_decode_input& in, decoded_node& out);      // 34, 35
bool decode_colour_kinds(node_decode_input& in, decoded_node& out);    // 0, 1, 7, 29, 38, 39, 44, 45
bool decode_neighbourhood_kinds(node_decode_input& in, decoded_node& out); // 14-19, 24-27, 37

} // namespace sorbex
