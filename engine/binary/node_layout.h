// Where each node kind of a linked binary keeps its fixed fields, its
// dynamic-size word and its region, so that a record can be measured and its
// size decoded before any pass reads the rest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorbex {

struct node_frame_layout {
    bool known = false;
    // Byte offset of the dynamic-size word when the record has one.
    uint32_t dynamic_size_offset = 0;
    bool has_dynamic_size = false;
    bool has_region = false;
    // Bytes from the record start to the end of the fixed fields, the
    // dynamic-size word and the region: what must lie inside the binary.
    uint32_t leading_bytes = 0;
};

// Measures the record at `record` (of which `available` bytes exist; at least
// the 4-byte header). Unknown kinds (28, 36, above 45) report known = false.
node_frame_layout measure_node(const uint8_t* record, size_t available);

inline unsigned node_kind(const uint8_t* record) { return record[0] & 0x7F; }

// The node's size from its record and, when the dynamic size was evaluated,
// from the two log2 values it produced: each rounded by adding 0.5, clamped
// to [0.5, 15.5] and truncated, then clamped to the handle's maximum.
struct node_size {
    uint8_t log2_width;
    uint8_t log2_height;
};
node_size static_node_size(const uint8_t* record);
uint8_t dynamic_log2(float value);
node_size clamp_node_size(node_size size, uint8_t maxLog2Width, uint8_t maxLog2Height);

} // namespace sorbex
